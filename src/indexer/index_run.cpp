// One whole indexing run (see index_run.h).
#include "indexer/index_run.h"

#include <string.h>
#include <unistd.h>

#include <stdio.h>

#include <string>
#include <thread>
#include <utility>

#include "indexer/index_builder.h"
#include "indexer/page_pipeline.h"
#include "indexer/page_read.h"
#include "indexer/page_text.h"
#include "indexer/progress.h"
#include "indexer/publish.h"
#include "indexer/source_walk.h"
#include "indexer/spill.h"

namespace indexer {

namespace {

// What a run tells at its end.
struct RunReport {
    std::vector<SkippedFile> skipped;
    std::vector<SkippedFile> notices;  // pages indexed with something worth telling
    size_t pages = 0;
    uint64_t bytes = 0;
};

// An explicit jobs value wins; otherwise one job per hardware core, capped at kMaxJobs, and one
// job when hardware_concurrency reports 0 because the core count is unknown.
int jobs_of(const RunConfig &config) {
    if (config.jobs > 0) return config.jobs;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : (int)std::min<unsigned>(cores, kMaxJobs);
}

bool any_pdf(const std::vector<SourceFile> &files) {
    for (const SourceFile &file : files)
        if (file.kind == FileKind::kPdf) return true;
    return false;
}

// Prints nothing for an empty list, so a heading never stands without entries under it.
void print_list(const char *heading, const std::vector<SkippedFile> &entries) {
    if (entries.empty()) return;
    fprintf(stderr, "%s:\n", heading);
    for (const SkippedFile &entry : entries)
        fprintf(stderr, "  %s: %s\n", entry.path.c_str(), entry.reason.c_str());
}

void print_summary(const RunReport &report, const IndexBuilder &builder, const std::string &folder,
                   double seconds) {
    print_list("left out", report.skipped);
    std::vector<SkippedFile> notices = report.notices;
    for (const Notice &notice : builder.notices())
        notices.push_back(SkippedFile{notice.path.empty() ? "(index)" : printable_path(notice.path),
                                      notice.message});
    print_list("notices", notices);
    fprintf(stderr, "%u pages, %u words, %zu files left out, %.1f MB in %.1f s -> %s\n",
            builder.page_count(), builder.word_count(), report.skipped.size(),
            (double)report.bytes / (1 << 20), seconds, printable_path(folder).c_str());
}

// Reads every file in parallel and hands the pages to the builder in order.
void read_pages(const RunConfig &config, const SourceList &list,
                const std::vector<std::vector<int>> &categories, IndexBuilder &builder,
                RunReport &report, Progress &progress) {
    ReadContext context;
    context.config = &config;
    // pdftotext is looked up only when some file is a PDF, and a missing tool is warned about once
    // for the run rather than once per PDF.
    if (any_pdf(list.files)) context.pdftotext = find_pdftotext();
    if (any_pdf(list.files) && context.pdftotext.empty())
        fprintf(stderr,
                "sitequery-index: pdftotext is not installed (Debian: poppler-utils): PDF "
                "files are left out\n");
    struct Item {
        PageResult result;
        PageAnalysis analysis;
    };
    // work reads and analyzes one file and may run on many threads; analyze is pure, so this is
    // allowed. A page that was not indexed keeps a default analysis that take never passes on.
    auto work = [&](size_t i) {
        Item item;
        item.result = read_page(list.files[i], context);
        if (item.result.indexed) {
            // categories[i] is aligned with list.files by index, as assign_categories filled it.
            item.result.page.categories = categories[i];
            item.analysis = builder.analyze(item.result.page);
        }
        return item;
    };
    // take hands the page to add, which must see pages in file order on one thread. report and
    // progress are changed here without locking, so take must run one call at a time.
    auto take = [&](size_t i, Item &item) {
        const SourceFile &file = list.files[i];
        // Progress and byte totals count skipped files too, so the bar reaches the walk's
        // total_bytes.
        progress.step(item.result.bytes);
        report.bytes += item.result.bytes;
        if (!item.result.indexed) {
            report.skipped.push_back(
                SkippedFile{printable_path(file.full_path), item.result.reason});
            return;
        }
        if (!item.result.notice.empty())
            report.notices.push_back(
                SkippedFile{printable_path(file.full_path), item.result.notice});
        builder.add(item.result.page, std::move(item.analysis));
        report.pages++;
    };
    // A page in flight holds about its file's bytes, read up to the limit (a
    // PDF's text is mostly smaller than the PDF).
    auto cost = [&](size_t i) {
        // A file larger than max_file_bytes costs only the limit, e.g. a 50 MB file under a 10 MB
        // limit costs 10 MB.
        return std::min<uint64_t>(list.files[i].size, config.max_file_bytes);
    };
    run_in_order<Item>(list.files.size(), jobs_of(config), work, take, cost);
}

}  // namespace

// Nothing is created until the sources are checked, the builder's options are valid and the output
// is opened. Pages are built in the work folder, and only place moves them to their final
// location.
int run_index(const RunConfig &config, const std::vector<NamedFile> &template_files) {
    const bool terminal = isatty(2) != 0;
    // The summary shows only when not quiet and either stderr is a terminal or verbose is set; the
    // builder is quiet exactly when no summary shows.
    const bool summary = !config.quiet && (terminal || config.verbose);
    std::string error = check_sources(config);
    if (!error.empty()) {
        fprintf(stderr, "sitequery-index: %s (no index written)\n", error.c_str());
        return 1;
    }
    SourceList list = walk_sources(config);
    RunReport report;
    report.skipped = std::move(list.skipped);
    // An empty walk ends before any builder or output exists, still printing what was left out
    // (unless quiet) so the reason shows.
    if (list.files.empty()) {
        if (!config.quiet) print_list("left out", report.skipped);
        fprintf(stderr,
                "sitequery-index: no page to index: the sources hold no file that the "
                "include patterns take (no index written)\n");
        return 1;
    }
    BuildOptions options = config.build;
    options.quiet = !summary;
    options.template_files = template_files;
    std::vector<std::vector<int>> categories;
    options.categories = assign_categories(config, list.files, &categories);
    IndexBuilder builder(options);
    const bool publish = !config.publish_link.empty();
    // With a publish link set, the output goes under that link instead of index_dir.
    IndexOutput output(publish ? config.publish_link : config.index_dir, publish, config.keep,
                       config.log_dir);
    // The output is opened only for valid options, so bad options leave nothing on disk.
    if (!builder.ok())
        error = builder.error();
    else
        output.open(summary, &error);
    if (!error.empty()) {
        fprintf(stderr, "sitequery-index: %s (no index written)\n", error.c_str());
        return 1;
    }
    // What the pages build waits in the work folder, which a failed run removes.
    builder.set_spill(output.work(), spill_bytes_from_environment());
    Progress progress(terminal && !config.quiet, list.files.size(), list.total_bytes);
    read_pages(config, list, categories, builder, report, progress);
    progress.finish();
    if (report.pages == 0) error = "every file was left out";
    const bool written =
        report.pages > 0 && builder.write(output.work(), &error) && output.place(&error);
    if (!written) {
        // On failure the left-out list is printed even without a summary when every file was left
        // out, since it explains the error.
        if (summary || report.pages == 0) print_list("left out", report.skipped);
        fprintf(stderr, "sitequery-index: %s (no index written)\n", error.c_str());
        return 1;
    }
    if (summary) print_summary(report, builder, output.placed(), progress.elapsed());
    return 0;
}

}  // namespace indexer
