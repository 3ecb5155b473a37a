// The fields the indexer fills into a page template (see builder_state.h):
// the site's name, and example searches for words that many of
// the site's titles share.
#include <ctype.h>
#include <stdint.h>

#include <algorithm>

#include "indexer/builder_state.h"
#include "indexer/page_text.h"

namespace indexer {

namespace {

const char kSiteNameField[] = "{{site_name}}";
const char kExampleSearchesField[] = "{{example_searches}}";
constexpr size_t kExampleSearches = 4;      // links offered at most
constexpr uint32_t kMinTitlePages = 2;      // a word of one title is no theme of the site
constexpr size_t kMinExampleWordBytes = 3;  // shorter words are mostly particles
constexpr size_t kFieldTextMax = 1 << 12;   // bytes of a name or address, escaped

// text with every occurrence of field replaced by value.
std::string replaced(const std::string &text, const std::string &field, const std::string &value) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + field.size();
    }
    return out.append(text, from, std::string::npos);
}

// word as the value of a query-string parameter: every byte but ASCII
// letters and digits percent-encoded.
std::string query_value(const std::string &word) {
    std::string out;
    for (unsigned char byte : word) {
        if (isalnum(byte) && byte < 0x80)
            out += (char)byte;
        else
            append_percent_encoded(out, byte);
    }
    return out;
}

// The example-searches block: a lead-in and one link per word, or "".
std::string example_searches_html(const std::vector<std::string> &words) {
    if (words.empty()) return "";
    std::string out = "<p>Try one of these:</p>\n<ul class=\"tryline\">\n";
    for (const std::string &word : words)
        out += "<li><a href=\"?vesk_query=" + query_value(word) + "\">" +
               html_text(word, kFieldTextMax, nullptr) + "</a></li>\n";
    return out + "</ul>";
}

// The host of an absolute URL ("https://example.org:8080/docs/" gives
// "example.org:8080"); a text without "://" is returned whole.
std::string url_host(const std::string &url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const size_t start = scheme + 3;
    return url.substr(start, url.find_first_of("/?#", start) - start);
}

bool only_digits(const std::string &word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::string> example_search_words(const IndexBuilder::State &state, size_t most) {
    const uint64_t page_count = state.pages.size();
    // The first spelling seen of each candidate base word stands for it.
    std::vector<uint32_t> spelling(state.title_pages.size(), UINT32_MAX);
    for (uint32_t id = 0; id < state.surfaces.size(); id++) {
        const uint32_t base = state.surfaces[id].base;
        if (base < spelling.size() && spelling[base] == UINT32_MAX) spelling[base] = id;
    }
    struct Candidate {
        uint32_t titles;
        std::string word;
    };
    std::vector<Candidate> candidates;
    for (uint32_t base = 0; base < state.title_pages.size(); base++) {
        const uint32_t titles = state.title_pages[base];
        if (titles < kMinTitlePages || 2 * (uint64_t)state.bases[base].pages > page_count ||
            spelling[base] == UINT32_MAX)
            continue;
        std::string word = lower_text(state.surfaces[spelling[base]].text);
        if (word.size() >= kMinExampleWordBytes && !only_digits(word))
            candidates.push_back({titles, std::move(word)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return a.titles != b.titles ? a.titles > b.titles : a.word < b.word;
    });
    std::vector<std::string> words;
    for (size_t i = 0; i < candidates.size() && words.size() < most; i++)
        if (std::find(words.begin(), words.end(), candidates[i].word) == words.end())
            words.push_back(candidates[i].word);
    return words;
}

std::string filled_template(const IndexBuilder::State &state, const std::string &bytes) {
    const BuildOptions &o = state.options;
    if (bytes.find("{{") == std::string::npos) return bytes;
    const std::string name = o.site_name.empty() ? url_host(o.base_url) : o.site_name;
    std::string out = replaced(bytes, kSiteNameField, html_text(name, kFieldTextMax, nullptr));
    if (out.find(kExampleSearchesField) == std::string::npos) return out;
    return replaced(out, kExampleSearchesField,
                    example_searches_html(example_search_words(state, kExampleSearches)));
}

}  // namespace indexer
