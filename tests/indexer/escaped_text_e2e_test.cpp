// Texts holding markup characters, end to end: pages, folder names and the
// config file give titles, descriptions, meta values, category names and meta
// captions full of '<', '&' and quotes; the real indexer writes the index and
// the real search answers in HTML and XML. No such text becomes markup, each
// shows escaped once, and the layout widths hold the escaped text without
// splitting an entity or a character.
#include <stdio.h>

#include <string>
#include <vector>

#include "indexer/indexer_fixture.h"

namespace {

using indexer_test::SiteTest;

std::string page(const std::string &title, const std::string &body, const std::string &head = "") {
    return "<!DOCTYPE html><html><head><title>" + title + "</title>" + head + "</head><body>" +
           body + "</body></html>\n";
}

std::string repeated(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += text;
    return out;
}

// Raw markup that a page, folder or config text above carries: none of it
// may reach an answer as it stands.
const char *const kHostileMarkup[] = {"<img src=x", "<script>alert", "<b onmouseover", "<u>&",
                                      "<i>&",       "<Sales>",       "said \"x\"",     "by \"x\""};

const char kFolder[] = "<b onmouseover=alert(4)>x";

class EscapedTextSite : public SiteTest {
   protected:
    void SetUp() override {
        SiteTest::SetUp();
        put("tom.html",
            page("Tom &amp; Jerry &lt;img src=x onerror=alert(1)&gt;", "<p>cartoon chase</p>",
                 "<meta name=\"author\" content=\"Ann &lt;i&gt;&amp; Co\">"
                 "<meta name=\"dept\" content=\"&lt;Sales&gt;\">"));
        put("desc.html",
            page("Shown &amp;lt;script&amp;gt; as text", "<p>scripted page</p>",
                 "<meta name=\"description\" content=\"&lt;script&gt;alert(2)&lt;/script&gt; "
                 "said &quot;x&quot;\"><meta name=\"dept\" content=\"r&amp;d\">"));
        put(std::string(kFolder) + "/inside.html", page("Inside", "<p>foldered page</p>"));
        // Overlong texts: the width holds whole entities and whole characters only.
        put("amps.html", page("x" + repeated("&amp;", 200), "<p>ampersands</p>"));
        put("accents.html", page("&amp;" + repeated("\xC3\xA9", 300), "<p>accented</p>"));
        put("angles.html",
            page("Angles", "<p>angled</p>",
                 "<meta name=\"description\" content=\"" + repeated("&lt;", 1000) + "\">"));
        testsupport::write_file(root_, "folders.conf",
                                "categories = folders\n"
                                "[meta author]\ntype = text\ncaption = Author <u>&\n"
                                "label = Written by \"x\"\n"
                                "[meta dept]\ntype = dropdown\noptions = R&D, <Sales>\n"
                                "[settings]\nDisplayMetaDesc = 1\n");
        testsupport::write_file(root_, "rules.conf",
                                "[categories]\n* = Tools & Tips\n"
                                "[settings]\nDisplayMetaDesc = 1\n");
    }

    // The answer's body (its CGI header lines left out).
    static std::string body(const std::string &answer) {
        const size_t end = answer.find("\n\n");
        return end == std::string::npos ? answer : answer.substr(end + 2);
    }

    // The text of the first element opened by `open` after the link to path.
    static std::string text_after_link(const std::string &answer, const std::string &path,
                                       const std::string &open, const std::string &close) {
        const size_t link = answer.find(std::string(indexer_test::kBaseUrl) + path);
        if (link == std::string::npos) return "(no link to " + path + ")";
        const size_t start = answer.find(open, link);
        if (start == std::string::npos) return "(nothing after the link)";
        const size_t end = answer.find(close, start + open.size());
        return answer.substr(start + open.size(), end - start - open.size());
    }
};

TEST_F(EscapedTextSite, PageFolderAndConfigTextsShowEscapedInHtmlAndXml) {
    const std::string folders = root_ + "/folders";
    rename(index_site({"--config", root_ + "/folders.conf"}).c_str(), folders.c_str());
    const std::string folders_run = last_.err;
    const std::string rules = index_site({"--config", root_ + "/rules.conf"});
    const struct {
        const std::string &index;
        const char *query;  // vesk_query and further parameters, URL-encoded
        const char *page;   // the page that must be found
        const char *html;   // what the HTML answer must hold
        const char *xml;    // what the XML answer must hold
    } cases[] = {
        {folders, "cartoon", "tom.html", "Tom &#38; Jerry &#60;img src=x onerror=alert(1)&#62;",
         "<title>Tom &#38; Jerry &#60;img src=x onerror=alert(1)&#62;</title>"},
        {folders, "scripted", "desc.html",
         "&#60;script&#62;alert(2)&#60;/script&#62; said &#34;x&#34;",
         "<title>Shown &#38;lt;script&#38;gt; as text</title>"},
        {folders, "foldered", "%3Cb%20onmouseover%3Dalert%284%29%3Ex/inside.html",
         "<option value=\"0\">&#60;b onmouseover=alert(4)&#62;x</option>",
         "<category>&#60;b onmouseover=alert(4)&#62;x</category>"},
        {folders, "cartoon", "tom.html",
         "<span class=\"result_metaname_author\">Author &#60;u&#62;&#38;: </span>"
         "<span class=\"result_metavalue_author\">Ann &#60;i&#62;&#38; Co</span>",
         "<vesk:author>Ann &#60;i&#62;&#38; Co</vesk:author>"},
        {folders, "cartoon", "tom.html", "Written by &#34;x&#34;: </label>",
         "<vesk:dept>&#60;Sales&#62;</vesk:dept>"},
        {folders, "scripted", "desc.html", "<option value=\"0\">R&#38;D</option>",
         "<vesk:dept>R&#38;D</vesk:dept>"},
        // The text filter finds the value as the visitor types it.
        {folders, "cartoon&author=Ann+%3Ci%3E%26+Co", "tom.html", "1 result", "<item>"},
        {rules, "cartoon", "tom.html", "<option value=\"0\">Tools &#38; Tips</option>",
         "<category>Tools &#38; Tips</category>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        const std::string query = std::string("vesk_query=") + c.query;
        const std::string html = search(c.index, query);
        const std::string xml = body(search(c.index, query + "&vesk_xml=1"));
        EXPECT_TRUE(links_to(html, c.page) || html.find(c.page) != std::string::npos) << html;
        EXPECT_NE(html.find(c.html), std::string::npos) << html;
        EXPECT_NE(xml.find(c.xml), std::string::npos) << xml;
        for (const char *markup : kHostileMarkup) {
            EXPECT_EQ(html.find(markup), std::string::npos) << markup << "\n" << html;
            EXPECT_EQ(xml.find(markup), std::string::npos) << markup << "\n" << xml;
        }
        // Escaped once: no entity of the index is escaped again in XML.
        EXPECT_EQ(xml.find("&amp;#"), std::string::npos) << xml;
        EXPECT_EQ(testsupport::xml_errors(root_, xml), "");
    }
    EXPECT_EQ(folders_run.find("settings.vdat cannot hold"), std::string::npos) << folders_run;
}

TEST_F(EscapedTextSite, WidthsHoldWholeEntitiesAndCharacters) {
    const std::string index = index_site({"--config", root_ + "/folders.conf"});
    const std::string e_acute = "\xC3\xA9";
    const struct {
        const char *query;
        const char *page;
        const char *open;   // the element after the result's link holding the field
        const char *close;  // its end
        std::string field;  // the field as stored and shown: the longest start that fits
        const char *notice;
    } cases[] = {
        // 1 + 102 * 5 = 511 bytes: one more entity would pass 512.
        {"ampersands", "amps.html", ">", "</a>", "x" + repeated("&#38;", 102), "title cut to 511"},
        // 5 + 253 * 2 = 511 bytes: the 256th byte would split a character.
        {"accented", "accents.html", ">", "</a>", "&#38;" + repeated(e_acute, 253),
         "title cut to 511"},
        // 400 entities fill the description's 2000 bytes exactly.
        {"angled", "angles.html", "<div class=\"description\">", "</div>", repeated("&#60;", 400),
         "description cut to 2000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        const std::string html = search(index, std::string("vesk_query=") + c.query);
        EXPECT_EQ(text_after_link(html, c.page, c.open, c.close), c.field);
        const std::string xml =
            body(search(index, std::string("vesk_query=") + c.query + "&vesk_xml=1"));
        EXPECT_EQ(testsupport::xml_errors(root_, xml), "");
        EXPECT_NE(last_.err.find(std::string("  ") + c.page + ": " + c.notice), std::string::npos)
            << last_.err;
    }
}

}  // namespace
