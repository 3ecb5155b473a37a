// What the writer and the reader of the word lookup file share: the check
// value, the identity of a described file, and one dictionary entry read from
// its lines (see word_lookup.h).
#include <string.h>
#include <sys/stat.h>

#include "index/dictionary_lines.h"
#include "index/word_lookup.h"

uint64_t lookup_check_value(const uint8_t *bytes, size_t size, uint64_t seed) {
    constexpr uint64_t kOffsetBasis = 14695981039346656037ull;
    constexpr uint64_t kPrime = 1099511628211ull;
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;  // spreads each word's bits
    constexpr size_t kWord = 8;
    uint64_t hash = kOffsetBasis ^ (seed * kPrime);
    size_t i = 0;
    // Eight bytes a step (a block is checked on every read of it), then the rest.
    for (; i + kWord <= size; i += kWord) {
        const uint64_t word = read_little_endian(bytes + i, kWord);
        hash = (hash ^ (word * kMix)) * kPrime;
        hash ^= hash >> 29;
    }
    for (; i < size; i++) hash = (hash ^ bytes[i]) * kPrime;
    return hash;
}

bool lookup_file_identity(int fd, LookupFileIdentity *identity) {
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    identity->size = (uint64_t)status.st_size;
    identity->inode = (uint64_t)status.st_ino;
    identity->mtime_seconds = (int64_t)status.st_mtim.tv_sec;
    identity->mtime_nanoseconds = (int64_t)status.st_mtim.tv_nsec;
    return true;
}

namespace {

// The LF that ends the line at line, or null when the text ends first or the
// line (LF included) is longer than the format allows.
const char *line_end(const char *line, const char *end) {
    const char *lf = (const char *)memchr(line, '\n', (size_t)(end - line));
    if (lf == nullptr || lf - line + 1 > kDictionaryMaxLineSize) return nullptr;
    return lf;
}

}  // namespace

bool parse_dictionary_entry(const char *line, const char *end, ParsedEntry *entry,
                            const char **next) {
    const char *lf = line < end ? line_end(line, end) : nullptr;
    if (lf == nullptr) return false;
    BaseLine base;
    if (scan_base_line(line, true, &base) != kBaseLineWord) return false;
    entry->offset = base.offset;
    entry->stored_variants = 0;
    // The base word ends where dictionary_base_text ends it.
    size_t length = 0;
    while (!ends_base_word(base.word[length])) length++;
    entry->texts.assign(1, WordText{base.word, length});
    // The first variant line decides whether the word keeps variants at all;
    // after it, every line with a token adds one (as the whole load counts).
    for (uint32_t v = 0; v < base.count; v++) {
        line = lf + 1;
        lf = line < end ? line_end(line, end) : nullptr;
        if (lf == nullptr) return false;
        int64_t token_length = 0;
        const char *token = scan_variant(line, true, &token_length);
        if (token == nullptr || (v > 0 && entry->stored_variants == 0)) continue;
        entry->stored_variants++;
        entry->texts.push_back(WordText{token, (size_t)token_length});
    }
    *next = lf + 1;
    return true;
}
