#pragma once
// Blocking work (child processes, network calls, media probes) runs on a small
// pool of worker threads, never on the main thread:
//
//     WorkerPool::shared().runThen(this,
//         [path] { return probeDuration(path); },                 // on a worker
//         [this](Outcome<double> duration) {                      // on the main thread, if `this` lives
//             try { show(duration.get()); } catch (const std::exception& e) { showError(userFacingError(e)); }
//         });
//
// The pool has a bounded number of threads; more work waits its turn in the
// order it came. It is drained when the application object is destroyed (and
// at exit), so no worker outlives what it uses.

#include "MainThread.h"

#include <QThreadPool>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace brimlark {

// What a piece of work produced: its value, or the exception it threw.
template <class T>
class Outcome {
public:
    static Outcome success(T value) { return Outcome(std::move(value), nullptr); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::nullopt, std::move(error)); }

    bool succeeded() const { return !error_; }
    std::exception_ptr error() const { return error_; }
    // The value, or the work's exception thrown again.
    T& get() {
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }

private:
    Outcome(std::optional<T> value, std::exception_ptr error) : value_(std::move(value)), error_(std::move(error)) {}
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <>
class Outcome<void> {
public:
    static Outcome success() { return Outcome(nullptr); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    bool succeeded() const { return !error_; }
    std::exception_ptr error() const { return error_; }
    void get() const {
        if (error_) std::rethrow_exception(error_);
    }

private:
    explicit Outcome(std::exception_ptr error) : error_(std::move(error)) {}
    std::exception_ptr error_;
};

class WorkerPool {
public:
    // The application's pool.
    static WorkerPool& shared();
    // The pool for work nobody waits on at once (pictures made ahead of their showing): its
    // threads yield the processor to the rest of the application, the main thread first.
    static WorkerPool& background();

    // `niceness` above 0 lowers the priority of the pool's threads by that much.
    explicit WorkerPool(int maximumThreads, int niceness = 0);
    // Waits for running and queued work.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread. An exception escaping `work` is logged, not rethrown: work
    // whose failure matters goes through runThen.
    void run(std::function<void()> work);

    // Any thread. Runs `work` on a worker, then `done` with its Outcome on the
    // main thread while `guard` lives (see postToMain).
    template <class Work, class Done>
    void runThen(Guard guard, Work work, Done done);

    // Blocks until every piece of work submitted so far has run.
    void waitForDone();

private:
    QThreadPool pool_;
    int niceness_ = 0;
};

template <class Work, class Done>
void WorkerPool::runThen(Guard guard, Work work, Done done) {
    using T = std::invoke_result_t<Work&>;
    run([guard = std::move(guard), work = std::move(work), done = std::move(done)]() mutable {
        std::optional<Outcome<T>> outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                work();
                outcome = Outcome<T>::success();
            } else {
                outcome = Outcome<T>::success(work());
            }
        } catch (...) {
            outcome = Outcome<T>::failure(std::current_exception());
        }
        postToMain(std::move(guard), [done = std::move(done), outcome = std::move(*outcome)]() mutable {
            done(std::move(outcome));
        });
    });
}

} // namespace brimlark
