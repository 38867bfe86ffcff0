#pragma once
// What the process logs through Qt while one of these lives, for tests that
// look for a log line.

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

namespace brimlark::testing {

struct LogCapture {
    LogCapture() {
        {
            std::lock_guard g(mutex());
            lines().clear();
        }
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard g(mutex());
            lines().push_back(text.toStdString());
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> all;
        return all;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    // Whether a line holding `part` has been logged.
    static bool contains(const std::string& part) {
        std::lock_guard g(mutex());
        for (const auto& line : lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    QtMessageHandler previous_;
};

} // namespace brimlark::testing
