#include "platform/foundation/DelayedWork.h"
#include "platform/foundation/SerialQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace brimlark;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsBlocksOneAtATimeInOrderOnItsOwnThread) {
    std::vector<int> order;
    std::set<std::thread::id> threads;
    bool allCurrent = true;
    {
        SerialQueue queue("test.order");
        // From two threads at once: each one's blocks keep their order.
        std::thread other([&] {
            for (int i = 1000; i < 1100; ++i) queue.async([&, i] { order.push_back(i); });
        });
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
                allCurrent = allCurrent && queue.isCurrent();
            });
        other.join();
    }  // the destructor runs what was submitted
    ASSERT_EQ(order.size(), 200u);
    std::vector<int> mine, theirs;
    for (int v : order) (v < 1000 ? mine : theirs).push_back(v);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(mine[static_cast<size_t>(i)], i);
        EXPECT_EQ(theirs[static_cast<size_t>(i)], 1000 + i);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_TRUE(allCurrent);
}

TEST(SerialQueue, PendingBlocksRunWhenTheLastOwnerLetsGoInsideABlock) {
    std::promise<void> laterRan;
    auto queue = std::make_shared<SerialQueue>("test.owner");
    queue->async([keep = queue] {});  // may hold the last reference: then the queue ends on its own thread
    queue->async([&] { laterRan.set_value(); });
    queue.reset();
    EXPECT_EQ(laterRan.get_future().wait_for(60s), std::future_status::ready);
}

TEST(DelayedWork, CancelledWorkNeverRunsAndTheRestRunOnOneTimerThread) {
    std::mutex mutex;
    std::vector<std::string> ran;
    std::set<std::thread::id> threads;
    auto record = [&](std::string name) {
        std::lock_guard g(mutex);
        ran.push_back(std::move(name));
        threads.insert(std::this_thread::get_id());
    };
    // Holds the timer thread, so the cancel below surely comes before the cancelled block is due to start.
    std::promise<void> release;
    auto blocker = DelayedWork::schedule(0ms, [&, wait = release.get_future().share()] {
        wait.wait();
        record("blocker");
    });
    auto captured = std::make_shared<int>(0);
    auto cancelled = DelayedWork::schedule(0ms, [&, captured] { record("cancelled"); });
    auto kept = DelayedWork::schedule(0ms, [&] { record("kept"); });
    cancelled->cancel();
    EXPECT_EQ(captured.use_count(), 1);  // what the block held is let go at once
    std::promise<void> finished;
    auto last = DelayedWork::schedule(1ms, [&] {
        record("last");
        finished.set_value();
    });
    release.set_value();
    ASSERT_EQ(finished.get_future().wait_for(60s), std::future_status::ready);

    std::lock_guard g(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"blocker", "kept", "last"}));
    EXPECT_EQ(threads.size(), 1u);
}
