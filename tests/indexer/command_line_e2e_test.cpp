// The two programs' command lines as a webmaster meets them: the help and
// version of both, the settings reference the README shows, the runs the
// indexer refuses (exit 2, the error and one line pointing to --help), and
// the search log that lasts across any number of runs.
#include <stdlib.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "indexer/indexer_fixture.h"
#include "indexer/settings_reference.h"

namespace {

using indexer_test::kBaseUrl;
using indexer_test::SiteTest;

const char kHelpPointer[] = "Try 'sitequery-index --help' for the options and the config keys.\n";

// The search program run from a shell (no CGI variables) with args and the
// extra variables env.
testsupport::CgiResponse run_search_program(const std::vector<std::string> &args,
                                            const std::map<std::string, std::string> &env = {}) {
    testsupport::CgiRequest request;
    request.method = "";
    request.remote_addr = "";
    request.script_name = "";
    request.extra_env = env;
    request.args = args;
    return testsupport::run_cgi(request);
}

class ProgramCommandLines : public SiteTest {
   protected:
    void SetUp() override {
        SiteTest::SetUp();
        put("a.html", "<html><head><title>Hive</title></head><body><p>honey bee</p></body></html>");
    }
};

// --help and --version of both programs answer on standard output with exit
// 0; the indexer's help names every option it takes, and each of them is one
// the indexer accepts. A CGI request keeps its answer whatever its arguments.
TEST_F(ProgramCommandLines, HelpAndVersionAnswerFromAShell) {
    const std::vector<std::string> options = {
        "--base-url",     "--name",    "--language", "--config",  "--template",
        "--charset",      "--jobs",    "--publish",  "--keep",    "--log-dir",
        "--quiet",        "--verbose", "--help",     "--version", "--follow-outside-links",
        "--list-settings"};
    const testsupport::CgiResponse help = run_indexer({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    for (const std::string &option : options) {
        EXPECT_TRUE(std::regex_search(help.out, std::regex("\n  (-., )?" + option + "[ \n]")))
            << option << "\n"
            << help.out;
        const testsupport::CgiResponse run = run_indexer({option, "x", "--help"});
        EXPECT_EQ(run.err.find("unknown option"), std::string::npos) << option << run.err;
    }
    for (const char *part :
         {"config key base_url", "(default: 3)", "log_dir", "max_file_size", "[settings]",
          "Exit status", "2 a wrong command line", "--publish /var/lib/sitequery/current"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
    EXPECT_FALSE(std::regex_search(help.out, std::regex("[^\n]{80}"))) << "a line too long";

    const struct {
        bool indexer;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char *answer;  // a pattern the whole standard output matches
    } cases[] = {
        {true, {"--version"}, {}, "sitequery-index \\d+\\.\\d+\n"},
        {true, {"-V"}, {}, "sitequery-index \\d+\\.\\d+\n"},
        {true, {"-h"}, {}, "usage: sitequery-index [\\s\\S]*"},
        {false, {"--version"}, {}, "sitequery \\d+\\.\\d+\n"},
        {false,
         {"--help"},
         {},
         "usage: sitequery \\[/I INDEX_DIR\\][\\s\\S]*SITEQUERY_INDEX[\\s\\S]*"},
        {false, {"/I", "--version", "--help"}, {}, "usage: sitequery [\\s\\S]*"},
        // A CGI request: never a usage, whatever the words.
        {false,
         {"--help"},
         {{"GATEWAY_INTERFACE", "CGI/1.1"}},
         "Content-type: text/html\n\n[\\s\\S]*"},
    };
    for (const auto &c : cases) {
        const testsupport::CgiResponse run =
            c.indexer ? run_indexer(c.args) : run_search_program(c.args, c.env);
        const std::string what = (c.indexer ? "sitequery-index " : "sitequery ") + c.args[0];
        EXPECT_TRUE(std::regex_match(run.out, std::regex(c.answer))) << what << "\n" << run.out;
        if (c.env.empty()) {
            EXPECT_EQ(run.exit_code, 0) << what;
        }
    }
}

// Wrong command lines and config files end the run with exit 2 before
// anything is written, saying what is wrong in one line and pointing to
// --help in the next, without the whole usage.
TEST_F(ProgramCommandLines, RefusesWithTheErrorAndAPointerToHelp) {
    const std::string index = root_ + "/index";
    const struct {
        std::vector<std::string> args;
        const char *config;  // written to root/site.conf and named when not null
        std::string message;
    } cases[] = {
        {{"--base-url", kBaseUrl, "--name", "--quiet", site_, index},
         nullptr,
         "--name needs a value, not the option --quiet"},
        {{"--base-url", kBaseUrl, "-x", site_, index}, nullptr, "unknown option -x"},
        {{"--base-url", kBaseUrl, "--frob=1", site_, index}, nullptr, "unknown option --frob"},
        {{"--base-url", kBaseUrl, site_, index, "--keep"}, nullptr, "--keep needs a value"},
        {{"--base-url", "not a url", site_, index}, nullptr, "not an absolute http:// or https://"},
        {{"--base-url", "ftp://example.org/", site_, index}, nullptr, "not an absolute"},
        {{"--base-url", "example.org/", site_, index}, nullptr, "not an absolute"},
        {{"--base-url", "https://", site_, index}, nullptr, "names no host"},
        {{"--base-url", "https:///docs/", site_, index}, nullptr, "names no host"},
        {{"--base-url", "https://example.org/\"onmouseover=\"alert(1)", site_, index},
         nullptr,
         "holds a blank, a quote"},
        {{"--base-url", "https://example.org/a b/", site_, index}, nullptr, "holds a blank"},
        {{"--base-url", "https://example.org/<b>", site_, index}, nullptr, "angle bracket"},
        {{"--base-url", "https://example.org/\t", site_, index},
         nullptr,
         "https://example.org/\\x09"},
        {{site_, index}, "base_url = https://example.org/'x\n", "holds a blank, a quote"},
        {{site_, index},
         "base_url = http://e.org/\n[settings]\nNoSuchKey = 1\n",
         "site.conf:3: unknown setting \"NoSuchKey\""},
        {{site_, index},
         "base_url = http://e.org/\n[settings]\nNumPages = 3\n",
         "site.conf:3: setting NumPages describes the index"},
        {{site_, index},
         "base_url = http://e.org/\n[settings]\nDisplayDate = yes\n",
         "site.conf:3: setting DisplayDate: a whole number"},
        {{site_, index},
         "base_url = http://e.org/\n[settings]\nLogging = 1\n",
         "Logging = 1 needs log_dir"},
        {{site_, index},
         "base_url = http://e.org/\nlog_dir = logs\n",
         "log_dir logs is not an absolute path"},
        {{site_, index},
         "base_url = http://e.org/\nlog_dir = /nonexistent/logs\n",
         "log_dir /nonexistent/logs is no folder"},
        {{"--log-dir", root_ + "/site.conf", site_, index},
         "base_url = http://e.org/\n",
         "is no folder"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        if (c.config != nullptr) {
            testsupport::write_file(root_, "site.conf", c.config);
            args.insert(args.begin(), {"--config", root_ + "/site.conf"});
        }
        const testsupport::CgiResponse run = run_indexer(args);
        EXPECT_EQ(run.exit_code, 2) << c.message << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.message;
        const size_t line_end = run.err.find('\n');
        EXPECT_EQ(run.err.rfind("sitequery-index: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.substr(0, line_end).find(c.message), std::string::npos)
            << c.message << "\n"
            << run.err;
        EXPECT_EQ(line_end == std::string::npos ? "" : run.err.substr(line_end + 1), kHelpPointer)
            << c.message;
    }
    struct stat status;
    EXPECT_NE(lstat(index.c_str(), &status), 0) << "a refused run wrote the index";
}

// Options and arguments in any order, "--" ending the options, and the base
// URLs a site has: each run writes its index.
TEST_F(ProgramCommandLines, TakesOptionsInAnyOrderAndTheUrlsSitesHave) {
    const std::string index = root_ + "/index";
    const struct {
        std::vector<std::string> args;
        const char *link;  // the page's link in the answer
    } cases[] = {
        {{site_, "--base-url", "https://example.org/docs/", index, "-q"},
         "https://example.org/docs/a.html"},
        {{"--base-url=HTTP://Example.org:8080/", "--", site_, index},
         "HTTP://Example.org:8080/a.html"},
        {{"--name=--quiet", "--base-url", "http://[::1]/x/", site_, index},
         "http://[::1]/x/a.html"},
    };
    for (const auto &c : cases) {
        const testsupport::CgiResponse run = run_indexer(c.args);
        ASSERT_EQ(run.exit_code, 0) << c.link << "\n" << run.err;
        EXPECT_NE(search(index, "vesk_query=honey").find(std::string("\"") + c.link + "\""),
                  std::string::npos)
            << c.link;
    }
    EXPECT_NE(search(index, "vesk_query=honey&vesk_xml=1").find("<title>--quiet</title>"),
              std::string::npos);
}

// The README's reference of the settings.vdat keys is what --list-settings
// prints, which names every key of the search's own table with a meaning.
TEST(SettingsReference, ReadmeShowsEveryKeyTheSearchReads) {
    EXPECT_EQ(indexer::settings_reference_gaps(), std::vector<std::string>());
    testsupport::CgiRequest request;
    request.program = SITEQUERY_INDEX_BINARY;
    request.method = "";
    request.args = {"--list-settings"};
    const testsupport::CgiResponse run = testsupport::run_cgi(request);
    ASSERT_EQ(run.exit_code, 0);
    for (const char *row :
         {"| `XMLXSLTURL` | text |", "| `Spelling` | number | `1` |", "| `DisplayDate` | number |",
          "| `NumPages` | number | written by", "| `STR_POWEREDBY` |"})
        EXPECT_NE(run.out.find(row), std::string::npos) << row;

    const std::string path = std::string(SITEQUERY_SOURCE_DIR) + "/README.md";
    std::string readme = testsupport::read_file(path);
    const std::string start = "<!-- settings reference: sitequery-index --list-settings -->\n";
    const std::string end = "<!-- end of the settings reference -->";
    const size_t from = readme.find(start), to = readme.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string shown = readme.substr(from + start.size(), to - from - start.size());
    if (getenv("SITEQUERY_UPDATE_GOLDEN") != nullptr && shown != run.out) {
        readme.replace(from + start.size(), shown.size(), run.out);
        testsupport::write_file(SITEQUERY_SOURCE_DIR, "README.md", readme);
        return;
    }
    EXPECT_EQ(shown, run.out) << "README.md's settings reference differs from "
                                 "sitequery-index --list-settings (SITEQUERY_UPDATE_GOLDEN=1 "
                                 "writes it anew)";
}

// With log_dir, every index written links its logs/ to that folder: after any
// number of publishes (and of runs in place) the searches log into its one
// file and no page carries an error.
TEST_F(ProgramCommandLines, SearchLogLastsAcrossRuns) {
    const std::string logs = root_ + "/logs";
    mkdir(logs.c_str(), 0755);
    testsupport::write_file(
        root_, "site.conf",
        "base_url = http://e.org/\nlog_dir = " + logs + "\n[settings]\nLogging = 1\n");
    const struct {
        const char *name;
        std::vector<std::string> target;  // what the runs write
        std::string searched;             // what the search reads
    } cases[] = {
        {"published", {"--publish", root_ + "/current"}, root_ + "/current"},
        {"in place", {root_ + "/index"}, root_ + "/index"},
    };
    int searches = 0;
    for (const auto &c : cases)
        for (int run = 0; run < 3; run++) {
            std::vector<std::string> args = {"--config", root_ + "/site.conf", site_};
            if (c.target.size() == 2)
                args.insert(args.begin(), c.target.begin(), c.target.end());
            else
                args.push_back(c.target[0]);
            const testsupport::CgiResponse indexed = run_indexer(args);
            ASSERT_EQ(indexed.exit_code, 0) << c.name << run << indexed.err;
            const std::string page = search(c.searched, "vesk_query=honey");
            searches++;
            EXPECT_EQ(page.find("Log filename"), std::string::npos) << c.name << run << page;
            EXPECT_NE(page.find("http://e.org/a.html"), std::string::npos) << c.name << run;
        }
    const std::string log = testsupport::read_file(logs + "/searchwords.log");
    int lines = 0;
    for (size_t at = log.find("\"honey\""); at != std::string::npos;
         at = log.find("\"honey\"", at + 1))
        lines++;
    EXPECT_EQ(lines, searches) << log;
}

}  // namespace
