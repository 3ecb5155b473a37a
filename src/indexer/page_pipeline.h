// Reading the pages of a run in parallel: worker threads read and extract
// files (and run a thread-safe per-page step on them) in any order, while the
// calling thread receives the results strictly in file order, so that what is
// built never depends on the number of threads. The results read ahead of
// the one due are bounded twice: by a window of results per thread, and by
// the bytes of the files they come from, so that many large files never wait
// in memory at once.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace indexer {

constexpr size_t kPipelineWindowPerJob = 16;        // results held ahead of the one due, per thread
constexpr uint64_t kReadAheadBytes = 256ull << 20;  // file bytes in flight, at most

// Runs work(i) for i in 0..count-1 on `jobs` threads (1: on the calling
// thread alone) and take(i, result) on the calling thread in order of i.
// cost(i) is the bytes item i holds while in flight (its file's size, as far
// as it is read); items are started while the costs of those started and not
// yet taken stay within budget, and the item due is always started, so a
// single item larger than the budget still goes through (alone).
// work must be safe to run on several threads at once; take runs on one.
template <class Result, class Work, class Take, class Cost>
void run_in_order(size_t count, int jobs, Work work, Take take, Cost cost,
                  uint64_t budget = kReadAheadBytes) {
    if (jobs <= 1 || count <= 1) {
        for (size_t i = 0; i < count; i++) {
            Result result = work(i);
            take(i, result);
        }
        return;
    }
    const size_t window = kPipelineWindowPerJob * (size_t)jobs;
    std::vector<std::unique_ptr<Result>> slots(count);
    std::mutex lock;
    std::condition_variable ready, room;
    size_t next_claim = 0, next_take = 0;
    uint64_t in_flight = 0;  // costs of the items claimed and not yet taken
    auto may_claim = [&] {
        if (next_claim >= count || next_claim == next_take) return true;
        return next_claim < next_take + window && in_flight + cost(next_claim) <= budget;
    };
    auto worker = [&]() {
        while (true) {
            size_t i;
            {
                std::unique_lock<std::mutex> guard(lock);
                room.wait(guard, may_claim);
                if (next_claim >= count) return;
                i = next_claim++;
                in_flight += cost(i);
            }
            std::unique_ptr<Result> result(new Result(work(i)));
            std::lock_guard<std::mutex> guard(lock);
            slots[i] = std::move(result);
            if (i == next_take) ready.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; t++) threads.emplace_back(worker);
    for (size_t i = 0; i < count; i++) {
        std::unique_ptr<Result> result;
        {
            std::unique_lock<std::mutex> guard(lock);
            ready.wait(guard, [&] { return slots[i] != nullptr; });
            result = std::move(slots[i]);
        }
        take(i, *result);
        result.reset();
        {
            std::lock_guard<std::mutex> guard(lock);
            next_take = i + 1;
            in_flight -= cost(i);
        }
        room.notify_all();
    }
    for (std::thread &thread : threads) thread.join();
}

}  // namespace indexer
