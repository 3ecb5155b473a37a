// Reads the dictionary through the word lookup file (layout in
// word_lookup.h): the entries of the words a request asks for, each read
// with one read of its lines, instead of the whole dictionary. Every block
// read is checked against its check value and every entry against its lines;
// anything that does not check loads the whole dictionary instead, so the
// answers are the same either way.
#include <string.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "index/word_lookup.h"
#include "platform/platform.h"

namespace {

// An entry read through the lookup file: its lines (zero bytes behind them)
// and what they give.
struct CachedEntry {
    std::unique_ptr<char[]> lines;
    ParsedEntry parsed;
};

// The open lookup file and what was read through it in this request.
struct WordLookup {
    bool active = false;
    int file = -1;        // the lookup file
    int dictionary = -1;  // the dictionary it describes
    uint64_t dictionary_size = 0;
    uint32_t entries = 0, text_blocks = 0, id_blocks = 0;
    std::unordered_map<uint32_t, std::unique_ptr<CachedEntry>> cache;
    std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> id_block_cache;
};
WordLookup g_lookup;

uint32_t get_u32(const uint8_t *at) {
    return (uint32_t)read_little_endian(at, 4);
}
uint64_t get_u64(const uint8_t *at) {
    return read_little_endian(at, 8);
}

LookupFileIdentity identity_at(const uint8_t *at) {
    return LookupFileIdentity{get_u64(at), get_u64(at + 8), (int64_t)get_u64(at + 16),
                              (int64_t)get_u64(at + 24)};
}

bool same_identity(const LookupFileIdentity &a, const LookupFileIdentity &b) {
    return a.size == b.size && a.inode == b.inode && a.mtime_seconds == b.mtime_seconds &&
           a.mtime_nanoseconds == b.mtime_nanoseconds;
}

// Whether the file `name` of the index directory is the one described at at.
// With keep, its descriptor stays open in *fd.
bool describes(const uint8_t *at, const char *name, int *fd) {
    const int opened = open_data_descriptor(name);
    LookupFileIdentity identity;
    const bool same =
        lookup_file_identity(opened, &identity) && same_identity(identity, identity_at(at));
    if (same && fd != nullptr)
        *fd = opened;
    else
        platform_close_file(opened);
    return same;
}

// Reads block `number` into block and checks it. false when it cannot be read
// whole or does not check.
bool read_block(uint64_t number, uint8_t *block) {
    const int64_t read = platform_read_at(g_lookup.file, block, kLookupBlockSize,
                                          (int64_t)(number * kLookupBlockSize));
    return read == (int64_t)kLookupBlockSize &&
           lookup_check_value(block, kLookupCheckAt, number + 1) == get_u64(block + kLookupCheckAt);
}

// Whether the header describes the files beside it; fills g_lookup's counts
// and opens the dictionary.
bool header_describes_files(const uint8_t *header, uint64_t file_size) {
    const SearchContext &c = g_search_context;
    if (memcmp(header, kLookupMagic, kLookupMagicSize) != 0 ||
        get_u32(header + 8) != kLookupVersion || get_u32(header + 12) != kLookupBlockSize ||
        lookup_check_value(header, kLookupHeaderCheckAt, 0) !=
            get_u64(header + kLookupHeaderCheckAt))
        return false;
    g_lookup.entries = get_u32(header + kLookupEntriesAt);
    g_lookup.text_blocks = get_u32(header + kLookupTextBlocksAt);
    g_lookup.id_blocks = get_u32(header + kLookupIdBlocksAt);
    const uint64_t blocks = 1 + (uint64_t)g_lookup.text_blocks + g_lookup.id_blocks;
    if (file_size != blocks * kLookupBlockSize || g_lookup.text_blocks == 0 ||
        (uint64_t)g_lookup.id_blocks * kIdsPerBlock < g_lookup.entries ||
        g_lookup.entries > c.NumKeywords)
        return false;
    g_lookup.dictionary_size = identity_at(header + kLookupDictionaryAt).size;
    return describes(header + kLookupSettingsAt, kSettingsFileName, nullptr) &&
           describes(header + kLookupDictionaryAt, kDictionaryFileName, &g_lookup.dictionary);
}

// The folded form of `length` bytes of text.
std::string folded_text(const char *text, size_t length) {
    std::string folded(text, length);
    for (char &ch : folded) ch = (char)lookup_fold((uint8_t)ch);
    return folded;
}

// One record of a text block.
struct TextView {
    uint32_t id;
    uint8_t kind;
    const char *bytes;
    size_t length;
};

// The records of a checked text block, in order. false for records that
// pass the block's end.
bool block_records(const uint8_t *block, std::vector<TextView> *records) {
    records->clear();
    const uint32_t count = (uint32_t)read_little_endian(block, kLookupTextCountSize);
    size_t at = kLookupTextCountSize;
    for (uint32_t r = 0; r < count; r++) {
        if (at + kLookupTextRecordHead > kLookupCheckAt) return false;
        const size_t length = (size_t)read_little_endian(block + at + 5, 2);
        if (at + kLookupTextRecordHead + length > kLookupCheckAt) return false;
        records->push_back(TextView{get_u32(block + at), block[at + 4],
                                    (const char *)block + at + kLookupTextRecordHead, length});
        at += kLookupTextRecordHead + length;
    }
    return true;
}

// Compares the folded text of a record with key (-1, 0, 1), and tells whether
// key is a prefix of it.
int compare_folded(const TextView &record, const std::string &key, bool *has_prefix) {
    const size_t n = std::min(record.length, key.size());
    for (size_t i = 0; i < n; i++) {
        const uint8_t a = lookup_fold((uint8_t)record.bytes[i]), b = (uint8_t)key[i];
        if (a != b) {
            *has_prefix = false;
            return a < b ? -1 : 1;
        }
    }
    *has_prefix = record.length >= key.size();
    if (record.length == key.size()) return 0;
    return record.length < key.size() ? -1 : 1;
}

// Reads text block b and takes its records apart. false when it does not check.
bool read_text_block(uint32_t b, uint8_t *block, std::vector<TextView> *records) {
    return b < g_lookup.text_blocks && read_block(1 + (uint64_t)b, block) &&
           block_records(block, records);
}

// The text block where records of folded text key may start: the last whose
// first record sorts before key (block 0 when none). false when a block
// read does not check.
bool first_block_for(const std::string &key, uint32_t *found) {
    uint8_t block[kLookupBlockSize];
    std::vector<TextView> records;
    uint32_t low = 0, high = g_lookup.text_blocks;  // the answer lies in [low, high)
    while (high - low > 1) {
        const uint32_t middle = low + (high - low) / 2;
        if (!read_text_block(middle, block, &records)) return false;
        bool prefix;
        if (!records.empty() && compare_folded(records[0], key, &prefix) < 0)
            low = middle;
        else
            high = middle;
    }
    *found = low;
    return true;
}

// Calls take(record) for every record whose folded text equals key (prefix
// false) or starts with it (prefix true), in table order. false when a block
// read does not check.
template <typename Take>
bool visit_texts(const std::string &key, bool prefix, Take take) {
    uint32_t b = 0;
    if (!first_block_for(key, &b)) return false;
    uint8_t block[kLookupBlockSize];
    std::vector<TextView> records;
    for (; b < g_lookup.text_blocks; b++) {
        if (!read_text_block(b, block, &records)) return false;
        for (const TextView &record : records) {
            bool has_prefix;
            const int order = compare_folded(record, key, &has_prefix);
            if (order < 0) continue;
            if (prefix ? !has_prefix : order != 0) return true;
            take(record);
        }
    }
    return true;
}

// The id slot of id, from its checked id block (kept for the request). null
// when the block does not check.
const uint8_t *id_slot(uint32_t id) {
    const uint32_t b = id / kIdsPerBlock;
    auto found = g_lookup.id_block_cache.find(b);
    if (found == g_lookup.id_block_cache.end()) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[kLookupBlockSize]);
        if (!read_block(1 + (uint64_t)g_lookup.text_blocks + b, block.get())) return nullptr;
        found = g_lookup.id_block_cache.emplace(b, std::move(block)).first;
    }
    return found->second.get() + (size_t)(id % kIdsPerBlock) * kLookupIdSlotSize;
}

// Where the lines of entry id lie in the dictionary, from its checked id
// slot. false when its block does not check or the slot points outside the
// dictionary.
bool entry_span(uint32_t id, uint64_t *offset, uint32_t *length) {
    const uint8_t *slot = id_slot(id);
    if (slot == nullptr) return false;
    *offset = get_u64(slot);
    *length = get_u32(slot + 8);
    return *length != 0 && *offset <= g_lookup.dictionary_size &&
           *length <= g_lookup.dictionary_size - *offset;
}

// An entry from a copy of its `length` line bytes; null when they are not
// exactly one entry.
std::unique_ptr<CachedEntry> entry_from_lines(const char *bytes, uint32_t length) {
    std::unique_ptr<CachedEntry> entry(new CachedEntry);
    entry->lines.reset(new char[(size_t)length + kLookupTextPadding]());
    char *lines = entry->lines.get();
    memcpy(lines, bytes, length);
    const char *next = nullptr;
    if (!parse_dictionary_entry(lines, lines + length, &entry->parsed, &next) ||
        next != lines + length)
        return nullptr;
    return entry;
}

// Reads the lines of entry id from the dictionary and takes them apart; null
// when they cannot be read or are not exactly one entry.
std::unique_ptr<CachedEntry> read_entry(uint32_t id) {
    uint64_t offset = 0;
    uint32_t length = 0;
    if (!entry_span(id, &offset, &length)) return nullptr;
    std::unique_ptr<char[]> bytes(new char[length]);
    if (platform_read_at(g_lookup.dictionary, bytes.get(), length, (int64_t)offset) !=
        (int64_t)length)
        return nullptr;
    return entry_from_lines(bytes.get(), length);
}

// Bytes between two wanted pieces of a file that are read rather than
// parted: one read of a few more bytes costs less than another read.
constexpr uint64_t kIdBlockGap = 4;            // id blocks
constexpr uint64_t kEntryGap = 16 * 1024;      // dictionary bytes
constexpr uint64_t kMostReadAtOnce = 1 << 20;  // bytes of one read

// A block of the request's arena for one read (its pages are had in few
// faults), freed when it goes.
class ArenaBlock {
   public:
    explicit ArenaBlock(size_t size) : bytes_((uint8_t *)platform_arena_alloc(size)) {}
    ~ArenaBlock() { platform_arena_free(bytes_); }
    ArenaBlock(const ArenaBlock &) = delete;
    ArenaBlock &operator=(const ArenaBlock &) = delete;
    uint8_t *get() const { return bytes_; }

   private:
    uint8_t *bytes_;
};

// Reads and checks the id blocks of the sorted ids not held yet, runs of
// nearby blocks in one read each. A block that does not check is left out
// (reading its entry later fails as before).
void prefetch_id_blocks(const std::vector<uint32_t> &ids) {
    std::vector<uint64_t> blocks;
    for (uint32_t id : ids) {
        const uint64_t b = id / kIdsPerBlock;
        if ((blocks.empty() || blocks.back() != b) &&
            g_lookup.id_block_cache.count((uint32_t)b) == 0)
            blocks.push_back(b);
    }
    const uint64_t first_id_block = 1 + (uint64_t)g_lookup.text_blocks;
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i + 1;
        while (j < blocks.size() && blocks[j] - blocks[j - 1] <= kIdBlockGap &&
               (blocks[j] - blocks[i] + 1) * kLookupBlockSize <= kMostReadAtOnce)
            j++;
        const size_t size = (size_t)(blocks[j - 1] - blocks[i] + 1) * kLookupBlockSize;
        ArenaBlock run(size);
        const int64_t at = (int64_t)((first_id_block + blocks[i]) * kLookupBlockSize);
        if (run.get() != nullptr &&
            platform_read_at(g_lookup.file, run.get(), size, at) == (int64_t)size) {
            for (size_t k = i; k < j; k++) {
                const uint8_t *block = run.get() + (blocks[k] - blocks[i]) * kLookupBlockSize;
                if (lookup_check_value(block, kLookupCheckAt, first_id_block + blocks[k] + 1) !=
                    get_u64(block + kLookupCheckAt))
                    continue;
                std::unique_ptr<uint8_t[]> copy(new uint8_t[kLookupBlockSize]);
                memcpy(copy.get(), block, kLookupBlockSize);
                g_lookup.id_block_cache.emplace((uint32_t)blocks[k], std::move(copy));
            }
        }
        i = j;
    }
}

// Where one wanted entry's lines lie.
struct EntrySpan {
    uint64_t offset;
    uint32_t length;
    uint32_t id;
};

// Reads the entries of spans (sorted by offset), runs of nearby ones in one
// read each, and keeps those that are exactly one entry.
void prefetch_entries(const std::vector<EntrySpan> &spans) {
    for (size_t i = 0; i < spans.size();) {
        uint64_t end = spans[i].offset + spans[i].length;
        size_t j = i + 1;
        for (; j < spans.size() && spans[j].offset >= spans[j - 1].offset &&
               spans[j].offset <= end + kEntryGap &&
               spans[j].offset + spans[j].length - spans[i].offset <= kMostReadAtOnce;
             j++)
            end = std::max(end, spans[j].offset + spans[j].length);
        const size_t size = (size_t)(end - spans[i].offset);
        ArenaBlock run(size);
        if (run.get() != nullptr && platform_read_at(g_lookup.dictionary, run.get(), size,
                                                     (int64_t)spans[i].offset) == (int64_t)size) {
            for (size_t k = i; k < j; k++) {
                std::unique_ptr<CachedEntry> entry = entry_from_lines(
                    (const char *)run.get() + (spans[k].offset - spans[i].offset), spans[k].length);
                if (entry != nullptr) g_lookup.cache.emplace(spans[k].id, std::move(entry));
            }
        }
        i = j;
    }
}

}  // namespace

bool open_word_lookup() {
    close_word_lookup();
    g_lookup.file = open_data_descriptor(kLookupFileName);
    uint8_t header[kLookupBlockSize];
    uint64_t size = 0;
    if (g_lookup.file >= 0 && platform_regular_file_size(g_lookup.file, &size) &&
        platform_read_at(g_lookup.file, header, sizeof header, 0) == (int64_t)sizeof header &&
        header_describes_files(header, size)) {
        g_lookup.active = true;
        g_search_context.g_dictionary_count = g_lookup.entries;
        return true;
    }
    close_word_lookup();
    return false;
}

bool word_lookup_active() {
    return g_lookup.active;
}

void close_word_lookup() {
    platform_close_file(g_lookup.file);
    platform_close_file(g_lookup.dictionary);
    g_lookup.file = g_lookup.dictionary = -1;
    g_lookup.active = false;
    g_lookup.cache.clear();
    g_lookup.id_block_cache.clear();
}

bool leave_word_lookup() {
    if (!g_lookup.active) return g_search_context.g_dictionary != nullptr;
    // The entries read stay: texts handed out before remain valid.
    platform_close_file(g_lookup.file);
    platform_close_file(g_lookup.dictionary);
    g_lookup.file = g_lookup.dictionary = -1;
    g_lookup.active = false;
    return load_dictionary_file() == 0;
}

const ParsedEntry *lookup_entry(uint32_t id) {
    if (!g_lookup.active || id >= g_lookup.entries) return nullptr;
    auto found = g_lookup.cache.find(id);
    if (found != g_lookup.cache.end()) return &found->second->parsed;
    std::unique_ptr<CachedEntry> entry = read_entry(id);
    if (entry == nullptr) {
        leave_word_lookup();
        return nullptr;
    }
    return &g_lookup.cache.emplace(id, std::move(entry)).first->second->parsed;
}

void lookup_prefetch(std::vector<uint32_t> ids) {
    if (!g_lookup.active) return;
    ids.erase(std::remove_if(ids.begin(), ids.end(),
                             [](uint32_t id) {
                                 return id >= g_lookup.entries || g_lookup.cache.count(id) != 0;
                             }),
              ids.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    prefetch_id_blocks(ids);
    std::vector<EntrySpan> spans;
    for (uint32_t id : ids) {
        EntrySpan span{0, 0, id};
        if (g_lookup.id_block_cache.count(id / kIdsPerBlock) != 0 &&
            entry_span(id, &span.offset, &span.length))
            spans.push_back(span);
    }
    std::sort(spans.begin(), spans.end(),
              [](const EntrySpan &a, const EntrySpan &b) { return a.offset < b.offset; });
    prefetch_entries(spans);
}

bool lookup_base_word_ids(const char *word, std::vector<uint32_t> *ids) {
    ids->clear();
    const size_t length = strlen(word);
    const bool read =
        g_lookup.active && visit_texts(folded_text(word, length), false, [&](const TextView &text) {
            if (text.kind == kLookupBaseWord && text.length == length &&
                memcmp(text.bytes, word, length) == 0)
                ids->push_back(text.id);
        });
    if (!read) return leave_word_lookup(), false;
    std::sort(ids->begin(), ids->end());
    return true;
}

bool lookup_prefix_ids(const char *head, size_t length, std::vector<uint32_t> *ids) {
    ids->clear();
    const bool read =
        g_lookup.active && visit_texts(folded_text(head, length), true,
                                       [&](const TextView &text) { ids->push_back(text.id); });
    if (!read) return leave_word_lookup(), false;
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    return true;
}
