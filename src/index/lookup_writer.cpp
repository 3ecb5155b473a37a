// Writes the word lookup file (layout in word_lookup.h) from the settings and
// dictionary files of an index directory, reading the dictionary back as the
// search reads it, so that the file describes exactly what a whole load
// would give.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "index/dictionary_lines.h"
#include "index/index_writer.h"
#include "index/word_lookup.h"
#include "platform/platform.h"

namespace {

// One text of the sorted table.
struct TextRecord {
    std::string folded;  // the text with ASCII capitals folded
    WordText text;       // in the dictionary bytes
    uint32_t id;
    uint8_t kind;  // kLookupBaseWord or kLookupVariant
};

// An entry's lines: where its base line starts and the bytes of its lines.
struct EntryLines {
    uint64_t offset;
    uint32_t length;
};

void put_u16(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 2; i++) at[i] = (uint8_t)(value >> (8 * i));
}
void put_u32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; i++) at[i] = (uint8_t)(value >> (8 * i));
}
void put_u64(uint8_t *at, uint64_t value) {
    for (int i = 0; i < 8; i++) at[i] = (uint8_t)(value >> (8 * i));
}

// Seals a block with its check value.
void seal_block(uint8_t *block, uint64_t number) {
    put_u64(block + kLookupCheckAt, lookup_check_value(block, kLookupCheckAt, number + 1));
}

void put_identity(uint8_t *at, const LookupFileIdentity &identity) {
    put_u64(at, identity.size);
    put_u64(at + 8, identity.inode);
    put_u64(at + 16, (uint64_t)identity.mtime_seconds);
    put_u64(at + 24, (uint64_t)identity.mtime_nanoseconds);
}

// Reads the whole file `name` of dir and its identity. false when it cannot.
bool read_described(const std::string &dir, const char *name, std::string *bytes,
                    LookupFileIdentity *identity) {
    const int fd = open((dir + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char *text = nullptr;
    size_t size = 0;
    bool read = lookup_file_identity(fd, identity) &&
                platform_read_whole_file(fd, &text, &size) == kWholeFileRead;
    if (read) bytes->assign(text, size);
    free(text);
    close(fd);
    return read && bytes->size() == identity->size;
}

// Walks the dictionary text [start, start + size) (kLookupTextPadding zero
// bytes follow it) as the whole load does (lines of only spaces
// where a base line is due are passed over; a last line without LF is not
// read) and lists every entry's lines and texts. false for a text the search
// would refuse, or one too long for a block.
bool list_entries(const char *start, size_t size, std::vector<EntryLines> *lines,
                  std::vector<TextRecord> *records) {
    const char *const end = start + size;
    const char *line = start;
    ParsedEntry entry;
    constexpr size_t kMostText = kLookupCheckAt - kLookupTextCountSize - kLookupTextRecordHead;
    while (line < end && memchr(line, '\n', (size_t)(end - line)) != nullptr) {
        BaseLine base;
        const int kind = scan_base_line(line, true, &base);
        if (kind == kBaseLineEmpty) {
            line = (const char *)memchr(line, '\n', (size_t)(end - line)) + 1;
            continue;
        }
        const char *next = nullptr;
        if (kind != kBaseLineWord || !parse_dictionary_entry(line, end, &entry, &next))
            return false;
        const uint32_t id = (uint32_t)lines->size();
        if (!fits_in_32_bits((uint64_t)(next - line)) || id == UINT32_MAX) return false;
        lines->push_back(EntryLines{(uint64_t)(line - start), (uint32_t)(next - line)});
        for (size_t t = 0; t < entry.texts.size(); t++) {
            const WordText &word = entry.texts[t];
            if (word.length > kMostText) return false;
            std::string folded(word.bytes, word.length);
            for (char &ch : folded) ch = (char)lookup_fold((uint8_t)ch);
            records->push_back(
                TextRecord{std::move(folded), word, id, t == 0 ? kLookupBaseWord : kLookupVariant});
        }
        line = next;
    }
    return true;
}

// Whether a sorts before b: folded text, then text, then id, bytes unsigned.
bool text_before(const TextRecord &a, const TextRecord &b) {
    const int folded = a.folded.compare(b.folded);
    if (folded != 0) return folded < 0;
    const int raw = memcmp(a.text.bytes, b.text.bytes, std::min(a.text.length, b.text.length));
    if (raw != 0) return raw < 0;
    if (a.text.length != b.text.length) return a.text.length < b.text.length;
    return a.id < b.id;
}

// Packs the sorted records into text blocks, numbered from `first`.
void append_text_blocks(const std::vector<TextRecord> &records, uint64_t first, std::string *out,
                        uint32_t *blocks) {
    std::string block(kLookupBlockSize, '\0');
    size_t at = kLookupTextCountSize;
    uint32_t count = 0;
    auto seal = [&]() {
        put_u16((uint8_t *)&block[0], count);
        seal_block((uint8_t *)&block[0], first + *blocks);
        out->append(block);
        ++*blocks;
        block.assign(kLookupBlockSize, '\0');
        at = kLookupTextCountSize;
        count = 0;
    };
    for (const TextRecord &record : records) {
        const size_t size = kLookupTextRecordHead + record.text.length;
        if (at + size > kLookupCheckAt || count == UINT16_MAX) seal();
        uint8_t *p = (uint8_t *)&block[at];
        put_u32(p, record.id);
        p[4] = record.kind;
        put_u16(p + 5, (uint32_t)record.text.length);
        memcpy(p + kLookupTextRecordHead, record.text.bytes, record.text.length);
        at += size;
        count++;
    }
    if (count > 0 || *blocks == 0) seal();
}

// Appends the id blocks, numbered from `first`.
void append_id_blocks(const std::vector<EntryLines> &lines, uint64_t first, std::string *out,
                      uint32_t *blocks) {
    for (size_t id = 0; id < lines.size() || *blocks == 0; id += kIdsPerBlock) {
        std::string block(kLookupBlockSize, '\0');
        for (size_t i = id; i < lines.size() && i < id + kIdsPerBlock; i++) {
            uint8_t *slot = (uint8_t *)&block[(i - id) * kLookupIdSlotSize];
            put_u64(slot, lines[i].offset);
            put_u32(slot + 8, lines[i].length);
        }
        seal_block((uint8_t *)&block[0], first + *blocks);
        out->append(block);
        ++*blocks;
    }
}

// The lookup file's bytes for the described files.
std::string lookup_bytes(const LookupFileIdentity &settings, const LookupFileIdentity &dictionary,
                         const std::vector<EntryLines> &lines,
                         const std::vector<TextRecord> &records) {
    std::string out(kLookupBlockSize, '\0');
    uint32_t text_blocks = 0, id_blocks = 0;
    append_text_blocks(records, 1, &out, &text_blocks);
    append_id_blocks(lines, 1 + (uint64_t)text_blocks, &out, &id_blocks);
    uint8_t *header = (uint8_t *)&out[0];
    memcpy(header, kLookupMagic, kLookupMagicSize);
    put_u32(header + 8, kLookupVersion);
    put_u32(header + 12, (uint32_t)kLookupBlockSize);
    put_identity(header + kLookupSettingsAt, settings);
    put_identity(header + kLookupDictionaryAt, dictionary);
    put_u32(header + kLookupEntriesAt, (uint32_t)lines.size());
    put_u32(header + kLookupTextBlocksAt, text_blocks);
    put_u32(header + kLookupIdBlocksAt, id_blocks);
    put_u64(header + kLookupHeaderCheckAt, lookup_check_value(header, kLookupHeaderCheckAt, 0));
    return out;
}

bool write_file(const std::string &path, const std::string &bytes, std::string *error) {
    FILE *file = fopen(path.c_str(), "wb");
    bool written = file != nullptr && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr && fclose(file) != 0) written = false;
    if (!written && error != nullptr) *error = "cannot write " + path + ": " + strerror(errno);
    return written;
}

}  // namespace

bool write_lookup_file(const std::string &dir, std::string *error) {
    std::string settings_text, text;
    LookupFileIdentity settings, dictionary;
    if (!read_described(dir, kSettingsFileName, &settings_text, &settings) ||
        !read_described(dir, kDictionaryFileName, &text, &dictionary)) {
        if (error != nullptr) *error = "cannot read back the index files in " + dir;
        return false;
    }
    const size_t size = text.size();
    text.append(kLookupTextPadding, '\0');  // the line readers read ahead in zero bytes
    std::vector<EntryLines> lines;
    std::vector<TextRecord> records;
    if (!list_entries(text.data(), size, &lines, &records)) return true;
    std::sort(records.begin(), records.end(), text_before);
    return write_file(dir + "/" + kLookupFileName,
                      lookup_bytes(settings, dictionary, lines, records), error);
}
