// The read-ahead of the indexer's page pipeline: results come in order
// whatever the threads, and the bytes read ahead stay within the budget (an
// item larger than the budget goes through alone).
#include "indexer/page_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(PagePipeline, InOrderWithinTheByteBudget) {
    const struct {
        const char *label;
        int jobs;
        uint64_t budget;
        std::vector<uint64_t> costs;
    } cases[] = {
        {"small items, tight budget", 6, 35, std::vector<uint64_t>(40, 10)},
        {"one item over the budget", 4, 50, {5, 100, 5, 5, 60, 5, 5, 5}},
        {"budget of one item", 8, 10, std::vector<uint64_t>(20, 10)},
        {"budget never reached: the window bounds", 3, 1ull << 40, std::vector<uint64_t>(200, 1)},
        {"one thread", 1, 1, {5, 5, 5}},
    };
    for (const auto &c : cases) {
        std::mutex lock;
        uint64_t held = 0, most = 0;  // bytes of items started and not yet taken
        size_t items = 0, over = 0;   // items held; times more than one held over the budget
        std::vector<size_t> taken;
        auto work = [&](size_t i) {
            {
                std::lock_guard<std::mutex> guard(lock);
                held += c.costs[i];
                items++;
                most = std::max(most, held);
                if (held > c.budget && items > 1) over++;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return i * 3;
        };
        auto take = [&](size_t i, size_t &result) {
            EXPECT_EQ(result, i * 3) << c.label;
            taken.push_back(i);
            std::lock_guard<std::mutex> guard(lock);
            held -= c.costs[i];
            items--;
        };
        auto cost = [&](size_t i) { return c.costs[i]; };
        indexer::run_in_order<size_t>(c.costs.size(), c.jobs, work, take, cost, c.budget);
        ASSERT_EQ(taken.size(), c.costs.size()) << c.label;
        for (size_t i = 0; i < taken.size(); i++) EXPECT_EQ(taken[i], i) << c.label;
        EXPECT_EQ(over, 0u) << c.label << ": most held " << most;
    }
}

}  // namespace
