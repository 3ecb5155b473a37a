// The word lookup file, vesk_lookup.vdat: what lets a request find the
// dictionary entries of its words without reading the whole dictionary.
// The indexer writes it last, beside the files it describes
// (lookup_writer.cpp); the search uses it only while it provably describes
// the settings and dictionary files beside it (word_lookup.cpp), and reads
// the dictionary whole otherwise.
//
// Byte layout (little-endian; every block kLookupBlockSize bytes, block b at
// byte b * kLookupBlockSize):
//
//   block 0, the header:
//     0   8  magic "VSKLKUP1"
//     8   4  u32 layout version (1)
//     12  4  u32 block size (4096)
//     16  32 the settings file:   u64 size, u64 inode, i64 mtime s, i64 mtime ns
//     48  32 the dictionary file: the same four
//     80  4  u32 entries: the dictionary entries a whole load fills
//     84  4  u32 text blocks (from block 1)
//     88  4  u32 id blocks (after the text blocks)
//     92  4  u32 0
//     96  8  u64 check value of bytes 0..95 (lookup_check_value, seed 0)
//   text blocks: every text an entry can be matched by (its base word and its
//     stored variants), sorted by the ASCII-folded text, then the text, then
//     the id (bytes compared unsigned):
//     0   2  u16 records in the block
//     2      records: u32 id, u8 kind (1 base word, 0 variant), u16 length, text
//     4088 8 u64 check value of bytes 0..4087 (seed: 1 + the block's number)
//   id blocks: per word id in order, kIdsPerBlock slots of 16 bytes:
//     u64 offset of the entry's base line in the dictionary, u32 bytes of its
//     base line and variant lines (LFs included), u32 0; then, at 4088, the
//     check value as above.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "index/index.h"

constexpr char kLookupFileName[] = "vesk_lookup.vdat";
constexpr char kLookupMagic[] = "VSKLKUP1";
constexpr size_t kLookupMagicSize = 8;
constexpr uint32_t kLookupVersion = 1;
constexpr size_t kLookupBlockSize = 4096;
constexpr size_t kLookupCheckAt = kLookupBlockSize - 8;  // a block's check value
constexpr size_t kLookupFileIdentitySize = 32;           // size, inode, mtime s, mtime ns
constexpr size_t kLookupSettingsAt = 16, kLookupDictionaryAt = 48;
constexpr size_t kLookupEntriesAt = 80, kLookupTextBlocksAt = 84, kLookupIdBlocksAt = 88;
constexpr size_t kLookupHeaderCheckAt = 96;
constexpr size_t kLookupTextCountSize = 2;           // u16 records of a text block
constexpr size_t kLookupTextRecordHead = 4 + 1 + 2;  // id, kind, length
constexpr size_t kLookupIdSlotSize = 16;             // offset, length, 0
constexpr uint32_t kIdsPerBlock = kLookupCheckAt / kLookupIdSlotSize;  // 255
constexpr uint8_t kLookupBaseWord = 1, kLookupVariant = 0;

// What the header says of one described file.
struct LookupFileIdentity {
    uint64_t size;
    uint64_t inode;
    int64_t mtime_seconds;
    int64_t mtime_nanoseconds;
};

// The check value of a block's bytes: an FNV-1a-like 64-bit hash taking
// eight bytes a step (then single bytes), started from the seed mixed into
// the offset basis (so that a block moved to another place does not check).
uint64_t lookup_check_value(const uint8_t *bytes, size_t size, uint64_t seed);
// The identity of the open file fd. false when it cannot be asked.
bool lookup_file_identity(int fd, LookupFileIdentity *identity);
// Folds the ASCII capitals of byte to small letters (the wildcard matcher's
// folding when the case does not count).
inline uint8_t lookup_fold(uint8_t byte) {
    return byte >= 'A' && byte <= 'Z' ? (uint8_t)(byte - 'A' + 'a') : byte;
}

// One entry of the dictionary as its lines give it: the word-map offset, and
// the base word followed by the stored variants (the texts get_word_variant
// gives for 0 .. stored), as positions in the lines.
struct ParsedEntry {
    int64_t offset = 0;
    uint32_t stored_variants = 0;
    std::vector<WordText> texts;  // base word, then the stored variants
};
// Reads the entry whose base line starts at line, exactly as the whole load
// does: the base line, then as many variant lines as it counts. `end` is the
// end of the text, which kLookupTextPadding zero bytes follow. *next is set
// to the first byte after the entry's lines. false when the lines are not an
// entry (no base word, a base line without a space, a line without LF or
// longer than the format allows).
constexpr size_t kLookupTextPadding = 128;
bool parse_dictionary_entry(const char *line, const char *end, ParsedEntry *entry,
                            const char **next);

// ---- lookup_writer.cpp ----

// Writes <dir>/vesk_lookup.vdat for the settings and dictionary files in dir
// (both already written and closed). true when written; false (message in
// *error) when a file cannot be read or written. A dictionary the search
// would not load whole (a corrupted entry, a text too long for a block) gets
// no lookup file, which is no error: the search reads the dictionary whole.
bool write_lookup_file(const std::string &dir, std::string *error);

// ---- word_lookup.cpp ----

// Opens the lookup file of the index directory when it describes the
// settings and dictionary files beside it (header, check value, sizes,
// inodes and modification times). true: the dictionary is read through it
// (g_dictionary_count set, no table loaded); false: load it whole.
bool open_word_lookup();
// Whether the dictionary is read through the lookup file.
bool word_lookup_active();
// Closes the lookup file and frees the entries read. Safe to repeat.
void close_word_lookup();
// Leaves the lookup file for the whole dictionary (a query it cannot answer,
// a block that does not check): loads the dictionary whole. true when loaded
// (or already loaded).
bool leave_word_lookup();
// The entry of id read through the lookup file, or null (an id beyond the
// entries, or a read failure after which the whole dictionary is loaded).
const ParsedEntry *lookup_entry(uint32_t id);
// Reads ahead the entries of ids (in any order, repeats allowed) that are
// not read yet, with few reads: nearby id blocks and nearby dictionary lines
// each in one read. Each block is checked and each entry taken apart as
// lookup_entry does; what does not check is left for lookup_entry to meet.
// Throws std::bad_alloc without memory.
void lookup_prefetch(std::vector<uint32_t> ids);
// The ids, ascending, whose base word equals word byte for byte. false when
// the file cannot be read (the whole dictionary is then loaded).
bool lookup_base_word_ids(const char *word, std::vector<uint32_t> *ids);
// The ids, ascending and distinct, of which a text starts with the `length`
// bytes of head when ASCII letters are folded. false as above.
bool lookup_prefix_ids(const char *head, size_t length, std::vector<uint32_t> *ids);
