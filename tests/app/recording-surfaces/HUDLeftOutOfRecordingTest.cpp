// A recording of the display taken while the HUD is shown does not contain the HUD: the HUD marks
// its window, the application passes its id to the real helper, and the helper composes the
// display without it.

#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/recording-surfaces/SurfaceClock.h"

#include "app/controls/CaptureExclusion.h"
#include "platform/system/Process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

using namespace brimlark;

namespace {

constexpr int areaWidth = 640, areaHeight = 360;

class SilentMeter final : public MicrophoneLevelMonitor {
public:
    void start(const std::string&, Report) override {}
    void stop() override {}
};

// Grey (0 black … 255 white) of the movie's first and last frames.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> firstAndLastFrameGrey(const QString& movie) {
    const auto result = platform::runProcess(
        "ffmpeg", {"-v", "error", "-i", movie.toStdString(), "-vf", "format=gray", "-f", "rawvideo", "pipe:1"},
        {.timeout = std::chrono::seconds(60)});
    const std::size_t frame = static_cast<std::size_t>(areaWidth) * areaHeight;
    if (!result.succeeded() || result.standardOutput.size() < frame) return {};
    const std::string& all = result.standardOutput;
    return {{all.begin(), all.begin() + static_cast<std::ptrdiff_t>(frame)},
            {all.end() - static_cast<std::ptrdiff_t>(frame), all.end()}};
}

// Points on the HUD's dark fill, just inside its top edge, in screen coordinates.
std::vector<QPoint> hudFillPoints(const QRect& hud) {
    std::vector<QPoint> points;
    for (int x = hud.left() + 24; x < hud.right() - 24; x += 24) points.emplace_back(x, hud.top() + 4);
    return points;
}

} // namespace

TEST(HUDLeftOutOfRecording, TheRecordedDisplayShowsWhatIsUnderTheHUD) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (scripts/test-env.sh)";
    const QString recorder = qEnvironmentVariable("BRIMLARK_RECORDER");
    ASSERT_FALSE(recorder.isEmpty());

    // A white window under the recorded area, and the HUD on it.
    QWidget background(nullptr, Qt::FramelessWindowHint);
    background.setAutoFillBackground(true);
    QPalette white;
    white.setColor(QPalette::Window, Qt::white);
    background.setPalette(white);
    background.setGeometry(0, 0, areaWidth, areaHeight);
    background.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&background));

    FakeSurfaceClock clock;
    RecordingHUD::Services services;
    services.clock = &clock;
    services.monitor = std::make_unique<SilentMeter>();
    RecordingHUD hud(RecordingHUD::Mode::recording, true, true, false, {}, std::move(services));
    hud.window()->move(100, 150);
    hud.show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hud.window()));
    const QRect hudFrame = hud.window()->geometry();
    ASSERT_TRUE(QRect(0, 0, areaWidth, areaHeight).contains(hudFrame));

    // The HUD is really on the screen: its dark fill covers the white window, which shows beside it.
    const auto onScreenDark = [&] {
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        for (const QPoint& p : hudFillPoints(hudFrame))
            if (qGray(screen.pixel(p)) > 80) return false;
        return qGray(screen.pixel(20, 300)) > 200;
    };
    ASSERT_TRUE(QTest::qWaitFor(onScreenDark, 10000)) << "the HUD never appeared on the screen";

    const auto excluded = CaptureExclusion::excludedWindowIds();
    const auto hudId = static_cast<std::uint32_t>(hud.window()->winId());
    ASSERT_NE(std::find(excluded.begin(), excluded.end(), hudId), excluded.end());
    QStringList ids;
    for (std::uint32_t id : excluded) ids << QString::number(id);

    QTemporaryDir folder(QDir::tempPath() + "/brimlark-hud-XXXXXX");
    const QString movie = folder.filePath("hud.mp4");
    QProcess helper;
    helper.setProgram(recorder);
    helper.setArguments({"record", "--output", movie, "--x", "0", "--y", "0", "--width", QString::number(areaWidth),
                         "--height", QString::number(areaHeight), "--video-quality", "balanced", "--system-audio",
                         "1", "--microphone", "0", "--exclude-window-ids", ids.join(",")});
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start();
    ASSERT_TRUE(helper.waitForStarted(10000));
    // Frames are flowing once "started" has come and the level reports keep coming after it. No event
    // loop runs meanwhile, so no window of this test repaints during the recording: the frames show
    // what the windows' own pictures held when the recording started.
    QByteArray output;
    const auto recordedAWhile = [&] {
        output += helper.readAllStandardOutput();
        const auto started = output.indexOf("\"started\"");
        return started >= 0 && output.mid(started).count("\"levels\"") >= 5;
    };
    QDeadlineTimer limit(30000);
    while (!recordedAWhile() && !limit.hasExpired() && helper.state() == QProcess::Running)
        helper.waitForReadyRead(100);
    const bool recorded = recordedAWhile();
    ::kill(static_cast<pid_t>(helper.processId()), SIGINT);
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_TRUE(recorded) << output.toStdString() << helper.readAllStandardError().toStdString();
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();

    // Left out from the very first frame on, not only once the recording has run a while.
    const auto [first, last] = firstAndLastFrameGrey(movie);
    for (const auto& [which, grey] : {std::pair{"first", first}, std::pair{"last", last}}) {
        ASSERT_EQ(grey.size(), static_cast<std::size_t>(areaWidth) * areaHeight) << which;
        for (const QPoint& p : hudFillPoints(hudFrame))
            EXPECT_GT(grey[static_cast<std::size_t>(p.y()) * areaWidth + static_cast<std::size_t>(p.x())], 200)
                << "the HUD shows in the " << which << " frame at " << p.x() << "," << p.y();
        EXPECT_GT(grey[static_cast<std::size_t>(300) * areaWidth + 20], 200) << "the white window is recorded";
    }
    hud.tearDown();
}
