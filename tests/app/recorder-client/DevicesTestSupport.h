#pragma once
// Waiting on the main thread while its posted work runs, and collecting log lines.

#include "support/LogCapture.h"
#include "support/WaitFor.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace brimlark::testing {

// Runs the main thread's events until `condition` holds; true when it did.
inline bool processedUntil(const std::function<bool()>& condition,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    return waitFor([&] {
        QCoreApplication::processEvents();
        return condition();
    }, timeout);
}

// The log lines written while it lives whose text starts with `prefix`.
class LogLines {
public:
    explicit LogLines(std::string prefix) : prefix_(std::move(prefix)) {}
    std::vector<std::string> get() const { return LogCapture::startingWith(prefix_); }

private:
    LogCapture capture_;
    std::string prefix_;
};

} // namespace brimlark::testing
