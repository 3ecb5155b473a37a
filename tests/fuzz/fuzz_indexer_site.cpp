// libFuzzer target of a whole indexing run. Each input becomes a small site in
// a fresh folder: the first byte picks the options (categories by folder, a
// config file, two threads, a custom text meta field, a symlink to a file
// outside the site); the rest is cut at every "\n@@" into parts, each a file
// whose name runs to its first NUL byte and whose bytes are the rest (with
// the config flag the first part is the config file's text instead).
// run_index indexes the site in-process into a folder beside it. Checked
// after every input: the run ends with 0 or 1; a written index holds its
// files and every page-data line its five fields; the texts the search
// prints as HTML (page-data title, description and image, category names)
// hold no raw '<' or '>' and no '&' that does not begin an entity; no word
// of the file behind the outside symlink is in the index.
#include <ctype.h>
#include <ftw.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>

#include <algorithm>
#include <string>
#include <vector>

#include "indexer/index_run.h"
#include "indexer/run_config.h"
#include "indexer/template_files.h"

namespace {

// The texts printed as HTML are written escaped: raw markup in them fails the input.
constexpr bool kCheckEscapedText = true;
// A symlink to a file outside the site is not followed: its words failing the input.
constexpr bool kCheckOutsideLinks = true;

constexpr uint8_t kFolderCategories = 0x01;
constexpr uint8_t kConfigPart = 0x02;
constexpr uint8_t kTwoJobs = 0x04;
constexpr uint8_t kMetaField = 0x08;
constexpr uint8_t kOutsideLink = 0x10;
constexpr size_t kMaxParts = 8;       // files (and config) of one site
constexpr size_t kMaxNameBytes = 64;  // bytes of one folder or file name
constexpr size_t kMaxDepth = 3;       // folders above a file
constexpr uint64_t kMaxFileBytes = 1ull << 20;
const char kSeparator[] = "\n@@";
const char kBaseUrl[] = "http://fuzz.test/";
const char kSecretWord[] = "fuzzsecretword";  // its stem begins "fuzzsecret"
const char *const kIndexFiles[] = {"settings.vdat", "vesk_pagedata.vdat", "vesk_pageinfo.vdat",
                                   "vesk_dictionary.vdat", "search_template.html"};
constexpr int kPageDataFields = 5;  // url|title|description|image|tail

std::string g_root;  // the folder every input's site and index are made in

bool read_whole(const std::string &path, std::string *bytes) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char buffer[1 << 14];
    size_t got;
    bytes->clear();
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
    fclose(file);
    return true;
}

void write_whole(const std::string &path, const std::string &bytes) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) return;  // a name the file system refuses: no file
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
}

// Removes dir and everything below it (symlinks themselves, not their targets).
void remove_tree(const std::string &dir) {
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// A relative path made of the name's parts: no empty, "." or ".." part, each
// at most kMaxNameBytes, at most kMaxDepth folders; ".html" added when the
// file name has no '.', and to a PDF name (no pdftotext run per input).
std::string safe_path(const std::string &name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(start, std::min(slash - start, kMaxNameBytes));
        if (!part.empty() && part != "." && part != "..") parts.push_back(part);
        start = slash + 1;
    }
    if (parts.empty()) parts.push_back("page");
    if (parts.size() > kMaxDepth + 1) parts.erase(parts.begin(), parts.end() - kMaxDepth - 1);
    std::string &file = parts.back();
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || strcasecmp(file.c_str() + dot, ".pdf") == 0) file += ".html";
    std::string path;
    for (const std::string &part : parts) path += (path.empty() ? "" : "/") + part;
    return path;
}

// Writes bytes to site/path, making its folders.
void put(const std::string &site, const std::string &path, const std::string &bytes) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir((site + "/" + path.substr(0, slash)).c_str(), 0755);
    write_whole(site + "/" + path, bytes);
}

// Whether text holds no '<' or '>' and every '&' begins an entity (&name;,
// &#digits; or &#xhex;).
bool escaped(const std::string &text) {
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '<' || text[i] == '>') return false;
        if (text[i] != '&') continue;
        size_t j = i + 1;
        if (j < text.size() && text[j] == '#') {
            j++;
            const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
            if (hex) j++;
            const size_t digits = j;
            while (j < text.size() &&
                   (hex ? isxdigit((unsigned char)text[j]) : isdigit((unsigned char)text[j])))
                j++;
            if (j == digits) return false;
        } else {
            const size_t letters = j;
            while (j < text.size() && isalnum((unsigned char)text[j])) j++;
            if (j == letters || !isalpha((unsigned char)text[letters])) return false;
        }
        if (j >= text.size() || text[j] != ';') return false;
        i = j;
    }
    return true;
}

// The lines of text (without their line ends).
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Checks the page data: five fields a line, the printed ones escaped.
void check_page_data(const std::string &index) {
    std::string data;
    if (!read_whole(index + "/vesk_pagedata.vdat", &data) || data.empty()) abort();
    for (const std::string &line : lines_of(data)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (int f = 0; f < kPageDataFields - 1; f++) {
            const size_t bar = line.find('|', start);
            if (bar == std::string::npos) abort();
            fields.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        if (kCheckEscapedText &&
            (!escaped(fields[1]) || !escaped(fields[2]) || !escaped(fields[3])))
            abort();
    }
}

// Checks the category names of settings.vdat (the NumCats lines after "catnames").
void check_categories(const std::string &index) {
    std::string settings;
    if (!read_whole(index + "/settings.vdat", &settings)) abort();
    const std::vector<std::string> lines = lines_of(settings);
    long count = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i].compare(0, 10, "NumCats = ") == 0) count = atol(lines[i].c_str() + 10);
        if (lines[i] != "catnames") continue;
        for (size_t c = 1; c <= (size_t)count && i + c < lines.size(); c++)
            if (kCheckEscapedText && !escaped(lines[i + c])) abort();
        break;
    }
}

// The site's parts: the input after its flag byte, cut at every kSeparator.
std::vector<std::string> parts_of(const uint8_t *data, size_t size) {
    const std::string input((const char *)data, size);
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < kMaxParts) {
        const size_t end = input.find(kSeparator, start);
        parts.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + strlen(kSeparator);
    }
    return parts;
}

// The run's options: from the config part when there is one (false when it
// is not understood), the flags, and the site and index folders.
bool make_config(uint8_t flags, std::vector<std::string> &parts, const std::string &site,
                 const std::string &index, indexer::RunConfig *config) {
    if (flags & kConfigPart) {
        std::string error;
        if (!indexer::parse_config_text(parts.front(), "fuzz.conf", config, &error)) return false;
        parts.erase(parts.begin());
    }
    if (config->build.base_url.empty()) config->build.base_url = kBaseUrl;
    if (flags & kFolderCategories) config->category_mode = indexer::CategoryMode::kFolders;
    if ((flags & kMetaField) && config->build.meta_fields.empty()) {
        indexer::MetaFieldOption field;
        field.name = field.caption = "author";
        field.type = 1;
        config->build.meta_fields.push_back(field);
        config->extract.meta_names.push_back(field.name);
    }
    config->sources = {site};
    config->index_dir = index;
    config->publish_link.clear();
    config->quiet = true;
    config->verbose = false;
    config->jobs = (flags & kTwoJobs) ? 2 : 1;
    config->max_file_bytes = std::min(config->max_file_bytes, kMaxFileBytes);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The template is copied as it is: a small one does (the built-in one is
    // compiled into the program only).
    static const std::vector<indexer::NamedFile> template_files = {
        {"search_template.html", "<html><body><!--VESK_SHOW_RESULTS--></body></html>\n"}};
    if (g_root.empty()) {
        xmlInitParser();
        char pattern[] = "/tmp/fuzz-indexer-XXXXXX";
        if (mkdtemp(pattern) == nullptr) abort();
        g_root = pattern;
        atexit([] { remove_tree(g_root); });
    }
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::vector<std::string> parts = parts_of(data + 1, size - 1);
    const std::string work = g_root + "/run", site = work + "/site", index = work + "/index";
    remove_tree(work);
    mkdir(work.c_str(), 0755);
    mkdir(site.c_str(), 0755);
    indexer::RunConfig config;
    if (!make_config(flags, parts, site, index, &config)) return 0;
    for (const std::string &part : parts) {
        const size_t name_end = part.find('\0');
        put(site, safe_path(part.substr(0, name_end)),
            name_end == std::string::npos ? "" : part.substr(name_end + 1));
    }
    if (flags & kOutsideLink) {
        write_whole(work + "/secret.html", std::string("<p>") + kSecretWord + "</p>");
        symlink((work + "/secret.html").c_str(), (site + "/zz-link.html").c_str());
    }
    const int status = indexer::run_index(config, template_files);
    if (status != 0 && status != 1) abort();
    if (status == 0) {
        struct stat file;
        for (const char *name : kIndexFiles)
            if (stat((index + "/" + name).c_str(), &file) != 0) abort();
        check_page_data(index);
        check_categories(index);
        std::string dictionary;
        if (kCheckOutsideLinks && (flags & kOutsideLink) &&
            read_whole(index + "/vesk_dictionary.vdat", &dictionary) &&
            dictionary.find(kSecretWord) != std::string::npos)
            abort();
    }
    remove_tree(work);
    return 0;
}
