// Keeping the builder's memory bounded: the page text, postings, page data
// and page info of the pages added so far move to spill files whenever they
// pass the threshold, and the postings are merged back from there, base word
// by base word, when the word map is written. The page text and the two page
// files spill as they are (they are appended in page order and read back in
// that order); the postings spill as a run sorted by base word (a counting
// sort, which keeps page order within a base), so that the word map's blocks
// come from one pass over all runs at once. The files written are the same
// whatever the threshold: only where the bytes wait in between changes.
#include <string.h>

#include "indexer/builder_state.h"

namespace indexer {

namespace {

constexpr size_t kRunBlockPostings = 16384;  // postings read from a run at once (256 KB)

uint64_t held_bytes(const IndexBuilder::State &s) {
    return (uint64_t)s.page_text.size() * sizeof(uint32_t) +
           (uint64_t)s.postings.size() * sizeof(PostingEntry) + s.page_data.size() +
           s.page_info.size();
}

bool open_spill_files(IndexBuilder::State &s) {
    SpillFile *files[] = {&s.text_file, &s.posting_file, &s.data_file, &s.info_file};
    for (SpillFile *file : files)
        if (!file->is_open() && !file->open(s.spill_folder)) return s.error = file->error(), false;
    return true;
}

// Moves the held page text, postings (as one sorted run) and page files to
// their spill files.
void spill(IndexBuilder::State &s) {
    if (!open_spill_files(s)) return;
    for (size_t c = 0; c * Chunked<uint32_t>::kChunk < s.page_text.size(); c++)
        s.text_file.append(s.page_text.chunk(c), s.page_text.chunk_size(c) * sizeof(uint32_t));
    for (uint32_t i : held_run_order(s))
        s.posting_file.append(&s.postings[i], sizeof(PostingEntry));
    s.data_file.append(s.page_data.data(), s.page_data.size());
    s.info_file.append(s.page_info.data(), s.page_info.size());
    s.run_ends.push_back(s.posting_file.size() / sizeof(PostingEntry));
    s.page_text.clear();
    s.postings.clear();
    s.page_data.clear();
    s.page_info.clear();
    const SpillFile *files[] = {&s.text_file, &s.posting_file, &s.data_file, &s.info_file};
    for (const SpillFile *file : files)
        if (!file->error().empty()) s.error = file->error();
}

}  // namespace

void spill_if_full(IndexBuilder::State &s) {
    if (s.error.empty() && held_bytes(s) > s.spill_bytes) spill(s);
}

std::vector<uint32_t> held_run_order(const IndexBuilder::State &s) {
    std::vector<uint32_t> start(s.bases.size() + 1, 0);
    for (size_t i = 0; i < s.postings.size(); i++) start[s.postings[i].base + 1]++;
    for (size_t b = 0; b < s.bases.size(); b++) start[b + 1] += start[b];
    std::vector<uint32_t> order(s.postings.size());
    for (size_t i = 0; i < s.postings.size(); i++) order[start[s.postings[i].base]++] = (uint32_t)i;
    return order;
}

PostingMerge::PostingMerge(IndexBuilder::State &state) : state_(state) {
    if (state.posting_file.is_open()) state.posting_file.flush();
    uint64_t begin = 0;
    for (uint64_t end : state.run_ends) {
        Run run;
        run.reader.reset(new SpillReader(state.posting_file, begin * sizeof(PostingEntry),
                                         end * sizeof(PostingEntry),
                                         kRunBlockPostings * sizeof(PostingEntry)));
        run.block = &run.reader->next();
        runs_.push_back(std::move(run));
        begin = end;
    }
    order_ = held_run_order(state);
    runs_.emplace_back();
}

const PostingEntry *PostingMerge::peek(Run &run) {
    if (run.reader == nullptr)
        return run.at < order_.size() ? &state_.postings[order_[run.at]] : nullptr;
    if (run.at * sizeof(PostingEntry) == run.block->size()) {
        run.block = &run.reader->next();
        run.at = 0;
    }
    if (run.block->empty()) return nullptr;
    memcpy(&current_, run.block->data() + run.at * sizeof(PostingEntry), sizeof current_);
    return &current_;
}

const PostingEntry *PostingMerge::next() {
    for (; run_ < runs_.size(); run_++) {
        const PostingEntry *posting = peek(runs_[run_]);
        if (posting != nullptr && posting->base == base_) {
            runs_[run_].at++;
            return posting;
        }
    }
    return nullptr;
}

bool PostingMerge::ok(std::string *error) const {
    if (state_.posting_file.error().empty()) return true;
    *error = state_.posting_file.error();
    return false;
}

}  // namespace indexer
