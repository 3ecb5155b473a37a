// The per-page step: how text becomes words and spaced punctuation tokens,
// which base word a spelling gets, and the zones and score bytes of the
// postings.
#include <gtest/gtest.h>

#include <string>

#include "indexer/builder_state.h"

namespace {

using indexer::PageAnalysis;

// rendered() picks the mark for a reserved token by id / per_class. The four classes must
// therefore follow each other in this order, each one a full run of reserved_texts().
const char kClassMarks[] = "SXPN";  // spaced, suffix, prefix, no space

// The body section of text as "word" and "token+class" items.
std::string rendered(const std::string &text, const indexer::TokenRules &rules = {}) {
    indexer::ExtractedPage page;
    page.runs.push_back({indexer::TextZone::kBody, text});
    const PageAnalysis a = indexer::analyze_page(rules, page);
    // A reserved id above kFirstTokenId encodes class * per_class + text index. For example, id
    // per_class + 2 renders reserved text 2 followed by "X", the suffix mark.
    const uint32_t per_class = (uint32_t)indexer::reserved_texts().size();
    std::string out;
    for (uint32_t record : a.records) {
        // The body section comes first on a page, so stopping at the first section end leaves the
        // title and meta sections out of the rendering.
        if (record == (indexer::kReservedFlag | kSectionEndId)) break;
        // The page start record opens every page and has no text, so it is skipped rather than
        // rendered.
        if (record == (indexer::kReservedFlag | kPageStartId)) continue;
        if (!out.empty()) out += ' ';
        if ((record & indexer::kReservedFlag) != 0) {
            const uint32_t id = (record & ~indexer::kReservedFlag) - kFirstTokenId;
            out += indexer::reserved_texts()[id % per_class] + kClassMarks[id / per_class];
        } else {
            // A plain record is an index into surfaces, and each surface is a slice of the shared
            // arena.
            out += a.arena.substr(a.surfaces[record].at, a.surfaces[record].size);
        }
    }
    return out;
}

// The base word of each spelling of text, joined by spaces.
std::string bases(const std::string &text, int algo) {
    indexer::TokenRules rules;
    rules.stemming_algo = algo;
    indexer::ExtractedPage page;
    page.runs.push_back({indexer::TextZone::kBody, text});
    const PageAnalysis a = indexer::analyze_page(rules, page);
    std::string out;
    for (size_t i = 0; i < a.surfaces.size(); i++) {
        // Each spelling goes through surface_base to its base. Two spellings of one base therefore
        // print that base twice, as in "Running RUNS" giving "run run".
        const PageAnalysis::Text &base = a.bases[a.surface_base[i]];
        out += (out.empty() ? "" : " ") + a.arena.substr(base.at, base.size);
    }
    return out;
}

// The cases cover several behaviours: HTML-special characters come out escaped, a soft hyphen
// vanishes inside its word, and a symbol with no token disappears.
TEST(PageTokens, PunctuationKeepsTheSpacingOfTheSource) {
    const struct {
        const char *text, *tokens;
    } cases[] = {
        {"Hello, world.", "Hello ,X world .X"},
        {"Don't stop", "Don 'N t stop"},
        {"e-mail (home) a - b", "e -N mail (P home )X a -S b"},
        {"C++ and C# or a+b, c+", "C++ and C# or a +N b ,X c +X"},
        {"3.14 ok!", "3 .N 14 ok !X"},
        {"Tom & Jerry <b>", "Tom &amp;S Jerry &lt;P b &gt;X"},
        {"say \"hi\" now", "say &quot;P hi &quot;X now"},
        {"foo\u2014bar \u201Cquoted\u201D", "foo \u2014N bar \u201CP quoted \u201DX"},
        {"co\u00ADoperate", "cooperate"},
        {"Caf\u00E9 cr\u00E8me \u00E0 la carte", "Caf\u00E9 cr\u00E8me \u00E0 la carte"},
        {"x \u2603 y\u00A0z", "x y z"},  // a symbol without a token, a no-break space
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(rendered(c.text), c.tokens) << c.text;
}

TEST(PageTokens, WordsAreCutJoinedAndStemmedAsQueries) {
    // A word longer than the limit is cut to its first 64 bytes; the following word is unaffected.
    EXPECT_EQ(rendered(std::string(100, 'a') + " b"), std::string(64, 'a') + " b");
    // A "+" ending that would pass the word limit stays punctuation.
    EXPECT_EQ(rendered("c" + std::string(70, '+')).substr(0, 8), "c +N +N ");
    indexer::TokenRules join;
    join.join_chars = "-'";
    // A join character stays inside a word only between word characters. A leading "-" is still a
    // prefix token, and a trailing one is a suffix token.
    EXPECT_EQ(rendered("e-mail don't -x y-", join), "e-mail don't -P x y -X");
    const struct {
        const char *text;
        int algo;
        const char *bases;
    } cases[] = {
        {"Running RUNS runner", 2, "run run runner"},
        {"Running RUNS", -1, "running runs"},
        {"Caf\u00E9 CAF\u00C9S na\u00EFve \u0141\u00F3d\u017A", 2, "cafe cafe naiv lodz"},
        {"route66 c++", 2, "route66 c++"},  // never stemmed, as the search leaves them
    };
    for (const auto &c : cases) EXPECT_EQ(bases(c.text, c.algo), c.bases) << c.text;
}

TEST(PageTokens, SectionsAreLaidOutBodyTitleMeta) {
    indexer::ExtractedPage page;
    page.runs = {{indexer::TextZone::kTitle, "Bees"},
                 {indexer::TextZone::kHeading, "Bees swarm"},
                 {indexer::TextZone::kBody, "bees fly"},
                 {indexer::TextZone::kDescription, "About bees"}};
    const PageAnalysis a = indexer::analyze_page({}, page);
    // 0, body "Bees swarm bees fly", 1, title "Bees", 1, meta "About bees"
    ASSERT_EQ(a.records.size(), 10u);
    // The layout is: 0 page start, 1 to 4 the body section (heading run first, then body), 5
    // section end, 6 title, 7 section end, 8 and 9 meta.
    EXPECT_EQ(a.records[0], indexer::kReservedFlag | kPageStartId);
    EXPECT_EQ(a.records[5], indexer::kReservedFlag | kSectionEndId);
    EXPECT_EQ(a.records[7], indexer::kReservedFlag | kSectionEndId);
    const PageAnalysis::WordStats &bee = a.stats[a.surface_base[0]];
    EXPECT_EQ(bee.weight[indexer::kSectionBody], 3 + 1);  // heading counts three times
    EXPECT_EQ(bee.weight[indexer::kSectionTitle], 1);
    EXPECT_EQ(bee.weight[indexer::kSectionMeta], 1);
    // The first positions are record indices from the page start: "Bees" is record 1, title "Bees"
    // is 6, and meta "bees" is 9 after "About" at 8.
    EXPECT_EQ(bee.first[indexer::kSectionBody], 1u);
    EXPECT_EQ(bee.first[indexer::kSectionTitle], 6u);
    EXPECT_EQ(bee.first[indexer::kSectionMeta], 9u);
    EXPECT_EQ(bee.zones, 0x80);  // a short page is one part
    // The section word count takes each heading word once ("Bees swarm bees fly" is 4), although
    // the heading weighs three times in the weight.
    EXPECT_EQ(a.section_words[indexer::kSectionBody], 4u);
}

// A part is total / 8 records, but never fewer than 64. With total 100 the parts are 64 long, so q
// 63 gives 0x80 and q 64 gives 0x40. With total 8000 the parts are 1000 long. A q past the total
// stays in the last part, 0x01.
TEST(PostingZones, EightPartsOfAtLeast64Records) {
    const struct {
        uint32_t q, total;
        uint8_t bit;
    } cases[] = {{0, 10, 0x80},     {63, 100, 0x80},    {64, 100, 0x40},    {511, 512, 0x01},
                 {999, 8000, 0x80}, {1000, 8000, 0x40}, {7999, 8000, 0x01}, {9000, 512, 0x01}};
    for (const auto &c : cases) EXPECT_EQ(indexer::zone_bit(c.q, c.total), c.bit) << c.q;
}

TEST(PostingScores, FollowFrequencyRarityLengthAndSection) {
    indexer::ScoreContext context;
    context.page_count = 1000;
    // Average word counts are given per section: body 500, title 6, meta 30. A page's length is
    // measured against the average of the posting's own section.
    context.average_words[0] = 500;
    context.average_words[1] = 6;
    context.average_words[2] = 30;
    auto score = [&](uint16_t weight, uint32_t pages, uint32_t words, uint8_t section) {
        indexer::PostingEntry posting{0, 0, 0, weight, 0x80, section, 0};
        return indexer::posting_score(context, posting, indexer::word_rarity(context, pages),
                                      words);
    };
    // The baseline is weight 2, in 50 of 1000 pages, on a page of the body's average length. Each
    // check below changes one of these inputs.
    const uint8_t plain = score(2, 50, 500, indexer::kSectionBody);
    EXPECT_GT(score(6, 50, 500, indexer::kSectionBody), plain);   // more often
    EXPECT_GT(score(2, 5, 500, indexer::kSectionBody), plain);    // rarer
    EXPECT_LT(score(2, 50, 5000, indexer::kSectionBody), plain);  // longer page
    EXPECT_GT(score(1, 50, 6, indexer::kSectionTitle), score(1, 50, 500, indexer::kSectionBody));
    EXPECT_GE(score(1, 1000, 100000, indexer::kSectionMeta), 1);  // never 0: never dropped
    EXPECT_LE(score(60000, 1, 1, indexer::kSectionTitle), 255);
}

}  // namespace
