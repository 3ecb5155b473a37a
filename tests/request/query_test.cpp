// Query normalisation, accent mapping and the split into words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/context.h"
#include "index/index.h"
#include "request/request.h"
#include "text/text.h"

namespace {

// Every test shares the global g_search_context. SetUp resets it through release_all and
// init_search_context, then turns on phrases and lowercasing; TearDown releases it again.
class QueryTest : public ::testing::Test {
   protected:
    void SetUp() override {
        release_all();
        init_search_context();
        c.AllowExactPhrase = 1;
        c.ToLowerSearchWords = 1;
    }
    void TearDown() override { release_all(); }
    std::string normalized(const std::string &query) {
        // snprintf cuts an overlong query to the buffer size. normalize_query then rewrites
        // g_query_text in place.
        snprintf(c.g_query_text, sizeof c.g_query_text, "%s", query.c_str());
        normalize_query(&c);
        return c.g_query_text;
    }
    std::vector<std::string> words(const std::string &query) {
        // The search buffers and word count are reset first, so each split starts from no words.
        release_search_buffers();
        c.g_query_word_count = 0;
        normalized(query);
        split_query_words(&c);
        std::vector<std::string> out;
        for (uint32_t i = 0; i < c.g_query_word_count; i++) out.push_back(c.g_query_words[i]);
        return out;
    }
    SearchContext &c = g_search_context;
};

using Words = std::vector<std::string>;

TEST_F(QueryTest, PunctuationBecomesSpaceAndCaseFolds) {
    // The comma turns into a space beside the existing one, which gives two spaces. The split
    // still yields only two words.
    EXPECT_EQ(normalized("Hello, World!"), "hello  world");
    EXPECT_EQ(words("Hello, World!"), (Words{"hello", "world"}));
    EXPECT_EQ(normalized("(a) [b] {c} ^d|e"), "a   b   c   d e");
    EXPECT_EQ(normalized("a&b/c\\d@e"), "a b c d e");
}

// An address filter keeps the whole text typed (dots, slashes, colons, a
// port), while the same punctuation elsewhere still splits words.
TEST_F(QueryTest, SiteAndUrlWordsKeepTheirWholeText) {
    const struct {
        const char *query, *normalized;
    } cases[] = {
        {"site:abc.def test", "site:abc.def test"},
        {"url:x:y SITE:z", "url:x:y site:z"},
        {"site:127.0.0.1:8080/docs/handbook firewall",
         "site:127.0.0.1:8080/docs/handbook firewall"},
        {"a.b site:docs.example.org/git c/d", "a b site:docs.example.org/git c d"},
        {"-site:x.y \"a.b\" url:p_q/", "-site:x.y \"a b\" url:p_q/"},
        {"mysite:a.b", "mysite:a b"},  // not a filter word: its dot still splits
        {"\x01"
         "1\x01 site:a.b",
         "\x01"
         "1\x01 site:a b"},
    };
    for (const auto &test : cases) EXPECT_EQ(normalized(test.query), test.normalized) << test.query;
}

TEST_F(QueryTest, PlusHashAndHyphenRules) {
    EXPECT_EQ(normalized("c++ and c#"), "c++ and c#");
    // A "+" between letters splits the word, a leading "+" is dropped, and a lone "+" is kept. "#"
    // is kept after "c" but splits "c#x".
    EXPECT_EQ(normalized("a+b"), "a b");
    EXPECT_EQ(normalized("+a"), "a");
    EXPECT_EQ(normalized("+"), "+");
    EXPECT_EQ(normalized("c#x"), "c x");
    // In "a--b" the first hyphen becomes a space and the second stays as the exclusion mark of
    // "b". A hyphen inside "e-mail" splits it.
    EXPECT_EQ(normalized("a--b"), "a -b");
    EXPECT_EQ(words("e-mail -spam"), (Words{"e", "mail", "-spam"}));
}

TEST_F(QueryTest, PercentAndTrailingPunctuation) {
    // "%" is removed, whether it ends a number or stands between letters.
    EXPECT_EQ(normalized("100%"), "100");
    EXPECT_EQ(normalized("50% off"), "50 off");
    EXPECT_EQ(normalized("a%b"), "a b");
    // With "." as a join character, inner dots are kept and a trailing dot is dropped. A dot
    // before a space still splits.
    strcpy(c.WordJoinChars, ".");
    EXPECT_EQ(normalized("a.b.c."), "a.b.c");
    EXPECT_EQ(normalized("x. y"), "x y");
}

TEST_F(QueryTest, PhrasesAndExclusions) {
    // A quoted phrase becomes a single word holding its space, and g_phrase_seen is set.
    EXPECT_EQ(words("\"new york\" hotels"), (Words{"new york", "hotels"}));
    EXPECT_EQ(c.g_phrase_seen, 1);
    // An excluded phrase moves after the other words and keeps its "-" mark.
    EXPECT_EQ(words("-\"bad phrase\" good"), (Words{"good", "-bad phrase"}));
    EXPECT_EQ(words("   "), Words{});
    EXPECT_EQ(words("a \""), (Words{"a", ""}));  // an opening quote at the end: empty word
    EXPECT_EQ(words("ab \"\""), (Words{"ab", ""}));
}

TEST_F(QueryTest, ExclusionWordsMoveLastKeepingTheirOrder) {
    // Exclusion words go after all others, in the order they were typed.
    EXPECT_EQ(words("-a b -c d -e f"), (Words{"b", "d", "f", "-a", "-c", "-e"}));
}

TEST_F(QueryTest, StraightQuotesWithoutPhrasesButCurlyQuotesStillMakeOne) {
    // With phrases turned off, straight quotes only split, but curly quotes still form a phrase
    // and set g_phrase_seen.
    c.AllowExactPhrase = 0;
    EXPECT_EQ(words("\"a b\""), (Words{"a", "b"}));
    EXPECT_EQ(c.g_phrase_seen, 0);
    EXPECT_EQ(words("\xE2\x80\x9C"
                    "a b"
                    "\xE2\x80\x9D"),
              (Words{"a b"}));
    EXPECT_EQ(c.g_phrase_seen, 1);
}

TEST_F(QueryTest, BarAndPoundDependOnCodepageAndCase) {
    // By default "|" and the two-byte pound sign each become a space. Codepage 932, or UTF-8 with
    // substring search, keeps "|".
    EXPECT_EQ(normalized("a|b \xC2\xA3"
                         "5"),
              "a b  5");
    c.Codepage = 932;
    EXPECT_EQ(normalized("a|b"), "a|b");
    c.Codepage = 0;
    c.UseUTF8 = 1;
    c.SearchAsSubstring = 1;
    EXPECT_EQ(normalized("a|b"), "a|b");
}

TEST_F(QueryTest, Utf8QueriesLowerCaseThroughTheCaseTable) {
    c.UseUTF8 = 1;
    // The Unicode tables must load before the UTF-8 case table is used. Both capital E-acute bytes
    // are then lowered.
    ASSERT_EQ(load_unicode_tables(), 0);
    EXPECT_EQ(normalized("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

TEST_F(QueryTest, AccentMapping) {
    const char *accents[] = {"\xC3\xA9", "", "x"};
    const char *normals[] = {"e", "zz", "xx"};
    // The accent tables are built by hand. g_accent_count limits how many pairs map_accents reads,
    // so with 2 the "x" pair is not used yet.
    c.g_accent_chars = (char **)calloc(3, sizeof(char *));
    c.g_normal_chars = (char **)calloc(3, sizeof(char *));
    for (int i = 0; i < 3; i++) {
        c.g_accent_chars[i] = strdup(accents[i]);
        c.g_normal_chars[i] = strdup(normals[i]);
    }
    c.g_accent_count = c.g_accent_capacity = 2;
    char query[kQueryTextSize] = "caf\xC3\xA9 cr\xC3\xA8me";
    // "\xC3\xA8" has no pair, so it is left as it is.
    EXPECT_TRUE(map_accents(query));  // the empty item is skipped
    EXPECT_STREQ(query, "cafe cr\xC3\xA8me");

    // A replacement that holds its own item grows until it no longer fits.
    c.g_accent_count = c.g_accent_capacity = 3;
    strcpy(query, "x");
    // map_accents returns false once a replacement no longer fits. The query still never exceeds
    // 2085 bytes.
    EXPECT_FALSE(map_accents(query));
    EXPECT_LE(strlen(query), 2085u);
}

TEST_F(QueryTest, LongQueriesStayWithinTheirBuffers) {
    // "a" and a space alternate over 2085 bytes, putting "a" at every even index 0 to 2084, which
    // makes 1043 words.
    std::string query(2085, 'a');
    for (size_t i = 1; i < query.size(); i += 2) query[i] = ' ';
    std::vector<std::string> split = words(query);
    EXPECT_EQ(split.size(), 1043u);
    std::string quotes(2085, '"');
    // 2085 straight quotes open and close empty phrases. Each resulting word stays within the
    // 2085-byte limit.
    split = words(quotes);
    for (const auto &w : split) EXPECT_LE(w.size(), 2085u);
}

}  // namespace
