/*
 * Checks how work done on a pool thread hands its outcome back to the main thread, and what
 * happens when the receiver goes away first. Results are posted, so a callback runs only once
 * waitUntil lets the main thread handle events. The tests use the gap before that to look at the
 * state or destroy receivers.
 */
#include "app/core/WorkerPool.h"

#include "MainThreadTestSupport.h"

#include <QThread>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace brimlark;
using brimlark::testing::MainThreadTest;

using WorkerPoolTest = MainThreadTest;

TEST_F(WorkerPoolTest, WorkRunsOnAWorkerAndItsOutcomeArrivesOnTheMainThread) {
    QObject receiver;
    QThread* workThread = nullptr;
    std::optional<Outcome<int>> value, failure;
    // Starts true and is combined with each callback's result, so one callback on the wrong thread
    // is enough to leave it false.
    bool doneOnMain = true;
    WorkerPool::shared().runThen(
        &receiver, [&] { workThread = QThread::currentThread(); return 42; },
        [&](Outcome<int> outcome) { value = std::move(outcome); doneOnMain = doneOnMain && isMainThread(); });
    WorkerPool::shared().runThen(
        &receiver, []() -> int { throw std::runtime_error("no disk"); },
        [&](Outcome<int> outcome) { failure = std::move(outcome); doneOnMain = doneOnMain && isMainThread(); });
    EXPECT_FALSE(value || failure);  // never inline, even when the work is quick
    ASSERT_TRUE(waitUntil([&] { return value && failure; }));

    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_TRUE(doneOnMain);
    EXPECT_EQ(value->get(), 42);
    EXPECT_FALSE(failure->succeeded());
    EXPECT_THROW(failure->get(), std::runtime_error);
}

TEST_F(WorkerPoolTest, AReceiverGoneBeforeDeliveryIsNeverCalled) {
    struct Owner {};
    auto object = std::make_unique<QObject>();
    auto owner = std::make_shared<Owner>();
    QObject alive;
    int calls = 0, aliveCalls = 0;
    WorkerPool::shared().runThen(object.get(), [] {}, [&](Outcome<void>) { ++calls; });
    // The pending call must not keep the owner alive; otherwise the reset below would not destroy
    // it and the callback would still run.
    WorkerPool::shared().runThen(owner, [] {}, [&](Outcome<void>) { ++calls; });
    WorkerPool::shared().runThen(&alive, [] {}, [&](Outcome<void>) { ++aliveCalls; });
    WorkerPool::shared().waitForDone();  // every result is posted now, none delivered
    object.reset();
    owner.reset();
    // The living receiver proves that results were delivered at all; without it, calls could be 0
    // just because no event was handled.
    ASSERT_TRUE(waitUntil([&] { return aliveCalls == 1; }));
    EXPECT_EQ(calls, 0);
}

TEST_F(WorkerPoolTest, AWeakOwnerIsHeldWhileItsCallbackRuns) {
    struct Owner {};
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    // Left empty until the callback runs, so the wait can tell "not run yet" from "ran and found
    // the owner gone".
    std::optional<bool> heldDuring;
    postToMain(weak, [&] {
        owner.reset();  // the last outside reference goes mid-callback
        heldDuring = !weak.expired();
    });
    ASSERT_TRUE(waitUntil([&] { return heldDuring.has_value(); }));
    EXPECT_TRUE(*heldDuring);
    EXPECT_TRUE(weak.expired());  // let go once the callback returned
}
