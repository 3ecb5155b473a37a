// What the indexer reads of a page's bytes, end to end: NUL bytes, random
// bytes, stray control bytes, charsets declared right, wrong or unknown (by a
// page, on the command line, in the config), and dates past 2038; each
// through the real sitequery-index and the real search program.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "indexer/indexer_fixture.h"

namespace {

using indexer_test::kBaseUrl;
using indexer_test::SiteTest;

// Checks end to end how the indexer reads a page's bytes: each test writes pages with put, indexes
// them with index_site, then queries the real search program and checks which pages links_to
// finds. The checks also read last_.err for what the indexer reported during that run. Pages of
// random bytes must be named as binary data and left out. Pages with NULs, stray control bytes or
// wrong and unknown charsets must still be found, with no replacement characters in the answer.
// Unknown charsets given at start must stop the run with exit 2 before any index is written. Dates
// before 1970 and after 2038 must sort, filter and show.
std::string page(const std::string &head, const std::string &body) {
    return "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>\n";
}

// size bytes of a linear congruential sequence started at seed: random
// bytes, NULs no more often than any other byte.
std::string random_bytes(unsigned seed, size_t size) {
    std::string bytes;
    for (size_t i = 0; i < size; i++) {
        // Unsigned arithmetic wraps modulo 2^32, so each seed gives the same bytes on every
        // platform. Bits 16 to 23 are taken because the low bits of such a sequence repeat
        // quickly. For seed 1: 1103527590 >> 16 is 16838, and 16838 & 0xFF is 198.
        seed = seed * 1103515245u + 12345u;
        bytes += (char)((seed >> 16) & 0xFF);
    }
    return bytes;
}

// ASCII text as UTF-16LE with its byte-order mark.
std::string utf16le(const std::string &ascii) {
    std::string out = "\xFF\xFE";
    // Each ASCII byte followed by a NUL is its little-endian 16-bit code unit, placed after the FF
    // FE mark. This holds only for bytes below 0x80.
    for (char ch : ascii) out += std::string(1, ch) + std::string(1, '\0');
    return out;
}

TEST_F(SiteTest, PagesReadWholeJunkLeftOut) {
    // Literals holding a NUL are built with an explicit length, because the string constructor
    // would otherwise stop at the NUL: 3 + 9 + 1 + 8 = 21 bytes. The split literal "br\xFBl\xE9"
    // "e" stops \xE9e from being read as one hex escape. Pages with indexed false are only checked
    // for the binary-data report, so their empty query is never sent.
    const struct {
        const char *file;
        std::string bytes;
        const char *query;  // vesk_query finding the page ("" none)
        bool indexed;
    } cases[] = {
        {"nul.html",
         page("<title>Nul page</title>",
              std::string("<p>beforenul\0afternul", 21) + " tailword</p><p>nextblock</p>"),
         "afternul", true},
        {"nul-title.html", page(std::string("<title>Zero\0titleword</title>", 29), "<p>x</p>"),
         "titleword", true},
        {"latin.html",
         page("<title>Caf\xE9 \x01menu</title>",
              "<p>cr\xE8me \x1F br\xFBl\xE9"
              "e\x07</p>"),
         "cr%C3%A8me", true},
        {"tiny.txt", "bell\x07 word\x1B", "bell", true},
        {"utf16-meta.html",
         page("<meta charset=\"utf-16\"><title>Declared sixteen</title>",
              "<p>na\xC3\xAFve plainword</p>"),
         "na%C3%AFve", true},
        {"utf16-bom.html",
         utf16le(page("<meta charset=\"koi8-r\"><title>Bom page</title>", "<p>bomword</p>")),
         "bomword", true},
        {"unknown.html",
         page("<meta charset=\"latin-99\"><title>Mystery</title>", "<p>mysteryword \xE9t\xE9</p>"),
         "%C3%A9t%C3%A9", true},
        {"random-1.html", random_bytes(1, 4096), "", false},
        {"random-2.html", random_bytes(77, 4096), "", false},
        {"random-3.html", random_bytes(20240501, 9000), "", false},
        {"random-4.txt", random_bytes(5, 600), "", false},
    };
    // All cases are indexed in one run, so the page count and the warnings below come from that
    // run's standard error.
    for (const auto &c : cases) put(c.file, c.bytes);
    const std::string index = index_site();
    for (const auto &c : cases) {
        const std::string path = site_ + "/" + c.file;
        if (!c.indexed) {
            // A refused page must be reported by its full path, as the site folder joined with the
            // file name.
            EXPECT_NE(last_.err.find(path + ": binary data"), std::string::npos) << c.file << "\n"
                                                                                 << last_.err;
            continue;
        }
        const std::string answer = search(index, std::string("vesk_query=") + c.query);
        EXPECT_TRUE(links_to(answer, c.file)) << c.file << "\n" << answer;
        // EF BF BD is U+FFFD in UTF-8. Finding none shows that every decoded byte became real text
        // rather than a replacement mark.
        EXPECT_EQ(answer.find("\xEF\xBF\xBD"), std::string::npos) << c.file;
    }
    // The words after the NUL block and before the control byte must find their pages too, not
    // only the queried word.
    EXPECT_TRUE(links_to(search(index, "vesk_query=nextblock"), "nul.html"));
    EXPECT_TRUE(links_to(search(index, "vesk_query=caf%C3%A9"), "latin.html"));
    EXPECT_NE(last_.err.find(site_ + "/unknown.html: declares the unknown charset \"latin-99\": "
                                     "read as windows-1252"),
              std::string::npos)
        << last_.err;
    // 11 cases minus the 4 random-byte pages leave 7 pages indexed.
    EXPECT_NE(last_.err.find("7 pages, "), std::string::npos) << last_.err;
}

TEST_F(SiteTest, UnknownCharsetRefusedAtStart) {
    put("index.html", page("<title>Home</title>", "<p>home</p>"));
    const struct {
        const char *label;
        std::vector<std::string> options;
        const char *config;  // config file text ("" none)
    } cases[] = {
        {"--charset", {"--charset", "latin-99"}, ""},
        {"config charset", {}, "charset = latin-99\n"},
        {"config charset empty", {}, "charset =\n"},
        {"--charset overrides a good config one", {"--charset", "no-such"}, "charset = koi8-r\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--base-url", kBaseUrl};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // An empty config text means no config file is written or named. The config is named after
        // the options, and the last case expects the --charset value to win over a valid config
        // charset.
        if (c.config[0] != '\0') {
            testsupport::write_file(root_, "site.conf", c.config);
            args.insert(args.end(), {"--config", root_ + "/site.conf"});
        }
        args.insert(args.end(), {site_, root_ + "/index"});
        const testsupport::CgiResponse run = run_indexer(args);
        EXPECT_EQ(run.exit_code, 2) << c.label << "\n" << run.err;
        EXPECT_NE(run.err.find("unknown charset"), std::string::npos) << c.label << "\n" << run.err;
        struct stat status;
        // stat failing means the refused run left no index behind.
        EXPECT_NE(stat((root_ + "/index").c_str(), &status), 0) << c.label;
    }
    // A name iconv knows, in any case, is taken.
    index_site({"--charset", "ISO-8859-15"});
}

TEST_F(SiteTest, DatesPast2038SortAndShow) {
    const struct {
        const char *file;
        const char *date;  // the meta date
    } pages[] = {{"old.html", "2001-05-06"},
                 {"future.html", "2040-05-01"},
                 {"recent.html", "2023-01-02"},
                 {"before1970.html", "1960-01-01"}};
    for (const auto &p : pages)
        put(p.file, page(std::string("<title>Hive ") + p.file +
                             "</title><meta name=date content=" + p.date + ">",
                         "<p>honeycomb</p>"));
    // Without DateRangeSearch, the vesk_datefrom and vesk_dateto bounds below would not be
    // applied.
    testsupport::write_file(root_, "site.conf", "[settings]\nDateRangeSearch = 1\n");
    const std::string index = index_site({"--config", root_ + "/site.conf"});
    const struct {
        const char *query;
        std::vector<std::string> order;    // pages found, in this order
        std::vector<std::string> missing;  // pages not found
    } cases[] = {
        {"vesk_query=honeycomb&vesk_sort=1",
         {"future.html", "recent.html", "old.html", "before1970.html"},
         {}},
        {"vesk_query=honeycomb&vesk_sort=2",
         {"before1970.html", "old.html", "recent.html", "future.html"},
         {}},
        {"vesk_query=honeycomb&vesk_datefrom=01/01/2039&vesk_dateto=31/12/2041",
         {"future.html"},
         {"old.html", "recent.html", "before1970.html"}},
        {"vesk_query=honeycomb&vesk_datefrom=01/01/2000&vesk_dateto=31/12/2030",
         {"old.html"},
         {"future.html", "before1970.html"}},
    };
    for (const auto &c : cases) {
        const std::string answer = search(index, c.query);
        size_t at = 0;
        for (const std::string &path : c.order) {
            // Each search starts at the previous match, so a page found earlier in the answer than
            // its predecessor fails the order. The closing quote stops a path from matching a
            // longer one.
            const size_t found = answer.find(kBaseUrl + path + "\"", at);
            EXPECT_NE(found, std::string::npos) << c.query << ": " << path << "\n" << answer;
            if (found != std::string::npos) at = found;
        }
        for (const std::string &path : c.missing)
            EXPECT_FALSE(links_to(answer, path)) << c.query << ": " << path;
    }
    const std::string html = search(index, "vesk_query=honeycomb&vesk_sort=1");
    // Showing 2040 in full shows the date was not cut to a 32-bit time.
    EXPECT_NE(html.find("01 May 2040"), std::string::npos) << html;
    // A date before 1970 is no date: the page shows none.
    EXPECT_EQ(html.find("1960"), std::string::npos) << html;
    EXPECT_EQ(html.find("Jan 1970"), std::string::npos) << html;
    const std::string xml = search(index, "vesk_query=honeycomb&vesk_sort=1&vesk_xml=1");
    EXPECT_NE(xml.find("<pubDate>Tue, 01 May 2040 00:00:00 UTC</pubDate>"), std::string::npos)
        << xml;
    // The CGI header ends at the first blank line, and only the XML after it is checked for
    // errors.
    const size_t body = xml.find("\n\n");
    ASSERT_NE(body, std::string::npos) << xml;
    EXPECT_EQ(testsupport::xml_errors(root_, xml.substr(body + 2)), "");
}

}  // namespace
