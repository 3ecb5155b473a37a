// The Damerau-Levenshtein distance of two words (the optimal string alignment
// form: a letter dropped, added, replaced, or two neighbours swapped each
// count one edit), counted over characters rather than bytes and cut short
// once it is sure to pass a bound. The spelling suggestions rank candidates
// with it; the indexer uses it to choose which words a key must hold.
#include <string.h>

#include <vector>

#include "context/utf8.h"
#include "text/text.h"

namespace {

// Refused bytes become characters of their own above every scalar value, so
// that a byte that is no character never equals one that is.
constexpr uint32_t kRefusedByteBase = kUnicodeLast + 1;

// The characters of the `length` bytes at text.
void decode_characters(const char *text, size_t length, std::vector<uint32_t> &out) {
    out.clear();
    const unsigned char *bytes = (const unsigned char *)text;
    for (size_t i = 0; i < length;) {
        uint32_t cp = 0;
        const int taken = utf8_decode(bytes + i, length - i, &cp);
        if (taken > 0) {
            out.push_back(cp);
            i += (size_t)taken;
        } else {
            out.push_back(kRefusedByteBase + bytes[i]);
            i++;
        }
    }
}

}  // namespace

size_t utf8_character_count(const char *text, size_t length) {
    std::vector<uint32_t> characters;
    decode_characters(text, length, characters);
    return characters.size();
}

int bounded_edit_distance(const char *a, size_t a_length, const char *b, size_t b_length,
                          int bound) {
    if (bound < 0) bound = 0;
    std::vector<uint32_t> x, y;
    decode_characters(a, a_length, x);
    decode_characters(b, b_length, y);
    const size_t n = x.size(), m = y.size();
    if ((n > m ? n - m : m - n) > (size_t)bound) return bound + 1;
    // Three rows of the table: two back (for swaps), the last one, this one.
    std::vector<int> before(m + 1), last(m + 1), row(m + 1);
    for (size_t j = 0; j <= m; j++) last[j] = (int)j;
    for (size_t i = 1; i <= n; i++) {
        row[0] = (int)i;
        int least = row[0];
        for (size_t j = 1; j <= m; j++) {
            const int replace = last[j - 1] + (x[i - 1] != y[j - 1] ? 1 : 0);
            int best = replace < last[j] + 1 ? replace : last[j] + 1;
            if (row[j - 1] + 1 < best) best = row[j - 1] + 1;
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1] &&
                before[j - 2] + 1 < best)
                best = before[j - 2] + 1;
            row[j] = best;
            if (best < least) least = best;
        }
        // Every later row is at least this row's smallest value.
        if (least > bound) return bound + 1;
        before.swap(last);
        last.swap(row);
    }
    return last[m] > bound ? bound + 1 : last[m];
}
