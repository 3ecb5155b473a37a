// Spelling suggestions from the phonetic keys of the spelling list: each query
// word found in too few word-map records is replaced by the dictionary word of
// the same key that is closest to what the visitor typed (by edit distance,
// then by the list's order, which puts the words used most first), and the
// corrected query is offered as a "did you mean" link. Words that need no
// replacement, exclusions and address filters stand as the visitor typed them.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "index/index.h"
#include "index/word_lookup.h"
#include "search/search.h"
#include "text/text.h"

namespace {

constexpr int kProposalCount = 3;      // a one-word query gets up to three proposals
constexpr int kBytesPerEscape = 5;     // escape_html writes "&#NN;" for one byte
constexpr int kBytesPerEncode = 3;     // url_encode writes "%XX" for one byte
constexpr int kMaxEdits = 2;           // a proposal is at most this many edits from the word
constexpr int kMaxEditsShortWord = 1;  // ... and this many from a word of up to
constexpr size_t kShortWordChars = 4;  // this many characters
constexpr WordText kNoCandidate = {nullptr, 0};
constexpr int kAlphabetLetters = 26;
constexpr int kNearbyKeyEdits = 1;  // a word of a nearby key is this many edits from the typed
constexpr int kLetterSlots = kAlphabetLetters + 10 + 1;  // letters, digits, anything else

constexpr char kKeyLetters[] = "0AFHJKLMNPRSTX";  // the letters a phonetic key is made of

// A replacement found for a rare word.
struct Candidate {
    WordText form;  // the candidate's display form closest to the typed word
    int distance;   // edits between that form and the typed word
    int slip;       // 0: typed is the form with a letter dropped, doubled or two
                    // neighbours swapped (the commonest slips); 1: any other edit
    size_t order;   // the candidate's place in the keys read, own key first
};

// Whether a candidate of closeness (distance, slip) is closer than one of
// (other_distance, other_slip).
bool closer(int distance, int slip, int other_distance, int other_slip) {
    return distance != other_distance ? distance < other_distance : slip < other_slip;
}

// Whether the count of word-map records makes a query word rare.
bool is_rare(const SearchContext &c, uint32_t records) {
    return (int64_t)records < (int64_t)c.SpellingWhenLessThan;
}

// Turns Spelling off unless some query word may be corrected.
void decide_spelling(SearchContext &c, const SearchRun &run) {
    if (c.Spelling != 1) return;
    c.Spelling = 0;
    for (uint32_t t = 0; t < c.g_query_word_count; t++)
        if (spelling_may_correct(c, run, t)) {
            c.Spelling = 1;
            return;
        }
}

// The Double Metaphone primary key of word into key ("" when it has none).
// false when there is no memory for the keys.
bool primary_key(const char *word, std::string &key) {
    char *keys[2] = {nullptr, nullptr};
    if (!double_metaphone(word, keys)) return false;
    key = keys[0];
    free(keys[0]);
    free(keys[1]);
    return true;
}

// The `length` bytes at text lower-cased as the query was (the case table when
// UseUTF8 is 1, else the ASCII letters).
std::string lower_copy(const SearchContext &c, const char *text, size_t length) {
    std::string out(text, length);
    out.resize((size_t)utf8_lower_capacity((int)length));
    if (c.UseUTF8 == 1)
        utf8_to_lower(&out[0], (int)out.size());
    else
        ascii_to_lower(&out[0]);
    out.resize(strlen(out.c_str()));
    return out;
}

// Whether dictionary word id may replace the query word w (as the search
// used it): a word the dictionary holds whose display form, normalised as
// the query word was, is not w.
bool usable_word(SearchContext &c, uint32_t id, const char *w, std::string &scratch) {
    if (id == 0 || id >= c.g_dictionary_count) return false;
    const WordText display = get_word_display_form(id);
    if (display.length == 0) return false;
    scratch.assign(display.bytes, display.length);
    scratch.resize((size_t)utf8_lower_capacity((int)display.length));
    normalise_spelling_word(c, &scratch[0], (int)scratch.size());
    return strcmp(scratch.c_str(), w) != 0;
}

// 0 when typed (one edit from form, both lower case) is form with one letter
// dropped, one letter doubled or two neighbours swapped, the slips readers
// make most; 1 for any other edit (a letter replaced or a stray one added).
int slip_kind(const std::string &form, const std::string &typed) {
    size_t i = 0;
    while (i < form.size() && i < typed.size() && form[i] == typed[i]) i++;
    if (typed.size() + 1 == form.size()) return 0;
    if (typed.size() == form.size() + 1) {
        const bool doubled = (i > 0 && typed[i] == typed[i - 1]) ||
                             (i + 1 < typed.size() && typed[i] == typed[i + 1]);
        return doubled ? 0 : 1;
    }
    const bool swapped = i + 1 < typed.size() && typed.size() == form.size() &&
                         typed[i] == form[i + 1] && typed[i + 1] == form[i];
    return swapped ? 0 : 1;
}

// A word as the visitor typed it, lower case, with the bound on the edits a
// proposal may be away and, when it is ASCII, the count of each letter.
struct TypedWord {
    std::string text;
    int bound;
    bool ascii;
    int letters[kLetterSlots];  // per bag_slot
};

// The letter-count slot of an ASCII byte: a letter of either case, a digit,
// or anything else.
int bag_slot(unsigned char byte) {
    if (byte >= 'a' && byte <= 'z') return byte - 'a';
    if (byte >= 'A' && byte <= 'Z') return byte - 'A';
    if (byte >= '0' && byte <= '9') return kAlphabetLetters + (byte - '0');
    return kLetterSlots - 1;
}

// Whether the `length` bytes at form are surely more than typed.bound edits
// from typed: both are ASCII and the letters one holds and the other lacks
// already outnumber the bound (edits change at most one letter each, so
// this never exceeds the edit distance). false when unsure.
bool surely_far(const TypedWord &typed, const char *form, size_t length) {
    if (!typed.ascii) return false;
    int counts[kLetterSlots];
    memcpy(counts, typed.letters, sizeof counts);
    for (size_t i = 0; i < length; i++) {
        if ((unsigned char)form[i] >= 0x80) return false;
        counts[bag_slot((unsigned char)form[i])]--;
    }
    int lacking = 0, extra = 0;
    for (int count : counts) (count > 0 ? lacking : extra) += count > 0 ? count : -count;
    return std::max(lacking, extra) > typed.bound;
}

// The form of word id (its variants, or its base word when it has none)
// closest to typed, the first of equally close ones, with its distance and
// slip kind; a distance of typed.bound + 1 when none is within the bound.
Candidate closest_form(const SearchContext &c, uint32_t id, const TypedWord &typed) {
    const uint32_t variants = dictionary_stored_variants(id);
    Candidate best = {kNoCandidate, typed.bound + 1, 1, 0};
    WordText form = kNoCandidate;
    for (uint32_t n = variants == 0 ? 0 : 1; n <= variants; n++) {
        // Read in a row from the loaded text; an entry read through the
        // lookup file holds its texts apart.
        form = n <= 1 || word_lookup_active() ? get_word_variant(id, n) : next_word_text(form);
        if (form.length == 0 || surely_far(typed, form.bytes, form.length)) continue;
        const std::string lower = lower_copy(c, form.bytes, form.length);
        const int d = bounded_edit_distance(lower.data(), lower.size(), typed.text.data(),
                                            typed.text.size(), typed.bound);
        const int slip = d == 1 ? slip_kind(lower, typed.text) : 1;
        if (d <= typed.bound && closer(d, slip, best.distance, best.slip))
            best = {form, d, slip, 0};
        if (d == 0) break;
    }
    return best;
}

// The word the visitor typed as t (lower case) with its bound: kMaxEdits,
// kMaxEditsShortWord for a word of up to kShortWordChars characters.
TypedWord typed_as(const SearchContext &c, const char *typed) {
    TypedWord out;
    out.text = lower_copy(c, typed, strlen(typed));
    out.bound = utf8_character_count(out.text.data(), out.text.size()) <= kShortWordChars
                    ? kMaxEditsShortWord
                    : kMaxEdits;
    out.ascii = true;
    std::fill(out.letters, out.letters + kLetterSlots, 0);
    for (unsigned char byte : out.text) {
        out.ascii = out.ascii && byte < 0x80;
        out.letters[bag_slot(byte)]++;
    }
    return out;
}

// The keys under which the words one edit from a word of phonetic key `full`
// may be listed: its own key first, then the keys one key letter dropped,
// swapped with the next, replaced or added away (a letter of the word
// dropped, swapped or replaced changes its key so), each cut to the
// kSpellingKeyChars bytes the list keeps, each once.
std::vector<std::string> nearby_keys(const std::string &full) {
    std::vector<std::string> keys;
    for (size_t i = 0; i <= full.size() && i <= (size_t)kSpellingKeyChars; i++) {
        if (i < full.size()) keys.push_back(full.substr(0, i) + full.substr(i + 1));
        if (i + 1 < full.size()) {
            std::string swapped = full;
            std::swap(swapped[i], swapped[i + 1]);
            keys.push_back(swapped);
        }
        for (const char *letter = kKeyLetters; *letter != '\0'; letter++) {
            if (i < full.size() && *letter != full[i])
                keys.push_back(full.substr(0, i) + *letter + full.substr(i + 1));
            keys.push_back(full.substr(0, i) + *letter + full.substr(i));
        }
    }
    const std::string own = full.substr(0, kSpellingKeyChars);
    for (std::string &key : keys) key.resize(std::min(key.size(), (size_t)kSpellingKeyChars));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&own](const std::string &key) { return key.empty() || key == own; }),
               keys.end());
    keys.insert(keys.begin(), own);
    return keys;
}

// The keys whose entries are read for a rare word of phonetic key full: its
// own (cut as the list keeps it), and the nearby keys too when `unseen`.
std::vector<std::string> keys_to_read(const std::string &full, bool unseen) {
    return unseen ? nearby_keys(full) : std::vector<std::string>{full.substr(0, kSpellingKeyChars)};
}

// The first spelling entry whose key is not below key (the entries are
// sorted by key).
uint32_t first_entry_of(const SearchContext &c, const std::string &key) {
    const SpellingEntry *begin = c.g_spelling_entries;
    const SpellingEntry *end = begin + c.g_spelling_count;
    return (uint32_t)(std::lower_bound(begin, end, key,
                                       [](const SpellingEntry &entry, const std::string &k) {
                                           return strcmp(entry.key, k.c_str()) < 0;
                                       }) -
                      begin);
}

// Adds to found the usable words of the entries of key that are within
// `bound` edits of typed (at most typed's bound; the words in seen, sorted,
// are skipped and added to it).
void gather_key(SearchContext &c, const std::string &key, const char *w, const TypedWord &typed,
                int bound, std::vector<uint32_t> &seen, std::vector<Candidate> &found) {
    std::string scratch;
    for (uint32_t i = first_entry_of(c, key); i < c.g_spelling_count; i++) {
        const SpellingEntry &entry = c.g_spelling_entries[i];
        if (strcmp(entry.key, key.c_str()) != 0) break;
        for (int j = 0; j < kSpellingIdCount; j++) {
            const uint32_t id = entry.ids[j];
            const auto at = std::lower_bound(seen.begin(), seen.end(), id);
            if (id == 0 || id >= c.g_dictionary_count || (at != seen.end() && *at == id)) continue;
            seen.insert(at, id);
            Candidate candidate = closest_form(c, id, typed);
            if (candidate.distance == 0 || candidate.distance > bound) continue;
            if (!usable_word(c, id, w, scratch)) continue;
            candidate.order = found.size();
            found.push_back(candidate);
        }
    }
}

// The replacements for the rare query word w (as the search used it, of
// phonetic key `full`; typed: as the visitor typed it, lower case) from the
// records of its own key, and of the keys near full when `unseen` (a word
// on no page is surely mistyped; a word the site holds, however rare, is
// only corrected to a word of its own key; a nearby key's words must be
// kNearbyKeyEdits away): closest first, then the commonest slips,
// then in the order read (own key first, each key in list order), at most
// `wanted`. A candidate farther than the bound for typed's length, or equal
// to typed, is left out.
std::vector<WordText> find_candidates(SearchContext &c, const std::string &full, const char *w,
                                      const TypedWord &typed, bool unseen, size_t wanted) {
    std::vector<Candidate> found;
    std::vector<uint32_t> seen;
    const std::vector<std::string> keys = keys_to_read(full, unseen);
    for (size_t k = 0; k < keys.size(); k++)  // one typo reaches a nearby key: one edit
        gather_key(c, keys[k], w, typed, k == 0 ? typed.bound : kNearbyKeyEdits, seen, found);
    std::sort(found.begin(), found.end(), [](const Candidate &a, const Candidate &b) {
        if (a.distance != b.distance || a.slip != b.slip)
            return closer(a.distance, a.slip, b.distance, b.slip);
        return a.order < b.order;
    });
    std::vector<WordText> ranked;
    for (const Candidate &candidate : found) {
        if (ranked.size() >= wanted) break;
        const bool repeated = std::any_of(ranked.begin(), ranked.end(), [&](const WordText &t) {
            return t.length == candidate.form.length &&
                   memcmp(t.bytes, candidate.form.bytes, t.length) == 0;
        });
        if (!repeated) ranked.push_back(candidate.form);
    }
    return ranked;
}

// Whether query word t was marked as an exclusion.
bool term_is_excluded(const SearchRun &run, uint32_t t) {
    return t / 8 < sizeof run.excluded_terms && (run.excluded_terms[t / 8] >> (t % 8)) & 1u;
}

// Appends a word to the suggestion, after a space for every word but the
// first (t > 0); a phrase (a word holding a space) goes back into quotes so
// that the link searches it as a phrase again.
void append_word(std::string &text, uint32_t t, const char *word, size_t length) {
    if (t > 0) text += ' ';
    const bool phrase = memchr(word, ' ', length) != nullptr;
    if (phrase) text += '"';
    text.append(word, length);
    if (phrase) text += '"';
}

// Query word t as the visitor typed it (the search's form when no copy was kept).
const char *typed_word(const SearchContext &c, const SearchRun &run, uint32_t t) {
    if (run.typed_words != nullptr && t < run.typed_word_count) return run.typed_words[t];
    return c.g_query_words[t];
}

// Whether word t was found only through its stem: a plain word (no pattern,
// no phrase) whose dictionary word has no form equal to what was typed
// (ignoring case), as when "enhancment" finds the pages of "enhancement".
bool typed_form_unseen(const SearchContext &c, const SearchRun &run, uint32_t t) {
    if (c.UseStemming != 1 || c.g_term_first_word_id == nullptr) return false;
    const uint32_t id = c.g_term_first_word_id[t];
    const char *typed = typed_word(c, run, t);
    if (id == 0 || id >= c.g_dictionary_count || strpbrk(typed, " *?") != nullptr) return false;
    const std::string lower = lower_copy(c, typed, strlen(typed));
    const uint32_t variants = dictionary_stored_variants(id);
    for (uint32_t n = 0; n <= variants; n++) {
        const WordText form = get_word_variant(id, n);
        if (lower_copy(c, form.bytes, form.length) == lower) return false;
    }
    return true;
}

// A link suffix that may not have been built.
const char *or_empty(const char *text) {
    return text != nullptr ? text : "";
}

// text escaped for HTML, never cut.
std::string escaped(const std::string &text) {
    std::string out(text);
    out.resize(text.size() * kBytesPerEscape + 1);
    escape_html(&out[0], (int)out.size());
    out.resize(strlen(out.c_str()));
    return out;
}

// The "did you mean" link for proposal text with match mode `match_all`.
std::string suggestion_link(const SearchContext &c, const SearchRun &run, const std::string &text,
                            int32_t match_all) {
    std::string encoded(text);
    encoded.resize(text.size() * kBytesPerEncode + 1);
    url_encode(&encoded[0], (int)encoded.size());
    encoded.resize(strlen(encoded.c_str()));
    std::string link = std::string(c.LinkBackURL) + c.g_link_separator + "vesk_query=" + encoded +
                       or_empty(c.g_meta_link_suffix) +
                       "&amp;vesk_per_page=" + std::to_string(c.g_per_page) +
                       or_empty(run.category_link_suffix) + c.g_date_link_suffix +
                       "&amp;vesk_and=" + std::to_string(match_all) +
                       "&amp;vesk_sort=" + std::to_string(c.g_sort_order);
    return link;
}

// Writes label and the link to the proposal text (match mode match_all).
void write_link(const SearchContext &c, const SearchRun &run, const char *label,
                const std::string &text, int32_t match_all) {
    section_printf(SECTION_SUGGESTION, "%s <a href=\"%s\">%s</a>", label,
                   suggestion_link(c, run, text, match_all).c_str(), escaped(text).c_str());
}

void write_xml_proposal(const SearchContext &c, const std::string &text) {
    out_printf("<vesk:spelling>%s</vesk:spelling>\n", xml_text(c, text.c_str()));
}

// Writes the proposals: the suggestion (any-word search) and the further
// proposals of a one-word query (the request's match mode).
void write_proposals(const SearchContext &c, const SearchRun &run, const std::string &text,
                     const std::vector<std::string> &more) {
    if (c.g_xml_output) {
        write_xml_proposal(c, text);
        for (const std::string &proposal : more) write_xml_proposal(c, proposal);
        return;
    }
    section_printf(SECTION_SUGGESTION, "<div class=\"suggestion\"><br />");
    write_link(c, run, c.g_str_texts[STR_DIDYOUMEAN], text, 0);
    for (const std::string &proposal : more) {
        section_printf(SECTION_SUGGESTION, " ");
        write_link(c, run, c.g_str_texts[STR_OR], proposal, c.g_match_all);
    }
    section_printf(SECTION_SUGGESTION, "?</div>");
}

// The proposals for word t, closest first: for a word found only through
// its stem (typed as no page has it) the closest form of that word; for a
// rare word the words of its phonetic key (none when it has no key). false
// when there is no memory for the key.
bool word_candidates(SearchContext &c, const SearchRun &run, uint32_t t,
                     std::vector<WordText> &found) {
    found.clear();
    if (!is_rare(c, run.term_record_counts[t])) {
        const TypedWord word = typed_as(c, typed_word(c, run, t));
        const Candidate form = closest_form(c, c.g_term_first_word_id[t], word);
        if (form.distance > 0 && form.distance <= word.bound) found.push_back(form.form);
        return true;
    }
    const char *w = c.g_query_words[t];
    std::string key;
    if (!primary_key(w, key)) return false;
    if (key.empty()) return true;
    const char *typed = typed_word(c, run, t);
    const size_t wanted = c.g_query_word_count == 1 ? kProposalCount : 1;
    found = find_candidates(c, key, w, typed_as(c, typed), run.term_record_counts[t] == 0, wanted);
    return true;
}

}  // namespace

bool keep_typed_words(const SearchContext &c, SearchRun &run) {
    const uint32_t n = c.g_query_word_count;
    if (n == 0) return true;
    run.typed_words = (char **)calloc(n, sizeof(char *));
    bool ok = run.typed_words != nullptr;
    if (ok) run.typed_word_count = n;
    for (uint32_t t = 0; ok && t < n; t++) ok = (run.typed_words[t] = strdup(c.g_query_words[t]));
    if (!ok) finish_search_error(c, kSearchOutOfMemory, "</vesk:error>");
    return ok;
}

void free_typed_words(const SearchContext &, SearchRun &run) {
    if (run.typed_words != nullptr)
        for (uint32_t t = 0; t < run.typed_word_count; t++) free(run.typed_words[t]);
    free(run.typed_words);
    run.typed_words = nullptr;
    run.typed_word_count = 0;
}

void mark_excluded_terms(const SearchContext &c, SearchRun &run) {
    memset(run.excluded_terms, 0, sizeof run.excluded_terms);
    for (uint32_t t = 0; t < c.g_query_word_count && t / 8 < sizeof run.excluded_terms; t++)
        if (c.g_query_words[t][0] == '-') run.excluded_terms[t / 8] |= (uint8_t)(1u << (t % 8));
}

bool spelling_may_correct(const SearchContext &c, const SearchRun &run, uint32_t t) {
    if (term_is_excluded(run, t)) return false;
    const char *typed = typed_word(c, run, t);
    if (is_filter_word(typed)) return false;
    return is_rare(c, run.term_record_counts[t]) || typed_form_unseen(c, run, t);
}

void normalise_spelling_word(SearchContext &c, char *word, int capacity) {
    if (c.UseUTF8 == 1)
        utf8_to_lower(word, capacity);
    else
        ascii_to_lower(word);
    if (c.UseStemming == 1) stem_word(word, (int)strlen(word));
}

bool spelling_list_keys(const SearchContext &c, const SearchRun &run,
                        std::vector<std::string> *keys) {
    keys->clear();
    try {
        for (uint32_t t = 0; t < c.g_query_word_count; t++) {
            if (!spelling_may_correct(c, run, t) || !is_rare(c, run.term_record_counts[t]))
                continue;
            std::string key;
            if (!primary_key(c.g_query_words[t], key)) return false;
            if (key.empty()) continue;
            const std::vector<std::string> more = keys_to_read(key, run.term_record_counts[t] == 0);
            keys->insert(keys->end(), more.begin(), more.end());
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// Reads ahead, through the lookup file, the dictionary entries of every
// word the spelling list gives the keys the stage looks up: with few reads
// instead of one or two for each. false without memory for the keys.
static bool read_candidates_ahead(SearchContext &c, const SearchRun &run) {
    if (!word_lookup_active()) return true;
    std::vector<std::string> keys;
    if (!spelling_list_keys(c, run, &keys)) return false;
    std::vector<uint32_t> ids;
    for (const std::string &key : keys)
        for (uint32_t i = first_entry_of(c, key); i < c.g_spelling_count; i++) {
            const SpellingEntry &entry = c.g_spelling_entries[i];
            if (strcmp(entry.key, key.c_str()) != 0) break;
            for (uint32_t id : entry.ids)
                if (id != 0 && id < c.g_dictionary_count) ids.push_back(id);
        }
    lookup_prefetch(std::move(ids));
    return true;
}

// write_spelling_suggestions while memory lasts; false when it ran out.
static bool propose_spellings(SearchContext &c, SearchRun &run) {
    if (c.Spelling != 1 || c.g_spelling_entries == nullptr) return true;
    if (!read_candidates_ahead(c, run)) return false;
    std::string text;
    std::vector<std::string> more;
    std::vector<WordText> found;
    int replaced = 0;
    for (uint32_t t = 0; t < c.g_query_word_count; t++) {
        const char *typed = typed_word(c, run, t);
        if (spelling_may_correct(c, run, t)) {
            if (!word_candidates(c, run, t, found)) return false;
            if (!found.empty()) {
                append_word(text, t, found[0].bytes, found[0].length);
                for (size_t k = 1; k < found.size() && replaced == 0; k++)
                    more.emplace_back(found[k].bytes, found[k].length);
                replaced++;
                continue;
            }
        }
        append_word(text, t, typed, strlen(typed));
    }
    if (replaced > 0) write_proposals(c, run, text, more);
    return true;
}

bool write_spelling_suggestions(SearchContext &c, SearchRun &run) {
    decide_spelling(c, run);
    bool done;
    try {
        done = propose_spellings(c, run);
    } catch (const std::bad_alloc &) {
        done = false;  // a text of the proposals could not grow
    }
    free_spelling_list();
    if (!done) finish_search_error(c, kSearchOutOfMemory, "</vesk:error>");
    return done;
}
