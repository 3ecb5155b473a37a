// libFuzzer target of page reading: the first input byte picks the file kind
// (HTML or plain text), the fallback charset and whether custom meta fields
// are read; the rest is the file. Checked after every input: every text
// handed on (title, description, runs, meta values) is valid UTF-8 with no
// blank at either end of a run and no empty run, and the title comes first;
// and every field bound for the index in the form the builder writes it
// (title, description, text meta values) is valid UTF-8 within its width,
// holding no '<' or '>' and no '&' that starts no entity, so that the search,
// which prints these fields as HTML, shows them as text.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <libxml/parser.h>

#include "indexer/builder_state.h"
#include "indexer/page_extract.h"
#include "indexer/page_text.h"

namespace {

const char *const kFallbacks[] = {"windows-1252", "utf-8", "shift_jis", "koi8-r"};
constexpr size_t kLongestEntity = 10;  // "&thetasym;", the longest a field may hold

void check_text(const std::string &text) {
    if (!indexer::is_valid_utf8(text.data(), text.size())) abort();
}

// Length of the entity ("&#digits;" or "&name;") at text[at], or 0.
size_t entity_length(const std::string &text, size_t at) {
    size_t i = at + 1;
    const bool numeric = i < text.size() && text[i] == '#';
    if (numeric) i++;
    const size_t first = i;
    while (i < text.size() && i - at < kLongestEntity &&
           (numeric ? (text[i] >= '0' && text[i] <= '9') : isalnum((unsigned char)text[i])))
        i++;
    return i > first && i < text.size() && text[i] == ';' ? i + 1 - at : 0;
}

// A field as the index holds it: valid UTF-8 of at most limit bytes, no raw
// '<' or '>', every '&' the start of an entity and, in a page-data line, no
// control byte or '|'.
void check_field(const std::string &field, size_t limit, bool page_data) {
    check_text(field);
    if (field.size() > limit) abort();
    for (size_t i = 0; i < field.size(); i++) {
        const char ch = field[i];
        if (ch == '<' || ch == '>') abort();
        if (page_data && (ch == '|' || (unsigned char)ch < ' ')) abort();
        if (ch == '&' && entity_length(field, i) == 0) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    indexer::ExtractOptions options;
    options.fallback_charset = kFallbacks[(flags >> 1) & 3];
    if (flags & 8) options.meta_names = {"author", "price"};
    indexer::ExtractedPage page;
    indexer::ExtractFacts facts;
    const char *bytes = (const char *)data + 1;
    if (flags & 1)
        indexer::extract_text(bytes, size - 1, options, &page, &facts);
    else
        indexer::extract_html(bytes, size - 1, options, &page, &facts);
    check_text(page.title);
    check_text(page.description);
    for (const indexer::TextRun &run : page.runs) {
        check_text(run.text);
        if (run.text.empty() || run.text.front() == ' ' || run.text.back() == ' ') abort();
    }
    if (!page.title.empty() &&
        (page.runs.empty() || page.runs[0].zone != indexer::TextZone::kTitle))
        abort();
    if (page.meta.size() != options.meta_names.size()) abort();
    for (const std::string &value : page.meta) check_text(value);
    check_field(indexer::page_data_text(page.title, kPageDataTitleMax, nullptr), kPageDataTitleMax,
                true);
    check_field(indexer::page_data_text(page.description, kPageDataDescriptionMax, nullptr),
                kPageDataDescriptionMax, true);
    for (const std::string &value : page.meta)
        check_field(indexer::html_text(value, indexer::kMetaTextValueMax, nullptr),
                    indexer::kMetaTextValueMax, false);
    return 0;
}
