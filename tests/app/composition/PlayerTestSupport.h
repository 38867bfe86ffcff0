#pragma once
// Waiting for the player in tests: the event loop runs until a condition holds, with a patient
// deadline that only catches a hang (never a timing goal).

#include "app/composition/CompositionPlayer.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <string>
#include <vector>

namespace brimlark::testing {

template <class Done>
bool settleUntil(Done done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The item opened without an error.
inline bool opened(CompositionPlayer& player) {
    return settleUntil([&] { return player.isReady(); }) && player.errorText().isEmpty();
}

// A movie whose every picture is a flat grey of level 16 + 3 × its index, 30 a second (lossless,
// key frame every 30, B-frames), with a 1 kHz tone of `soundSeconds` when that is above 0. Up to
// 2.4 s of pictures: the grey stays within the limited range.
inline std::filesystem::path countingMovie(const TemporaryFolder& folder, double pictureSeconds,
                                           double soundSeconds = 0) {
    const auto path = folder / ("counting-" + std::to_string(pictureSeconds) + "-" + std::to_string(soundSeconds) + ".mp4");
    std::vector<std::string> arguments = {
        "-f", "lavfi", "-i", "nullsrc=s=64x48:r=30:d=" + std::to_string(pictureSeconds) + ",geq=lum='16+N*3':cb=128:cr=128"};
    if (soundSeconds > 0)
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", sineSource({1000}) + ":d=" + std::to_string(soundSeconds),
                                           "-c:a", "aac"});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", "-g", "30", "-bf", "2",
                                       path.string()});
    runFfmpeg(arguments);
    return path;
}

// The index of the counting movie's picture the player shows now; -1 before the first.
inline int shownIndex(const CompositionPlayer& player) {
    const QImage frame = player.currentFrame();
    if (frame.isNull()) return -1;
    // Limited-range grey g shows as (g - 16) × 255 / 219.
    const int grey = qRed(frame.pixel(frame.width() / 2, frame.height() / 2));
    return static_cast<int>(std::lround(grey * 219.0 / 255 / 3));
}

} // namespace brimlark::testing
