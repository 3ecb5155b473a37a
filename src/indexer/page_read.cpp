// Reading one source file into a page record (see page_read.h).
#include "indexer/page_read.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "index/layout.h"
#include "indexer/page_extract.h"
#include "indexer/page_text.h"

namespace indexer {

namespace {

constexpr size_t kReadChunk = 1 << 16;          // bytes of one read
constexpr int64_t kPdfMilliseconds = 120000;    // pdftotext runs at most this long on one file
constexpr int kPollMilliseconds = 1000;         // longest wait of one poll for its output
constexpr rlim_t kPdfMemoryBytes = 1ull << 30;  // address space pdftotext may take
constexpr int kExecFailed = 127;                // exit status of a child that could not exec
constexpr uint32_t kMaxPageSize = UINT32_MAX;   // a page's size is kept in 32 bits
constexpr size_t kBinaryProbe = 8192;           // bytes looked at for control bytes
constexpr size_t kBinaryShare = 20;             // more than one control byte in this many: binary
constexpr size_t kBinaryMinimum = 4;  // fewer control bytes than this never make a file binary
const char kChangedFile[] = "changed into another file while the run read it";

// Reads at most limit bytes from fd into *bytes. False with errno on a read error.
bool read_all(int fd, uint64_t limit, std::string *bytes) {
    char buffer[kReadChunk];
    while (bytes->size() < limit) {
        const size_t want = (size_t)std::min<uint64_t>(sizeof buffer, limit - bytes->size());
        const ssize_t got = read(fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        bytes->append(buffer, (size_t)got);
    }
    return true;
}

// The file's first limit bytes. "" and *reason set when it cannot be read.
bool read_file(const SourceFile &file, uint64_t limit, std::string *bytes, std::string *reason) {
    const int fd = open(file.full_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return *reason = strerror(errno), false;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return *reason = "not a regular file", false;
    }
    if (!same_file(fd, file)) {
        close(fd);
        return *reason = kChangedFile, false;
    }
    const bool done = read_all(fd, limit, bytes);
    const int error = errno;
    close(fd);
    if (!done) return *reason = strerror(error), false;
    return true;
}

// Whether byte b is a control byte that no text holds: C0 controls other
// than the blanks (tab to carriage return) and the shifts and escape of the
// ISO-2022 charsets; DEL. About one random byte in ten is one.
bool odd_byte(unsigned char b) {
    if (b == 0x7F) return true;
    if (b >= 0x20) return false;
    return !(b >= '\t' && b <= '\r') && b != 0x0E && b != 0x0F && b != 0x1B;
}

// A file of HTML or text whose first bytes hold more than one control byte
// in kBinaryShare is no text: a page with a stray control byte is kept, while
// random or compressed bytes and binary formats are left out. UTF-16 (by its
// byte-order mark) has NULs in every other byte and is not looked at.
bool looks_binary(const std::string &bytes) {
    if (bytes.size() >= 2 && ((unsigned char)bytes[0] == 0xFF || (unsigned char)bytes[0] == 0xFE))
        return false;
    const size_t probe = std::min(bytes.size(), kBinaryProbe);
    size_t odd = 0;
    for (size_t i = 0; i < probe; i++) odd += odd_byte((unsigned char)bytes[i]);
    return odd >= kBinaryMinimum && odd * kBinaryShare > probe;
}

// Milliseconds of the monotonic clock, which no change of the system time moves.
int64_t monotonic_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Waits up to the deadline (monotonic_ms) for fd to be readable. False at the deadline.
bool wait_readable(int fd, int64_t deadline) {
    while (true) {
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0) return false;
        struct pollfd wait {
            fd, POLLIN, 0
        };
        const int ready = poll(&wait, 1, (int)std::min<int64_t>(left, kPollMilliseconds));
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
    }
}

// Starts pdftotext (at program, an absolute path) reading the PDF open on
// in_fd as its standard input (named /dev/stdin, which it can seek in) and
// writing to out_fd, its address space capped at kPdfMemoryBytes. Everything
// the child needs is made before the fork: the child only calls what is safe
// after a fork in a threaded program. The child's pid, or -1 with errno.
pid_t spawn_pdftotext(const std::string &program, int in_fd, int out_fd) {
    const char *argv[] = {"pdftotext", "-q",         "-enc", "UTF-8",
                          "-htmlmeta", "/dev/stdin", "-",    nullptr};
    const struct rlimit memory = {kPdfMemoryBytes, kPdfMemoryBytes};
    const pid_t child = fork();
    if (child != 0) return child;
    // Descriptors that the standard ones are about to replace are copied first.
    const int in = in_fd > 2 ? in_fd : fcntl(in_fd, F_DUPFD, 3);
    const int out = out_fd > 2 ? out_fd : fcntl(out_fd, F_DUPFD, 3);
    const int null_out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || null_out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(null_out, 2) < 0 || setrlimit(RLIMIT_AS, &memory) != 0)
        _exit(kExecFailed);
    if (null_out > 2) close(null_out);
    execv(program.c_str(), (char *const *)argv);
    _exit(kExecFailed);
}

// The text of a PDF file as pdftotext writes it with its meta tags (HTML).
// pdftotext reads the file that the walk found, opened here.
bool pdf_text(const SourceFile &file, const std::string &program, uint64_t limit, std::string *html,
              std::string *reason) {
    const int pdf = open(file.full_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (pdf < 0) return *reason = strerror(errno), false;
    if (!same_file(pdf, file)) {
        close(pdf);
        return *reason = kChangedFile, false;
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        close(pdf);
        return *reason = strerror(errno), false;
    }
    const pid_t child = spawn_pdftotext(program, pdf, pipe_fds[1]);
    const int spawn_error = errno;
    close(pdf);
    close(pipe_fds[1]);
    if (child < 0) {
        close(pipe_fds[0]);
        return *reason = std::string("pdftotext: ") + strerror(spawn_error), false;
    }
    const int64_t deadline = monotonic_ms() + kPdfMilliseconds;
    bool timed_out = false;
    char buffer[kReadChunk];
    while (html->size() < limit) {
        if (!wait_readable(pipe_fds[0], deadline)) {
            timed_out = true;
            break;
        }
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        html->append(buffer, (size_t)got);
    }
    close(pipe_fds[0]);
    if (timed_out || html->size() >= limit) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) return *reason = "pdftotext took too long", false;
    if (html->size() < limit && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
        return *reason = "pdftotext could not read it", false;
    return true;
}

// The category shown for a folder name, and the title of a page that has
// none for its file name, cleaned as a title is: valid UTF-8, every run of
// white space and control bytes one blank, none at either end. A name of
// nothing but such bytes shows them escaped (\xHH).
std::string category_name(const std::string &folder) {
    std::string valid, name;
    append_valid_utf8(valid, folder.data(), folder.size());
    bool space = true;
    append_collapsed(name, valid.data(), valid.size(), space);
    trim_end_blank(name);
    return name.empty() ? printable_path(folder) : name;
}

std::string megabytes(uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

// Adds one more thing worth telling to a page's notice.
void add_notice(std::string *notice, const std::string &text) {
    if (!notice->empty()) *notice += "; ";
    *notice += text;
}

}  // namespace

std::string find_pdftotext() {
    const char *path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        std::string program = (folder.empty() ? "." : folder) + "/pdftotext";
        if (access(program.c_str(), X_OK) == 0) {
            if (program[0] == '/') return program;
            char *absolute = realpath(program.c_str(), nullptr);
            if (absolute == nullptr) return "";
            program = absolute;
            free(absolute);
            return program;
        }
        start = end + 1;
    }
    return "";
}

PageResult read_page(const SourceFile &file, const ReadContext &context) {
    PageResult result;
    const RunConfig &config = *context.config;
    std::string bytes;
    if (file.kind == FileKind::kPdf) {
        if (context.pdftotext.empty())
            return result.reason = "a PDF file (pdftotext is not installed)", result;
        if (!pdf_text(file, context.pdftotext, config.max_file_bytes, &bytes, &result.reason))
            return result;
        result.bytes = file.size;
    } else {
        if (!read_file(file, config.max_file_bytes, &bytes, &result.reason)) return result;
        result.bytes = bytes.size();
        if (looks_binary(bytes)) return result.reason = "binary data, not text", result;
    }
    if (bytes.size() >= config.max_file_bytes)
        result.notice =
            "read up to " + megabytes(config.max_file_bytes) + " of " + megabytes(file.size);
    ExtractFacts facts;
    ExtractedPage &page = result.page;
    if (file.kind == FileKind::kText)
        extract_text(bytes.data(), bytes.size(), config.extract, &page, &facts);
    else
        extract_html(bytes.data(), bytes.size(), config.extract, &page, &facts);
    if (facts.noindex) return result.reason = "marked noindex", result;
    if (page.runs.empty()) return result.reason = "no text", result;
    if (!facts.unknown_charset.empty())
        add_notice(&result.notice, "declares the unknown charset \"" + facts.unknown_charset +
                                       "\": read as " + facts.charset);
    if (facts.replaced_bytes > 0)
        add_notice(&result.notice, std::to_string(facts.replaced_bytes) + " bytes not of charset " +
                                       facts.charset + " replaced");
    page.path = file.path;
    // A page without a title of its own is listed under its file name.
    if (page.title.empty()) page.title = category_name(file.path.substr(file.path.rfind('/') + 1));
    page.url = page_url(config.build.base_url, file.path);
    if (page.url.size() > kPageDataUrlMax)
        return result.reason = "its URL is longer than " + std::to_string(kPageDataUrlMax) +
                               " bytes (" + std::to_string(page.url.size()) + ")",
               result;
    // A time before 1970 or after 2106 does not fit the date's 32 bits: no date.
    if (!facts.has_date)
        page.date = file.mtime < 0 || file.mtime > (int64_t)UINT32_MAX ? 0 : (uint32_t)file.mtime;
    page.size = (uint32_t)std::min<uint64_t>(file.size, kMaxPageSize);
    page.file_type = (uint8_t)file.kind;
    page.boost = boost_of(config, file.path);
    result.indexed = true;
    return result;
}

std::vector<std::string> assign_categories(const RunConfig &config,
                                           const std::vector<SourceFile> &files,
                                           std::vector<std::vector<int>> *categories) {
    std::vector<std::string> names;
    categories->assign(files.size(), {});
    if (config.category_mode == CategoryMode::kFolders) {
        std::map<std::string, int> folders;
        for (const SourceFile &file : files) {
            const size_t slash = file.path.find('/');
            if (slash != std::string::npos) folders.emplace(file.path.substr(0, slash), 0);
        }
        // Folders whose names clean to the same text share its category.
        std::map<std::string, int> numbers;
        for (auto &folder : folders) {
            const std::string name = category_name(folder.first);
            const auto added = numbers.emplace(name, (int)names.size());
            if (added.second) names.push_back(name);
            folder.second = added.first->second;
        }
        for (size_t i = 0; i < files.size(); i++) {
            const size_t slash = files[i].path.find('/');
            if (slash != std::string::npos)
                (*categories)[i] = {folders[files[i].path.substr(0, slash)]};
        }
    } else if (config.category_mode == CategoryMode::kRules) {
        std::map<std::string, int> numbers;
        for (const auto &rule : config.category_rules)
            if (numbers.emplace(rule.second, (int)names.size()).second)
                names.push_back(rule.second);
        // Every rule that matches adds its category; the numbers are kept
        // ascending and once each (two rules may name the same category).
        for (size_t i = 0; i < files.size(); i++) {
            std::vector<int> &page = (*categories)[i];
            for (const auto &rule : config.category_rules)
                if (pattern_matches(rule.first, files[i].path))
                    page.push_back(numbers[rule.second]);
            std::sort(page.begin(), page.end());
            page.erase(std::unique(page.begin(), page.end()), page.end());
        }
    }
    return names;
}

}  // namespace indexer
