#pragma once
// Waiting on the main thread while its posted work runs, and collecting log lines.

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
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
    explicit LogLines(std::string prefix) {
        std::lock_guard lock(mutex());
        prefix_ = std::move(prefix);
        lines().clear();
        previous_ = qInstallMessageHandler(&LogLines::capture);
    }
    ~LogLines() { qInstallMessageHandler(previous_); }
    std::vector<std::string> get() const {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    static void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard lock(mutex());
        const std::string text = message.toStdString();
        if (text.rfind(prefix_, 0) == 0) lines().push_back(text);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static inline std::string prefix_;
    QtMessageHandler previous_ = nullptr;
};

} // namespace brimlark::testing
