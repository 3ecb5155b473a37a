// A webmaster's own site out of the box, through the real programs: indexed
// with nothing but its address and name, its search pages carry its name and
// no word of the example site, offer searches for its own frequent title
// words, and answer with the defaults of a site search (one arrow per page
// link, no powered-by line, a result's text once, a feed that names its style
// sheet). The template that `cmake --install` puts in place is the built-in
// one, and an index made with it is the same.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "indexer/docs_site.h"
#include "indexer/indexer_fixture.h"
#include "support/run_program.h"

namespace {

using indexer_test::kBaseUrl;
using indexer_test::SiteTest;

const char kEmpty[] = "";
const char kResults[] = "vesk_query=firewall";
const char kNoResults[] = "vesk_query=qqxyzzy";

// Occurrences of needle in text.
size_t count_of(const std::string &text, const std::string &needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        count++;
    return count;
}

class BuiltInTemplate : public SiteTest {
   protected:
    void put_docs_site() {
        for (const auto &page : indexer_test::docs_site_pages()) put(page.first, page.second);
    }
    // Indexes the site with a config file of these lines only.
    std::string index_with_config(const std::string &lines) {
        testsupport::write_file(root_, "site.conf", lines);
        const std::string index = root_ + "/index";
        last_ = run_indexer({"--quiet", "--config", root_ + "/site.conf", site_, index});
        EXPECT_EQ(last_.exit_code, 0) << last_.err;
        return index;
    }
};

// The name reaches the page title, the masthead and the heading of the empty,
// results and no-results pages, escaped as text, whether the command line or
// the config file gives it (without a name, the host of the address stands
// for it); nothing of the example's texts is left.
TEST_F(BuiltInTemplate, SiteNameOnEveryPageAndNoWordOfTheExample) {
    put_docs_site();
    const struct {
        const char *how, *name, *shown;
    } runs[] = {
        {"--name", indexer_test::kDocsName, indexer_test::kDocsName},
        {"name =", indexer_test::kDocsName, indexer_test::kDocsName},
        {"--name", "R&D <Docs>", "R&#38;D &#60;Docs&#62;"},
        {"no name", "", "example.test"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(std::string(run.how) + " " + run.name);
        testsupport::remove_tree(root_ + "/index");
        const std::string index = std::string(run.how) == "name ="
                                      ? index_with_config(std::string("base_url = ") + kBaseUrl +
                                                          "\nname = " + run.name + "\n")
                                  : *run.name ? index_site({"--quiet", "--name", run.name})
                                              : index_site({"--quiet"});
        const std::string shown = run.shown;
        for (const char *query : {kEmpty, kResults, kNoResults}) {
            SCOPED_TRACE(query);
            const std::string page = search(index, query);
            EXPECT_NE(page.find("<title>Search " + shown + "</title>"), std::string::npos);
            EXPECT_NE(
                page.find("<header class=\"masthead\"><div class=\"wrap\"><p>" + shown + "</p>"),
                std::string::npos);
            EXPECT_NE(page.find("<h1>Search " + shown + "</h1>"), std::string::npos);
            EXPECT_EQ(indexer_test::example_word_in(page), "") << page;
            EXPECT_EQ(page.find("{{"), std::string::npos) << "a field left unfilled";
            EXPECT_EQ(count_of(page, "class=\"result_title\""),
                      std::string(query) == kResults ? 3u : 0u);
        }
    }
}

// The empty page offers searches for the words that several titles share,
// the most frequent first, but not for words most pages hold; a site whose
// titles share no word offers none.
TEST_F(BuiltInTemplate, ExampleSearchesFromFrequentTitleWords) {
    const struct {
        const char *site;
        std::vector<std::string> words;
    } sites[] = {
        {"docs", {"firewall", "backup"}},
        {"distinct titles", {}},
    };
    for (const auto &site : sites) {
        SCOPED_TRACE(site.site);
        testsupport::remove_tree(site_);
        mkdir(site_.c_str(), 0755);
        testsupport::remove_tree(root_ + "/index");
        if (site.words.empty()) {
            put("a.html", "<title>Printing</title><p>Queues and drivers.</p>");
            put("b.html", "<title>Scanning</title><p>Drivers and queues.</p>");
        } else {
            put_docs_site();
        }
        const std::string page = search(index_site({"--quiet"}), "");
        std::string expected;
        for (const std::string &word : site.words)
            expected += "<li><a href=\"?vesk_query=" + word + "\">" + word + "</a></li>\n";
        EXPECT_EQ(count_of(page, "<li><a href=\"?vesk_query="), site.words.size()) << page;
        EXPECT_EQ(count_of(page, "Try one of these"), site.words.empty() ? 0u : 1u);
        if (!expected.empty()) {
            EXPECT_NE(page.find("<ul class=\"tryline\">\n" + expected + "</ul>"), std::string::npos)
                << page;
        }
        for (const std::string &word : site.words) {
            EXPECT_GT(
                count_of(search(root_ + "/index", "vesk_query=" + word), "class=\"result_title\""),
                0u)
                << "an example search finds nothing: " << word;
        }
    }
}

// What the indexer's default settings make of the answers.
TEST_F(BuiltInTemplate, DefaultsOfASiteSearch) {
    put_docs_site();
    const std::string index = index_site({"--quiet", "--name", indexer_test::kDocsName});
    const struct {
        const char *what, *query;
        std::vector<std::string> present, absent;
        const char *once;  // a text the answer holds exactly once ("" none)
    } answers[] = {
        {"first of two result pages",
         "vesk_query=command",
         {">Next &gt;&gt;</a>"},
         {"&gt;&gt; &gt;&gt;", "<center>", "powered by"},
         ""},
        {"second result page",
         "vesk_query=command&vesk_page=2",
         {">&lt;&lt; Previous</a>"},
         {"&lt;&lt; &lt;&lt;", "<center>", "powered by"},
         ""},
        {"a short page's result",
         "vesk_query=swappiness",
         {"<span class=\"highlight\">"},
         {},
         "and disks"},
        {"the feed",
         "vesk_query=firewall&vesk_xml=1",
         {"<?xml-stylesheet type=\"text/xsl\" href=\"/sitequery/search_feed.xsl\"?>",
          "<title>Docs Shelf</title>"},
         {"powered by"},
         ""},
    };
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.what);
        const std::string page = search(index, answer.query);
        for (const std::string &text : answer.present)
            EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
        for (const std::string &text : answer.absent)
            EXPECT_EQ(page.find(text), std::string::npos) << text << "\n" << page;
        if (*answer.once) {
            EXPECT_EQ(count_of(page, answer.once), 1u) << page;
        }
    }
    // The style sheet is served from the document root, not from the index.
    struct stat status;
    EXPECT_NE(stat((index + "/search_feed.xsl").c_str(), &status), 0);
}

// `cmake --install` puts the built-in template's files into share/sitequery/
// template and the feed's style sheet under the document root; an index
// made with `template =` naming the installed copy is the one the built-in
// template makes.
TEST_F(BuiltInTemplate, InstalledTemplateMakesTheSameIndex) {
    const std::string stage = root_ + "/stage";
    // cmake is a program of the build machine: run by the shell, never under
    // the test build's emulator.
    const std::string log = root_ + "/install.log";
    const std::string command = "DESTDIR='" + stage + "' PATH=/usr/bin:/bin '" + SITEQUERY_CMAKE +
                                "' --install '" + SITEQUERY_BUILD_DIR + "' --prefix /usr >'" + log +
                                "' 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << testsupport::read_file(log);
    const std::string copy = stage + "/usr/share/sitequery/template";
    const std::string style =
        testsupport::read_file(stage + "/var/www/html/sitequery/search_feed.xsl");
    EXPECT_EQ(style,
              testsupport::read_file(std::string(SITEQUERY_SOURCE_DIR) + "/web/search_feed.xsl"));
    EXPECT_EQ(testsupport::xml_errors(root_, style), "") << "the style sheet is no XML";

    put_docs_site();
    const std::string built_in = index_site({"--quiet", "--name", indexer_test::kDocsName});
    rename(built_in.c_str(), (root_ + "/built-in").c_str());
    const std::string from_copy = index_with_config(
        std::string("base_url = ") + kBaseUrl + "\nname = Docs Shelf\ntemplate = " + copy + "\n");
    for (const char *name : {"search_template.html", "vesk_autocomplete.js",
                             "vesk_autocomplete.css", "settings.vdat"}) {
        SCOPED_TRACE(name);
        const std::string bytes = testsupport::read_file(from_copy + "/" + name);
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == testsupport::read_file(root_ + "/built-in/" + name));
    }
}

}  // namespace
