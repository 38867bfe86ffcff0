// bench_player_seek MOVIE SECONDS… — opens MOVIE in the player (paused, drawn at 1180x664), then
// for each time: seeks there exactly and waits until the picture of that time is shown. Prints
//   seek_ms <milliseconds>      (one line per time, in order)
// Exits 1 when the movie does not open or a picture does not come within 30 s.
#include "app/composition/CompositionPlayer.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_player_seek MOVIE SECONDS...\n");
        return 2;
    }
    using namespace brimlark;
    CompositionPlayer player;
    player.setOutputSize(QSize(1180, 664));
    player.replaceCurrentItem(PlayerItem::forFile(argv[1]));
    const auto waitUntil = [](auto done) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 30000) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    };
    if (!waitUntil([&] { return player.isReady(); }) || !player.errorText().isEmpty()) {
        std::fprintf(stderr, "cannot play %s: %s\n", argv[1], qPrintable(player.errorText()));
        return 1;
    }
    const double frame = 1.0 / 30;
    for (int i = 2; i < argc; ++i) {
        const double target = std::strtod(argv[i], nullptr);
        // The picture shown at the target starts at most one frame before it.
        QElapsedTimer clock;
        clock.start();
        player.seek(target);
        if (!waitUntil([&] {
                const auto shown = player.shownSeconds();
                return shown && *shown <= target + 1e-6 && *shown > target - frame - 1e-6;
            })) {
            std::fprintf(stderr, "no picture for %.3f s\n", target);
            return 1;
        }
        std::printf("seek_ms %.2f\n", clock.nsecsElapsed() / 1e6);
    }
    return 0;
}
