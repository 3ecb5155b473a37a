// The reference of the settings.vdat keys (see settings_reference.h): the
// meaning of each key the search reads, joined with the search's own key
// table and the defaults the indexer writes.
#include "indexer/settings_reference.h"

#include <string.h>

#include "context/context.h"
#include "context/settings_writer.h"

namespace indexer {

namespace {

// What one key does; `shown_default` replaces the default column where a
// new index gets a value that depends on the run.
struct KeyMeaning {
    // The settings.vdat key this entry describes. meaning_of matches it against the search's key
    // table by exact, case-sensitive strcmp, so a spelling that differs in case leaves the key
    // without a meaning.
    const char *key;
    // The text of the Meaning column. settings_reference passes it through cell, which escapes
    // bars and nothing else, so every other character lands in the table as written.
    const char *meaning;
    // Null for most keys, and default_of then falls back to written_default or the search's
    // initial value. When it is set, it is shown as written, without the backquotes that the other
    // defaults get.
    const char *shown_default;
};

// The rows' order comes from the search's key table, not from this array, so the order here does
// not shape the reference. A key the search reads but this array lacks, or an entry the search
// does not read, is reported by settings_reference_gaps. With a duplicated key, only the first
// entry is ever found.
const KeyMeaning kMeanings[] = {
    {"UseUTF8", "1: the index and the queries are UTF-8", nullptr},
    {"Charset", "charset named in the HTTP header and the XML declaration", nullptr},
    {"Codepage", "950, 20936 or 932: the bar and the pound sign stay in queries", nullptr},
    {"UseStemming", "1: query and spelling words are stemmed", nullptr},
    {"StemmingAlgo", "number of the stemmer the index was built with", nullptr},
    {"NoCharset", "1: the HTTP header names no charset", nullptr},
    {"MinWordLen", "query words shorter than this are skipped", nullptr},
    {"Highlighting", "1: query words are marked in titles, descriptions and excerpts", nullptr},
    {"HighlightLimit", "read and kept; nothing uses it", nullptr},
    {"GotoHighlight", "1: result links carry the query words for the target page", nullptr},
    {"PdfHighlight", "1: links to PDF files carry a #search= fragment with the query", nullptr},
    {"FormFormat", "search form: 0 none, 1 basic, 2 advanced", nullptr},
    {"DisplayMetaDesc", "1: a result shows the page's description", nullptr},
    {"DisplayMetaFields", "1: a result shows the page's custom meta values", nullptr},
    {"DotNetUseFormTags", "read and kept; nothing uses it", nullptr},
    {"DotNetUsePostBacks", "read and kept; nothing uses it", nullptr},
    {"UseDateTime", "1: results can be sorted by date (sort links shown)", nullptr},
    {"DisplayDate", "1: a result shows the page's date", nullptr},
    {"DefaultSort", "sort order without vesk_sort: 0 relevance, 1 newest, 2 oldest first", nullptr},
    {"DateRangeSearch", "1: the form offers a date range and the search filters by it", nullptr},
    {"DateRangeFormat", "dates typed in the form: 1 month/day/year, else day/month/year", nullptr},
    {"UseAutoComplete", "1: the page loads the autocomplete script and style",
     "1 with a template holding vesk_autocomplete.js, else 0"},
    {"DisplayContext", "1: a result shows excerpts of the page around the query words", nullptr},
    {"DatePickerPath", "read and kept; nothing uses it", nullptr},
    {"DisplayNumber", "1: a result shows its number", nullptr},
    {"DisplayTitle", "1: a result shows the page's title", nullptr},
    {"DisplayTerms", "1: a result shows the query words it matched", nullptr},
    {"DisplayScore", "1: a result shows its score", nullptr},
    {"DisplayURL", "1: a result shows the page's address", nullptr},
    {"TruncateShowURL", "a shown address longer than this is cut (0: never)", nullptr},
    {"DisplayFilesize", "1: a result shows the file's size", nullptr},
    {"UseVeskImage", "1: a result and a recommended link show the page's image", nullptr},
    {"DisplayCatSummary", "1: the page shows how many results each category holds", nullptr},
    {"Version", "version text in the page's comment and the XML answer", nullptr},
    {"Logging", "1: every search appends a line to the search log (see log_dir)", nullptr},
    {"LogFileName", "the search log, below the index folder", nullptr},
    {"MaxKeyWordLineLen", "line length of the spelling, recommended and autocomplete lists",
     nullptr},
    {"OutputVariantBufferSize", "bytes of the word variants", nullptr},
    {"OutputBasewordBufferSize", "bytes of the base words", nullptr},
    {"DictIDLen", "bytes of one word of the page-text file", nullptr},
    {"DictReservedLimit", "highest word number of the reserved tokens", nullptr},
    {"DictReservedPrefixes", "first word number of the reserved prefix tokens", nullptr},
    {"DictReservedSuffixes", "first word number of the reserved suffix tokens", nullptr},
    {"DictReservedNoSpaces", "first word number of the tokens written without blanks", nullptr},
    {"DictReservedSpaces", "first word number of the tokens written with blanks", nullptr},
    {"UseBigPageInfoData", "1: the page-info file holds large records", nullptr},
    {"PluginOpenNewWindow", "1: links to files of plug-in types open a new window", nullptr},
    {"FileTypePluginStart", "first file-type number that counts as a plug-in type", nullptr},
    {"WordSplit", "read and kept; nothing uses it", nullptr},
    {"VeskInfo", "1: the page ends with the powered-by line", nullptr},
    {"Timing", "1: the page tells how long the search took", nullptr},
    {"SearchAsSubstring", "1: a query word also matches inside longer words", nullptr},
    {"ToLowerSearchWords", "1: the search ignores case", nullptr},
    {"ContextSize", "words of one excerpt", nullptr},
    {"MaxContextKeywords", "excerpts of one result, at most", nullptr},
    {"MaxResultsPerQuery", "results kept of one search, at most", nullptr},
    {"WeightProximity", "weight of where the words stand (title, headings) in the score", nullptr},
    {"AllowExactPhrase", "1: a quoted phrase matches only where its words stand together", nullptr},
    {"MaxContextSeeks", "page-text reads of one phrase check, at most", nullptr},
    {"MaxMatches", "word matches collected by one search, at most", nullptr},
    {"MaxSearchTime", "seconds one search may take, at most", nullptr},
    {"UseLinkTarget", "1: result links carry the target attribute LinkTarget", nullptr},
    {"LinkTarget", "the target attribute of result links (e.g. _blank)", nullptr},
    {"WordJoinChars", "characters kept inside a word (e.g. . - _)", nullptr},
    {"BroadNumericValidChars", "characters of numbers matched broadly", nullptr},
    {"BroadNumericStripChars", "characters left out when numbers are matched broadly", nullptr},
    {"Spelling", "1: \"Did you mean\" proposals from the spelling list", nullptr},
    {"SpellingWhenLessThan", "proposals only for searches with fewer results than this", nullptr},
    {"NumSpellings", "entries of the spelling list", nullptr},
    {"Recommended", "1: recommended links are shown", nullptr},
    {"NumRecommended", "lines of the recommended list", nullptr},
    {"RecommendedMax", "recommended links shown, at most", nullptr},
    {"UseCats", "1: the index has categories (form control and filter)", nullptr},
    {"SearchMultiCats", "1: categories are checkboxes, not a list", nullptr},
    {"UseDomainDiversity", "1: the first page shows few results of one host", nullptr},
    {"MaxDomainDiversity", "results of one host on the first page, at most", nullptr},
    {"NumKeywords", "entries of the dictionary", nullptr},
    {"NumPages", "pages of the index", nullptr},
    {"NumVariants", "word variants of the dictionary", nullptr},
    {"PageInfoSize", "bytes of the page-info file", nullptr},
    {"LinkBackURL", "address of the form and of the page links", "the program's own file name"},
    {"DefaultToAnd", "1: every word must match when the request does not say", nullptr},
    {"UseXML", "1: answer in XML (RSS) when the request does not say", nullptr},
    {"XMLTitle", "title of the XML answer's channel", "the site's name (--name)"},
    {"XMLDesc", "description of the XML answer's channel",
     "\"Search results from\" and the site's name"},
    {"XMLURL", "link of the XML answer's channel", "the base URL (--base-url)"},
    {"XMLXSLTURL", "address of the XML answer's style sheet; empty: none", nullptr},
    {"XMLOpenSearchDescURL", "address of the OpenSearch description; empty: none", nullptr},
    {"XMLHighlight", "1: the XML answer marks the query words", nullptr},
    {"NumCats", "categories of the index", nullptr},
    {"NumCatBytes", "bytes of a page's categories", nullptr},
    {"UseMetaFields", "1: the index has custom meta fields", nullptr},
    {"NumMetaFields", "custom meta fields of the index", nullptr},
    {"MetaMoneyShowDec", "1: money values show decimals", nullptr},
    {"MetaMoneyCurrency", "currency sign before money values", nullptr},
    {"MapAccents", "1: queries are read with accents mapped to plain letters", nullptr},
};

// Linear scan that returns the first entry whose key equals key, or null when none does.
// settings_reference turns null into an empty Meaning cell, and settings_reference_gaps turns it
// into a "no meaning" gap.
const KeyMeaning *meaning_of(const char *key) {
    for (const KeyMeaning &entry : kMeanings)
        if (strcmp(entry.key, key) == 0) return &entry;
    return nullptr;
}

// Gives the Type column of a setting kind. Only kUnsigned states its range; kInt and kByte leave
// the switch and share the plain "number" returned after it, as would any other value of the enum.
const char *kind_name(SettingKind kind) {
    switch (kind) {
        case SettingKind::kText:
            return "text";
        case SettingKind::kUnsigned:
            return "number (0 or more)";
        case SettingKind::kInt:
        case SettingKind::kByte:
            break;
    }
    return "number";
}

// A table cell: a bar would end it.
std::string cell(const std::string &text) {
    // Builds a copy of the text one character at a time, because a bar needs two characters in
    // place of one.
    std::string out;
    // Each bar becomes backslash-bar, so "0|1" is written as "0\|1" and stays inside one Markdown
    // cell instead of starting a new column.
    for (char ch : text) out += ch == '|' ? std::string("\\|") : std::string(1, ch);
    return out;
}

// The default column of key: what a new index's settings.vdat says, or the
// value the search keeps when the file lacks the key.
std::string default_of(const char *key, const std::string &initial, const KeyMeaning *meaning) {
    // The order of the checks decides the column. Keys that describe the index files come first
    // and always read "written by the indexer". A run-dependent shown_default comes next. Only
    // then is the literal value used, the written default or else the search's own initial value,
    // wrapped in backquotes.
    if (is_index_setting(key)) return "written by the indexer";
    if (meaning != nullptr && meaning->shown_default != nullptr) return meaning->shown_default;
    const char *written = written_default(key);
    return "`" + std::string(written != nullptr ? written : initial.c_str()) + "`";
}

}  // namespace

// Builds the reference from the search's key table, not from kMeanings. Each key the search reads
// gets exactly one row, in the table's order, with an empty Meaning when kMeanings has no entry
// for it. A second table then lists each interface text with its English default.
std::string settings_reference() {
    std::string out =
        "| Key | Type | Default | Meaning |\n"
        "|---|---|---|---|\n";
    for (int i = 0; i < setting_key_count(); i++) {
        const char *key = nullptr;
        // kind and initial are filled by setting_key_at through pointers. The starting value of
        // kind only matters if that call leaves it unset.
        SettingKind kind = SettingKind::kInt;
        std::string initial;
        setting_key_at(i, &key, &kind, &initial);
        const KeyMeaning *meaning = meaning_of(key);
        // The default and the meaning go through cell because either may hold a bar. The key and
        // the type name are inserted as they are.
        out += "| `" + std::string(key) + "` | " + kind_name(kind) + " | " +
               cell(default_of(key, initial, meaning)) + " | " +
               cell(meaning != nullptr ? meaning->meaning : "") + " |\n";
    }
    out +=
        "\nInterface texts (type text, at most 1023 bytes, no double quotes), with "
        "their English defaults:\n\n"
        "| Key | Default |\n"
        "|---|---|\n";
    // An interface text whose default is the empty string is shown as "(empty)", not as an empty
    // pair of backquotes. Any other default is put in backquotes and then escaped by cell.
    for (int i = 0; i < kStrTextCount; i++)
        out += "| `" + std::string(interface_text_key(i)) + "` | " +
               cell(*default_interface_text(i) != '\0'
                        ? "`" + std::string(default_interface_text(i)) + "`"
                        : std::string("(empty)")) +
               " |\n";
    return out;
}

// Compares the two tables in both directions. First, each key of the search's table is looked up
// in kMeanings. Then each kMeanings entry is looked up in the search's table. The prefix of each
// message tells which direction failed, and an empty vector means the tables agree.
std::vector<std::string> settings_reference_gaps() {
    std::vector<std::string> gaps;
    for (int i = 0; i < setting_key_count(); i++) {
        const char *key = nullptr;
        // Only the key is used here, so kind and initial are filled by setting_key_at but never
        // read.
        SettingKind kind;
        std::string initial;
        setting_key_at(i, &key, &kind, &initial);
        if (meaning_of(key) == nullptr) gaps.push_back(std::string("no meaning: ") + key);
    }
    // find_setting_key is called with null outputs, which asks only whether the search reads the
    // key, not for its kind or initial value.
    for (const KeyMeaning &entry : kMeanings)
        if (!find_setting_key(entry.key, nullptr, nullptr))
            gaps.push_back(std::string("not read by the search: ") + entry.key);
    // Gaps come out in table order: every "no meaning" line before any "not read by the search"
    // line.
    return gaps;
}

}  // namespace indexer
