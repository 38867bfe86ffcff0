#include "WorkerPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <algorithm>

namespace brimlark {

namespace {
// Blocking work mostly waits (on a child, a server, a disk), so the pool may
// have a few more threads than a small machine has cores.
constexpr int kMinimumThreads = 4;

WorkerPool* sharedPool = nullptr;

void drainSharedPool() {
    if (sharedPool) sharedPool->waitForDone();
}
} // namespace

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(std::max(kMinimumThreads, QThread::idealThreadCount()));
    // Work still running when the application object goes could no longer
    // deliver its result, and may use what the application owns: the
    // application's end waits for it.
    static const bool drainsWithApplication = [] {
        sharedPool = &pool;
        qAddPostRoutine(drainSharedPool);
        return true;
    }();
    (void)drainsWithApplication;
    return pool;
}

WorkerPool::WorkerPool(int maximumThreads) { pool_.setMaxThreadCount(std::max(1, maximumThreads)); }

WorkerPool::~WorkerPool() {
    if (this == sharedPool) {
        qRemovePostRoutine(drainSharedPool);
        sharedPool = nullptr;
    }
    pool_.waitForDone();
}

void WorkerPool::run(std::function<void()> work) {
    pool_.start([work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            qWarning("Background work failed: %s", e.what());
        } catch (...) {
            qWarning("Background work failed.");
        }
    });
}

void WorkerPool::waitForDone() { pool_.waitForDone(); }

} // namespace brimlark
