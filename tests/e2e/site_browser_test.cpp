// A webmaster's own site in a real browser: the real indexer indexes a small
// documentation site configured with only its address and name (the
// built-in template), lighttpd runs the program on that index and serves the
// feed's style sheet from the document root where `cmake --install` puts it,
// and headless Chromium loads the pages. Screenshots of each stay in
// test-artifacts/ beside the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/browser_fixture.h"
#include "indexer/docs_site.h"
#include "indexer/indexer_fixture.h"

namespace {

constexpr int kPhoneWidth = 390, kDesktopWidth = 1280;
constexpr int kPageSeconds = 90;

class SiteBrowser : public browsertest::BrowserFixture {
   protected:
    void write_site(const std::string &index_dir) override {
        const std::string site = root_ + "/site";
        for (const auto &page : indexer_test::docs_site_pages()) {
            const std::string path = site + "/" + page.first;
            for (size_t slash = path.find('/', 1); slash != std::string::npos;
                 slash = path.find('/', slash + 1))
                mkdir(path.substr(0, slash).c_str(), 0755);
            testsupport::write_file(site, page.first, page.second);
        }
        testsupport::write_file(root_, "site.conf",
                                std::string("base_url = ") + indexer_test::kBaseUrl +
                                    "\nname = " + indexer_test::kDocsName + "\n");
        testsupport::CgiRequest run;
        run.program = SITEQUERY_INDEX_BINARY;
        run.method = run.remote_addr = run.script_name = "";
        run.args = {"--quiet", "--config", root_ + "/site.conf", site, index_dir};
        run.timeout_seconds = 120;
        const testsupport::CgiResponse indexed = testsupport::run_cgi(run);
        ASSERT_EQ(indexed.exit_code, 0) << indexed.err;
        // The style sheet where the install step puts it: the document root's sitequery/.
        const std::string styles = root_ + "/www/sitequery";
        mkdir(styles.c_str(), 0755);
        testsupport::write_file(
            styles, "search_feed.xsl",
            testsupport::read_file(std::string(SITEQUERY_SOURCE_DIR) + "/web/search_feed.xsl"));
        chmod((styles + "/search_feed.xsl").c_str(), 0644);
    }

    // Takes a screenshot of target at width x height into test-artifacts/name
    // and checks that it is a picture.
    void screenshot(const std::string &name, const std::string &target, int width, int height,
                    const std::vector<std::string> &flags = {}) {
        const std::string file = artifacts_dir() + "/" + name;
        remove(file.c_str());
        std::vector<std::string> mode = {
            "--screenshot=" + file, "--hide-scrollbars",
            "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
        mode.insert(mode.end(), flags.begin(), flags.end());
        browse(target, mode, kPageSeconds);
        const std::string png = testsupport::read_file(file);
        EXPECT_GT(png.size(), 10000u) << file;
        EXPECT_EQ(png.compare(0, 4, "\x89PNG"), 0) << file;
        RecordProperty(name, file);
    }
};

// The page as the browser built it carries the site's name in its title,
// masthead and heading, and no word of the example site, on the empty,
// results and no-results pages, at a phone's width and in the dark scheme.
TEST_F(SiteBrowser, PagesShowTheSiteNameAndNothingOfTheExample) {
    const struct {
        const char *name, *query;
        int width, height;
        std::vector<std::string> flags;
        const char *holds;
    } pages[] = {
        {"site_empty.png", "", kDesktopWidth, 900, {}, "?vesk_query=firewall\">firewall</a>"},
        {"site_results.png", "vesk_query=firewall", kDesktopWidth, 1100, {}, "result_title"},
        {"site_no_results.png", "vesk_query=qqxyzzy", kDesktopWidth, 900, {}, "No results"},
        {"site_phone_empty.png", "", kPhoneWidth, 1100, {}, "tryline"},
        {"site_phone_results.png", "vesk_query=command", kPhoneWidth, 1500, {}, "Next"},
        {"site_phone_no_results.png", "vesk_query=qqxyzzy", kPhoneWidth, 1100, {}, "No results"},
        {"site_dark_results.png",
         "vesk_query=backup",
         kDesktopWidth,
         900,
         {"--force-dark-mode"},
         "result_title"},
        {"site_dark_no_results.png",
         "vesk_query=qqxyzzy",
         kPhoneWidth,
         1100,
         {"--force-dark-mode"},
         "No results"},
    };
    const std::string name = indexer_test::kDocsName;
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        std::vector<std::string> mode = {"--dump-dom",
                                         "--window-size=" + std::to_string(page.width) + ",900"};
        mode.insert(mode.end(), page.flags.begin(), page.flags.end());
        const std::string document = browse(url(page.query), mode, kPageSeconds);
        EXPECT_NE(document.find("<title>Search " + name + "</title>"), std::string::npos)
            << document;
        EXPECT_NE(document.find("<p>" + name + "</p></div></header>"), std::string::npos);
        EXPECT_NE(document.find("<h1>Search " + name + "</h1>"), std::string::npos);
        EXPECT_NE(document.find(page.holds), std::string::npos);
        EXPECT_EQ(indexer_test::example_word_in(document), "");
        screenshot(page.name, url(page.query), page.width, page.height, page.flags);
    }
}

// The feed, opened through the server, names the style sheet the install
// step put under the document root, and the browser shows it as a list of
// the results with their links and texts, not as an XML tree.
TEST_F(SiteBrowser, FeedShowsAsAStyledList) {
    const std::string feed = url("vesk_query=firewall&vesk_xml=1");
    const std::string document = browse(feed, {"--dump-dom"}, kPageSeconds);
    EXPECT_NE(document.find("<title>Docs Shelf: firewall</title>"), std::string::npos) << document;
    EXPECT_NE(document.find("Results for “firewall”</h1>"), std::string::npos) << document;
    EXPECT_NE(document.find("3 pages found"), std::string::npos);
    size_t items = 0;
    for (size_t at = document.find("<a class=\"title\" href=\"http://example.test/firewall-");
         at != std::string::npos;
         at = document.find("<a class=\"title\" href=\"http://example.test/firewall-", at + 1))
        items++;
    EXPECT_EQ(items, 3u) << document;
    // Without a description shown, the result's excerpt stands for it.
    EXPECT_NE(document.find(
                  "<p class=\"description\">... Packets pass the firewall rules in order. ...</p>"),
              std::string::npos)
        << document;
    EXPECT_EQ(document.find("<rss"), std::string::npos) << "shown as a tree";
    screenshot("site_feed.png", feed, kDesktopWidth, 900);
}

}  // namespace
