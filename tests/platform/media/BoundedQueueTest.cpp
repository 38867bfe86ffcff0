// The hand-over between pipeline stages: what a full queue does under each
// policy, and that closing never strands a producer or loses what was queued.

#include "platform/media/BoundedQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace brimlark::platform;

// A producer thread and this thread share a small queue, and the outcomes returned by push must
// account for every item, whichever policy applies.
TEST(BoundedQueue, AFullQueueDropsOrWaitsByPolicy) {
    struct Case {
        QueueFullPolicy policy;
        // -1 stands for a number that depends on how the threads happen to run, so it is not
        // checked.
        std::int64_t expectedDropped;
    };
    constexpr int kCapacity = 2, kItems = 500;
    for (const Case& c : {Case{QueueFullPolicy::drop, -1}, Case{QueueFullPolicy::wait, 0}}) {
        SCOPED_TRACE(c.policy == QueueFullPolicy::drop ? "drop" : "wait");
        BoundedQueue<int> queue(kCapacity, c.policy);
        // Only the producer writes these, and they are read after the join, so they need no lock.
        std::int64_t queued = 0, dropped = 0;
        std::thread producer([&] {
            for (int i = 0; i < kItems; ++i) {
                const PushOutcome outcome = queue.push(i);
                ASSERT_NE(outcome, PushOutcome::closed);
                (outcome == PushOutcome::queued ? queued : dropped) += 1;
            }
            // Ends the pop loop below: once the queue is closed and drained, pop returns nothing.
            queue.close();
        });
        std::vector<int> received;
        while (auto item = queue.pop()) received.push_back(*item);
        producer.join();

        EXPECT_EQ(queue.dropped(), dropped);
        EXPECT_EQ(static_cast<std::int64_t>(received.size()), queued);
        EXPECT_EQ(queued + dropped, kItems);
        // Drops may leave gaps, as in 0, 1, 4, but must never change the order.
        EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
        if (c.expectedDropped >= 0) {
            EXPECT_EQ(dropped, c.expectedDropped);
        }
    }
}

TEST(BoundedQueue, DropPolicyRefusesWhatDoesNotFitWithoutWaiting) {
    BoundedQueue<int> queue(2, QueueFullPolicy::drop);
    std::vector<PushOutcome> outcomes;
    // Nothing is taken out meanwhile, so 0 and 1 fill the queue and 2 and 3 are refused; the
    // oldest items stay.
    for (int i = 0; i < 4; ++i) outcomes.push_back(queue.push(i));
    EXPECT_EQ(outcomes, (std::vector<PushOutcome>{PushOutcome::queued, PushOutcome::queued, PushOutcome::dropped,
                                                  PushOutcome::dropped}));
    EXPECT_EQ(queue.dropped(), 2);
    EXPECT_EQ(queue.pop(), 0);
    EXPECT_EQ(queue.push(9), PushOutcome::queued);  // room again
}

TEST(BoundedQueue, CloseReleasesAWaitingProducerAndKeepsWhatIsQueuedUnlessCleared) {
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "clear" : "close");
        BoundedQueue<int> queue(1, QueueFullPolicy::wait);
        ASSERT_EQ(queue.push(1), PushOutcome::queued);
        // Starts as a value the test does not expect, so closed can only have come from the push.
        PushOutcome blocked = PushOutcome::queued;
        // If this thread closes the queue before the push begins, the result is the same, so the
        // test needs no pause.
        std::thread producer([&] { blocked = queue.push(2); });  // full: waits until closed
        if (clear)
            queue.clear();
        else
            queue.close();
        // Would hang here if closing or clearing left the producer waiting.
        producer.join();
        EXPECT_EQ(blocked, PushOutcome::closed);
        EXPECT_EQ(queue.push(3), PushOutcome::closed);
        if (!clear) {
            EXPECT_EQ(queue.pop(), 1);
        }
        // Clearing also closes the queue but throws away the 1, so here pop finds nothing at once.
        EXPECT_EQ(queue.pop(), std::nullopt);
    }
}
