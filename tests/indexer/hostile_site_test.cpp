// A hostile site end to end. Its pages, folder names and config texts are
// written to become live markup on the result page; symlinks point at a file
// and a folder outside the site; a page holds a NUL byte, another declares a
// charset its bytes are not in, another is dated past 2038, another lies so
// deep that its URL cannot be stored; a file is random bytes. The real
// indexer indexes it and the real search answers on it in HTML and XML: no
// markup from the site reaches an answer, every XML answer is well-formed
// with each text escaped once, and each page is found or left out as it
// must be. Runs that must fail (or must not) are checked on a small site.
#include <ctype.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "indexer/indexer_fixture.h"

namespace {

using indexer_test::kBaseUrl;

constexpr int kLongFolderCount = 11;  // folders of kLongFolderName bytes: a URL of 2,200+
constexpr size_t kLongFolderName = 200;
constexpr size_t kRandomBytes = 4096;

const char kEvilTitle[] = "Tom &amp; Jerry &lt;img src=x onerror=alert(1)&gt;";
const char kEvilDescription[] = "&lt;script&gt;alert(2)&lt;/script&gt;";
const char kEvilAuthor[] = "&lt;i onmouseover=alert(3)&gt;Ann&lt;/i&gt;";
const char kEvilFolder[] = "<b onmouseover=alert(4)>x";

// Text written with named entities as the index stores it: the numeric
// references the search's own escaper writes.
std::string as_stored(std::string text) {
    const struct {
        const char *named, *numeric;
    } entities[] = {{"&amp;", "&#38;"}, {"&lt;", "&#60;"}, {"&gt;", "&#62;"}, {"&quot;", "&#34;"}};
    for (const auto &entity : entities)
        for (size_t at = text.find(entity.named); at != std::string::npos;
             at = text.find(entity.named, at))
            text.replace(at, strlen(entity.named), entity.numeric);
    return text;
}

// Writes bytes to dir/path, making its folders.
void put(const std::string &dir, const std::string &path, const std::string &bytes) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir((dir + "/" + path.substr(0, slash)).c_str(), 0755);
    testsupport::write_file(dir, path, bytes);
}

// An HTML page: head markup, the title, and the body (which also holds the
// word every page shares, for sorting).
std::string page(const std::string &title, const std::string &body, const std::string &head = "") {
    return "<!DOCTYPE html><html><head>" + head + "<title>" + title + "</title></head><body><p>" +
           body + " hostileword</p></body></html>\n";
}

// kRandomBytes bytes of a fixed pseudo-random sequence (every byte value).
std::string random_bytes() {
    std::string bytes;
    unsigned state = 2024;
    for (size_t i = 0; i < kRandomBytes; i++) {
        state = state * 1103515245 + 12345;
        bytes += (char)((state >> 16) & 0xFF);
    }
    return bytes;
}

// Runs sitequery-index with args; the run's umask is the test's.
testsupport::CgiResponse run_indexer(const std::vector<std::string> &args) {
    testsupport::CgiRequest request;
    request.program = SITEQUERY_INDEX_BINARY;
    request.method = "";
    request.remote_addr = "";
    request.script_name = "";
    request.extra_env["PATH"] = "/usr/bin:/bin";
    request.args = args;
    request.timeout_seconds = 240;
    return testsupport::run_cgi(request);
}

// Indexes site into index with config (a file path) and --verbose.
testsupport::CgiResponse index_with(const std::string &config, const std::string &site,
                                    const std::string &index) {
    return run_indexer({"--base-url", kBaseUrl, "--verbose", "--config", config, site, index});
}

// Each tag of html that is a script or img element or carries an event
// attribute (on...). A '<' not followed by a letter is text; quoted attribute
// values and the text of script elements are skipped.
std::vector<std::string> live_markup(const std::string &html) {
    std::vector<std::string> found;
    for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        if (at + 1 >= html.size() || !isalpha((unsigned char)html[at + 1])) continue;
        size_t i = at + 1;
        while (i < html.size() && isalnum((unsigned char)html[i])) i++;
        std::string name = html.substr(at + 1, i - at - 1);
        for (char &ch : name) ch = (char)tolower((unsigned char)ch);
        bool live = name == "script" || name == "img";
        for (; i < html.size() && html[i] != '>'; i++) {
            if (html[i] == '"' || html[i] == '\'') {
                const size_t close = html.find(html[i], i + 1);
                if (close == std::string::npos) break;
                i = close;
            } else if (isspace((unsigned char)html[i]) && i + 3 < html.size() &&
                       tolower((unsigned char)html[i + 1]) == 'o' &&
                       tolower((unsigned char)html[i + 2]) == 'n' &&
                       isalpha((unsigned char)html[i + 3])) {
                live = true;
            }
        }
        if (live) found.push_back(html.substr(at, std::min<size_t>(i + 1 - at, 80)));
        if (name == "script") at = std::min(html.find("</script", at), html.size() - 1);
    }
    return found;
}

// The tags of live_markup(html) that the answer on a clean site (clean_html)
// does not hold: those the site's texts made.
std::vector<std::string> site_markup(const std::string &html, const std::string &clean_html) {
    const std::vector<std::string> own = live_markup(clean_html);
    std::vector<std::string> found;
    for (const std::string &tag : live_markup(html))
        if (std::find(own.begin(), own.end(), tag) == own.end()) found.push_back(tag);
    return found;
}

// The section of the indexer's summary under heading ("left out", "notices").
std::string summary_section(const std::string &err, const std::string &heading) {
    const size_t start = err.find(heading + ":\n");
    if (start == std::string::npos) return "";
    size_t end = start + heading.size() + 2;
    while (end < err.size() && err.compare(end, 2, "  ") == 0) {
        const size_t line_end = err.find('\n', end);
        end = line_end == std::string::npos ? err.size() : line_end + 1;
    }
    return err.substr(start, end - start);
}

// The URL of the first result of a search answer ("" when it has none).
std::string first_result(const std::string &answer) {
    const size_t link = answer.find(kBaseUrl);
    if (link == std::string::npos) return "";
    return answer.substr(link, answer.find('"', link) - link);
}

// Whether the first result of answer links to a URL ending in end ("": none).
bool first_is(const std::string &answer, const std::string &end) {
    const std::string url = first_result(answer);
    if (end.empty()) return url.empty();
    return url.size() >= end.size() && url.compare(url.size() - end.size(), end.size(), end) == 0;
}

// The hostile site, indexed once with categories by folder and once with the
// config's categories, for every test of the suite.
class HostileSite : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        root_ = testsupport::make_temp_dir("hostile-site");
        site_ = root_ + "/site";
        mkdir(site_.c_str(), 0755);
        put(site_, "tom.html",
            page(kEvilTitle, "cartoonword",
                 std::string("<meta name=\"description\" content=\"") + kEvilDescription +
                     "\"><meta name=\"author\" content=\"" + kEvilAuthor + "\">"));
        put(site_, "nul.html",
            page("Nul page", std::string("beforenul</p>") + '\0' + "<p>afternulword"));
        put(site_, "sixteen.html",
            page("Sixteen bit declared", "asciiword", "<meta charset=\"utf-16\">"));
        put(site_, "future.html",
            page("Future", "futureword", "<meta name=\"date\" content=\"2040-05-01\">"));
        put(site_, "past.html",
            page("Past", "pastword", "<meta name=\"date\" content=\"2001-05-01\">"));
        put(site_, std::string(kEvilFolder) + "/folder.html", page("In a folder", "folderword"));
        put(site_, "random.html", random_bytes());
        std::string deep;
        for (int i = 0; i < kLongFolderCount; i++) deep += std::string(kLongFolderName, 'l') + "/";
        put(site_, deep + "long.html", page("Long", "longurlword"));
        put(root_, "secret.html", page("Secret", "passwordhash"));
        put(root_, "outside/page.html", page("Outside", "outsidefolderword"));
        symlink((root_ + "/secret.html").c_str(), (site_ + "/notes.html").c_str());
        symlink((root_ + "/outside").c_str(), (site_ + "/etc").c_str());
        put(root_, "folders.conf",
            "categories = folders\n[meta author]\ntype = text\ncaption = Author\n"
            "[settings]\nDisplayMetaDesc = 1\n");
        put(root_, "rules.conf",
            "[categories]\n*.html = Tools & Tips\n[meta author]\ntype = text\n"
            "caption = Notes & <b>Marks</b>\n[settings]\nDisplayMetaDesc = 1\n");
        put(root_, "clean/plain/page.html", page("Plain", "cartoonword folderword"));
        folders_ = index_with(root_ + "/folders.conf", site_, root_ + "/folders");
        clean_folders_ = index_with(root_ + "/folders.conf", root_ + "/clean", root_ + "/clean-f");
        clean_rules_ = index_with(root_ + "/rules.conf", root_ + "/clean", root_ + "/clean-r");
        rules_ = index_with(root_ + "/rules.conf", site_, root_ + "/rules");
    }
    static void TearDownTestSuite() { testsupport::remove_tree(root_); }

    static std::string root_, site_;
    static testsupport::CgiResponse folders_, rules_, clean_folders_, clean_rules_;
};

std::string HostileSite::root_, HostileSite::site_;
testsupport::CgiResponse HostileSite::folders_, HostileSite::rules_, HostileSite::clean_folders_,
    HostileSite::clean_rules_;

TEST_F(HostileSite, IndexesWhatItMustAndLeavesOutTheRest) {
    ASSERT_EQ(folders_.exit_code, 0) << folders_.err;
    ASSERT_EQ(rules_.exit_code, 0) << rules_.err;
    const struct {
        const char *what;
        const char *query;  // query string
        const char *first;  // the end of the first result's URL ("": no result)
    } cases[] = {
        {"hostile texts are indexed", "vesk_query=cartoonword", "/tom.html"},
        {"words after a NUL byte", "vesk_query=afternulword", "/nul.html"},
        {"ASCII declared utf-16 reads as UTF-8", "vesk_query=asciiword", "/sixteen.html"},
        {"a page dated 2040 is found", "vesk_query=futureword", "/future.html"},
        {"2040 sorts first, newest first", "vesk_query=hostileword&vesk_sort=1", "/future.html"},
        {"2040 sorts last, oldest first", "vesk_query=hostileword&vesk_sort=2", "/past.html"},
        {"a folder named as markup", "vesk_query=folderword", "/folder.html"},
        {"symlink to a file outside", "vesk_query=passwordhash", ""},
        {"symlink to a folder outside", "vesk_query=outsidefolderword", ""},
        {"a URL over 2,084 bytes", "vesk_query=longurlword", ""},
    };
    for (const auto &c : cases) {
        const std::string answer = testsupport::run_clean_get(root_ + "/folders", c.query).out;
        EXPECT_TRUE(first_is(answer, c.first)) << c.what << ": " << first_result(answer);
    }
    const std::string sixteen =
        testsupport::run_clean_get(root_ + "/folders", "vesk_query=asciiword").out;
    EXPECT_NE(sixteen.find("Sixteen bit declared"), std::string::npos) << "title garbled";
}

TEST_F(HostileSite, TellsWhatItLeftOut) {
    const struct {
        const char *what;
        const char *section;  // "left out", or "" for either list
        std::string file;     // the file's path below the site
    } cases[] = {
        {"random bytes", "left out", "random.html"},
        {"symlink to a file outside", "", "notes.html"},
        {"symlink to a folder outside", "", "etc"},
        {"a URL over 2,084 bytes", "", "long.html"},
    };
    for (const auto &c : cases) {
        const std::string where = c.section[0] != '\0'
                                      ? summary_section(folders_.err, c.section)
                                      : summary_section(folders_.err, "left out") +
                                            summary_section(folders_.err, "notices");
        EXPECT_NE(where.find(c.file + ": "), std::string::npos) << c.what;
    }
    EXPECT_EQ(folders_.err.find("URL cut"), std::string::npos) << "a URL cut instead of its page";
}

TEST_F(HostileSite, NoMarkupFromTheSiteReachesAnAnswer) {
    const struct {
        const char *index;  // the hostile site's index, beside the clean site's
        const char *clean;
        const char *query;
        std::vector<std::string> html;  // texts the HTML answer shows as written
        std::vector<std::string> xml;   // texts the XML answer shows, escaped once
    } cases[] = {
        {"/folders",
         "/clean-f",
         "vesk_query=cartoonword",
         {kEvilTitle, kEvilDescription, kEvilAuthor},
         {"Tom &amp; Jerry &lt;img src=x onerror=alert(1)", "&lt;script", "&lt;i onmouseover"}},
        {"/folders",
         "/clean-f",
         "vesk_query=folderword",
         {"&lt;b onmouseover=alert(4)&gt;x"},
         {"&lt;b onmouseover=alert(4)"}},
        {"/folders", "/clean-f", "vesk_query=", {"&lt;b onmouseover=alert(4)&gt;x"}, {}},
        {"/rules",
         "/clean-r",
         "vesk_query=cartoonword",
         {"Tools &amp; Tips", "Notes &amp; &lt;b&gt;Marks&lt;/b&gt;", kEvilTitle},
         {"Tools &amp; Tips"}},
    };
    const char *const twice[] = {"&amp;amp;", "&amp;lt;", "&amp;gt;", "&amp;quot;"};
    for (const auto &c : cases) {
        const std::string index = root_ + c.index;
        const std::string html = testsupport::run_clean_get(index, c.query).out;
        const std::string clean = testsupport::run_clean_get(root_ + c.clean, c.query).out;
        EXPECT_EQ(site_markup(html, clean), std::vector<std::string>{}) << c.query;
        for (const std::string &text : c.html)
            EXPECT_NE(html.find(as_stored(text)), std::string::npos) << c.query << ": " << text;
        const std::string xml =
            testsupport::run_clean_get(index, std::string(c.query) + "&vesk_xml=1").out;
        for (const std::string &text : c.xml)
            EXPECT_NE(xml.find(as_stored(text)), std::string::npos) << c.query << ": " << text;
        for (const char *escaped : twice) {
            EXPECT_EQ(html.find(escaped), std::string::npos) << c.query << ": " << escaped;
            EXPECT_EQ(xml.find(escaped), std::string::npos) << c.query << ": " << escaped;
        }
        if (access("/usr/bin/xmllint", X_OK) != 0) {
            ADD_FAILURE() << "xmllint is not installed (tools/install-deps.sh installs it)";
            continue;
        }
        const size_t declaration = xml.find("<?xml");
        ASSERT_NE(declaration, std::string::npos) << xml;
        EXPECT_EQ(testsupport::xml_errors(root_, xml.substr(declaration)), "") << c.query << "\n"
                                                                               << xml;
    }
}

// Runs on a small site that must fail before writing anything, or must not
// fail. The site holds a page and a folder whose name holds a line end.
class HostileRuns : public indexer_test::SiteTest {};

TEST_F(HostileRuns, EndAsTheyMust) {
    const struct {
        const char *what;
        const char *config;              // config file text (nullptr: none)
        std::vector<std::string> extra;  // options before the sources
        const char *index;               // the index folder ("": --publish without one)
        bool missing_source;             // a second SOURCE that does not exist
        int runs;                        // times run (the last run's outcome counts)
        mode_t mask;                     // the runs' umask
        int exit_code;
        const char *query;  // searched afterwards ("": none)
        const char *found;  // the end of the first result's URL ("": no result)
    } cases[] = {
        {"folder name with a line end",
         "categories = folders\n",
         {},
         "/index",
         false,
         1,
         022,
         0,
         "vesk_query=newlineword",
         "/newline.html"},
        {"--publish with an empty LINK", nullptr, {"--publish", ""}, "", false, 1, 022, 2, "", ""},
        {"unknown --charset",
         nullptr,
         {"--charset", "latin-99"},
         "/index",
         false,
         1,
         022,
         2,
         "",
         ""},
        {"unknown charset in the config",
         "charset = latin-99\n",
         {},
         "/index",
         false,
         1,
         022,
         2,
         "",
         ""},
        {"a SOURCE that does not exist", nullptr, {}, "/index", true, 1, 022, 1, "", ""},
        {"index folder inside the SOURCE",
         nullptr,
         {},
         "/site/search-index",
         false,
         2,
         022,
         0,
         "vesk_query=twelve",
         ""},
        {"written readable by all under umask 077",
         nullptr,
         {},
         "/index",
         false,
         1,
         077,
         0,
         "vesk_query=smallword",
         "/index.html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::remove_tree(root_);
        SetUp();
        put("index.html", "<title>Small</title><p>smallword</p>");
        put("nl\nfolder/newline.html", "<title>Newline</title><p>newlineword</p>");
        std::vector<std::string> args = {"--base-url", kBaseUrl};
        if (c.config != nullptr) {
            testsupport::write_file(root_, "run.conf", c.config);
            args.insert(args.end(), {"--config", root_ + "/run.conf"});
        }
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(site_);
        if (c.missing_source) args.push_back(root_ + "/no-such-folder");
        const std::string index = c.index[0] != '\0' ? root_ + c.index : "";
        if (!index.empty()) args.push_back(index);
        const mode_t old_mask = umask(c.mask);
        for (int run = 0; run < c.runs; run++) last_ = run_indexer(args);
        umask(old_mask);
        EXPECT_EQ(last_.exit_code, c.exit_code) << last_.err;
        struct stat status;
        if (c.exit_code != 0) {
            EXPECT_NE(stat(index.c_str(), &status), 0) << "an index was written";
            continue;
        }
        if (stat(index.c_str(), &status) != 0) {
            ADD_FAILURE() << "no index written";
            continue;
        }
        EXPECT_EQ(status.st_mode & 0777, 0755u);
        EXPECT_EQ(stat((index + "/vesk_pagedata.vdat").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0644u);
        const std::string answer = search(index, c.query);
        EXPECT_TRUE(first_is(answer, c.found)) << first_result(answer);
    }
}

}  // namespace
