// Visitors search through lighttpd while the real indexer re-indexes the
// folder the server names, in place and published under a symlink: every
// answer is whole and comes wholly from the old index or the new one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/index_writer.h"
#include "support/run_program.h"
#include "support/web_server.h"

namespace {

using testsupport::HttpResponse;

// Where the indexer puts the index the server names.
enum class Target { kInPlace, kPublished };

// What the visitors got while the index was replaced.
using Seen = testsupport::AnswerTally;

// Fixture run once per Target: SetUp builds a temporary root with www, www/cgi-bin and logs,
// installs a copy of the program as the CGI script, and picks the folder the indexer writes and
// the server is told about.
class ReindexE2E : public ::testing::TestWithParam<Target> {
   protected:
    // With 5000 answers and 10 runs, run r waits until r * 500 answers have come, so the runs
    // start at 0, 500, …, 4500 answers.
    static constexpr int kAnswers = 5000, kClients = 8, kRuns = 10;

    void SetUp() override {
#if defined(SITEQUERY_SANITIZE) || defined(SITEQUERY_EMULATOR)
        GTEST_SKIP() << "a load test: run in the native release build only";
#endif
        // Skips builds whose pointers are narrower than 8 bytes.
        if (sizeof(void *) < 8) GTEST_SKIP() << "a load test: run in the 64-bit build only";
        root_ = testsupport::make_temp_dir("reindex");
        chmod(root_.c_str(), 0755);
        for (const char *dir : {"www", "www/cgi-bin", "logs"})
            mkdir((root_ + "/" + dir).c_str(), 0755);
        const std::string program = testsupport::copy_program(root_);
        testsupport::write_file(root_ + "/www", "cgi-bin/sitequery",
                                testsupport::cgi_program_file(program));
        chmod((root_ + "/www/cgi-bin/sitequery").c_str(), 0755);
        // In place the indexer rewrites root/index itself; published, it is handed root/current
        // with --publish.
        out_ = root_ + (GetParam() == Target::kInPlace ? "/index" : "/current");
    }
    void TearDown() override {
        // root_ stays empty when SetUp skipped before setting it, and then there is no server or
        // folder to finish.
        if (!root_.empty()) testsupport::finish_server_test(server_, root_);
    }

    // A site of `pages` pages that hold "bee" and word.
    std::string make_site(const std::string &word, int pages) {
        // Every page's body holds "bee", so the query "bee" finds all of them: 30 pages for alpha
        // and 50 for beta, the counts the test checks.
        const std::string dir = root_ + "/site-" + word;
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < pages; i++)
            testsupport::write_file(
                dir, "p" + std::to_string(i) + ".html",
                "<html><head><title>" + word + " " + std::to_string(i) +
                    "</title><meta name=date content=2020-01-02></head><body><p>bee " + word +
                    " hive comb honey " + std::to_string(i) + "</p></body></html>");
        return dir;
    }

    // Runs the indexer on source into the folder or link the server names.
    bool index(const std::string &source) {
        testsupport::CgiRequest request;
        request.program = SITEQUERY_INDEX_BINARY;
        request.method = request.remote_addr = request.script_name = "";
        // Published: --base-url URL --publish out source; in place the output folder comes last,
        // after the source.
        request.args = {"--base-url", "http://example.org/"};
        if (GetParam() == Target::kPublished) request.args.push_back("--publish");
        if (GetParam() == Target::kPublished) request.args.push_back(out_);
        request.args.push_back(source);
        if (GetParam() == Target::kInPlace) request.args.push_back(out_);
        request.timeout_seconds = 60;
        const testsupport::CgiResponse run = testsupport::run_cgi(request);
        // EXPECT, not ASSERT, because this function returns a value and also runs on the indexer
        // thread; the returned bool lets callers stop.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.exit_code == 0;
    }

    // kClients visitors GET target until kAnswers answers came and kRuns
    // runs re-indexed sites a and b in turn, spread over the answers.
    Seen search_while_reindexing(const std::string &target, const std::string sites[2],
                                 const HttpResponse &a, const HttpResponse &b) {
        // Stays true until every run finished or one failed, so visitors keep asking beyond
        // kAnswers while indexing still goes on.
        std::atomic<bool> reindexing(true);
        std::atomic<int> answered(0);
        std::thread indexer([&] {
            for (int run = 0; run < kRuns; run++) {
                while (answered < run * kAnswers / kRuns) testsupport::sleep_ms(1);
                // Even runs index sites[0] (alpha), odd runs sites[1] (beta), so each run replaces
                // the index the previous one wrote.
                if (!index(sites[run % 2])) break;
            }
            reindexing = false;
        });
        const Seen seen =
            testsupport::tally_answers(server_.port(), target, a, b, kClients, [&](int taken) {
                // Publishing the count paces the indexer thread; returning false stops the
                // visitors only once reindexing ended and kAnswers answers came.
                answered = taken;
                return reindexing || taken < kAnswers;
            });
        // Joined before returning so the thread's references to locals and to this fixture stay
        // valid while it runs.
        indexer.join();
        return seen;
    }

    std::string root_, out_;
    testsupport::TestServer server_;
};

TEST_P(ReindexE2E, EveryAnswerIsWholeWhileTheIndexIsReplaced) {
    const std::string sites[2] = {make_site("alpha", 30), make_site("beta", 50)};
    // beta is indexed first and answered, then alpha: both reference answers come through the
    // running server before the load starts.
    ASSERT_TRUE(index(sites[1]));
    ASSERT_TRUE(testsupport::start_server(testsupport::Server::kLighttpd, server_,
                                          {root_, "cgi-bin", {{"INDEX", out_}}}))
        << testsupport::server_logs(root_);
    const std::string target = "/cgi-bin/sitequery?vesk_query=bee";
    const HttpResponse from_b = testsupport::get(server_.port(), target);
    ASSERT_TRUE(index(sites[0]));
    const HttpResponse from_a = testsupport::get(server_.port(), target);
    ASSERT_NE(from_a.body.find("30 results found."), std::string::npos) << from_a.raw;
    ASSERT_NE(from_b.body.find("50 results found."), std::string::npos) << from_b.raw;

    const Seen seen = search_while_reindexing(target, sites, from_a, from_b);
    EXPECT_EQ(seen.broken, 0) << "first broken answer:\n" << seen.first_broken;
    EXPECT_GE(seen.from_a + seen.from_b, kAnswers);
    // Answers from both sites show that the index really changed under the visitors.
    EXPECT_GT(seen.from_a, 0);
    EXPECT_GT(seen.from_b, 0);
}

INSTANTIATE_TEST_SUITE_P(Placements, ReindexE2E,
                         ::testing::Values(Target::kInPlace, Target::kPublished),
                         [](const ::testing::TestParamInfo<Target> &info) {
                             // Names the instances InPlace and Published instead of their index.
                             return std::string(info.param == Target::kInPlace ? "InPlace"
                                                                               : "Published");
                         });

}  // namespace
