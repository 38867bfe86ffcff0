#include "WorkerPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brimlark {

namespace {
// Blocking work mostly waits (on a child, a server, a disk), so the pool may
// have a few more threads than a small machine has cores.
constexpr int kMinimumThreads = 4;

// The application's pools. Work still running when the application object goes could no longer
// deliver its result, and may use what the application owns: the application's end waits for it.
// (Never destroyed: a pool destroyed at exit takes itself off it.)
std::vector<WorkerPool*>& drainedAtExit() {
    static auto* pools = new std::vector<WorkerPool*>;
    return *pools;
}

void drainPools() {
    for (WorkerPool* pool : drainedAtExit()) pool->waitForDone();
}

WorkerPool& applicationPool(WorkerPool& pool) {
    static const bool drains = [] {
        qAddPostRoutine(drainPools);
        return true;
    }();
    (void)drains;
    auto& pools = drainedAtExit();
    if (std::find(pools.begin(), pools.end(), &pool) == pools.end()) pools.push_back(&pool);
    return pool;
}
} // namespace

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(std::max(kMinimumThreads, QThread::idealThreadCount()));
    static WorkerPool& drained = applicationPool(pool);
    return drained;
}

WorkerPool& WorkerPool::background() {
    // Ten steps down: the main thread and the application's other work go first on a busy machine.
    static WorkerPool pool(std::max(1, QThread::idealThreadCount()), 10);
    static WorkerPool& drained = applicationPool(pool);
    return drained;
}

WorkerPool::WorkerPool(int maximumThreads, int niceness) : niceness_(niceness) {
    pool_.setMaxThreadCount(std::max(1, maximumThreads));
}

WorkerPool::~WorkerPool() {
    std::erase(drainedAtExit(), this);
    pool_.waitForDone();
}

void WorkerPool::run(std::function<void()> work) {
    pool_.start([work = std::move(work), niceness = niceness_] {
        // Once per thread: the pool's threads run only its work, and a lowered priority cannot be
        // raised again without privileges anyway.
        thread_local int lowered = 0;
        if (niceness > lowered) {
            const auto thread = id_t(::syscall(SYS_gettid));
            errno = 0;
            const int now = ::getpriority(PRIO_PROCESS, thread);
            if (errno == 0) ::setpriority(PRIO_PROCESS, thread, std::min(19, now + niceness - lowered));
            lowered = niceness;
        }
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
