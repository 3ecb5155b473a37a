// The indexer's spill files, through the real indexer: an index written with
// its page text and postings moved to temporary files many times over (a
// small SITEQUERY_INDEX_SPILL_BYTES) is byte for byte the one written without
// a spill, whatever --jobs says; a spill that cannot be written ends the run
// with 1 and leaves the previous index as it was, with nothing left beside it.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/index_files.h"
#include "indexer/indexer_fixture.h"

namespace {

std::set<std::string> names_of(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &file : testsupport::index_folder_files(folder)) names.insert(file.first);
    return names;
}

class Spill : public indexer_test::SiteTest {
   protected:
    // Runs the indexer with args before source and out, and spill_bytes in
    // SITEQUERY_INDEX_SPILL_BYTES ("" leaves it unset).
    testsupport::CgiResponse index(const std::vector<std::string> &args, const std::string &source,
                                   const std::string &out, const std::string &spill_bytes,
                                   long long file_size_limit = 0) {
        testsupport::CgiRequest request;
        request.program = SITEQUERY_INDEX_BINARY;
        request.method = request.remote_addr = request.script_name = "";
        request.extra_env["PATH"] = "/usr/bin:/bin";
        if (!spill_bytes.empty()) request.extra_env["SITEQUERY_INDEX_SPILL_BYTES"] = spill_bytes;
        request.args = args;
        request.args.push_back(source);
        request.args.push_back(out);
        request.timeout_seconds = 240;
        request.file_size_limit = file_size_limit;
        return testsupport::run_cgi(request);
    }

    // A site of `pages` pages whose words recur over pages far apart (so
    // that one word's postings lie in many runs), with a word of its own on
    // each page, headings (two-word phrases) and a recommended link target.
    std::string make_site(int pages) {
        for (int i = 0; i < pages; i++) {
            std::string body = "<h2>Common heading " + std::to_string(i % 5) + "</h2><p>page" +
                               std::to_string(i) + "only";
            for (int w = 0; w < 40; w++)
                body += " Word" + std::to_string((i * 7 + w * 13) % 331) + (w % 9 ? "" : ",");
            put("d" + std::to_string(i % 4) + "/p" + std::to_string(i) + ".html",
                "<html><head><title>Page " + std::to_string(i) +
                    "</title><meta name=author content=\"A " + std::to_string(i % 3) +
                    "\"></head><body>" + body + "</p></body></html>");
        }
        return site_;
    }
};

// Every file of the index is the same with spills after every page, after a
// few pages and never, on one thread and on several.
TEST_F(Spill, SpilledIndexEqualsTheHeldOne) {
    const std::string source_dir = SITEQUERY_SOURCE_DIR;
    const std::string generated_conf = root_ + "/generated.conf";
    testsupport::write_file(root_, "generated.conf",
                            "categories = folders\n[meta author]\ntype = text\ncaption = By\n"
                            "[recommended]\npage two = " +
                                std::string(indexer_test::kBaseUrl) + "d2/p2.html\n");
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string source;
    } sites[] = {
        {"example site",
         {"--config", source_dir + "/examples/sitequery-index.conf"},
         source_dir + "/examples/pages"},
        {"relevance site",
         {"--base-url", indexer_test::kBaseUrl, "--language", "none"},
         std::string(SITEQUERY_TEST_DATA) + "/relevance_site"},
        {"generated site",
         {"--base-url", indexer_test::kBaseUrl, "--config", generated_conf},
         make_site(240)},
    };
    const struct {
        const char *spill_bytes;
        const char *jobs;
    } runs[] = {{"1", "1"}, {"1", "5"}, {"5000", "1"}, {"5000", "3"}, {"", "4"}, {"123457", "2"}};
    for (const auto &site : sites) {
        SCOPED_TRACE(site.name);
        std::vector<std::string> args = site.args;
        args.insert(args.end(), {"--quiet", "--jobs", "1"});
        const std::string held_dir = root_ + "/held";
        ASSERT_EQ(index(args, site.source, held_dir, "").exit_code, 0);
        const std::map<std::string, std::string> held = testsupport::index_folder_files(held_dir);
        ASSERT_GE(held.size(), 9u);
        for (const auto &run : runs) {
            SCOPED_TRACE(std::string("spill bytes ") + run.spill_bytes + ", jobs " + run.jobs);
            args.back() = run.jobs;
            const std::string out = root_ + "/spilled";
            const testsupport::CgiResponse done = index(args, site.source, out, run.spill_bytes);
            ASSERT_EQ(done.exit_code, 0) << done.err;
            const std::map<std::string, std::string> spilled = testsupport::index_folder_files(out);
            EXPECT_EQ(names_of(out), names_of(held_dir));
            for (const auto &file : held)
                EXPECT_TRUE(spilled.count(file.first) && spilled.at(file.first) == file.second)
                    << file.first;
            testsupport::remove_tree(out);
        }
        testsupport::remove_tree(held_dir);
    }
}

// A spill beyond the file-size limit fails the run before any index file is
// written: exit 1, the reason told, the previous index and its folder as
// they were; the same run without the limit then succeeds.
TEST_F(Spill, AFailedSpillLeavesThePreviousIndex) {
    constexpr long long kFileSizeLimit = 16384;  // far below the site's spilled page text
    const std::vector<std::string> args = {"--base-url", indexer_test::kBaseUrl, "--quiet"};
    const std::string parent = root_ + "/out";
    const std::string out = parent + "/index";
    put("one.html", "<html><head><title>Before</title></head><body>beforeword</body></html>");
    const std::string small_site = root_ + "/small";
    rename(site_.c_str(), small_site.c_str());
    mkdir(site_.c_str(), 0755);
    mkdir(parent.c_str(), 0755);
    ASSERT_EQ(index(args, small_site, out, "").exit_code, 0);
    const std::map<std::string, std::string> before = testsupport::index_folder_files(out);
    const std::set<std::string> beside = names_of(parent);
    make_site(400);
    const struct {
        const char *spill_bytes;
        const char *jobs;
    } runs[] = {{"1", "1"}, {"2000", "4"}};
    for (const auto &run : runs) {
        SCOPED_TRACE(std::string("spill bytes ") + run.spill_bytes);
        std::vector<std::string> with_jobs = args;
        with_jobs.insert(with_jobs.end(), {"--jobs", run.jobs});
        const testsupport::CgiResponse failed =
            index(with_jobs, site_, out, run.spill_bytes, kFileSizeLimit);
        EXPECT_EQ(failed.exit_code, 1) << failed.err;
        EXPECT_NE(failed.err.find("cannot write a temporary file"), std::string::npos)
            << failed.err;
        EXPECT_NE(failed.err.find("File too large (no index written)"), std::string::npos)
            << failed.err;
        EXPECT_TRUE(testsupport::index_folder_files(out) == before);
        EXPECT_EQ(names_of(parent), beside);
    }
    ASSERT_EQ(index(args, site_, out, "1").exit_code, 0);
    EXPECT_TRUE(links_to(search(out, "vesk_query=page7only"), "d3/p7.html"));
}

}  // namespace
