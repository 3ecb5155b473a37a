// How a run puts its index in place, through the real indexer: a run that
// fails part-way or is killed leaves the previous index byte for byte; runs
// publishing to one link at once never mix their files; the index is
// readable by all whatever the umask; --keep bounds the published folders;
// an index folder re-indexed in place keeps the previous one and tidies up.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/index_files.h"
#include "indexer/indexer_fixture.h"

namespace {

using indexer_test::kBaseUrl;

// Where a test's runs put their index: a plain folder, or a published link.
enum class Target { kInPlace, kPublished };

const char *target_name(Target target) {
    return target == Target::kInPlace ? "in place" : "published";
}

std::set<std::string> names_in(const std::string &folder) {
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (const struct dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string link_target(const std::string &link) {
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length < 0 ? "" : std::string(target, (size_t)length);
}

// The names beside a target that are published folders (NAME.<time>...).
std::set<std::string> published_folders(const std::string &parent, const std::string &name) {
    std::set<std::string> folders;
    for (const std::string &entry : names_in(parent))
        if (entry.compare(0, name.size() + 3, name + ".20") == 0) folders.insert(entry);
    return folders;
}

class Placement : public indexer_test::SiteTest {
   protected:
    // Writes folder root/<name> with `pages` pages that hold "common" and word.
    std::string make_site(const std::string &name, const std::string &word, int pages,
                          int words_per_page = 20) {
        const std::string dir = root_ + "/" + name;
        mkdir(dir.c_str(), 0755);
        for (int i = 0; i < pages; i++) {
            std::string body = "common " + word;
            for (int w = 0; w < words_per_page; w++)
                body += " w" + std::to_string((i * 7 + w * 13) % 997) + word;
            testsupport::write_file(dir, "p" + std::to_string(i) + ".html",
                                    "<html><head><title>" + word + " " + std::to_string(i) +
                                        "</title><meta name=date content=2020-01-02></head><body>"
                                        "<p>" +
                                        body + "</p></body></html>");
        }
        return dir;
    }

    // Runs the indexer on source with target: the index folder or link `out`.
    testsupport::CgiResponse index(Target target, const std::string &source, const std::string &out,
                                   const std::vector<std::string> &options = {},
                                   long long file_size_limit = 0, int kill_after_ms = 0) {
        testsupport::CgiRequest request;
        request.program = SITEQUERY_INDEX_BINARY;
        request.method = request.remote_addr = request.script_name = "";
        request.extra_env["PATH"] = "/usr/bin:/bin";
        request.args = {"--base-url", kBaseUrl};
        request.args.insert(request.args.end(), options.begin(), options.end());
        if (target == Target::kPublished) request.args.push_back("--publish");
        if (target == Target::kPublished) request.args.push_back(out);
        request.args.push_back(source);
        if (target == Target::kInPlace) request.args.push_back(out);
        request.timeout_seconds = 240;
        request.file_size_limit = file_size_limit;
        request.kill_after_ms = kill_after_ms;
        return testsupport::run_cgi(request);
    }

    // The folder the index of target `out` lies in.
    static std::string placed(Target target, const std::string &out) {
        if (target == Target::kInPlace) return out;
        const std::string name = link_target(out);
        return name.empty() ? "" : out.substr(0, out.rfind('/') + 1) + name;
    }

    // How many results the search finds for query on index ("" when none).
    std::string found(const std::string &index, const std::string &query) {
        const std::string answer = search(index, "vesk_query=" + query);
        const size_t end = answer.find(" results found.");
        if (end == std::string::npos) return "";
        return answer.substr(answer.rfind('\n', end) + 1, end - answer.rfind('\n', end) - 1);
    }
};

const Target kTargets[] = {Target::kInPlace, Target::kPublished};

// A write that fails part-way (a file-size limit below the page text's size)
// ends the run with 1 and leaves the previous index and everything beside it
// as they were; the next run without the limit succeeds.
TEST_F(Placement, AFailedWriteLeavesThePreviousIndexByteForByte) {
    const std::string small = make_site("small", "alpha", 3);
    const std::string large = make_site("large", "beta", 400, 60);
    constexpr long long kFileSizeLimit = 8192;  // the large site's page text is far larger
    for (Target target : kTargets) {
        SCOPED_TRACE(target_name(target));
        const std::string parent = root_ + "/" + (target == Target::kInPlace ? "plain" : "pub");
        mkdir(parent.c_str(), 0755);
        const std::string out = parent + "/index";
        ASSERT_EQ(index(target, small, out).exit_code, 0);
        const std::string before_folder = placed(target, out);
        const std::map<std::string, std::string> before =
            testsupport::index_folder_files(before_folder);
        const std::set<std::string> beside = names_in(parent);

        const testsupport::CgiResponse failed = index(target, large, out, {}, kFileSizeLimit);
        EXPECT_EQ(failed.exit_code, 1) << failed.err;
        EXPECT_NE(failed.err.find("File too large (no index written)"), std::string::npos)
            << failed.err;
        EXPECT_EQ(placed(target, out), before_folder);
        EXPECT_TRUE(testsupport::index_folder_files(before_folder) == before);
        EXPECT_EQ(names_in(parent), beside);
        EXPECT_EQ(found(out, "alpha"), "3");

        ASSERT_EQ(index(target, large, out).exit_code, 0);
        EXPECT_EQ(found(out, "beta"), "400");
    }
}

// A run killed at moments spread over a whole run leaves an index that is
// whole (its files agree: the same pages for "common" and the site's own
// word) and a next run that succeeds and removes what the killed one left.
TEST_F(Placement, AKilledRunLeavesAWholeIndex) {
    const std::string sites[] = {make_site("a", "alpha", 300, 60), make_site("b", "beta", 200, 60)};
    const char *words[] = {"alpha", "beta"};
    const char *counts[] = {"300", "200"};
    constexpr int kTries = 10;
    std::mt19937 random(20240601);
    for (Target target : kTargets) {
        SCOPED_TRACE(target_name(target));
        const std::string parent = root_ + "/" + (target == Target::kInPlace ? "plain" : "pub");
        mkdir(parent.c_str(), 0755);
        const std::string out = parent + "/index";
        // The kill moments spread over the shortest whole run seen, so that
        // a machine slower during the tries still has most of them killed.
        double run_ms = 1e9;
        for (int s : {0, 1, 0}) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(index(target, sites[s], out).exit_code, 0);
            run_ms = std::min(run_ms, std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        }
        int killed = 0;
        for (int i = 0; i < kTries; i++) {
            const double at =
                run_ms * (i + std::uniform_real_distribution<double>(0, 1)(random)) / kTries;
            const int site = (i + 1) % 2;
            const testsupport::CgiResponse run =
                index(target, sites[site], out, {}, 0, 1 + (int)at);
            killed += run.timed_out;
            const std::string common = found(out, "common");
            const int now = common == counts[0] ? 0 : 1;
            EXPECT_EQ(common, counts[now]) << "killed after " << at << " ms";
            EXPECT_EQ(found(out, words[now]), counts[now]) << "killed after " << at << " ms";
            ASSERT_EQ(index(target, sites[site], out).exit_code, 0);
            EXPECT_EQ(found(out, words[site]), counts[site]);
            for (const std::string &name : names_in(parent))
                EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
        }
        EXPECT_GE(killed, kTries / 2) << "a whole run took " << run_ms << " ms";
    }
}

// Two runs publishing different sites to one link at once take turns: every
// published folder holds the files of one site, byte for byte.
TEST_F(Placement, RunsPublishingToOneLinkAtOnceNeverMix) {
    const std::string sites[] = {make_site("a", "alpha", 300, 40), make_site("b", "beta", 300, 40)};
    std::map<std::string, std::string> whole[2];
    for (int s = 0; s < 2; s++) {
        const std::string reference = root_ + "/reference" + std::to_string(s);
        ASSERT_EQ(index(Target::kInPlace, sites[s], reference).exit_code, 0);
        whole[s] = testsupport::index_folder_files(reference);
    }
    ASSERT_FALSE(whole[0] == whole[1]);
    const std::string parent = root_ + "/pub", link = parent + "/current";
    mkdir(parent.c_str(), 0755);
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; round++) {
        testsupport::CgiResponse runs[2];
        std::thread second([&] {
            runs[1] = index(Target::kPublished, sites[1], link, {"--keep", "100"});
        });
        runs[0] = index(Target::kPublished, sites[0], link, {"--keep", "100"});
        second.join();
        EXPECT_EQ(runs[0].exit_code, 0) << runs[0].err;
        EXPECT_EQ(runs[1].exit_code, 0) << runs[1].err;
    }
    const std::set<std::string> folders = published_folders(parent, "current");
    EXPECT_EQ(folders.size(), 2u * kRounds);
    for (const std::string &folder : folders) {
        const std::map<std::string, std::string> files =
            testsupport::index_folder_files(parent + "/" + folder);
        EXPECT_TRUE(files == whole[0] || files == whole[1]) << folder;
    }
    EXPECT_EQ(names_in(parent).size(), folders.size() + 2);  // and the link and its lock
}

// Under umask 077 the index folder is still 0755 and its files 0644.
TEST_F(Placement, TheIndexIsReadableByAllWhateverTheUmask) {
    const std::string site = make_site("site", "alpha", 3);
    const mode_t umask_before = umask(077);
    const struct {
        Target target;
        const char *out;
    } runs[] = {{Target::kInPlace, "index"},
                {Target::kInPlace, "index"},
                {Target::kPublished, "current"},
                {Target::kPublished, "current"}};
    for (const auto &run : runs) {
        const std::string out = root_ + "/" + run.out;
        ASSERT_EQ(index(run.target, site, out).exit_code, 0);
        const std::string folder = placed(run.target, out);
        struct stat status;
        ASSERT_EQ(stat(folder.c_str(), &status), 0) << folder;
        EXPECT_EQ(status.st_mode & 07777, 0755u) << folder;
        for (const std::string &name : names_in(folder)) {
            ASSERT_EQ(stat((folder + "/" + name).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0644u) << folder << "/" << name;
        }
    }
    umask(umask_before);
}

// --keep N (or keep = N) keeps the newest N published folders, the linked
// one among them; the command line wins over the config file.
TEST_F(Placement, KeepBoundsThePublishedFolders) {
    const std::string site = make_site("site", "alpha", 3);
    testsupport::write_file(root_, "keep1.conf", "keep = 1\n");
    const std::string keep1 = "--config=" + root_ + "/keep1.conf";
    const struct {
        std::vector<std::string> options;
        size_t kept;
    } cases[] = {{{}, 3},
                 {{"--keep", "2"}, 2},
                 {{keep1}, 1},
                 {{keep1, "--keep", "4"}, 4},
                 {{"--keep=7"}, 6}};
    constexpr int kRuns = 6;
    for (size_t c = 0; c < sizeof cases / sizeof *cases; c++) {
        const std::string parent = root_ + "/keep" + std::to_string(c);
        mkdir(parent.c_str(), 0755);
        std::vector<std::string> linked;
        for (int run = 0; run < kRuns; run++) {
            ASSERT_EQ(
                index(Target::kPublished, site, parent + "/current", cases[c].options).exit_code,
                0);
            linked.push_back(link_target(parent + "/current"));
        }
        const std::set<std::string> newest(linked.end() - (long)cases[c].kept, linked.end());
        EXPECT_EQ(published_folders(parent, "current"), newest) << c;
        EXPECT_EQ(found(parent + "/current", "alpha"), "3") << c;
    }
}

// Re-indexing a folder in place exchanges it with the new index and keeps
// the old one as INDEX.previous until the next run; what killed runs left
// beside it is removed; an INDEX that is a symlink is switched as --publish
// switches its link, the folder it named left as it was.
TEST_F(Placement, InPlaceRunsKeepThePreviousIndexAndTidyUp) {
    const std::string out = root_ + "/index", previous = out + ".previous";
    const char *words[] = {"alpha", "beta", "gamma"};
    for (int run = 0; run < 3; run++) {
        if (run == 1) {  // files of the webmaster's in the index folder stay in it
            testsupport::write_file(out, "sitequery", "#!/bin/sh\n");
            chmod((out + "/sitequery").c_str(), 0755);
            testsupport::write_file(out, "search.log", "a search\n");
        }
        if (run == 2) {
            mkdir((out + ".partial-dead01").c_str(), 0755);
            testsupport::write_file(out + ".partial-dead01", "settings.vdat", "cut");
            symlink("index.partial-dead01", (out + ".new-99").c_str());
        }
        ASSERT_EQ(
            index(Target::kInPlace, make_site(words[run], words[run], run + 2), out).exit_code, 0);
        EXPECT_EQ(found(out, words[run]), std::to_string(run + 2));
        if (run > 0) {
            EXPECT_EQ(found(previous, words[run - 1]), std::to_string(run + 1));
        }
    }
    EXPECT_EQ(names_in(root_), (std::set<std::string>{"alpha", "beta", "gamma", "index",
                                                      "index.lock", "index.previous", "site"}));
    EXPECT_EQ(testsupport::read_file(out + "/search.log"), "a search\n");
    struct stat status;
    ASSERT_EQ(stat((out + "/sitequery").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);

    // A folder in the index folder cannot be kept: the run is refused.
    mkdir((out + "/pictures").c_str(), 0755);
    const std::map<std::string, std::string> kept = testsupport::index_folder_files(out);
    const testsupport::CgiResponse refused = index(Target::kInPlace, root_ + "/alpha", out);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("holds the folder pictures"), std::string::npos) << refused.err;
    EXPECT_TRUE(testsupport::index_folder_files(out) == kept);

    const std::string real = root_ + "/real", named = root_ + "/named";
    ASSERT_EQ(index(Target::kInPlace, root_ + "/alpha", real).exit_code, 0);
    const std::map<std::string, std::string> before = testsupport::index_folder_files(real);
    ASSERT_EQ(symlink("real", named.c_str()), 0);
    ASSERT_EQ(index(Target::kInPlace, root_ + "/beta", named).exit_code, 0);
    EXPECT_EQ(link_target(named).compare(0, 9, "named.202"), 0) << link_target(named);
    EXPECT_EQ(found(named, "beta"), "3");
    EXPECT_TRUE(testsupport::index_folder_files(real) == before);
}

}  // namespace
