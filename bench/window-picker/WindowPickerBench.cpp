// bench_window_picker: presents the window picker with its real services on the current display,
// waits until every card's thumbnail has arrived and been painted, then prints
//   picker_ms <milliseconds from present to the last thumbnail shown>
//   shown <cards with a thumbnail> of <cards>
//   window <X11 window id>            (one line per card)
// Exits 1 when no window is listed or nothing arrives within 60 s.
#include "app/capture-setup/WindowPickerWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using brimlark::WindowPickerWindow;
    QElapsedTimer clock;
    std::size_t arrived = 0;
    WindowPickerWindow* picker = nullptr;
    int exitCode = 1;

    WindowPickerWindow::Services services = WindowPickerWindow::systemServices();
    auto thumbnail = std::move(services.thumbnail);
    services.thumbnail = [&, thumbnail](std::uint32_t id, int maxPixel, std::function<void(QImage)> done) {
        thumbnail(id, maxPixel, [&, done](QImage image) {
            done(std::move(image));
            if (!picker || ++arrived < picker->entries().size()) return;
            picker->repaint();  // shown, not only handed over
            const qint64 ms = clock.elapsed();
            int shown = 0;
            const int cards = int(picker->entries().size());
            for (int i = 0; i < cards; ++i) shown += picker->card(i) && !picker->card(i)->showsPlaceholder();
            std::printf("picker_ms %lld\nshown %d of %d\n", static_cast<long long>(ms), shown, cards);
            for (const auto& entry : picker->entries()) std::printf("window %u\n", entry.windowID);
            exitCode = cards > 0 ? 0 : 1;
            app.quit();
        });
    };

    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "bench_window_picker: thumbnails did not all arrive within 60 s\n");
        app.quit();
    });
    QTimer::singleShot(0, &app, [&] {
        clock.start();
        picker = WindowPickerWindow::present([](auto&&...) {}, [] {}, std::move(services));
    });
    app.exec();
    return exitCode;
}
