#pragma once
// What the process logs through Qt while one of these lives, for tests that
// look for a log line. The application's diagnostic lines ("[export] …",
// "[webcam] …") are off unless asked for: a capture turns them on unless told
// to leave the logging as it is configured.

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

namespace brimlark::testing {

struct LogCapture {
    enum class Diagnostics { shown, asConfigured };

    explicit LogCapture(Diagnostics diagnostics = Diagnostics::shown) {
        {
            std::lock_guard g(mutex());
            lines().clear();
        }
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard g(mutex());
            lines().push_back(text.toStdString());
        });
        // As a developer asks for them with QT_LOGGING_RULES.
        if (diagnostics == Diagnostics::shown)
            QLoggingCategory::setFilterRules(QStringLiteral("brimlark.diagnostics.debug=true"));
    }
    ~LogCapture() {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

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
    // The lines logged so far that start with `prefix`, in order.
    static std::vector<std::string> startingWith(const std::string& prefix) {
        std::lock_guard g(mutex());
        std::vector<std::string> found;
        for (const auto& line : lines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
    QtMessageHandler previous_;
};

} // namespace brimlark::testing
