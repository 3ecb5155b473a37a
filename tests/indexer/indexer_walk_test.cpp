// What the indexer walks, end to end: symlinks followed only to targets
// inside the sources (unless allowed), the index's own folders never read
// back, a wrong source refused before anything is written, and the pages and
// folder names whose values the index cannot hold as they are.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "indexer/indexer_fixture.h"

namespace {

using indexer_test::kBaseUrl;
using indexer_test::SiteTest;

std::string page(const std::string &title, const std::string &body) {
    return "<html><head><title>" + title + "</title></head><body><p>" + body + "</p></body></html>";
}

// Writes bytes to root/path, making its folders.
void put_at(const std::string &root, const std::string &path, const std::string &bytes) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir((root + "/" + path.substr(0, slash)).c_str(), 0755);
    testsupport::write_file(root, path, bytes);
}

// Every file of an index folder, by name, as bytes.
std::vector<std::string> index_bytes(const std::string &index) {
    std::vector<std::string> bytes;
    for (const char *file : {"settings.vdat", "vesk_pagedata.vdat", "vesk_pageinfo.vdat",
                             "vesk_pagetext.vdat", "vesk_wordmap.vdat", "search_template.html"})
        bytes.push_back(testsupport::read_file(index + "/" + file));
    return bytes;
}

// The names in folder, sorted.
std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const struct dirent *entry = readdir(dir)) names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A site with symlinks of every kind beside files outside it: one that only
// begins like the site's name (site2), and a folder outside.
class LinkedSite : public SiteTest {
   protected:
    void SetUp() override {
        SiteTest::SetUp();
        put("index.html", page("Home", "homeword"));
        put("hidden/kept.html", page("Kept", "keptword"));
        put("hidden/deep.html", page("Deep", "deepword"));
        put_at(root_, "outside/secret.html", page("Secret", "secretword"));
        put_at(root_, "outside/far.html", page("Far", "farword"));
        put_at(root_, "outside/dir/inner.html", page("Inner", "innerword"));
        put_at(root_, "site2/prefix.html", page("Prefix", "prefixword"));
        link(root_ + "/outside/secret.html", "secret.html");
        link(root_ + "/outside/dir", "ext");
        link(root_ + "/site2/prefix.html", "prefix.html");
        link("hidden/kept.html", "alias.html");  // inside: its folder is excluded
        // Chains: through a link outside back inside, and through one inside to outside.
        symlink((site_ + "/hidden/deep.html").c_str(), (root_ + "/hop-in").c_str());
        link(root_ + "/hop-in", "back.html");
        link(root_ + "/outside/far.html", "hop-out");
        link(site_ + "/hop-out", "far.html");
        testsupport::write_file(root_, "site.conf", "exclude = hidden\n");
        testsupport::write_file(root_, "allow.conf",
                                "exclude = hidden\nfollow_outside_links = yes\n");
    }
    void link(const std::string &target, const std::string &name) {
        symlink(target.c_str(), (site_ + "/" + name).c_str());
    }
};

TEST_F(LinkedSite, LinksAreFollowedOnlyInsideTheSourcesUnlessAllowed) {
    const struct {
        const char *query, *page;
        const char *reason;  // left out with this unless allowed; nullptr: always followed
    } cases[] = {
        {"homeword", "index.html", nullptr},
        {"keptword", "alias.html", nullptr},
        {"deepword", "back.html", nullptr},
        {"secretword", "secret.html", "symlink to a file outside the sources"},
        {"innerword", "ext/inner.html", "symlink to a folder outside the sources"},
        {"prefixword", "prefix.html", "symlink to a file outside the sources"},
        {"farword", "far.html", "symlink to a file outside the sources"},
    };
    const struct {
        std::vector<std::string> options;
        bool allowed;
    } runs[] = {
        {{"--config", root_ + "/site.conf"}, false},
        {{"--config", root_ + "/site.conf", "--follow-outside-links"}, true},
        {{"--config", root_ + "/allow.conf"}, true},
    };
    for (const auto &run : runs) {
        const std::string index = index_site(run.options);
        for (const auto &c : cases) {
            const bool followed = c.reason == nullptr || run.allowed;
            EXPECT_EQ(links_to(search(index, std::string("vesk_query=") + c.query), c.page),
                      followed)
                << run.options.back() << ": " << c.query << "\n"
                << last_.err;
            if (c.reason == nullptr) continue;
            const std::string file = c.page;
            const std::string told = site_ + "/" + file.substr(0, file.find('/')) + ": " + c.reason;
            EXPECT_EQ(last_.err.find(told) != std::string::npos, !followed)
                << run.options.back() << ": " << told << "\n"
                << last_.err;
        }
    }
}

// A source that is missing or unreadable, or sources that give no page, end
// the run with exit 1 and leave the index before it, plain or published, as
// it was, with nothing new beside it.
TEST_F(SiteTest, AWrongSourceEndsTheRunBeforeAnythingIsWritten) {
    put("a.html", page("A", "alphaword"));
    put_at(root_, "noindex/b.html",
           "<html><head><meta name=robots content=noindex></head><body>b</body></html>");
    put_at(root_, "locked/c.html", page("C", "c"));
    const std::string index = index_site(), link = root_ + "/current";
    ASSERT_EQ(run_indexer({"--base-url", kBaseUrl, "--publish", link, site_}).exit_code, 0);
    const std::vector<std::string> before = index_bytes(index);
    const std::string published = testsupport::read_file(link + "/vesk_pagedata.vdat");
    chmod((root_ + "/locked").c_str(), 0);
    const std::vector<std::string> names = names_in(root_);
    const std::string missing = root_ + "/nosuch";
    const struct {
        std::vector<std::string> sources;
        std::string message;
    } cases[] = {
        {{site_, missing}, "cannot read the source " + missing + ": No such file or directory"},
        {{missing, site_}, "cannot read the source " + missing},
        {{site_ + "/a.html", missing + ".html"}, "cannot read the source " + missing + ".html"},
        {{site_, root_ + "/locked"}, "cannot read the source " + root_ + "/locked"},
        {{root_ + "/noindex"}, "every file was left out"},
    };
    for (const auto &c : cases) {
        if (geteuid() == 0 && c.sources.back() == root_ + "/locked") continue;  // root reads it
        for (const bool publish : {false, true}) {
            std::vector<std::string> args = {"--base-url", kBaseUrl};
            if (publish) args.insert(args.end(), {"--publish", link});
            args.insert(args.end(), c.sources.begin(), c.sources.end());
            if (!publish) args.push_back(index);
            const testsupport::CgiResponse run = run_indexer(args);
            EXPECT_EQ(run.exit_code, 1) << c.message << "\n" << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << run.err;
            EXPECT_NE(run.err.find("(no index written)"), std::string::npos) << run.err;
        }
        EXPECT_TRUE(index_bytes(index) == before) << c.message;
        EXPECT_EQ(testsupport::read_file(link + "/vesk_pagedata.vdat"), published) << c.message;
    }
    chmod((root_ + "/locked").c_str(), 0755);
    EXPECT_EQ(names_in(root_), names) << "a folder was left beside the index";
}

// An index written inside its own source, plain or published, is not read
// back on the next run: not the folder, not a link to it, not the folders a
// run leaves beside it; a page merely named like it is kept.
TEST_F(SiteTest, TheIndexIsNeverReadBackAsPages) {
    put("index.html", page("Home", "homeword"));
    put("search.html", page("Search help", "helpword"));
    const struct {
        std::vector<std::string> args;  // after the base URL
        std::string index, stale;       // searched; a folder a stopped run left beside it
        std::vector<std::string> told;  // in the left-out list of the second run
    } cases[] = {
        {{site_, site_ + "/search"},
         site_ + "/search",
         "search.new",
         {site_ + "/search: the index's own folder", site_ + "/alias: the index's own folder",
          site_ + "/search.new: a folder of the index written beside " + site_ + "/search"}},
        {{"--publish", site_ + "/live", site_},
         site_ + "/live",
         "live.old",
         {site_ + "/live: the index's own folder",
          site_ + "/live.old: a folder of the index written beside " + site_ + "/live"}},
    };
    for (const auto &c : cases) {
        put(c.stale + "/stale.html", page("Stale", "staleword"));
        symlink(c.index.c_str(), (site_ + "/alias").c_str());
        std::vector<std::string> args = {"--base-url", kBaseUrl, "--verbose"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        for (int run = 0; run < 2; run++) ASSERT_EQ(run_indexer(args).exit_code, 0);
        last_ = run_indexer(args);
        ASSERT_EQ(last_.exit_code, 0) << last_.err;
        for (const std::string &told : c.told)
            EXPECT_NE(last_.err.find(told), std::string::npos) << told << "\n" << last_.err;
        EXPECT_NE(last_.err.find("2 pages"), std::string::npos) << last_.err;
        EXPECT_TRUE(links_to(search(c.index, "vesk_query=helpword"), "search.html"));
        for (const char *query : {"vesk_query=beekeeping", "vesk_query=staleword"})
            EXPECT_EQ(search(c.index, query).find(kBaseUrl), std::string::npos) << query;
        unlink((site_ + "/alias").c_str());
        testsupport::remove_tree(site_ + "/" + c.stale);
        // The next case's site holds no index, nor the folders and lock that
        // runs keep beside one (the page search.html stays).
        const std::string index_name = c.index.substr(site_.size() + 1);
        for (const std::string &left : names_in(site_))
            if (left.rfind(index_name, 0) == 0 && left != "search.html")
                testsupport::remove_tree(site_ + "/" + left);
    }
}

// A page whose link would be cut in the page data is left out with a notice
// (a link of the full width is kept); a folder name holding a line end or a
// tab makes a category cleaned as a title is, and the run succeeds.
TEST_F(SiteTest, ValuesTheIndexCannotHoldAsTheyAreAreLeftOutOrCleaned) {
    const size_t width = 2084 - std::string(kBaseUrl).size();  // path bytes of the widest link
    std::string folders;
    while (folders.size() + 200 < width) folders += std::string(199, 'x') + "/";
    const std::string widest = folders + std::string(width - folders.size() - 5, 'y') + ".html";
    const std::string longer = folders + std::string(width - folders.size() - 4, 'z') + ".html";
    put(widest, page("Widest", "boundaryword"));
    put(longer, page("Longer", "boundaryword"));
    put("line\nend/a.html", page("Line", "lineword"));
    put("tab\tand  spaces /b.html", page("Tab", "tabword"));
    testsupport::write_file(root_, "site.conf", "categories = folders\n");
    const std::string index = index_site({"--config", root_ + "/site.conf"});
    const std::string both = search(index, "vesk_query=boundaryword");
    EXPECT_TRUE(links_to(both, widest)) << both;
    EXPECT_FALSE(links_to(both, longer));
    EXPECT_NE(last_.err.find(site_ + "/" + longer + ": its URL is longer than 2084 bytes (2085)"),
              std::string::npos)
        << last_.err;
    const struct {
        const char *query, *category;
    } cases[] = {{"lineword", "[line end]"}, {"tabword", "[tab and spaces]"}};
    for (const auto &c : cases) {
        const std::string answer = search(index, std::string("vesk_query=") + c.query);
        EXPECT_NE(answer.find(c.category), std::string::npos) << c.query << "\n" << answer;
    }
}

}  // namespace
