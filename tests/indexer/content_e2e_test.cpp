// A page's own content against the menus, banners, footers and link lists
// around it, end to end: sitequery-index indexes pages written here and the
// real search program's feed shows each result's title, description and
// excerpt. Descriptions come from the content, excerpts start in it, words
// that a page holds only in its navigation still find it but rank it below
// pages where they are content, and no result is left without a title.
#include <string>
#include <vector>

#include "indexer/indexer_fixture.h"

namespace {

using indexer_test::make_pdf;
using indexer_test::SiteTest;

std::string page(const std::string &body, const std::string &head = "<title>Page</title>") {
    return "<!DOCTYPE html><html><head>" + head + "</head><body>" + body + "</body></html>\n";
}

// One result of the feed.
struct Item {
    std::string path, title, description, context;
};

// The text between <tag> and </tag> from at on; "" when there is none.
std::string element(const std::string &xml, const std::string &tag, size_t at, size_t end) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t start = xml.find(open, at);
    if (start == std::string::npos || start > end) return "";
    const size_t stop = xml.find(close, start);
    if (stop == std::string::npos) return "";
    return xml.substr(start + open.size(), stop - start - open.size());
}

class ContentSite : public SiteTest {
   protected:
    // The results of a feed query (URL-encoded, all words required) on index.
    std::vector<Item> items(const std::string &index, const std::string &query) {
        const std::string xml =
            search(index, "vesk_xml=1&vesk_and=1&vesk_per_page=100&vesk_query=" + query);
        std::vector<Item> out;
        for (size_t at = xml.find("<item>"); at != std::string::npos;
             at = xml.find("<item>", at + 1)) {
            const size_t end = xml.find("</item>", at);
            Item item;
            item.path = element(xml, "link", at, end);
            if (item.path.compare(0, sizeof indexer_test::kBaseUrl - 1, indexer_test::kBaseUrl) ==
                0)
                item.path.erase(0, sizeof indexer_test::kBaseUrl - 1);
            item.title = element(xml, "title", at, end);
            item.description = element(xml, "description", at, end);
            item.context = element(xml, "vesk:context", at, end);
            out.push_back(item);
        }
        return out;
    }

    // The result for path among those of query; fails the test when missing.
    Item item_for(const std::string &index, const std::string &query, const std::string &path) {
        for (const Item &item : items(index, query))
            if (item.path == path) return item;
        ADD_FAILURE() << query << ": no result for " << path;
        return Item{};
    }
};

// Every page below holds "cappings" in its content; the description is made
// from that content, never from the menus, banners and link lists around it.
TEST_F(ContentSite, DescriptionsComeFromThePagesOwnContent) {
    const struct {
        const char *file;
        std::string html;
        const char *description;
    } cases[] = {
        {"main.html",
         page("<header><a href=/>Home</a> <a href=/d>Docs</a></header><nav><a href=/a>Apiary</a>"
              "</nav><main><h1>Hive tools</h1><p>A hive tool lifts cappings.</p></main>"
              "<footer>Copyright the keepers</footer>"),
         "Hive tools A hive tool lifts cappings."},
        {"article.html",
         page("<div><p>Welcome banner text</p></div><article><p>Smoke calms bees before the "
              "cappings are cut.</p></article><p>Sidebar words</p>"),
         "Smoke calms bees before the cappings are cut."},
        {"role-main.html",
         page("<div role=\"banner\">Site banner words</div><div role=\"main\"><p>Cappings wax is "
              "the cleanest.</p></div><div role=\"contentinfo\">Contact us</div>"),
         "Cappings wax is the cleanest."},
        {"regions.html",
         page("<header>Brand name</header><nav><ul><li><a href=/>Home</a></li></ul></nav><p>"
              "Frames hold cappings.</p><aside>Related reading</aside><div role=\"navigation\">"
              "Prev Next</div><footer>Footer text</footer>"),
         "Frames hold cappings."},
        {"link-table.html",
         page("<table><tr><td><img src=l.png alt=\"Brand Libraries\"></td><td><a href=/>Home"
              "</a></td><td><a href=/l>Libraries</a></td><td><a href=/p>People</a></td></tr>"
              "</table><div><a href=p><img alt=Prev></a> <a href=n><img alt=Next></a></div>"
              "<ul><li><a href=#one>One</a></li><li><a href=#two>Two</a></li></ul><p>Cappings "
              "melt at 64 degrees, so <a href=w>render them</a> gently.</p>"),
         "Cappings melt at 64 degrees, so render them gently."},
        {"article-header.html",
         page("<nav><a href=/>Home</a></nav><main><header><h1>Cappings</h1><p>By the keeper</p>"
              "</header><p>Cut them warm.</p><nav><a href=n>Next</a></nav></main>"),
         "Cappings By the keeper Cut them warm."},
        {"all-links.html",
         page("<ul><li><a href=a>Cappings</a></li><li><a href=b>Bees</a></li></ul>"),
         "Cappings Bees"},
        {"only-regions.html", page("<nav><a href=a>Cappings</a> list</nav>"), "Cappings list"},
        {"meta.html",
         page("<nav><a href=/>Home</a></nav><p>Body cappings.</p>",
              "<title>Meta</title><meta name=\"description\" content=\"Given text.\">"),
         "Given text."},
    };
    for (const auto &c : cases) put(c.file, c.html);
    // Results show descriptions only when the settings ask for them.
    testsupport::write_file(root_, "descriptions.conf", "[settings]\nDisplayMetaDesc = 1\n");
    const std::string index = index_site({"--config", root_ + "/descriptions.conf"});
    for (const auto &c : cases)
        EXPECT_EQ(item_for(index, "cappings", c.file).description, c.description) << c.file;
}

// The page text reads the content first: an excerpt shows a word where the
// content has it, not in the menu above; menu words still find the page.
TEST_F(ContentSite, ExcerptsStartInTheContent) {
    put("propolis.html",
        page("<nav><a href=/>Home</a> <a href=/p>Propolis</a> <a href=/w>Wax</a></nav><main><p>"
             "Bees gather resin and make propolis to seal the cracks of the hive.</p></main>"));
    const std::string index = index_site();
    const std::string context = item_for(index, "propolis", "propolis.html").context;
    EXPECT_NE(context.find("seal the cracks"), std::string::npos) << context;
    EXPECT_LT(context.find("seal the cracks"), context.find("Wax")) << context;
    EXPECT_EQ(items(index, "wax").size(), 1u);  // a menu word still finds its page
}

// A word that stands in the menu of every page of a site ranks the page
// where it is content first, though that page is long and names it once
// deep inside, while the menus name it at the top of short pages.
TEST_F(ContentSite, NavigationWordsRankBelowContent) {
    const std::string menu =
        "<nav><a href=/>Home</a> <a href=/m>Mirrors</a> <a href=/c>Contact"
        "</a></nav>";
    const char *const topics[] = {"queens", "drones", "workers", "swarms", "pollen", "nectar"};
    for (const char *topic : topics)
        put(std::string(topic) + ".html",
            page(menu + "<main><p>All about " + topic + " in the apiary.</p></main>",
                 std::string("<title>") + topic + "</title>"));
    std::string filler;
    for (int i = 0; i < 400; i++) filler += "filler" + std::to_string(i) + " ";
    put("mirrors.html",
        page(menu + "<main><p>" + filler + "</p><p>Download from a mirror near you.</p><p>" +
                 filler + "</p></main>",
             "<title>Downloads</title>"));
    const std::string index = index_site();
    const struct {
        const char *query;
        const char *first;  // the page ranked first
        size_t results;
    } cases[] = {
        {"mirror", "mirrors.html", 7},
        {"contact", nullptr, 7},  // navigation only: every page is found
        {"contact+queens", "queens.html", 1},
    };
    for (const auto &c : cases) {
        const std::vector<Item> found = items(index, c.query);
        EXPECT_EQ(found.size(), c.results) << c.query;
        if (c.first != nullptr && !found.empty()) {
            EXPECT_EQ(found[0].path, c.first) << c.query;
        }
    }
}

// No result is listed without a link text: a page without a title takes its
// first heading, else the first line of its text, else its file name; a PDF
// its metadata title, else its first line of text.
TEST_F(ContentSite, EveryResultHasATitle) {
    const struct {
        const char *file;
        std::string bytes;
        const char *title;
    } cases[] = {
        {"h1.html", page("<h2>Second</h2><h1>Main title</h1><p>untitled</p>", ""), "Main title"},
        {"h3.html", page("<nav><a href=/>Home</a></nav><h3>Small heading</h3><p>untitled</p>", ""),
         "Small heading"},
        {"line.html",
         page("<nav><a href=/>Home</a></nav><p>First words here. More after.</p><p>untitled</p>",
              ""),
         "First words here. More after."},
        {"meta.pdf", make_pdf("Body line\nuntitled", "Meta title"), "Meta title"},
        {"plain.pdf", make_pdf("Queen rearing guide\nuntitled second line"), "Queen rearing guide"},
        {"long.txt", std::string(200, 'x') + " untitled\n", "long.txt"},
    };
    for (const auto &c : cases) put(c.file, c.bytes);
    const std::string index = index_site();
    for (const auto &c : cases)
        EXPECT_EQ(item_for(index, "untitled", c.file).title, c.title) << c.file;
    const std::string answer = search(index, "vesk_query=untitled");
    EXPECT_EQ(answer.find("\"></a>"), std::string::npos);  // no empty link text
}

}  // namespace
