// The lookup file the indexer writes beside the dictionary changes no answer:
// a table of queries answered on one index with the lookup file, without it,
// and with it stale, truncated or damaged gives the same bytes every time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "index/word_lookup.h"
#include "indexer/indexer_fixture.h"
#include "support/index_writer.h"
#include "support/run_program.h"

namespace {

const std::string kSourceDir = SITEQUERY_SOURCE_DIR;
const std::string kPages = kSourceDir + "/examples/pages";
const std::string kConfig = kSourceDir + "/examples/sitequery-index.conf";

// Every query type the search answers, with the case, wildcard, category and
// meta-field settings of a request.
const char *const kQueries[] = {
    "vesk_query=honey",
    "vesk_query=Honey",
    "vesk_query=HONEY+wax&vesk_and=1",
    "vesk_query=honey+wax&vesk_and=0",
    "vesk_query=honey+-wax",
    "vesk_query=%22worker+bee%22",
    "vesk_query=%22queen+cells+are%22",
    "vesk_query=hon*",
    "vesk_query=Hon*",
    "vesk_query=h*y",
    "vesk_query=*ing",
    "vesk_query=hon%3Fy",
    "vesk_query=%3Foney",
    "vesk_query=swarm*+-wax",
    "vesk_query=hony",
    "vesk_query=beez+hny",
    "vesk_query=xyzzyplugh",
    "vesk_query=honey&vesk_cat[]=1",
    "vesk_query=bee*&vesk_cat[]=0&vesk_cat[]=2",
    "vesk_query=honey&author=Ann",
    "vesk_query=&season=2",
    "vesk_query=bee&vesk_sort=1",
    "vesk_query=bee&vesk_page=2&vesk_per_page=3",
    "vesk_query=honey&vesk_xml=1",
    "vesk_query=site:localhost+honey",
    "vesk_query=",
};

// The index variants: the example's settings (stemming, categories, meta
// fields) and the ones a request's words are matched differently under.
const struct {
    const char *name;
    std::vector<std::string> args;  // indexer options before the config
    const char *settings;           // lines added to the config's [settings]
} kIndexes[] = {
    {"stemmed", {}, ""},
    {"unstemmed", {"--language", "none"}, ""},
    {"substrings", {"--language", "none"}, "SearchAsSubstring = 1\n"},
};

// How the lookup file is left for a round of the queries.
enum LookupState { kValid, kMissing, kOtherRun, kTruncated, kHeaderFlipped, kBlockFlipped };
const struct {
    LookupState state;
    const char *name;
} kStates[] = {
    {kMissing, "no lookup file"},       {kValid, "valid"},
    {kOtherRun, "another run's file"},  {kTruncated, "truncated"},
    {kHeaderFlipped, "header damaged"}, {kBlockFlipped, "text and id blocks damaged"},
};

using WordLookupAnswers = indexer_test::SiteTest;

template <typename Queries>
std::vector<std::string> answers(const std::string &index, const Queries &queries) {
    std::vector<std::string> out;
    for (const char *query : queries) out.push_back(testsupport::run_clean_get(index, query).out);
    return out;
}

// One byte of bytes changed in every kLookupBlockSize block from `first`.
std::string flip_blocks(std::string bytes, size_t first, size_t at) {
    for (size_t block = first; block * kLookupBlockSize + at < bytes.size(); block++)
        bytes[block * kLookupBlockSize + at] ^= 0x20;
    return bytes;
}

TEST_F(WordLookupAnswers, SameAnswersWithTheLookupFileMissingStaleOrDamaged) {
    // The example's config, its template named where it lies (the copy is
    // written elsewhere, and a relative template folder is taken beside it).
    std::string config = testsupport::read_file(kConfig);
    const std::string relative = "\ntemplate = template\n";
    const size_t at = config.find(relative);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, relative.size(), "\ntemplate = " + kSourceDir + "/examples/template\n");
    for (const auto &variant : kIndexes) {
        const std::string conf = root_ + "/conf", index = root_ + "/" + variant.name,
                          other = index + " again";
        testsupport::write_file(root_, "conf", config + variant.settings);
        for (const std::string &out : {index, other}) {
            std::vector<std::string> args = variant.args;
            for (const std::string &arg :
                 {std::string("--quiet"), std::string("--config"), conf, kPages, out})
                args.push_back(arg);
            const testsupport::CgiResponse run = run_indexer(args);
            ASSERT_EQ(run.exit_code, 0) << run.err;
        }
        const std::string lookup = index + "/" + kLookupFileName;
        const std::string written = testsupport::read_file(lookup);
        ASSERT_GT(written.size(), kLookupBlockSize) << variant.name;
        unlink(lookup.c_str());
        const std::vector<std::string> expected = answers(index, kQueries);
        for (const auto &state : kStates) {
            std::string bytes = written;
            if (state.state == kMissing) continue;
            if (state.state == kOtherRun)
                bytes = testsupport::read_file(other + "/" + kLookupFileName);
            if (state.state == kTruncated) bytes.resize(bytes.size() - kLookupBlockSize / 2);
            if (state.state == kHeaderFlipped) bytes = flip_blocks(bytes, 0, kLookupEntriesAt);
            if (state.state == kBlockFlipped) bytes = flip_blocks(bytes, 1, 9);
            testsupport::write_file(index, kLookupFileName, bytes);
            const std::vector<std::string> got = answers(index, kQueries);
            for (size_t q = 0; q < got.size(); q++)
                EXPECT_EQ(got[q], expected[q])
                    << variant.name << ", " << state.name << ": " << kQueries[q];
        }
    }
}

// With a lookup file that describes it, a request reads only the dictionary
// entries it needs (words, phrases, excerpts, spelling proposals): a line the
// whole load refuses, in the entry of the page boundary that no excerpt of
// these answers reaches, changes nothing while the file still carries
// the size, inode and time the lookup file names; once its time differs, the
// dictionary is read whole again and refused.
const char *const kLookedUpQueries[] = {
    "vesk_query=honey",
    "vesk_query=%22worker+bee%22&vesk_xml=1",
    "vesk_query=%22queen+cells+are%22",
    "vesk_query=honey+-wax",
    "vesk_query=hony",
    "vesk_query=beez+hny",
    "vesk_query=honey&author=Ann",
};
TEST_F(WordLookupAnswers, OnlyTheNeededEntriesAreReadWhileTheFileDescribesTheDictionary) {
    const std::string index = root_ + "/index";
    ASSERT_EQ(run_indexer({"--quiet", "--config", kConfig, kPages, index}).exit_code, 0);
    const std::string dictionary = index + "/" + kDictionaryFileName;
    struct stat before;
    ASSERT_EQ(stat(dictionary.c_str(), &before), 0);
    const std::vector<std::string> expected = answers(index, kLookedUpQueries);
    const std::string text = testsupport::read_file(dictionary);
    const size_t space = text.find(' ');
    ASSERT_EQ(text.compare(0, space, "[[page]]"), 0);
    const int fd = open(dictionary.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "x", 1, (off_t)space), 1);
    ASSERT_EQ(pwrite(fd, "x", 1, (off_t)text.find(' ', space + 1)), 1);
    close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, dictionary.c_str(), times, 0), 0);
    EXPECT_EQ(answers(index, kLookedUpQueries), expected);
    const struct timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dictionary.c_str(), later, 0), 0);
    EXPECT_NE(testsupport::run_clean_get(index, kQueries[0]).out.find("Corrupted dictionary data"),
              std::string::npos);
}

// The search reads only the spelling entries its proposals need when every
// line of the list is one piece of the line reader, and the whole list
// otherwise. Each edit of the list the indexer wrote is answered once as it
// is, and once with a NUL behind it: a NUL gives the whole parse no entry
// but sends the search to it, so both answers must be the same.
const struct {
    const char *name;
    std::string (*edit)(const std::string &list);
} kSpellingEdits[] = {
    {"as written", [](const std::string &list) { return list; }},
    {"lines reversed",
     [](const std::string &list) {
         std::vector<std::string> lines;
         for (size_t at = 0, lf; (lf = list.find('\n', at)) != std::string::npos; at = lf + 1)
             lines.push_back(list.substr(at, lf + 1 - at));
         std::string out;
         for (size_t i = lines.size(); i-- > 0;) out += lines[i];
         return out;
     }},
    {"CR LF, blank and key-only lines, double spaces, no last LF",
     [](const std::string &list) {
         std::string out = "\nHN\n";
         for (char ch : list)
             out += ch == '\n' ? std::string("\r\n") : ch == ' ' ? "  " : std::string(1, ch);
         return out.substr(0, out.size() - 2);
     }},
};
const char *const kSpellingQueries[] = {"vesk_query=hony", "vesk_query=beez+hny",
                                        "vesk_query=hny&vesk_xml=1", "vesk_query=xyzzyplugh"};

TEST_F(WordLookupAnswers, SpellingEntriesReadByKeyAnswerAsTheWholeList) {
    const std::string index = root_ + "/index";
    ASSERT_EQ(run_indexer({"--quiet", "--config", kConfig, kPages, index}).exit_code, 0);
    const std::string written = testsupport::read_file(index + "/" + kSpellingFileName);
    ASSERT_NE(testsupport::run_clean_get(index, kSpellingQueries[0]).out.find("Did you mean"),
              std::string::npos);
    for (const auto &edit : kSpellingEdits) {
        const std::string list = edit.edit(written);
        testsupport::write_file(index, kSpellingFileName, list);
        const std::vector<std::string> by_key = answers(index, kSpellingQueries);
        testsupport::write_file(index, kSpellingFileName, list + std::string(1, '\0'));
        EXPECT_EQ(by_key, answers(index, kSpellingQueries)) << edit.name;
    }
}

}  // namespace
