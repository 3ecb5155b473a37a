// HTML and XHTML pages: one SAX pass of libxml2's HTML parser over the page,
// decoded to UTF-8 first, collecting the title, the meta tags, the headings
// and the body text block by block. The parser builds no tree, recovers from
// any broken markup and never touches the network.
#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <limits>

#include "context/xml_text.h"
#include "indexer/page_extract.h"
#include "indexer/page_text.h"
#include "text/text.h"

namespace indexer {

namespace {

// What an element means to the extraction.
enum class Element : uint8_t {
    kInline,   // its text continues the block around it
    kBlock,    // ends one block of text and starts the next
    kSkipped,  // its content is no page text
    kHeading,  // h1 to h6 (kFirstHeading is h1)
    kFirstHeading,
    kHead,
    kBody,
    kTitle,
    kMeta,
    kImage,
    kLink,  // <a>: a link when it has an href
};

struct ElementName {
    const char *name;
    Element kind;
};

// Every element that is not inline, sorted by name (strcmp order) for the
// binary search; the HTML parser hands element names in lower case.
const ElementName kElements[] = {
    {"a", Element::kLink},           {"address", Element::kBlock},
    {"article", Element::kBlock},    {"aside", Element::kBlock},
    {"blockquote", Element::kBlock}, {"body", Element::kBody},
    {"br", Element::kBlock},         {"button", Element::kBlock},
    {"caption", Element::kBlock},    {"center", Element::kBlock},
    {"dd", Element::kBlock},         {"details", Element::kBlock},
    {"dialog", Element::kBlock},     {"div", Element::kBlock},
    {"dl", Element::kBlock},         {"dt", Element::kBlock},
    {"fieldset", Element::kBlock},   {"figcaption", Element::kBlock},
    {"figure", Element::kBlock},     {"footer", Element::kBlock},
    {"form", Element::kBlock},       {"frameset", Element::kBlock},
    {"h1", Element::kFirstHeading},  {"h2", Element::kHeading},
    {"h3", Element::kHeading},       {"h4", Element::kHeading},
    {"h5", Element::kHeading},       {"h6", Element::kHeading},
    {"head", Element::kHead},        {"header", Element::kBlock},
    {"hgroup", Element::kBlock},     {"hr", Element::kBlock},
    {"img", Element::kImage},        {"label", Element::kBlock},
    {"legend", Element::kBlock},     {"li", Element::kBlock},
    {"main", Element::kBlock},       {"menu", Element::kBlock},
    {"meta", Element::kMeta},        {"nav", Element::kBlock},
    {"noscript", Element::kSkipped}, {"ol", Element::kBlock},
    {"option", Element::kBlock},     {"p", Element::kBlock},
    {"pre", Element::kBlock},        {"script", Element::kSkipped},
    {"search", Element::kBlock},     {"section", Element::kBlock},
    {"select", Element::kBlock},     {"style", Element::kSkipped},
    {"summary", Element::kBlock},    {"table", Element::kBlock},
    {"tbody", Element::kBlock},      {"td", Element::kBlock},
    {"template", Element::kSkipped}, {"textarea", Element::kBlock},
    {"tfoot", Element::kBlock},      {"th", Element::kBlock},
    {"thead", Element::kBlock},      {"title", Element::kTitle},
    {"tr", Element::kBlock},         {"ul", Element::kBlock},
};

// The kElements entry of an element name; nullptr for an inline element.
const ElementName *find_element(const xmlChar *name) {
    size_t low = 0, high = sizeof kElements / sizeof *kElements;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        const int order = strcmp((const char *)name, kElements[middle].name);
        if (order == 0) return &kElements[middle];
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

Element element_kind(const xmlChar *name) {
    const ElementName *found = find_element(name);
    return found != nullptr ? found->kind : Element::kInline;
}

// Meta tags that give a page's date, the first one found is taken.
const char *const kDateMetaNames[] = {"date",
                                      "dcterms.modified",
                                      "dc.date.modified",
                                      "last-modified",
                                      "dcterms.date",
                                      "dc.date",
                                      "revised",
                                      "article:modified_time",
                                      "og:updated_time",
                                      "article:published_time"};
constexpr int kNoDate = std::numeric_limits<int>::max();  // rank of no date found yet
constexpr size_t kBodyKept = 2 * kSummaryBytes;  // bytes of body text kept for the description
constexpr size_t kLineTitleBytes = 150;  // a title taken from the first line of text, at most
// Links a block of mostly link text holds at least to be a menu: a table cell
// or paragraph that is one link is part of the text around it.
constexpr uint32_t kMenuLinks = 2;

// Elements and roles of the parts of a page around its own content: menus,
// banners, footers, sidebars. Sorted (strcmp order) for the binary search.
const char *const kRegionElements[] = {"aside", "footer", "header", "nav"};
const char *const kRegionRoles[] = {"banner", "complementary", "contentinfo", "navigation"};
// Elements that hold a page's own content.
const char *const kMainElements[] = {"article", "main"};

// What is known of a block of text (a run) besides its zone.
enum RunFlag : uint8_t {
    kRunInMain = 1,    // inside main, article or role="main"
    kRunInRegion = 2,  // inside a navigation, banner, footer or sidebar region
    kRunInLinks = 4,   // inside a block whose text is mostly link text
};
struct RunInfo {
    uint8_t flags = 0;
    size_t line_end = std::string::npos;  // inside <pre>: where its first line ends
};

// An open block element and the text found inside it so far.
struct BlockFrame {
    const char *name;         // the element (a kElements name)
    size_t first_run;         // the first run made inside it
    uint64_t text = 0;        // non-blank bytes of text inside it
    uint64_t links = 0;       // of those, inside links
    uint32_t link_count = 0;  // links (<a href>) inside it
    bool region = false;      // it opened a navigation region
    bool main = false;        // it opened the main content
    bool pre = false;         // <pre>
};
// A block found to be mostly links: runs [first, end) and its text bytes.
struct LinkBlock {
    size_t first, end;
    uint64_t text;
};

// The SAX pass's state.
struct HtmlState {
    const ExtractOptions *options;
    ExtractedPage *page;
    ExtractFacts *facts;
    int skip_depth = 0;        // open elements whose text is left out
    bool in_head = false;      // inside <head>: its text is no body text
    bool in_title = false;     // collecting the first <title>
    bool title_done = false;   // the first <title> has ended
    int heading_depth = 0;     // open h1-h6
    bool in_first_h1 = false;  // collecting the first <h1> (the title when none)
    bool first_h1_done = false;
    bool in_first_heading = false;  // collecting the first heading of any level
    bool first_heading_done = false;
    std::string title, first_h1, first_heading;
    bool title_space = true, h1_space = true, heading_space = true;
    TextRun run;  // the block being collected
    RunInfo run_info;
    bool run_space = true;
    std::string meta_description, meta_keywords;
    std::vector<bool> meta_found;    // per custom meta field
    int date_rank = kNoDate;         // index in kDateMetaNames of the date taken
    std::vector<TextRun> runs;       // headings and body blocks
    std::vector<RunInfo> infos;      // one per run
    std::vector<BlockFrame> blocks;  // the open block elements
    std::vector<bool> links;         // open <a> elements: whether each has an href
    int link_depth = 0;              // open <a href>
    int region_depth = 0, main_depth = 0, pre_depth = 0;
    std::vector<LinkBlock> link_blocks;
    uint64_t body_text = 0;  // non-blank bytes of body text
};

HtmlState &state_of(void *context) {
    return *(HtmlState *)((htmlParserCtxtPtr)context)->_private;
}

// Ends the block being collected: a non-empty one becomes a run, flagged
// with the regions it stands in.
void flush_run(HtmlState &s) {
    trim_end_blank(s.run.text);
    if (!s.run.text.empty()) {
        RunInfo info = s.run_info;
        if (s.main_depth > 0) info.flags |= kRunInMain;
        if (s.region_depth > 0) info.flags |= kRunInRegion;
        if (info.line_end > s.run.text.size()) info.line_end = std::string::npos;
        s.runs.push_back(std::move(s.run));
        s.infos.push_back(info);
    }
    s.run = TextRun{};
    s.run_info = RunInfo{};
    s.run.zone = s.heading_depth > 0 ? TextZone::kHeading : TextZone::kBody;
    s.run_space = true;
}

// Counts length bytes of body text into the innermost open block: its
// non-blank bytes, and whether they are link text.
void count_text(HtmlState &s, const char *text, size_t length) {
    uint64_t solid = 0;
    for (size_t i = 0; i < length; i++) solid += (unsigned char)text[i] > ' ';
    s.body_text += solid;
    if (s.blocks.empty()) return;
    s.blocks.back().text += solid;
    if (s.link_depth > 0) s.blocks.back().links += solid;
}

const char *attribute(const xmlChar **atts, const char *name) {
    for (int i = 0; atts != nullptr && atts[i] != nullptr; i += 2)
        if (strcasecmp((const char *)atts[i], name) == 0)
            return atts[i + 1] != nullptr ? (const char *)atts[i + 1] : "";
    return nullptr;
}

bool contains_word(const char *text, const char *word) {
    std::string value = text;
    for (char &ch : value) ch = (char)tolower((unsigned char)ch);
    return value.find(word) != std::string::npos;
}

std::string collapsed(const char *text) {
    std::string out;
    bool space = true;
    append_collapsed(out, text, strlen(text), space);
    trim_end_blank(out);
    return out;
}

void take_meta(HtmlState &s, const xmlChar **atts) {
    const char *name = attribute(atts, "name");
    if (name == nullptr) name = attribute(atts, "property");
    if (name == nullptr) name = attribute(atts, "http-equiv");
    const char *content = attribute(atts, "content");
    if (name == nullptr || content == nullptr) return;
    if (strcasecmp(name, "robots") == 0 && contains_word(content, "noindex"))
        s.facts->noindex = true;
    if (strcasecmp(name, "description") == 0 && s.meta_description.empty())
        s.meta_description = collapsed(content);
    if (strcasecmp(name, "keywords") == 0 && s.meta_keywords.empty())
        s.meta_keywords = collapsed(content);
    for (int rank = 0; rank < (int)(sizeof kDateMetaNames / sizeof *kDateMetaNames); rank++) {
        uint32_t seconds;
        if (rank < s.date_rank && strcasecmp(name, kDateMetaNames[rank]) == 0 &&
            parse_meta_date(content, &seconds)) {
            s.date_rank = rank;
            s.page->date = seconds;
            s.facts->has_date = true;
        }
    }
    const std::vector<std::string> &names = s.options->meta_names;
    for (size_t i = 0; i < names.size(); i++)
        if (!s.meta_found[i] && strcasecmp(name, names[i].c_str()) == 0) {
            s.page->meta[i] = collapsed(content);
            s.meta_found[i] = true;
        }
}

// Whether value is one of the names of list (any case).
template <size_t N>
bool listed(const char *const (&list)[N], const char *value) {
    if (value == nullptr) return false;
    for (const char *name : list)
        if (strcasecmp(name, value) == 0) return true;
    return false;
}

// Opens a block element (name from kElements): whether it starts the main
// content or a navigation region. A header or footer inside the main content
// is that content's own (an article's byline), no region.
void open_block(HtmlState &s, const char *name, const xmlChar **atts) {
    const char *role = attribute(atts, "role");
    BlockFrame frame{name, s.runs.size()};
    frame.main = listed(kMainElements, name) || (role != nullptr && strcasecmp(role, "main") == 0);
    const bool article_part = strcmp(name, "header") == 0 || strcmp(name, "footer") == 0;
    frame.region =
        !frame.main && (listed(kRegionRoles, role) ||
                        (listed(kRegionElements, name) && !(article_part && s.main_depth > 0)));
    frame.pre = strcmp(name, "pre") == 0;
    s.main_depth += frame.main;
    s.region_depth += frame.region;
    s.pre_depth += frame.pre;
    s.blocks.push_back(frame);
}

// Closes the innermost open block of that name (and any left open inside
// it); an end without its start is ignored. A block of kMenuLinks links or
// more whose text is mostly link text is noted; its counts join its parent's.
void close_block(HtmlState &s, const char *name) {
    size_t at = s.blocks.size();
    while (at > 0 && s.blocks[at - 1].name != name) at--;
    if (at == 0) return;
    while (s.blocks.size() >= at) {
        const BlockFrame frame = s.blocks.back();
        s.blocks.pop_back();
        s.main_depth -= frame.main;
        s.region_depth -= frame.region;
        s.pre_depth -= frame.pre;
        if (frame.link_count >= kMenuLinks && frame.links * 2 > frame.text &&
            frame.first_run < s.runs.size())
            s.link_blocks.push_back({frame.first_run, s.runs.size(), frame.text});
        if (!s.blocks.empty()) {
            s.blocks.back().text += frame.text;
            s.blocks.back().links += frame.links;
            s.blocks.back().link_count += frame.link_count;
        }
    }
}

void on_start(void *context, const xmlChar *name, const xmlChar **atts) {
    HtmlState &s = state_of(context);
    const Element kind = element_kind(name);
    switch (kind) {
        case Element::kInline:
            return;
        case Element::kSkipped:
            s.skip_depth++;
            return;
        case Element::kHead:
            s.in_head = true;
            return;
        case Element::kBody:
            s.in_head = false;
            return flush_run(s);
        case Element::kMeta:
            return take_meta(s, atts);
        case Element::kTitle:
            if (!s.title_done) s.in_title = true;
            return;
        case Element::kFirstHeading:
            if (!s.first_h1_done) s.in_first_h1 = true;
            [[fallthrough]];
        case Element::kHeading:
            if (!s.first_heading_done) s.in_first_heading = true;
            flush_run(s);
            if (++s.heading_depth == 1) s.run.zone = TextZone::kHeading;
            return;
        case Element::kImage:
            flush_run(s);
            if (const char *alt = attribute(atts, "alt"))
                if (s.skip_depth == 0 && !s.in_head) {
                    append_collapsed(s.run.text, alt, strlen(alt), s.run_space);
                    count_text(s, alt, strlen(alt));
                    flush_run(s);
                }
            return;
        case Element::kLink:
            s.links.push_back(attribute(atts, "href") != nullptr);
            s.link_depth += s.links.back();
            if (s.links.back() && !s.blocks.empty()) s.blocks.back().link_count++;
            return;
        case Element::kBlock:
            flush_run(s);
            return open_block(s, find_element(name)->name, atts);
    }
}

void on_end(void *context, const xmlChar *name) {
    HtmlState &s = state_of(context);
    switch (element_kind(name)) {
        case Element::kSkipped:
            if (s.skip_depth > 0) s.skip_depth--;
            return;
        case Element::kHead:
            s.in_head = false;
            return;
        case Element::kTitle:
            if (s.in_title) s.title_done = true;
            s.in_title = false;
            return;
        case Element::kFirstHeading:
            if (s.in_first_h1) s.first_h1_done = true;
            s.in_first_h1 = false;
            [[fallthrough]];
        case Element::kHeading:
            if (s.heading_depth > 0) s.heading_depth--;
            if (s.heading_depth == 0 && s.in_first_heading) {
                trim_end_blank(s.first_heading);
                s.first_heading_done = !s.first_heading.empty();
                s.in_first_heading = false;
            }
            return flush_run(s);
        case Element::kLink:
            if (!s.links.empty()) {
                s.link_depth -= s.links.back();
                s.links.pop_back();
            }
            return;
        case Element::kBlock:
            flush_run(s);
            return close_block(s, find_element(name)->name);
        case Element::kBody:
        case Element::kImage:
            return flush_run(s);
        case Element::kInline:
        case Element::kMeta:
            return;
    }
}

void on_text(void *context, const xmlChar *text, int length) {
    HtmlState &s = state_of(context);
    if (s.skip_depth > 0 || length <= 0) return;
    const char *bytes = (const char *)text;
    if (s.in_title) {
        append_collapsed(s.title, bytes, (size_t)length, s.title_space);
        return;
    }
    if (s.in_head) return;
    if (s.in_first_h1) append_collapsed(s.first_h1, bytes, (size_t)length, s.h1_space);
    if (s.in_first_heading)
        append_collapsed(s.first_heading, bytes, (size_t)length, s.heading_space);
    count_text(s, bytes, (size_t)length);
    // Preformatted text keeps where its first line ends (a PDF's text is one
    // <pre>): that line is the page's title when it has no other.
    while (s.pre_depth > 0 && s.run_info.line_end == std::string::npos && length > 0) {
        const char *newline = (const char *)memchr(bytes, '\n', (size_t)length);
        if (newline == nullptr) break;
        const size_t before = (size_t)(newline - bytes);
        append_collapsed(s.run.text, bytes, before, s.run_space);
        const std::string &line = s.run.text;
        const size_t end = line.size() - (!line.empty() && line.back() == ' ');
        if (end > 0) s.run_info.line_end = end;
        length -= (int)before + 1;
        bytes = newline + 1;
        append_collapsed(s.run.text, "\n", 1, s.run_space);
    }
    append_collapsed(s.run.text, bytes, (size_t)length, s.run_space);
}

// Runs the SAX pass over UTF-8 text.
void parse(const char *text, size_t length, HtmlState &state) {
    const int size = (int)std::min<size_t>(length, (size_t)std::numeric_limits<int>::max());
    htmlParserCtxtPtr context = htmlCreateMemoryParserCtxt(text, size);
    if (context == nullptr) return;
    memset(context->sax, 0, sizeof *context->sax);
    context->sax->startElement = on_start;
    context->sax->endElement = on_end;
    context->sax->characters = on_text;
    context->sax->cdataBlock = on_text;
    context->sax->ignorableWhitespace = on_text;
    context->_private = &state;
    htmlCtxtUseOptions(context, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                    HTML_PARSE_NONET | HTML_PARSE_NOIMPLIED);
    // The text is UTF-8 already: with a UTF-8 decoder in place, a charset that
    // the page's meta tag names is not applied again.
    xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8");
    if (utf8 != nullptr) xmlSwitchToEncoding(context, utf8);
    if (context->input->encoding == nullptr) context->input->encoding = xmlStrdup(BAD_CAST "UTF-8");
    htmlParseDocument(context);
    if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    htmlFreeParserCtxt(context);
}

// Flags the runs of the blocks that are mostly links. A block that holds
// most of the page's text is the page itself (a page whose content is a list
// of links), no menu beside it; so are the blocks inside the innermost such
// block, while a menu beside that list is still one.
void mark_link_blocks(HtmlState &s) {
    const LinkBlock *list = nullptr;
    for (const LinkBlock &block : s.link_blocks)
        if (block.text * 2 > s.body_text &&
            (list == nullptr || block.end - block.first < list->end - list->first))
            list = &block;
    for (const LinkBlock &block : s.link_blocks) {
        const bool whole = block.text * 2 > s.body_text;
        const bool in_list =
            list != nullptr && block.first >= list->first && block.end <= list->end;
        if (!whole && !in_list)
            for (size_t i = block.first; i < block.end; i++) s.infos[i].flags |= kRunInLinks;
    }
}

// Which runs are the page's own content: those inside main, article or
// role="main" when the page has such, outside the navigation regions and
// the link blocks. When that leaves nothing, the runs outside the regions;
// when that leaves nothing too, every run.
std::vector<bool> content_runs(const HtmlState &s) {
    bool has_main = false;
    for (const RunInfo &info : s.infos) has_main = has_main || (info.flags & kRunInMain) != 0;
    std::vector<bool> content(s.runs.size(), true);
    for (int pass = 0; pass < 2; pass++) {
        bool any = false;
        for (size_t i = 0; i < s.runs.size(); i++) {
            const uint8_t flags = s.infos[i].flags;
            bool keep = (flags & kRunInRegion) == 0;
            if (pass == 0)
                keep = keep && (flags & kRunInLinks) == 0 && (!has_main || (flags & kRunInMain));
            content[i] = keep;
            any = any || keep;
        }
        if (any) return content;
    }
    content.assign(s.runs.size(), true);
    return content;
}

// The start of the page's content text (at least kBodyKept bytes when it
// has that many), blocks joined by blanks: what a description is made from.
std::string content_start(const HtmlState &s, const std::vector<bool> &content) {
    std::string text;
    for (size_t i = 0; i < s.runs.size() && text.size() <= kBodyKept; i++)
        if (content[i]) {
            if (!text.empty()) text += ' ';
            text += s.runs[i].text;
        }
    return text;
}

// The title of a page without <title>: its first <h1>, else its first
// heading, else the first line of its content (the opening sentences of its
// first block, or of a <pre> block's first line). "" when it has no text.
std::string fallback_title(const HtmlState &s, const std::vector<bool> &content) {
    if (!s.first_h1.empty()) return s.first_h1;
    if (!s.first_heading.empty()) return s.first_heading;
    for (size_t i = 0; i < s.runs.size(); i++)
        if (content[i]) {
            const std::string &text = s.runs[i].text;
            const size_t end = std::min(s.infos[i].line_end, text.size());
            return first_sentences(text.substr(0, end), kLineTitleBytes);
        }
    return "";
}

// The page record from the pass: title first, then the meta texts, then the
// content's blocks in document order, then the blocks of the navigation
// around it (as navigation text).
void finish(HtmlState &s) {
    flush_run(s);
    trim_end_blank(s.title);
    trim_end_blank(s.first_h1);
    trim_end_blank(s.first_heading);
    mark_link_blocks(s);
    const std::vector<bool> content = content_runs(s);
    ExtractedPage &page = *s.page;
    page.title = !s.title.empty() ? s.title : fallback_title(s, content);
    page.description = !s.meta_description.empty()
                           ? s.meta_description
                           : first_sentences(content_start(s, content), kSummaryBytes);
    if (!page.title.empty()) page.runs.push_back(TextRun{TextZone::kTitle, page.title});
    if (!s.meta_description.empty())
        page.runs.push_back(TextRun{TextZone::kDescription, s.meta_description});
    if (!s.meta_keywords.empty())
        page.runs.push_back(TextRun{TextZone::kKeywords, s.meta_keywords});
    for (size_t i = 0; i < s.runs.size(); i++)
        if (content[i]) page.runs.push_back(std::move(s.runs[i]));
    for (size_t i = 0; i < s.runs.size(); i++)
        if (!content[i])
            page.runs.push_back(TextRun{TextZone::kNavigation, std::move(s.runs[i].text)});
}

}  // namespace

void extract_html(const char *bytes, size_t length, const ExtractOptions &options,
                  ExtractedPage *page, ExtractFacts *facts) {
    std::string charset = declared_charset(bytes, length);
    if (!charset.empty() && !charset_known(charset)) {
        facts->unknown_charset = charset;
        charset.clear();
    }
    const bool valid_utf8 = is_valid_utf8(bytes, length);
    if (charset.empty()) charset = valid_utf8 ? "UTF-8" : options.fallback_charset;
    facts->charset = charset;
    // Valid UTF-8 without NULs (and without a byte-order mark) is parsed as it
    // is, without a copy.
    const bool bom = length >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0;
    const bool as_is = charset_is_utf8(charset.c_str()) && !bom && valid_utf8 &&
                       memchr(bytes, '\0', length) == nullptr;
    std::string text;
    if (!as_is) {
        text = decode_to_utf8(bytes, length, charset, &facts->replaced_bytes);
        replace_nuls(text);
    }
    HtmlState state;
    state.options = &options;
    state.page = page;
    state.facts = facts;
    page->meta.assign(options.meta_names.size(), "");
    state.meta_found.assign(options.meta_names.size(), false);
    if (as_is)
        parse(bytes, length, state);
    else
        parse(text.data(), text.size(), state);
    finish(state);
}

}  // namespace indexer
