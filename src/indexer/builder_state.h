// The index builder's internal state and the routines its files share.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "context/settings_writer.h"
#include "index/index_writer.h"
#include "indexer/index_builder.h"
#include "indexer/spill.h"

namespace indexer {

// ---- tokens.cpp ----

// The fixed rules of the per-page step.
struct TokenRules {
    int stemming_algo = -1;   // libstemmer algorithm number; -1 none
    bool map_accents = true;  // accent mapping before lower-casing
    std::string join_chars;   // WordJoinChars kept between word characters
};
// The reserved punctuation tokens: texts as the dictionary holds them (HTML
// safe), one per character; ids follow from reserved_token_id.
const std::vector<std::string> &reserved_texts();
// Reserved-id layout: boundaries 0 and 1, then four classes of
// reserved_texts().size() ids each: spaced, suffix, prefix, no-space.
enum SpacingClass { kSpaced = 0, kSuffix = 1, kPrefix = 2, kNoSpace = 3 };
uint32_t reserved_token_id(uint32_t token, SpacingClass spacing);
uint32_t reserved_id_limit();  // the highest reserved id (DictReservedLimit)
PageAnalysis analyze_page(const TokenRules &rules, const ExtractedPage &page);

// ---- accents.cpp ----

// Accented characters and their plain replacements (both cases), as the
// settings' accent lines list them.
const std::vector<std::pair<std::string, std::string>> &accent_pairs();
// text with every accented character replaced, as the search maps a query.
void map_accents_into(const char *text, size_t size, std::string &out);

// ---- index_builder.cpp ----

// text in lower case, through the case table.
std::string lower_text(std::string_view text);
// Length of the longest start of text of at most limit bytes that ends on a
// character boundary (a lead byte never stays without its continuation).
size_t utf8_prefix(const std::string &text, size_t limit);
// Valid UTF-8 text in the form the search prints as HTML: & < > " ' become
// the entities of escape_html, so that no page, folder or config text turns
// into markup. The result holds at most limit bytes (limit below 2^28): a
// text whose escaped form is longer is cut before escaping, at a character
// boundary, so that no entity and no character is split. *cut (may be null)
// tells whether anything was cut.
std::string html_text(const std::string &text, size_t limit, bool *cut);
// A page-data text field (title, description) as the index holds it: control
// bytes (line ends, NUL) and '|' (the field separator) become blanks, the
// rest is html_text of at most limit bytes.
std::string page_data_text(const std::string &text, size_t limit, bool *cut);

// A 64-bit hash of a text (the intern tables' key; computed by the per-page step).
uint64_t text_hash(const char *text, size_t size);

// A growing array in 1 MB chunks: appending never moves or copies what is
// there, and untouched room costs no memory. clear() keeps the chunks for
// the values appended next.
template <typename T>
class Chunked {
   public:
    static constexpr size_t kChunk = ((size_t)1 << 20) / sizeof(T);
    void push_back(const T &value) {
        if (size_ % kChunk == 0 && size_ / kChunk == chunks_.size())
            chunks_.emplace_back(new T[kChunk]);
        chunks_[size_ / kChunk][size_ % kChunk] = value;
        size_++;
    }
    const T &operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }
    // The values in chunk c (c below (size() + kChunk - 1) / kChunk) and their count.
    const T *chunk(size_t c) const { return chunks_[c].get(); }
    size_t chunk_size(size_t c) const { return std::min(kChunk, size_ - c * kChunk); }

   private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};

// Ids of interned texts by hash: open addressing over (hash, id) slots; the
// texts themselves stay with the caller, who compares them.
class InternTable {
   public:
    static constexpr uint32_t kNone = UINT32_MAX;
    // The id whose text `same` accepts among those of this hash, or kNone.
    template <typename Same>
    uint32_t find(uint64_t hash, const Same &same) const {
        if (slots_.empty()) return kNone;
        for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot &slot = slots_[at];
            if (slot.id == kNone) return kNone;
            if (slot.hash == hash && same(slot.id)) return slot.id;
        }
    }
    void insert(uint64_t hash, uint32_t id);

   private:
    struct Slot {
        uint64_t hash;
        uint32_t id;
    };
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// Interned texts: stable views into chunks.
class TextPool {
   public:
    std::string_view keep(std::string_view text);

   private:
    std::deque<std::string> chunks_;
};

struct SurfaceEntry {
    std::string_view text;
    uint32_t base;
    uint32_t pages = 0;        // pages it occurs on
    uint64_t occurrences = 0;  // records of the page text that hold it
};
struct BaseEntry {
    std::string_view text;
    uint32_t pages = 0;     // pages it occurs on (document frequency)
    uint32_t postings = 0;  // its postings (pages and sections), at most 2^32 - 1
};
struct PostingEntry {
    uint32_t base;
    uint32_t page;
    uint32_t record;  // its page-text record, counted from the page start record
    uint16_t weight;  // weighted occurrences (navigation text left out when there are others)
    uint8_t zones;
    uint8_t section : 7;
    uint8_t navigation : 1;  // the word stands on the page in navigation text only
};
static_assert(sizeof(PostingEntry) == 16, "postings stay compact");
struct PageEntry {
    uint64_t text_start;  // index of its page start record in page_text
    uint32_t section_words[kSectionCount];
};

constexpr uint32_t kNoPage = UINT32_MAX;  // a recommended URL not (yet) indexed

struct IndexBuilder::State {
    BuildOptions options;
    TokenRules rules;
    std::string error;
    std::vector<Notice> notices;
    SettingsFileOut settings;  // checked keys of the options (without index keys)
    int money_decimals = 0;    // MetaMoneyShowDec

    TextPool pool;
    InternTable surface_ids, base_ids;
    std::vector<SurfaceEntry> surfaces;
    std::vector<BaseEntry> bases;
    std::vector<PageEntry> pages;
    PageInfoLayout info_layout;
    std::unordered_map<std::string, uint32_t> phrases;  // two-word phrase -> pages
    std::vector<uint32_t> title_pages;  // per base id: the pages whose title holds it

    std::unordered_map<std::string, uint32_t> linked;  // recommended URL -> its first page

    // What grows with the pages: the part held in memory (the latest pages)
    // and, before it, what spill() moved to the spill files. The postings
    // spill as runs, each sorted by base word and in page order within one.
    Chunked<PostingEntry> postings;  // the held run
    Chunked<uint32_t> page_text;     // surface id, or kReservedFlag | reserved id
    std::string page_data, page_info;
    uint64_t spill_bytes = kDefaultSpillBytes;  // held bytes that make add() spill
    std::string spill_folder;                   // "": TMPDIR
    SpillFile text_file, posting_file, data_file, info_file;
    std::vector<uint64_t> run_ends;  // postings in posting_file up to each run's end
    uint64_t posting_total = 0;      // postings spilled and held

    uint64_t page_text_total() const {
        return text_file.size() / sizeof(uint32_t) + page_text.size();
    }
    uint64_t page_data_total() const { return data_file.size() + page_data.size(); }
    uint64_t page_info_total() const { return info_file.size() + page_info.size(); }

    void notice(const std::string &path, const std::string &message);
};

// ---- build_settings.cpp ----

// Checks the options and fills state.settings, rules and layout. false with state.error.
bool prepare_settings(IndexBuilder::State &state);
constexpr size_t kMetaTextValueMax = 0xFF;  // bytes of a text value (its length is one byte)
// The page's meta values as the page-info file lays them out (notices for values that do not fit).
std::vector<MetaValueOut> meta_values(IndexBuilder::State &state, const ExtractedPage &page);
// The whole settings.vdat text with the index keys.
struct IndexTotals {
    uint32_t keywords = 0, variants = 0, spellings = 0, recommended = 0;
    uint64_t base_pool = 0, variant_pool = 0, page_info_size = 0;
    int dict_id_len = 3;
    size_t list_line = 0;  // longest list line, LF included
};
bool settings_text(const IndexBuilder::State &state, const IndexTotals &totals, std::string &out,
                   std::string *error);

// ---- template_fields.cpp ----

// The page template as an index holds it: bytes with "{{site_name}}"
// replaced by the site's name (else the host of its base URL), escaped for
// HTML, and "{{example_searches}}" by links to searches for
// the site's frequent title words (nothing when the site has none). Any other
// text stays as it is; a template without the fields is returned unchanged.
std::string filled_template(const IndexBuilder::State &state, const std::string &bytes);
// The words of example searches: up to `most` spellings of base words that
// stand in the titles of at least two pages but not in the text of more than
// half of all pages (those are the site's common words), the most frequent
// in titles first, ties in byte order. Lower-cased; no word of only digits.
std::vector<std::string> example_search_words(const IndexBuilder::State &state, size_t most);

// ---- spill_runs.cpp ----

// Spills when the held page text, postings, page data and page info pass
// state.spill_bytes (the files are made at the first spill); a failure sets
// state.error, and the builder then adds no more pages.
void spill_if_full(IndexBuilder::State &state);
// The order of the held run's postings: by base word, in page order within one.
std::vector<uint32_t> held_run_order(const IndexBuilder::State &state);

// The postings of every run, base word by base word: after start(b), next()
// gives b's postings in page order (those of the earlier runs first), null
// after the last one. Bases are started in increasing order.
class PostingMerge {
   public:
    explicit PostingMerge(IndexBuilder::State &state);
    void start(uint32_t base) { base_ = base, run_ = 0; }
    const PostingEntry *next();
    // false with *error when a spill file could not be read.
    bool ok(std::string *error) const;

   private:
    struct Run {
        std::unique_ptr<SpillReader> reader;  // null: the held run
        const std::vector<char> *block = nullptr;
        size_t at = 0;  // next posting in block (or in order, for the held run)
    };
    const PostingEntry *peek(Run &run);
    IndexBuilder::State &state_;
    std::vector<Run> runs_;
    std::vector<uint32_t> order_;  // of the held run
    PostingEntry current_;         // a spilled posting, copied out of its block
    uint32_t base_ = 0;
    size_t run_ = 0;
};

// Hands the bytes of a stream, the spilled part and then held, to put in
// blocks. false with *error when the spill file could not be read.
template <typename Put>
bool each_block(SpillFile &file, const char *held, size_t held_size, Put put, std::string *error) {
    if (file.is_open() && file.size() > 0) {
        if (!file.flush()) return *error = file.error(), false;
        SpillReader reader(file, 0, file.size());
        for (const std::vector<char> *block = &reader.next(); !block->empty();
             block = &reader.next())
            put(block->data(), block->size());
        if (!file.error().empty()) return *error = file.error(), false;
    }
    if (held_size > 0) put(held, held_size);
    return true;
}

// ---- scoring.cpp ----

// The score byte of a posting (see scoring.cpp).
struct ScoreContext {
    uint32_t page_count = 0;
    double average_words[kSectionCount] = {1, 1, 1};
};
ScoreContext score_context(const IndexBuilder::State &state);
// How rare a word found on pages_with_word pages is: 1 for a word on one
// page, towards 0 for a word on every page.
double word_rarity(const ScoreContext &context, uint32_t pages_with_word);
uint8_t posting_score(const ScoreContext &context, const PostingEntry &posting, double rarity,
                      uint32_t section_words);
// Zone bit of the record at reading position q of a page of `total` records.
uint8_t zone_bit(uint32_t q, uint32_t total);
// Zone bit of every word of navigation text: the last part, wherever it stands.
constexpr uint8_t kNavigationZone = 0x01;

// ---- lists ----

// spelling_list.cpp: the spelling list of the base words (ids from first_word_id).
std::string spelling_list(const IndexBuilder::State &state, uint32_t first_word_id,
                          uint32_t *lines);
// autocomplete_list.cpp: the autocomplete list.
std::string autocomplete_list(const IndexBuilder::State &state);

}  // namespace indexer
