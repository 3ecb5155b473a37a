// Writes the built index into a directory: word ids and variants are fixed
// (the reserved tokens first, then the base words in first-seen order; each
// word's spellings ordered by the pages they occur on); the page text, the
// word map (merged from the posting runs) and the page files are streamed
// from what was spilled and what is held, the rest is written whole.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "index/index_writer.h"
#include "index/word_lookup.h"
#include "indexer/builder_state.h"
#include "text/text.h"

namespace indexer {

namespace {

constexpr size_t kWriteBuffer = 1 << 20;
const char *const kBoundaryWords[] = {"[[page]]", "[[section]]"};

// A file written through a buffer; the first failure is kept.
class FileOut {
   public:
    // Opening the file in the constructor means a failed open is recorded at once; file_ stays
    // null, so later puts and flushes write nothing and close returns that first message.
    FileOut(const std::string &dir, const char *name) : path_(dir + "/" + name) {
        file_ = fopen(path_.c_str(), "wb");
        if (file_ == nullptr) fail();
        buffer_.reserve(kWriteBuffer);
    }
    ~FileOut() {
        if (file_ != nullptr) fclose(file_);
    }
    // Hands out `bytes` fresh bytes at the end of the buffer for the caller to encode into. The
    // pointer is good only until the next grow, put or close, since a flush or a resize can move
    // the buffer. A request larger than kWriteBuffer flushes first and then resizes past the
    // limit.
    uint8_t *grow(size_t bytes) {
        if (buffer_.size() + bytes > kWriteBuffer) flush();
        const size_t at = buffer_.size();
        buffer_.resize(at + bytes);
        return (uint8_t *)&buffer_[at];
    }
    // Flushing first keeps the file in call order when buffered grow records and direct puts are
    // mixed; the bytes themselves go straight to fwrite.
    void put(const char *bytes, size_t size) {
        flush();
        if (file_ != nullptr && size > 0 && fwrite(bytes, 1, size, file_) != size) fail();
    }
    void put(const std::string &bytes) { put(bytes.data(), bytes.size()); }
    // file_ is set to null so the destructor does not close the file a second time. The result is
    // true only when no step since opening failed; *error is left as it was on success.
    bool close(std::string *error) {
        flush();
        if (file_ != nullptr && fclose(file_) != 0) fail();
        file_ = nullptr;
        if (!message_.empty() && error != nullptr) *error = message_;
        return message_.empty();
    }

   private:
    // The buffer is emptied whether or not the write succeeded, and fail keeps only the first
    // message.
    void flush() {
        if (file_ != nullptr && !buffer_.empty() &&
            fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            fail();
        buffer_.clear();
    }
    // errno is read at the moment of the failing call, so it must be called right after that call.
    void fail() {
        if (message_.empty()) message_ = "cannot write " + path_ + ": " + strerror(errno);
    }
    std::string path_;
    FILE *file_ = nullptr;
    std::string buffer_;
    std::string message_;
};

bool write_whole(const std::string &dir, const char *name, const std::string &bytes,
                 std::string *error) {
    FileOut out(dir, name);
    out.put(bytes);
    return out.close(error);
}

// Each base word's spellings in variant order and each spelling's variant number.
struct Variants {
    std::vector<uint32_t> first;  // per base: start in order (bases + 1 entries)
    std::vector<uint32_t> order;  // surface ids grouped by base
    std::vector<uint8_t> number;  // per surface: its variant number (0: the base word)
    std::vector<uint8_t> listed;  // per base: variants written
};

// A counting sort groups surface ids by base. For example, surfaces with bases [1, 0, 1] give
// counts first = [0, 1, 2], prefix sums [0, 1, 3], and order = [1, 0, 2]. Each group is then
// ordered by page count.
Variants make_variants(const IndexBuilder::State &s) {
    Variants v;
    const size_t bases = s.bases.size();
    v.first.assign(bases + 1, 0);
    for (const SurfaceEntry &surface : s.surfaces) v.first[surface.base + 1]++;
    for (size_t b = 0; b < bases; b++) v.first[b + 1] += v.first[b];
    v.order.resize(s.surfaces.size());
    // fill holds the next free slot in order for each base and starts at that base's first[b].
    std::vector<uint32_t> fill(v.first.begin(), v.first.end() - 1);
    for (size_t id = 0; id < s.surfaces.size(); id++)
        v.order[fill[s.surfaces[id].base]++] = (uint32_t)id;
    v.number.assign(s.surfaces.size(), 0);
    v.listed.assign(bases, 0);
    for (size_t b = 0; b < bases; b++) {
        auto begin = v.order.begin() + v.first[b], end = v.order.begin() + v.first[b + 1];
        // Sorting is stable and descending by pages, so ties keep ascending surface id order and
        // the most widespread spelling comes first.
        std::stable_sort(begin, end, [&s](uint32_t x, uint32_t y) {
            return s.surfaces[x].pages > s.surfaces[y].pages;
        });
        // A base whose only spelling is its own text lists no variants, so its listed count and
        // that spelling's number stay 0.
        if (end - begin == 1 && s.surfaces[*begin].text == s.bases[b].text) continue;
        // Variant numbers run 1..count in sorted order. Spellings beyond kMaxVariantNumber keep
        // number 0, the same as the base word.
        const size_t count = std::min<size_t>((size_t)(end - begin), kMaxVariantNumber);
        v.listed[b] = (uint8_t)count;
        for (size_t i = 0; i < count; i++) v.number[begin[(long)i]] = (uint8_t)(i + 1);
    }
    return v;
}

// Each record becomes one `size`-byte entry. A record with kReservedFlag carries a reserved token
// id in its low bits. Any other record is a surface id, written as first_word plus its base index
// together with that spelling's variant number.
bool write_page_text(IndexBuilder::State &s, const Variants &v, uint32_t first_word, int size,
                     const std::string &dir, std::string *error) {
    FileOut out(dir, kPageTextFileName);
    auto put = [&](const uint32_t *records, size_t count) {
        for (size_t i = 0; i < count; i++) {
            uint32_t id = records[i] & ~kReservedFlag;
            uint8_t variant = 0;
            if ((records[i] & kReservedFlag) == 0) {
                id = first_word + s.surfaces[records[i]].base;
                variant = v.number[records[i]];
            }
            encode_page_text_record(out.grow((size_t)size), size, id, variant);
        }
    };
    auto put_bytes = [&](const char *bytes, size_t count) {
        // Copying into a vector gives uint32_t-aligned storage whatever the block's alignment.
        // Integer division drops a trailing partial record.
        std::vector<uint32_t> records(count / sizeof(uint32_t));
        memcpy(records.data(), bytes, records.size() * sizeof(uint32_t));
        put(records.data(), records.size());
    };
    // Spilled records are written before the ones still held in memory.
    if (!each_block(s.text_file, nullptr, 0, put_bytes, error)) return false;
    for (size_t c = 0; c * Chunked<uint32_t>::kChunk < s.page_text.size(); c++)
        put(s.page_text.chunk(c), s.page_text.chunk_size(c));
    // A closing kPageStartId record ends the page text after the last page.
    encode_page_text_record(out.grow((size_t)size), size, kPageStartId, 0);
    return out.close(error);
}

// A file of the spilled and held bytes of a stream.
bool write_stream(const std::string &dir, const char *name, SpillFile &file,
                  const std::string &held, std::string *error) {
    FileOut out(dir, name);
    auto put = [&out](const char *bytes, size_t size) { out.put(bytes, size); };
    return each_block(file, held.data(), held.size(), put, error) && out.close(error);
}

// The word map; offsets[b] receives each base word's block offset.
bool write_wordmap(IndexBuilder::State &s, int size, std::vector<int64_t> &offsets,
                   const std::string &dir, std::string *error) {
    // Offsets are laid out before anything is written: each base's block is a count field followed
    // by one record per posting. A base with 3 postings therefore moves the next offset on by
    // kWordmapCountSize + 3 * kWordmapRecordSize. The merge must yield exactly `postings` entries
    // for each base for these offsets to hold.
    const size_t bases = s.bases.size();
    offsets.assign(bases, -1);
    uint64_t at = 0;
    for (size_t b = 0; b < bases; b++) {
        offsets[b] = (int64_t)at;
        at += kWordmapCountSize + (uint64_t)s.bases[b].postings * kWordmapRecordSize;
    }
    const ScoreContext context = score_context(s);
    PostingMerge merge(s);
    FileOut out(dir, kWordmapFileName);
    for (size_t b = 0; b < bases; b++) {
        const double rarity = word_rarity(context, s.bases[b].pages);
        encode_wordmap_count(out.grow(kWordmapCountSize), s.bases[b].postings);
        merge.start((uint32_t)b);
        for (const PostingEntry *p = merge.next(); p != nullptr; p = merge.next()) {
            // The index of the record in the whole page text is the page's first record plus the
            // record within the page. Multiplying it by `size` gives its byte offset in the
            // page-text file.
            const uint64_t record = s.pages[p->page].text_start + p->record;
            WordmapPostingOut posting{
                posting_score(context, *p, rarity, s.pages[p->page].section_words[p->section]),
                p->zones, p->page, record * (uint64_t)size};
            if (!wordmap_posting_fits(posting)) {
                *error = "the page text is larger than 1 TB, which postings cannot point into";
                return false;
            }
            encode_wordmap_record(out.grow(kWordmapRecordSize), posting);
        }
    }
    // The merge's own failure is reported before the file is closed.
    return merge.ok(error) && out.close(error);
}

// Lines are written in this order: the boundary words, then the reserved texts four times over,
// then each base with its wordmap offset. The reserved entries carry offset -1. Each line adds its
// word length + 1 to base_pool and each variant's length + 2 to variant_pool.
bool write_dictionary(const IndexBuilder::State &s, const Variants &v,
                      const std::vector<int64_t> &offsets, IndexTotals &totals,
                      const std::string &dir, std::string *error) {
    FileOut out(dir, kDictionaryFileName);
    std::string line;
    std::vector<std::string> variants;
    auto entry = [&](const std::string &word, int64_t offset) {
        line.clear();
        if (!append_dictionary_entry(line, word, offset, variants, error)) return false;
        totals.base_pool += word.size() + 1;
        for (const std::string &variant : variants) totals.variant_pool += variant.size() + 2;
        totals.variants += (uint32_t)variants.size();
        out.put(line);
        return true;
    };
    for (const char *boundary : kBoundaryWords)
        if (!entry(boundary, -1)) return false;
    for (int spacing = 0; spacing < 4; spacing++)
        for (const std::string &text : reserved_texts())
            if (!entry(text, -1)) return false;
    for (size_t b = 0; b < s.bases.size(); b++) {
        variants.clear();
        // These are the first listed[b] spellings of the base, most widespread first.
        for (uint32_t i = 0; i < v.listed[b]; i++)
            variants.emplace_back(s.surfaces[v.order[v.first[b] + i]].text);
        if (!entry(std::string(s.bases[b].text), offsets[b])) return false;
    }
    return out.close(error);
}

// Links that name no page, or a page mapped to kNoPage, are skipped with a notice. *count counts
// only the lines actually appended.
std::string recommended_list(IndexBuilder::State &s, uint32_t *count) {
    std::string out, error;
    *count = 0;
    for (const auto &link : s.options.recommended) {
        auto found = s.linked.find(link.second);
        if (found == s.linked.end() || found->second == kNoPage) {
            s.notice("", "recommended link " + link.second + " is no indexed page");
            continue;
        }
        if (append_recommended_line(out, link.first, found->second, &error))
            ++*count;
        else
            s.notice("", "recommended keywords \"" + link.first + "\" left out: " + error);
    }
    return out;
}

// Whether the built index's counts fit the 32-bit numbers that the writer and
// the index files keep them in: the postings (counted and ordered in 32 bits)
// and the spellings (whose ids share a page-text record with the flag of the
// reserved tokens). False with *error naming the first that does not.
bool counts_fit(const IndexBuilder::State &s, std::string *error) {
    // The comma expression stores the message and then returns false.
    if (!fits_in_32_bits(s.posting_total))
        return *error = "more than 4294967295 postings: the site is too large for one index", false;
    // The check is >= because a surface id with kReservedFlag set would read as a reserved token
    // in the page text.
    if (s.surfaces.size() >= kReservedFlag)
        return *error = "more than 2147483647 distinct words: the site is too large for one index",
               false;
    return true;
}

// Rejecting '/', "." and ".." keeps each template file inside dir itself.
bool plain_file_name(const std::string &name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

bool IndexBuilder::write(const std::string &dir, std::string *error) {
    State &s = *state_;
    load_unicode_tables();  // the autocomplete list lower-cases
    std::string message;
    // An error recorded during the build stops the write before any file is opened.
    if (!s.error.empty()) message = s.error;
    // The reserved ids 0..reserved_id_limit() come first, then one id per base. With a limit of 9
    // and 100 bases, that gives 110 keywords, and first_word is 10.
    const uint64_t keywords = (uint64_t)reserved_id_limit() + 1 + s.bases.size();
    if (message.empty() && keywords > UINT32_MAX) message = "more words than word ids";
    if (message.empty()) counts_fit(s, &message);
    if (!message.empty()) {
        if (error != nullptr) *error = message;
        return false;
    }
    IndexTotals totals;
    totals.keywords = (uint32_t)keywords;
    // One record width, sized to the keyword count, serves the page-text entries and the wordmap's
    // byte offsets into them.
    totals.dict_id_len = page_text_record_size_for(keywords);
    totals.page_info_size = s.page_info_total();
    const uint32_t first_word = reserved_id_limit() + 1;
    std::vector<int64_t> offsets;
    const Variants v = make_variants(s);
    // The lists are built before writing so their longest line can be stored in totals for the
    // settings.
    const std::string spelling = spelling_list(s, first_word, &totals.spellings);
    const std::string recommended = recommended_list(s, &totals.recommended);
    const std::string autocomplete = autocomplete_list(s);
    totals.list_line = std::max({longest_line_length(spelling), longest_line_length(recommended),
                                 longest_line_length(autocomplete)});
    std::string settings;
    // The order is needed: write_wordmap fills the offsets that write_dictionary uses, and the
    // dictionary fills the pool and variant totals that settings_text reads. The && chain stops at
    // the first failure, and files already written stay in dir.
    bool done = write_page_text(s, v, first_word, totals.dict_id_len, dir, &message) &&
                write_wordmap(s, totals.dict_id_len, offsets, dir, &message) &&
                write_dictionary(s, v, offsets, totals, dir, &message) &&
                write_stream(dir, kPageInfoFileName, s.info_file, s.page_info, &message) &&
                write_stream(dir, kPageDataFileName, s.data_file, s.page_data, &message) &&
                write_whole(dir, kSpellingFileName, spelling, &message) &&
                write_whole(dir, kRecommendedFileName, recommended, &message) &&
                write_whole(dir, kAutocompleteFileName, autocomplete, &message) &&
                settings_text(s, totals, settings, &message) &&
                write_whole(dir, kSettingsFileName, settings, &message) &&
                write_lookup_file(dir, &message);
    bool has_template = false;
    // The main template is filled before it is written, and other files are written as given. The
    // loop stops at the first failure.
    for (const auto &file : s.options.template_files) {
        if (!done) break;
        has_template = has_template || file.first == kTemplateFileName;
        if (!plain_file_name(file.first)) {
            message = "template file name \"" + file.first + "\" is not a plain file name";
            done = false;
        } else if (file.first == kTemplateFileName) {
            done = write_whole(dir, file.first.c_str(), filled_template(s, file.second), &message);
        } else {
            done = write_whole(dir, file.first.c_str(), file.second, &message);
        }
    }
    // The missing-template notice is given only when everything else was written.
    if (done && !has_template)
        s.notice("",
                 std::string("no ") + kTemplateFileName +
                     " among the template files: the search has no page to show its results in");
    if (!done && error != nullptr) *error = message;
    return done;
}

}  // namespace indexer
