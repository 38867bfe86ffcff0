// shell-demo seed-library [--count N] [--root DIR] [--movie-size WxH] [--movie-seconds S] [--shot-size WxH]
// Writes N real captures (500 unless told), half screenshots and half short movies with sound,
// spread over the last ten days, some renamed ("demo …"), some tagged, into the capture folders
// and the capture index. Without --root they go where the application keeps them (the settings'
// folders and the data folder); with --root everything lives in DIR: its settings.json, the index
// and the folders DIR/Screenshots and DIR/Recordings, so a trial library never mixes with yours.
// The movies are a few distinct ones made by ffmpeg, copied under each capture's name.
#include "HomeCommands.h"

#include "app/core/CaptureIndexStore.h"
#include "app/core/SettingsStore.h"
#include "app/core/UserFolders.h"
#include "support/TestMovie.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Accepts exactly two whole numbers around a lowercase x, each from 16 to 8192: "640x360" passes,
// while "640" and "640x360x2" fail on the part count. The size is written only on success, so a
// refused text leaves the caller's value as it was.
bool parseSize(const QString& text, QSize& size) {
    const QStringList parts = text.split('x');
    if (parts.size() != 2) return false;
    bool okWidth = false, okHeight = false;
    const int width = parts[0].toInt(&okWidth), height = parts[1].toInt(&okHeight);
    if (!okWidth || !okHeight || width < 16 || height < 16 || width > 8192 || height > 8192) return false;
    size = {width, height};
    return true;
}

// The quotes keep the letters of "at" from being read as date format codes, and the dots keep
// colons out of what becomes a file name.
std::string stamp(const QDateTime& when) { return when.toString("yyyy-MM-dd 'at' HH.mm.ss").toStdString(); }

QImage screenshotPicture(QSize size, int index, const QString& title) {
    QImage picture(size, QImage::Format_RGB32);
    // The hue steps by 37 degrees and wraps, so index 10 gives 370 % 360 = 10. Screenshots have
    // even indexes, which gives them 180 different hues before one repeats.
    const QColor base = QColor::fromHsv((index * 37) % 360, 90, 70);
    // A new QImage holds undefined pixels, so the whole picture is filled before the panel covers
    // its middle.
    picture.fill(base);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A window-like panel and a title, so the thumbnails tell apart at a glance.
    const QRect panel(size.width() / 8, size.height() / 6, size.width() * 3 / 4, size.height() * 2 / 3);
    painter.fillRect(panel, base.lighter(170));
    painter.fillRect(QRect(panel.topLeft(), QSize(panel.width(), panel.height() / 10)), base.darker(160));
    QFont font;
    // The title grows with the picture, 66 pixels at a height of 800, and stays at 12 or more for
    // tiny sizes.
    font.setPixelSize(std::max(12, size.height() / 12));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(panel, Qt::AlignCenter, title);
    return picture;
}

} // namespace

// Answers 0 when done, 2 for bad arguments and 1 when a step throws. The index is saved last, so a
// run that fails before then leaves files on disk but the index unchanged.
int seedLibraryCommand(const QStringList& arguments) {
    int count = 500;
    std::optional<fs::path> root;
    QSize movieSize(640, 360), shotSize(1280, 800);
    int movieSeconds = 3;
    for (int i = 2; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        // An option that comes last without its value matches no branch and ends in the usage
        // text. --root has no check of its own and keeps this starting value.
        bool ok = hasValue;
        if (arguments[i] == "--count" && hasValue) {
            count = arguments[++i].toInt(&ok);
            ok = ok && count >= 0 && count <= 5000;
        } else if (arguments[i] == "--root" && hasValue) {
            // Made absolute because the folders and capture paths built from it are stored, and
            // must not depend on the directory of a later run.
            root = fs::absolute(arguments[++i].toStdString());
        } else if (arguments[i] == "--movie-size" && hasValue) {
            ok = parseSize(arguments[++i], movieSize);
        } else if (arguments[i] == "--movie-seconds" && hasValue) {
            movieSeconds = arguments[++i].toInt(&ok);
            ok = ok && movieSeconds >= 1 && movieSeconds <= 60;
        } else if (arguments[i] == "--shot-size" && hasValue) {
            ok = parseSize(arguments[++i], shotSize);
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "usage: shell-demo seed-library [--count N] [--root DIR] [--movie-size WxH] "
                         "[--movie-seconds S] [--shot-size WxH]\n";
            return 2;
        }
    }
    try {
        const brimlark::UserFolders folders = brimlark::UserFolders::current();
        auto store = root ? std::make_unique<brimlark::SettingsStore>(*root, folders)
                          : std::make_unique<brimlark::SettingsStore>(folders);
        if (root) {
            // Starts from the store's present settings, so only the two folders change.
            brimlark::AppSettings settings = store->settings();
            settings.screenshotFolder = (*root / "Screenshots").string();
            settings.recordingFolder = (*root / "Recordings").string();
            store->save(settings);
        } else {
            store->ensureFolders();
        }
        const fs::path shots = store->settings().screenshotFolder;
        const fs::path movies = store->settings().recordingFolder;

        // A few distinct movies, each copied under many names.
        const fs::path sources = movies / ".seed-sources";
        // Also creates the recording folder above it when that is missing.
        fs::create_directories(sources);
        // Between 1 and 6: 500 captures give 6, 4 give 2. A count of 0 still gives 1, so the
        // modulo that picks a source never divides by zero.
        const int kinds = std::min(6, std::max(1, count / 2));
        for (int k = 0; k < kinds; ++k) {
            // With 3 seconds asked for, the lengths run 3, 4, 5, 3, 4, 5 and the tones climb from
            // 440 in steps of 110, so the sources differ in length or sound.
            brimlark::testing::makeTestMovie(sources / ("m" + std::to_string(k) + ".mp4"),
                                             {.seconds = double(movieSeconds + k % 3),
                                              .width = movieSize.width(),
                                              .height = movieSize.height(),
                                              .tones = {{440 + 110 * k}}});
        }

        // Read once, so that every capture's age is measured from the same moment.
        const auto now = std::chrono::system_clock::now();
        const auto spread = std::chrono::hours(24 * 10);
        std::vector<brimlark::Capture> seeded;
        for (int i = 0; i < count; ++i) {
            // Index 0 is 30 seconds old and later ones are older: of 500, index 250 is five days
            // and 30 seconds old. The list is therefore built newest first.
            const auto created = std::chrono::time_point_cast<std::chrono::seconds>(
                now - std::chrono::duration_cast<std::chrono::seconds>(spread) * i / std::max(1, count) - std::chrono::seconds(30));
            const QDateTime when = QDateTime::fromSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::seconds>(created.time_since_epoch()).count());
            // Odd indexes are movies, so a count of 5 gives three screenshots and two movies.
            const bool movie = i % 2 == 1;
            std::string name = (movie ? "Recording " : "Screenshot ") + stamp(when) + " (" + std::to_string(i) + ")";
            // The demo name wins where both patterns match, as at 38. Each name holds the index,
            // which keeps names unique within a run, but these undated ones return in the next run
            // and replace the earlier files.
            if (i % 7 == 3) name = (movie ? "demo walkthrough " : "demo screen ") + std::to_string(i);
            else if (i % 11 == 5) name = "Bug report " + std::to_string(i);
            brimlark::Capture capture;
            capture.kind = movie ? brimlark::CaptureKind::recording : brimlark::CaptureKind::screenshot;
            capture.folder = (movie ? movies : shots).string();
            capture.fileName = name + (movie ? ".mp4" : ".png");
            capture.path = (fs::path(capture.folder) / capture.fileName).string();
            capture.contentType = movie ? "video/mp4" : "image/png";
            capture.createdAt = created;
            capture.source = movie ? (i % 3 ? "area" : "display") : "manual-full-screen";
            capture.uploadStatus = "idle";
            if (i % 5 == 0) capture.tags = {"demo"};
            // Replaces the demo tag where both rules match, as at 40.
            if (i % 9 == 4) capture.tags = {"bug", "ui"};
            if (movie) {
                // Halving the odd index numbers the movies 0, 1, 2 and so on, so they take the
                // sources in turn; with 6 of them, index 13 is back at the first.
                fs::copy_file(sources / ("m" + std::to_string((i / 2) % kinds) + ".mp4"), capture.path,
                              fs::copy_options::overwrite_existing);
            } else if (!screenshotPicture(shotSize, i, QString::fromStdString(name)).save(QString::fromStdString(capture.path), "PNG")) {
                // Saving a picture reports failure by its result, so it is turned into an
                // exception to end the run like a failed copy does.
                throw std::runtime_error("cannot write " + capture.path);
            }
            capture.size = std::int64_t(fs::file_size(capture.path));
            // The file's date agrees with the record, so the folder scan finds the same order.
            fs::last_write_time(capture.path, fs::file_time_type::clock::now() - (now - created));
            capture.completedAt = created;
            seeded.push_back(std::move(capture));
        }
        // The captures are full copies and no longer need the sources. A run that throws earlier
        // leaves this folder behind.
        fs::remove_all(sources);

        const brimlark::CaptureIndexStore index(store->userDataFolder());
        auto kept = index.load();
        // Drops old entries whose path was just written again, so a repeated run does not list one
        // file twice. Other entries stay.
        std::erase_if(kept, [&](const brimlark::Capture& old) {
            return std::any_of(seeded.begin(), seeded.end(), [&](const auto& c) { return c.path == old.path; });
        });
        // Old entries follow the new ones whatever their dates; the merged list is not sorted.
        seeded.insert(seeded.end(), kept.begin(), kept.end());
        index.save(seeded);
        std::cout << count << " captures in " << shots.string() << " and " << movies.string() << "; index "
                  << index.url().string() << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "seed-library: " << error.what() << "\n";
        return 1;
    }
}
