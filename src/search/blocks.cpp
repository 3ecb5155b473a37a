// The result blocks of one result page, in HTML or as RSS items: link, image,
// title and categories, meta fields, description, context excerpt and the
// information line of every result shown.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "context/xml_text.h"
#include "index/index.h"
#include "platform/platform.h"
#include "search/search.h"
#include "text/text.h"

// Printed by write_result_blocks when read_block cannot find a result's page record or page-data
// fields; the page stops there.
const char kCorruptedIndexMessage[] =
    "Error: Corrupted or invalid index files. Please re-index and try again.";

namespace {
// Goes between two parts of the HTML information line and never before the first part;
// start_info_part decides when.
const char kInfoSeparator[] = "&nbsp; - &nbsp;";
const char kNewWindowTarget[] = "target=\"_blank\"";
const char kTruncationMark[] = "...";
// Indexed directly by the weekday and month of the UtcTime, so both must count from 0, with Sunday
// and January first.
const char *const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// A stored 12345 shows as 123.45 when MetaMoneyShowDec is on.
constexpr float kCentsPerUnit = 100.0f;       // money values are stored in cents
constexpr uint32_t kBytesPerKilobyte = 1024;  // file sizes are shown in kilobytes
// A description of two characters is left out; one of three is shown.
constexpr size_t kShortestDescription = 3;    // shorter descriptions are not shown
// A result link: the page URL, a separator, the highlight parameter and the
// encoded query; or the URL, "#search=%22", the encoded query and "%22".
constexpr int kResultLinkSize = kPageDataUrlSize + 32 + kQueryUrlencodedSize;
// The URL shown in the information line: the longest page URL and the mark.
constexpr int kShownUrlSize = kPageDataUrlSize + sizeof kTruncationMark;

// What a block shows of its result.
struct Block {
    const SearchResult *result;
    // Even positions get the result_block class and odd ones result_altblock; the shown number is
    // position + 1.
    int64_t position;  // 0-based over all result pages
    const uint8_t *record;
    uint8_t file_type;
    uint32_t date;  // seconds since 1970 (0: no date)
    uint32_t size;
    char url[kPageDataUrlSize];
    char title[kPageDataTitleSize];
    char description[kPageDataDescriptionSize];
    char image[kPageDataImageSize];
    char link[kResultLinkSize];
};

}  // namespace

// Returns a static buffer that the next call overwrites. The query loses every double quote and is
// URL-encoded with spaces as %20. For example, "red car" with its quotes becomes red car, then
// red+car, then red%20car.
const char *pdf_search_text(const SearchContext &c) {
    static char text[kQueryUrlencodedSize];
    char *out = text;
    for (const char *in = c.g_query_text; *in != '\0'; in++)
        if (*in != '"') *out++ = *in;
    *out = '\0';
    url_encode(text, sizeof text);
    // url_encode wrote every space as '+' (a '+' itself as %2B).
    replace_substrings("+", "%20", text, 0, sizeof text);
    return text;
}

const char *highlight_parameter(const SearchContext &c) {
    // SearchAsSubstring set to 1 selects the substring highlight parameter; any other value
    // selects the whole-word one.
    return c.SearchAsSubstring == 1 ? kHighlightSubParameter : kHighlightParameter;
}

void apply_pdf_highlight(const SearchContext &c, const char *url, char *link, size_t size) {
    // Applies only when the link contains the PDF extension in any case. The link is rebuilt from
    // the bare url, so a highlight query parameter added earlier is replaced by the PDF fragment.
    if (c.PdfHighlight == 1 && find_text_nocase(link, kPdfExtension, 0) != nullptr)
        snprintf(link, size, "%s%s%s%s", url, kPdfFragmentOpen, pdf_search_text(c),
                 kPdfFragmentClose);
}

namespace {

void make_result_link(const SearchContext &c, Block &b) {
    // The link is built before the PDF check, so the PDF rewrite can override it.
    if (c.GotoHighlight == 1)
        make_query_url(b.link, b.url, highlight_parameter(c), c.g_query_urlencoded, sizeof b.link);
    else
        snprintf(b.link, sizeof b.link, "%s", b.url);
    apply_pdf_highlight(c, b.url, b.link, sizeof b.link);
}

// Reads the page-info and page-data fields of the block's result. false when
// the index does not hold them.
bool read_block(const SearchContext &c, Block &b) {
    const uint32_t page = b.result->page;
    // A null record means the index has no info for this page. The caller then reports a corrupted
    // index.
    b.record = page_record(page);
    if (b.record == nullptr) return false;
    // UseBigPageInfoData selects the record layout for all three reads below.
    const int32_t big = c.UseBigPageInfoData;
    b.file_type = page_info_file_type(b.record, big);
    b.date = page_info_date(b.record, big);
    b.size = page_info_file_size(b.record, big);
    if (!read_page_data_fields(page, b.url, b.title, b.description, b.image)) return false;
    make_result_link(c, b);
    return true;
}

// The categories of the page: XML <category> elements, or " [name]" items.
void write_categories(const SearchContext &c, const Block &b, bool xml) {
    const uint8_t *bitmap = page_category_bitmap(b.result->page);
    // HTML goes into the results buffer, and XML is printed at once with out_printf. Each category
    // from 0 to NumCats - 1 is tested against the page's bitmap.
    if (!xml) buffer_printf("<span class=\"category\">");
    for (int32_t cat = 0; cat < c.NumCats; cat++) {
        if (page_in_category(cat, bitmap) == 0) continue;
        if (xml)
            out_printf("<category>%s</category>\n", xml_text(c, category_name(c, cat)));
        else
            buffer_printf(" [%s]", category_name(c, cat));
    }
    if (!xml) buffer_printf("</span>");
}

void write_title(SearchContext &c, const Block &b, bool xml) {
    // The RSS item gets title, link, optional categories and file type, then returns. The HTML
    // anchor, numbering and highlighting below are used only on the page.
    if (xml) {
        out_printf("<title>%s</title>\n", xml_text(c, b.title));
        out_printf("<link>%s</link>\n", xml_text(c, b.link));
        if (c.UseCats != 0) write_categories(c, b, true);
        out_printf("<vesk:filetype>%d</vesk:filetype>\n", b.file_type);
        return;
    }
    buffer_printf("<div class=\"result_title\">");
    if (c.DisplayNumber == 1) buffer_printf("<b>%lld.</b>&nbsp;", (long long)b.position + 1);
    buffer_printf("<a href=\"%s\" %s>", b.link, c.g_plugin_target_attr);
    // With DisplayTitle off, the link text is the page URL.
    if (c.DisplayTitle == 1)
        highlight_terms(c, b.title, kResultsBufferTarget);
    else
        buffer_printf("%s", b.url);
    buffer_printf("</a>");
    if (c.UseCats != 0) write_categories(c, b, false);
    buffer_printf("</div>\n");
}

// One meta value in XML: an element named after the field.
void print_meta_element(const SearchContext &c, const MetaField &field, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void print_meta_element(const SearchContext &c, const MetaField &field, const char *format, ...) {
    // An element name must be a name; a field whose name is none is left out.
    if (!is_xml_name_part(field.name)) return;
    char value[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    vsnprintf(value, sizeof value, format, args);
    va_end(args);
    out_printf("<vesk:%s>%s</vesk:%s>\n", field.name, xml_text(c, value), field.name);
}

const char *option_text(const MetaField &field, uint32_t option) {
    // Null means there is no option to show: no option list, or an index past option_count. An
    // option slot that is itself null gives "", which is printed as an empty value.
    if (field.options == nullptr || option >= (uint32_t)field.option_count) return nullptr;
    return field.options[option] != nullptr ? field.options[option] : "";
}

// Whether the field's value shows anything.
bool meta_value_shown(const MetaField &field, const PageMetaValue &v) {
    if (!v.present) return false;
    // A drop-down value whose number has no option is not shown at all. Any other present value is
    // shown.
    if (field.type == kMetaDropDown) return option_text(field, v.number) != nullptr;
    return true;
}

void write_meta_value_xml(const SearchContext &c, const MetaField &field, const PageMetaValue &v) {
    if (field.type == kMetaText) {
        // Text values are taken by their stored length, not up to a terminator.
        if (!is_xml_name_part(field.name)) return;
        out_printf("<vesk:%s>%s</vesk:%s>\n", field.name,
                   xml_text(c, (const char *)v.bytes, v.length), field.name);
    } else if (field.type == kMetaDropDown) {
        print_meta_element(c, field, "%s", option_text(field, v.number));
    } else if (field.type == kMetaMultiple) {
        // Each stored option byte becomes its own element with the field's name, and bytes with no
        // option are skipped.
        for (uint32_t j = 0; j < v.length; j++) {
            const char *text = option_text(field, v.bytes[j]);
            if (text != nullptr) print_meta_element(c, field, "%s", text);
        }
    } else if (field.type == kMetaMoney && c.MetaMoneyShowDec != 0) {
        // Cents are divided by 100 and printed with two decimals, so 12345 with currency "$" gives
        // $123.45.
        print_meta_element(c, field, "%s%01.2f", c.MetaMoneyCurrency,
                           (double)((float)v.number / kCentsPerUnit));
    } else if (field.type == kMetaMoney) {
        // Without decimals the stored number is printed as it is, after the currency text.
        print_meta_element(c, field, "%s%u", c.MetaMoneyCurrency, v.number);
    } else {
        print_meta_element(c, field, "%u", v.number);
    }
}

void write_meta_value_html(const SearchContext &c, const MetaField &field, const PageMetaValue &v) {
    buffer_printf("<div class=\"result_custommeta\"><span class=\"result_metaname_%s\">%s: </span>",
                  field.name, field.caption);
    buffer_printf("<span class=\"result_metavalue_%s\">", field.name);
    if (field.type == kMetaText) {
        // The precision limits output to the stored length.
        buffer_printf("%.*s", (int)v.length, (const char *)v.bytes);
    } else if (field.type == kMetaDropDown) {
        buffer_printf("%s", option_text(field, v.number));
    } else if (field.type == kMetaMultiple) {
        for (uint32_t j = 0; j < v.length; j++) {
            const char *text = option_text(field, v.bytes[j]);
            if (text != nullptr) buffer_printf("%s%s", j != 0 ? ", " : "", text);
        }
    } else if (field.type == kMetaMoney && c.MetaMoneyShowDec != 0) {
        buffer_printf("%s%01.2f", c.MetaMoneyCurrency, (double)((float)v.number / kCentsPerUnit));
    } else if (field.type == kMetaMoney) {
        buffer_printf("%s%u", c.MetaMoneyCurrency, v.number);
    } else {
        buffer_printf("%u", v.number);
    }
    buffer_printf("</span></div>");
}

void write_meta_fields(const SearchContext &c, const Block &b, bool xml) {
    const int32_t fields = page_meta_field_count();
    for (int32_t i = 0; i < fields; i++) {
        PageMetaValue v;
        // The first field whose value cannot be read ends the loop, so no later field of that page
        // is shown. Field i of the page pairs with g_meta_fields[i].
        if (!page_meta_value(b.result->page, i, &v)) return;
        const MetaField &field = c.g_meta_fields[i];
        if (!meta_value_shown(field, v)) continue;
        if (xml)
            write_meta_value_xml(c, field, v);
        else
            write_meta_value_html(c, field, v);
    }
}

// Starts the next part of the HTML information line.
void start_info_part(bool &started) {
    if (started) buffer_printf("%s", kInfoSeparator);
    started = true;
}

void write_date(const SearchContext &c, const Block &b, bool xml, bool &started) {
    // A date of 0 means no date, and nothing is written for it.
    if (b.date == 0) return;
    const UtcTime t = platform_utc_time(b.date);
    const int year = (int)t.year;
    if (xml) {
        // RSS pubDate format in UTC; a master node also gets the raw seconds for its own use.
        out_printf("<pubDate>%s, %02d %s %04d %02d:%02d:%02d UTC</pubDate>\n", kWeekdays[t.weekday],
                   t.day, kMonths[t.month], year, t.hour, t.minute, t.second);
        if (c.g_masternode != 0) out_printf("<vesk:datetime>%u</vesk:datetime>\n", b.date);
        return;
    }
    start_info_part(started);
    buffer_printf("%02d %s %04d", t.day, kMonths[t.month], year);
}

// The URL as the information line shows it: cut to TruncateShowURL
// characters (never inside a UTF-8 character) and marked when longer.
const char *shown_url(const SearchContext &c, const Block &b) {
    static char shown[kShownUrlSize];
    const size_t length = strlen(b.url);
    // TruncateShowURL of 0 or less means no cut. With 20, a 30-character URL keeps at most its
    // first 20 characters and gets "..." added.
    if (c.TruncateShowURL <= 0 || length <= (size_t)c.TruncateShowURL) return b.url;
    // The size of limit + 1 leaves room for the terminator; kShownUrlSize leaves room for the
    // mark.
    copy_bounded_utf8(shown, c.TruncateShowURL + 1, b.url);
    // The returned pointer is a static buffer, or the block's own url when no cut is made.
    strcat(shown, kTruncationMark);
    return shown;
}

// One number of the information line: a vesk: element, or "label value".
void write_info_number(bool xml, bool &started, const char *element, const char *label,
                       uint32_t value) {
    if (xml) {
        out_printf("<vesk:%s>%u</vesk:%s>\n", element, value, element);
        return;
    }
    start_info_part(started);
    buffer_printf("%s %u", label, value);
}

void write_info_line(SearchContext &c, const Block &b, bool xml) {
    bool started = false;
    if (!xml) buffer_printf("<div class=\"infoline\">");
    // Parts are written in a fixed order: terms, score, date, size, then URL. The URL appears only
    // in HTML.
    if (c.DisplayTerms == 1)
        write_info_number(xml, started, "termsMatched", c.g_str_texts[STR_RESULT_TERMS_MATCHED],
                          b.result->hits);
    if (c.DisplayScore == 1)
        write_info_number(xml, started, "score", c.g_str_texts[STR_RESULT_SCORE],
                          b.result->final_score);
    if (c.DisplayDate == 1) write_date(c, b, xml, started);
    if (c.DisplayFilesize == 1) {
        // Whole kilobytes, at least 1, in both modes: the figure carries the
        // unit "k" in XML as on the page.
        const uint32_t counted = b.size / kBytesPerKilobyte;
        const uint32_t kilobytes = counted > 0 ? counted : 1;
        if (xml) {
            out_printf("<vesk:fileSize>%uk</vesk:fileSize>\n", kilobytes);
        } else {
            start_info_part(started);
            buffer_printf("%uk", kilobytes);
        }
    }
    if (c.DisplayURL == 1 && !xml) {
        start_info_part(started);
        buffer_printf("%s %s", c.g_str_texts[STR_RESULT_URL], shown_url(c, b));
    }
    if (!xml) buffer_printf("</div>\n");
}

void write_block(SearchContext &c, SearchRun &run, const Block &b) {
    const bool xml = c.g_xml_output != 0;
    if (xml)
        out_printf("<item>\n");
    else
        buffer_printf(b.position % 2 == 0 ? "<div class=\"result_block\">\n"
                                          : "<div class=\"result_altblock\">\n");
    // Set for each block before the image and title use it. Plugin file types, at or above
    // FileTypePluginStart, open in a new window; all others get the page's usual link target.
    if (c.PluginOpenNewWindow == 1 && b.file_type >= c.FileTypePluginStart)
        snprintf(c.g_plugin_target_attr, sizeof c.g_plugin_target_attr, "%s", kNewWindowTarget);
    else
        snprintf(c.g_plugin_target_attr, sizeof c.g_plugin_target_attr, "%s", c.g_link_target_attr);
    if (c.UseVeskImage == 1 && b.image[0] != '\0') {
        if (xml)
            out_printf("<vesk:imageURL>%s</vesk:imageURL>", xml_text(c, b.image));
        else
            buffer_printf(
                "<div class=\"result_image\"><a href=\"%s\" %s><img src=\"%s\" alt=\"\" "
                "class=\"result_image\" /></a></div>",
                b.link, c.g_plugin_target_attr, b.image);
    }
    write_title(c, b, xml);
    if (c.UseMetaFields == 1 && c.DisplayMetaFields == 1) write_meta_fields(c, b, xml);
    // strlen runs only when DisplayMetaDesc is 1, because of short-circuit evaluation.
    if (c.DisplayMetaDesc == 1 && strlen(b.description) >= kShortestDescription) {
        if (xml) {
            out_printf("<description>%s</description>\n", xml_text(c, b.description));
        } else {
            buffer_printf("<div class=\"description\">");
            highlight_terms(c, b.description, kResultsBufferTarget);
            buffer_printf("</div>\n");
        }
    }
    // Skipped for meta-only searches.
    if (c.DisplayContext == 1 && !c.g_meta_only_search)
        write_context_excerpt(c, run, *b.result, b.title);
    write_info_line(c, b, xml);
    if (xml)
        out_printf("</item>\n");
    else
        buffer_printf("</div>\n");
}
}  // namespace

bool write_result_blocks(SearchContext &c, SearchRun &run) {
    // Static because its URL, title, description, image and link arrays are large. Every field is
    // overwritten for each slot.
    static Block block;
    // A per-page value of 0 or less is treated as 1.
    const int64_t per_page = c.g_per_page > 0 ? c.g_per_page : 1;
    // Page 3 with 10 per page gives first = 20: slots 0 to 9 become positions 20 to 29, shown as
    // 21 to 30.
    const int64_t first = ((int64_t)c.g_page - 1) * per_page;
    for (int64_t slot = 0; slot < per_page; slot++) {
        const SearchResult *result = result_for_slot(c, run, (uint32_t)slot);
        // A null result ends the page early, for example on the last page.
        if (result == nullptr) break;
        block.result = result;
        block.position = first + slot;
        if (!read_block(c, block)) {
            // Once the error is printed, false tells the caller not to finish the page.
            finish_search_error(c, kCorruptedIndexMessage, "</vesk:error>\n");
            return false;
        }
        write_block(c, run, block);
    }
    return true;
}
