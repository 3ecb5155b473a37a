// settings.vdat of a built index: the builder's defaults, the run's own keys
// (checked against the keys the program reads), the keys that describe the
// index files, the interface texts, the categories and meta-field blocks
// (category names, captions, labels and options escaped for HTML, as the
// search prints them) and the accent lines.
#include <libstemmer.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "context/context.h"
#include "index/index_writer.h"
#include "indexer/builder_state.h"
#include "indexer/settings_reference.h"
#include "text/text.h"

namespace indexer {

namespace {

// Settings that serve a site search, in the order they are written; the
// run's settings replace them or follow them.
const std::pair<const char *, const char *> kDefaultKeys[] = {
    {"Charset", "\"utf-8\""},
    {"Codepage", "0"},
    {"NoCharset", "0"},
    {"MinWordLen", "1"},
    {"Highlighting", "1"},
    {"HighlightLimit", "30"},
    {"GotoHighlight", "0"},
    {"PdfHighlight", "0"},
    {"FormFormat", "2"},
    // A result shows the text around the words found once: a description
    // taken from the start of a short page would repeat that same text.
    {"DisplayMetaDesc", "0"},
    {"DisplayMetaFields", "1"},
    {"DotNetUseFormTags", "1"},
    {"DotNetUsePostBacks", "0"},
    {"UseDateTime", "1"},
    {"DisplayDate", "1"},
    {"DefaultSort", "0"},
    {"DateRangeSearch", "0"},
    {"DateRangeFormat", "0"},
    {"UseAutoComplete", "0"},
    {"DisplayContext", "1"},
    {"DisplayNumber", "0"},
    {"DisplayTitle", "1"},
    {"DisplayTerms", "0"},
    {"DisplayScore", "0"},
    {"DisplayURL", "1"},
    {"TruncateShowURL", "0"},
    {"DisplayFilesize", "0"},
    {"UseVeskImage", "0"},
    {"DisplayCatSummary", "1"},
    {"Version", "\"1.0\""},
    {"Logging", "0"},
    // The page template carries the footer the site wants.
    {"VeskInfo", "0"},
    {"Timing", "0"},
    {"SearchAsSubstring", "0"},
    {"ContextSize", "30"},
    {"MaxContextKeywords", "3"},
    {"MaxResultsPerQuery", "1000"},
    {"WeightProximity", "0"},
    {"AllowExactPhrase", "1"},
    // A phrase of common words is checked against the page text of every page
    // that holds all of them, one seek each, up to this many: at 500 a site
    // of a few thousand pages already cuts such phrases short and loses the
    // pages where they stand; a check reads a few KB from the page cache.
    {"MaxContextSeeks", "5000"},
    {"MaxMatches", "100000"},
    {"MaxSearchTime", "30"},
    {"UseLinkTarget", "0"},
    {"Spelling", "1"},
    {"SpellingWhenLessThan", "2"},
    {"RecommendedMax", "2"},
    {"SearchMultiCats", "0"},
    {"UseDomainDiversity", "0"},
    {"MaxDomainDiversity", "3"},
    {"DefaultToAnd", "0"},
    {"UseXML", "0"},
    {"XMLHighlight", "0"},
    // Where cmake --install puts the feed's style sheet under the document root.
    {"XMLXSLTURL", "\"/sitequery/search_feed.xsl\""},
    {"MetaMoneyShowDec", "0"},
};

// Interface texts of a site search that differ from the search's own
// defaults: the page links write their arrows themselves, the information
// line shows the address without a caption.
const std::pair<const char *, const char *> kDefaultTexts[] = {
    {"STR_FORM_CATEGORY_ALL", "All"},
    {"STR_POWEREDBY", "Search powered by"},
    {"STR_MAX_RESULTS", "This page is beyond the last page of results."},
    {"STR_CAT_SUMMARY", "Results by category:"},
    {"STR_RESULT_URL", ""},
    {"STR_RESULT_PAGES_PREVIOUS", "Previous"},
    {"STR_RESULT_PAGES_NEXT", "Next"},
};

// Keys that describe the index files or the way its words were made: the
// builder writes them, a run cannot set them.
const char *const kIndexKeys[] = {
    "UseUTF8",
    "UseStemming",
    "StemmingAlgo",
    "ToLowerSearchWords",
    "MapAccents",
    "NumKeywords",
    "NumVariants",
    "OutputBasewordBufferSize",
    "OutputVariantBufferSize",
    "DictIDLen",
    "DictReservedLimit",
    "DictReservedSpaces",
    "DictReservedSuffixes",
    "DictReservedPrefixes",
    "DictReservedNoSpaces",
    "NumPages",
    "PageInfoSize",
    "UseBigPageInfoData",
    "UseCats",
    "NumCats",
    "NumCatBytes",
    "UseMetaFields",
    "NumMetaFields",
    "NumSpellings",
    "Recommended",
    "NumRecommended",
    "MaxKeyWordLineLen",
};

constexpr char kUnsafeJoinChars[] = "&<>\" ";
// Longest settings text escaped in full: more than any line of the file holds,
// so check_blocks sees every overlong text as too long rather than cut.
constexpr size_t kSettingsHtmlMax = 1 << 16;

void set_key(SettingsFileOut &file, const std::string &key, const std::string &value) {
    for (auto &line : file.keys)
        if (line.first == key) {
            line.second = value;
            return;
        }
    file.keys.emplace_back(key, value);
}

const std::string *find_key(const SettingsFileOut &file, const std::string &key) {
    for (const auto &line : file.keys)
        if (line.first == key) return &line.second;
    return nullptr;
}

int interface_text_index(const std::string &key) {
    for (int i = 0; i < kStrTextCount; i++)
        if (key == interface_text_key(i)) return i;
    return -1;
}

// Applies one key of the run's settings, checked by check_run_setting.
bool apply_option_key(SettingsFileOut &file, const std::string &key, const std::string &value,
                      std::string *error) {
    if (!check_run_setting(key, value, error)) return false;
    if (interface_text_index(key) >= 0) {
        for (auto &text : file.texts)
            if (text.first == key) text.second = value;
        return true;
    }
    std::string line_value;
    check_setting_value(key, value, &line_value, nullptr);
    set_key(file, key, line_value);
    return true;
}

// A settings text the search prints as HTML, escaped whole: check_blocks
// then measures the escaped form against the line the reader keeps.
std::string settings_html(const std::string &text) {
    return html_text(text, kSettingsHtmlMax, nullptr);
}

// The field as settings.vdat holds it. The name stays as it is: it is an
// attribute, parameter and element name, checked to be one plain word.
MetaFieldOut meta_field_out(const MetaFieldOption &option) {
    MetaFieldOut field;
    field.type = option.type;
    field.name = option.name;
    field.caption = settings_html(option.caption);
    field.label = settings_html(option.label.empty() ? option.caption : option.label);
    field.match_op =
        option.match_op >= 0 ? option.match_op : (option.type == kMetaTypeText ? 5 : 0);
    if (option.type == kMetaTypeDropDown || option.type == kMetaTypeMultiple)
        for (const std::string &text : option.options) field.options.push_back(settings_html(text));
    return field;
}

bool check_blocks(IndexBuilder::State &state) {
    const BuildOptions &o = state.options;
    for (const MetaFieldOption &field : o.meta_fields) {
        if (field.type < 0 || field.type > 4) {
            state.error = "meta field " + field.name + ": type must be 0 to 4";
            return false;
        }
        if (field.name.empty() || field.name.find_first_of(" \t\"&<>") != std::string::npos) {
            state.error = "meta field name \"" + field.name + "\" must be one word";
            return false;
        }
        if (field.options.size() >= (size_t)kNoMetaOption) {
            state.error = "meta field " + field.name + ": at most 254 options";
            return false;
        }
    }
    return check_settings_blocks(state.settings, &state.error);
}

}  // namespace

bool check_run_setting(const std::string &key, const std::string &value, std::string *error) {
    if (is_index_setting(key)) {
        *error = "setting " + key + " describes the index and is set by the indexer";
        return false;
    }
    if (interface_text_index(key) >= 0) {
        if (value.size() >= (size_t)kSettingTextSize ||
            value.find_first_of("\"\r\n") != std::string::npos) {
            *error = "setting " + key + ": a text of at most 1023 bytes without double quotes";
            return false;
        }
        return true;
    }
    return check_setting_value(key, value, nullptr, error);
}

bool is_index_setting(const std::string &key) {
    for (const char *index_key : kIndexKeys)
        if (key == index_key) return true;
    return false;
}

const char *written_default(const std::string &key) {
    for (const auto &entry : kDefaultKeys)
        if (key == entry.first) return entry.second;
    return nullptr;
}

bool prepare_settings(IndexBuilder::State &state) {
    const BuildOptions &o = state.options;
    SettingsFileOut &file = state.settings;
    for (const auto &key : kDefaultKeys) file.keys.emplace_back(key.first, key.second);
    for (int i = 0; i < kStrTextCount; i++)
        file.texts.emplace_back(interface_text_key(i), default_interface_text(i));
    for (const auto &text : kDefaultTexts)
        for (auto &line : file.texts)
            if (line.first == text.first) line.second = text.second;
    for (const auto &name : o.template_files)
        if (name.first == "vesk_autocomplete.js") set_key(file, "UseAutoComplete", "1");
    const std::string site = o.site_name.empty() ? o.base_url : o.site_name;
    std::string quoted_site;
    for (char ch : site) quoted_site += ch == '"' ? '\'' : ch;
    std::string line_value;
    std::string xml_title = quoted_site.substr(0, 1000),
                xml_desc = "Search results from " + xml_title;
    for (const auto &key : {std::make_pair(std::string("XMLTitle"), xml_title),
                            std::make_pair(std::string("XMLDesc"), xml_desc),
                            std::make_pair(std::string("XMLURL"), o.base_url)})
        if (check_setting_value(key.first, key.second, &line_value, nullptr))
            set_key(file, key.first, line_value);
    for (const auto &key : o.settings)
        if (!apply_option_key(file, key.first, key.second, &state.error)) return false;

    if (o.language == "none" || o.language.empty()) {
        state.rules.stemming_algo = -1;
    } else {
        state.rules.stemming_algo = stemming_algorithm_number(o.language.c_str());
        sb_stemmer *probe = new_utf8_stemmer(state.rules.stemming_algo);
        if (probe == nullptr) {
            state.error = "unknown language \"" + o.language + "\" (a stemmer name or none)";
            return false;
        }
        sb_stemmer_delete(probe);
    }
    state.rules.map_accents = o.map_accents;
    const std::string *join = find_key(file, "WordJoinChars");
    if (join != nullptr && join->size() >= 2)
        state.rules.join_chars = join->substr(1, join->size() - 2);
    if (state.rules.join_chars.find_first_of(kUnsafeJoinChars) != std::string::npos) {
        state.error = "WordJoinChars cannot hold & < > \" or a space";
        return false;
    }
    const std::string *money = find_key(file, "MetaMoneyShowDec");
    state.money_decimals = money != nullptr && *money != "0" ? 1 : 0;

    for (const std::string &name : o.categories) file.categories.push_back(settings_html(name));
    for (const MetaFieldOption &field : o.meta_fields) {
        file.meta_fields.push_back(meta_field_out(field));
        state.info_layout.meta_types.push_back(field.type);
    }
    if (o.map_accents)
        for (const auto &pair : accent_pairs()) {
            file.accent_chars.push_back(pair.first);
            file.normal_chars.push_back(pair.second);
        }
    state.info_layout.category_bytes = (int)((o.categories.size() + 7) / 8);
    return check_blocks(state);
}

bool settings_text(const IndexBuilder::State &state, const IndexTotals &totals, std::string &out,
                   std::string *error) {
    SettingsFileOut file = state.settings;
    const BuildOptions &o = state.options;
    const bool stemming = state.rules.stemming_algo >= 0;
    const uint32_t per_class = (uint32_t)reserved_texts().size();
    const uint64_t limits[] = {totals.base_pool, totals.variant_pool, totals.page_info_size};
    for (uint64_t limit : limits)
        if (limit > (uint64_t)INT32_MAX) {
            *error =
                "the index is larger than settings.vdat can describe (2 GB pools and page info)";
            return false;
        }
    const std::pair<const char *, uint64_t> keys[] = {
        {"UseUTF8", 1},
        {"ToLowerSearchWords", 1},
        {"UseStemming", stemming ? 1 : 0},
        {"StemmingAlgo", stemming ? (uint64_t)state.rules.stemming_algo : 2},
        {"NumKeywords", totals.keywords},
        {"NumVariants", totals.variants},
        {"OutputBasewordBufferSize", totals.base_pool},
        {"OutputVariantBufferSize", std::max<uint64_t>(totals.variant_pool, 1)},
        {"DictIDLen", (uint64_t)totals.dict_id_len},
        {"DictReservedLimit", reserved_id_limit()},
        {"DictReservedSpaces", kFirstTokenId + per_class},
        {"DictReservedSuffixes", kFirstTokenId + 2 * per_class - 1},
        {"DictReservedPrefixes", kFirstTokenId + 3 * per_class - 1},
        {"DictReservedNoSpaces", reserved_id_limit()},
        {"NumPages", state.pages.size()},
        {"PageInfoSize", totals.page_info_size},
        {"UseBigPageInfoData", state.info_layout.big ? 1u : 0u},
        {"UseCats", o.categories.empty() ? 0u : 1u},
        {"NumCats", o.categories.size()},
        {"NumCatBytes", (uint64_t)state.info_layout.category_bytes},
        {"UseMetaFields", o.meta_fields.empty() ? 0u : 1u},
        {"NumMetaFields", o.meta_fields.size()},
        {"NumSpellings", totals.spellings},
        {"Recommended", totals.recommended > 0 ? 1u : 0u},
        {"NumRecommended", totals.recommended},
        {"MaxKeyWordLineLen", std::max<uint64_t>(totals.list_line + 1, kDefaultListLineSize)},
    };
    for (const auto &key : keys) set_key(file, key.first, std::to_string(key.second));
    if (!o.map_accents) set_key(file, "MapAccents", "0");
    out = settings_file_text(file);
    return true;
}

}  // namespace indexer
