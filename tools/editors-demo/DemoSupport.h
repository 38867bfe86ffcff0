#pragma once
// The editors demo's shared pieces: its argument words (a number, a pair of numbers "A,B"),
// waiting on the event loop and writing its picture.

#include "app/editors/TrimEditModel.h"
#include "platform/foundation/AtomicFile.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

namespace brimlark {

inline std::optional<double> number(const std::string& text) {
    try {
        size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value)) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

inline std::optional<TimeRange> pair(const std::string& text) {
    const auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto lower = number(text.substr(0, comma)), upper = number(text.substr(comma + 1));
    if (!lower || !upper) return std::nullopt;
    return TimeRange{*lower, *upper};
}

// Writes `picture` as a PNG file; the process status (1 with a line on standard error on failure).
inline int writePng(const QImage& picture, const std::string& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        std::cerr << "editors-demo: cannot encode the picture\n";
        return 1;
    }
    try {
        writeFileAtomically(path, std::string_view(bytes.constData(), size_t(bytes.size())));
    } catch (const std::exception& error) {
        std::cerr << "editors-demo: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

// Runs the event loop until `done` or the deadline; whether it came.
inline bool waitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace brimlark
