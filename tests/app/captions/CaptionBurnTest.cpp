// The burn-in copy on movies made at run time: its form (H.264 + AAC at 30 fps, index first, the
// sound's packets unchanged, 0600), the captions in the picture only while they are shown, a
// quarter-turned source, the failures that must leave nothing behind, and the developer commands.
#include "app/captions/CaptionBurnExporter.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/system/ChildProcess.h"
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/SameTimeline.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

CaptionTrack captionTrack(CaptionStylePreset preset = CaptionStylePreset::clean) {
    CaptionTrack track;
    track.id = "A1B2C3D4-0000-4000-8000-000000000001";
    track.enabled = true;
    track.stylePreset = preset;
    track.language = "en_US";
    CaptionSegment segment;
    segment.text = "HELLO BURNT CAPTIONS";
    segment.startTime = 1.0;
    segment.endTime = 2.0;
    track.segments.push_back(segment);
    return track;
}

// A private temporary folder for the burn's output, so what is left there can be checked.
class CaptionBurn : public ::testing::Test {
protected:
    // Remembers the old TMPDIR and points it at output_. The optional keeps an unset variable
    // apart from one set to an empty string, which TearDown needs to restore the right state.
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) savedTmp_ = old;
        ::setenv("TMPDIR", output_.path().c_str(), 1);
    }
    // The variable belongs to the whole process, so it must be put back or later tests would write
    // into a folder that is gone.
    void TearDown() override {
        if (savedTmp_) ::setenv("TMPDIR", savedTmp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    // Lists hidden names as well, which the signal test relies on. The order of a directory
    // listing is unspecified, so tests compare against at most one name.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(output_.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Sources live apart from the output, so the movies a test makes for itself never count as
    // leftovers.
    TemporaryFolder sources_{"caption-burn-sources"};
    TemporaryFolder output_{"caption-burn-output"};
    std::optional<std::string> savedTmp_;
};

// Returns bare values, one per line without keys or section marks, so a test can compare the whole
// text. A selector that matches no stream gives an empty string.
std::string probe(const std::filesystem::path& movie, const std::string& selector, const std::string& entries) {
    return runFfprobe(movie, {"-select_streams", selector, "-show_entries", entries, "-of",
                              "default=noprint_wrappers=1:nokey=1"});
}

// Share of pixels in rows [top, bottom) that differ by more than `threshold` in any channel.
double changedShare(const platform::StillPicture& a, const platform::StillPicture& b, int top, int bottom,
                    int threshold = 60) {
    // The byte index below is worked out from the first picture's width and used for both, so the
    // two must have equal sizes.
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    int changed = 0, total = 0;
    // The band is clamped to the picture, so callers may pass rows above the top or below the
    // bottom.
    for (int y = std::max(0, top); y < std::min(bottom, a.height); ++y)
        for (int x = 0; x < a.width; ++x) {
            // Four bytes a pixel and no padding between rows: in a picture 320 wide, x = 2 in row
            // 1 starts at (320 + 2) × 4 = 1288.
            const std::size_t i = (std::size_t(y) * a.width + x) * 4;
            int largest = 0;
            // Takes the largest difference among blue, green and red and leaves the fourth byte
            // out. The threshold lets small differences from encoding the picture again pass.
            for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(int(a.bgra[i + c]) - int(b.bgra[i + c])));
            changed += largest > threshold;
            ++total;
        }
    // An empty band counts as unchanged instead of dividing by zero.
    return total ? double(changed) / total : 0;
}

TEST_F(CaptionBurn, CopyIsH264AndAacAt30FpsIndexFirstWithTheSoundUnchanged) {
    const auto source = sources_ / "take.mp4";
    makeTestMovie(source, {.seconds = 3, .width = 320, .height = 240, .frameRate = 25, .tones = {{440}}});
    const auto output = CaptionBurnExporter::burn(source, captionTrack(), std::nullopt);
    EXPECT_EQ(output.parent_path(), output_.path());
    EXPECT_TRUE(output.filename().string().starts_with("brimlark-captioned-"));
    EXPECT_EQ(output.extension(), ".mp4");
    // The name has a fixed length: 19 characters of prefix, 36 in the middle and 4 for the
    // extension, 59 in all.
    EXPECT_EQ(output.filename().string().size(), std::string("brimlark-captioned-").size() + 36 + 4);

    // 25 fps in, 3 s of 30 fps out.
    EXPECT_EQ(probe(output, "v:0", "stream=codec_name,r_frame_rate,nb_frames"), "h264\n30/1\n90\n");
    EXPECT_EQ(probe(output, "a:0", "stream=codec_name"), "aac\n");
    // One hash per audio packet, in order. Encoding the sound again, dropping a packet or swapping
    // two would change the list; the packets' times are not part of it.
    const auto hashes = [](const std::filesystem::path& movie) {
        return runFfprobe(movie, {"-select_streams", "a:0", "-show_packets", "-show_data_hash", "MD5", "-show_entries",
                                  "packet=data_hash", "-of", "csv=p=0"});
    };
    EXPECT_EQ(hashes(output), hashes(source));
    const double duration = std::stod(probe(output, "v:0", "stream=duration"));
    EXPECT_NEAR(duration, 3.0, 0.05);

    std::ifstream file(output, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    // Both searches find the first match, so the index must come before the picture and sound
    // data. A player can then start before it has read the whole file.
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    struct stat info {};
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The finished copy must be the one file in the folder, with no working file beside it.
    EXPECT_EQ(leftovers(), std::vector<std::string>{output.filename().string()});
}

// Compares the copy with its source at the same instants before, during and after the caption, so
// the source serves as the reference for an untouched picture.
TEST_F(CaptionBurn, CaptionChangesThePictureOnlyWhileItIsShown) {
    const auto source = sources_ / "take.mp4";
    makeTestMovie(source, {.seconds = 3, .width = 640, .height = 360});
    const auto output = CaptionBurnExporter::burn(source, captionTrack(), std::nullopt);
    EXPECT_EQ(probe(output, "a", "stream=codec_name"), "");  // no sound in, a silent copy out
    // The caption's band: from 0.08 × 360 above the bottom, 2.2 × F (F = 28) high.
    const int bottom = 360 - 28, top = 360 - 29 - 62;
    for (double at : {0.5, 1.5, 2.5}) {
        SCOPED_TRACE(at);
        const auto burnt = platform::frameAt(output, at);
        const auto plain = platform::frameAt(source, at);
        const double band = changedShare(burnt, plain, top, bottom);
        if (at == 1.5) {
            // The band holds 63 × 640 = 40320 pixels, so the caption must change more than 2016 of
            // them; outside its time fewer than 81 may differ.
            EXPECT_GT(band, 0.05);
        } else {
            EXPECT_LT(band, 0.002);
        }
        // Stopping ten rows above the band keeps the caption's own edge out of this measure.
        EXPECT_LT(changedShare(burnt, plain, 0, top - 10), 0.002);  // above the caption nothing changes
    }
}

// A movie whose stamps begin at 2 s is burnt from its first instant: the copy lasts the source's
// length, its pictures and sound in step from its start.
TEST_F(CaptionBurn, AMovieStartingLateKeepsItsWholeTimeLine) {
    const auto source = sources_.path() / "late.mp4";
    makeFlashMovie(source, {.irregular = true, .startsAt = 2});
    const auto output = CaptionBurnExporter::burn(source, captionTrack(), std::nullopt);
    expectSameTimeline(output, source);
    EXPECT_EQ(probe(output, "a:0", "packet=size"), probe(source, "a:0", "packet=size")) << "the sound was not copied";
}

TEST_F(CaptionBurn, QuarterTurnedSourceComesOutUprightWithCaptionsForTheTurnedSize) {
    const auto flat = sources_ / "flat.mp4";
    const auto turned = sources_ / "turned.mp4";
    makeTestMovie(flat, {.seconds = 3, .width = 320, .height = 240, .tones = {{440}}});
    // Copies the streams and adds only a rotation tag: the stored pixels stay 320 × 240, and the
    // turning is left to whoever reads the file.
    runFfmpeg({"-i", flat.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
    // Checks the test's own input. If the tag had not taken effect, the source would be an
    // ordinary flat movie and the checks below would say nothing about turning.
    ASSERT_EQ(platform::probeMovie(turned).videoTracks.at(0).uprightWidth(), 240);

    const auto output = CaptionBurnExporter::burn(turned, captionTrack(), std::nullopt);
    const auto facts = platform::probeMovie(output);
    ASSERT_EQ(facts.videoTracks.size(), 1u);
    EXPECT_EQ(facts.videoTracks[0].naturalWidth, 240);
    EXPECT_EQ(facts.videoTracks[0].naturalHeight, 320);
    // The turn must now be in the pixels themselves. A rotation left in the file as well would
    // make players turn the picture a second time.
    EXPECT_EQ(facts.videoTracks[0].rotationDegrees, 0);
    // The picture is the upright source; the caption sits at the bottom of the upright frame.
    const auto burnt = platform::frameAt(output, 1.5), plain = platform::frameAt(turned, 1.5);
    EXPECT_LT(changedShare(burnt, plain, 0, 200), 0.002);
    // The band is worked out from the upright height: 0.08 × 320 = 25.6 and 2.2 × 28 = 61.6, so
    // rows 232 to 294.
    EXPECT_GT(changedShare(burnt, plain, 320 - 26 - 62, 320 - 25), 0.03);
}

TEST_F(CaptionBurn, FailuresThrowAndLeaveNothingBehind) {
    const auto soundOnly = sources_ / "sound.m4a";
    // A width of 0 makes a movie with sound only.
    makeTestMovie(soundOnly, {.seconds = 1, .width = 0, .tones = {{440}}});
    try {
        CaptionBurnExporter::burn(soundOnly, captionTrack(), std::nullopt);
        ADD_FAILURE() << "a movie without video was burnt";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "The recording has no video track to caption.");
    }

    const auto movie = sources_ / "take.mp4";
    makeTestMovie(movie, {.seconds = 2, .width = 320, .height = 240, .tones = {{440}}});
    std::ifstream in(movie, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto cut = sources_ / "cut.mp4";
    // Keeps the first half of the bytes, so the file begins like a real movie but breaks off.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const auto garbage = sources_ / "garbage.mp4";
    std::ofstream(garbage) << "not a movie at all";
    // No file of this name is ever created. The burn must fail to open it; reading the name as a
    // protocol would instead lead it to the existing take.mp4.
    const auto protocol = sources_ / "concat:take.mp4";  // a plain file name, never a protocol
    for (const auto& bad : {cut, garbage, protocol}) {
        SCOPED_TRACE(bad.filename().string());
        EXPECT_THROW(CaptionBurnExporter::burn(bad, captionTrack(), std::nullopt), Error);
    }
    // Checked once for the four failures above, since all of them had the same output folder.
    EXPECT_TRUE(leftovers().empty());

    // No temporary folder to write in.
    ::setenv("TMPDIR", (output_.path() / "gone").c_str(), 1);
    try {
        CaptionBurnExporter::burn(movie, captionTrack(), std::nullopt);
        ADD_FAILURE() << "burnt without a temporary folder";
    } catch (const Error& e) {
        // Only the prefix is compared, as the rest depends on the cause underneath.
        EXPECT_TRUE(e.message().starts_with("Caption rendering failed: ")) << e.message();
    }
    // Looks in the parent of the missing folder, so it would also show the folder if the burn had
    // created it.
    EXPECT_TRUE(leftovers().empty());

    // Stopped: the output goes too.
    std::stop_source stop;
    stop.request_stop();
    ::setenv("TMPDIR", output_.path().c_str(), 1);
    // The stop is requested before the call, so the result does not depend on timing. TMPDIR has
    // to name a real folder again first, or the missing folder could cause the throw instead of
    // the stop.
    EXPECT_THROW(CaptionBurnExporter::burn(movie, captionTrack(), std::nullopt, stop.get_token()), Error);
    EXPECT_TRUE(leftovers().empty());
}

// Goes through the reasons for having nothing to burn: nothing stored, a disabled track, no
// segments and an unreadable file. The movie itself is never made; here its path alone leads to
// the stored track.
TEST_F(CaptionBurn, BurnableTrackNeedsAnEnabledTrackWithSegments) {
    const auto movie = sources_ / "take.mp4";
    CaptionTrackStore store;
    EXPECT_FALSE(CaptionBurnExporter::burnableTrack(movie.string(), store));
    CaptionTrack track = captionTrack();
    store.save(track, movie.string());
    EXPECT_EQ(CaptionBurnExporter::burnableTrack(movie.string(), store), track);
    track.enabled = false;
    store.save(track, movie.string());
    EXPECT_FALSE(CaptionBurnExporter::burnableTrack(movie.string(), store));
    track.enabled = true;
    track.segments.clear();
    store.save(track, movie.string());
    EXPECT_FALSE(CaptionBurnExporter::burnableTrack(movie.string(), store));
    // Overwrites the file the store itself wrote, so the path is right and only the content is
    // broken. That must count as having no track, not raise an error.
    std::ofstream(CaptionTrackStore::captionURL(movie.string())) << "{ not json";
    EXPECT_FALSE(CaptionBurnExporter::burnableTrack(movie.string(), store));
}

// The command ended by SIGTERM (a quit, a closed terminal) mid-burn: nothing of it stays in the
// temporary folder, neither the copy under way nor the file the engine writes beside it.
TEST_F(CaptionBurn, DeveloperCommandEndedBySignalLeavesNoFile) {
    const auto movie = sources_ / "take.mp4";
    // Long enough that the burn should still be running when the signal arrives.
    makeTestMovie(movie, {.seconds = 20, .width = 640, .height = 480, .tones = {{440}}});
    CaptionTrackStore().save(captionTrack(), movie.string());
    platform::ChildProcess burn(mediaToolProgram(), {"captions-burn", movie.string()});
    burn.setStandardOutput(platform::FileDescriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    burn.launch();
    // The engine's hidden file appears once the copy is being written.
    const auto writing = [&] {
        const auto names = leftovers();
        // Hidden files start with a dot. Taking front() is valid because a directory entry never
        // has an empty name.
        return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.front() == '.'; });
    };
    // Also ends when the command exits, so an early failure shows at once instead of after a
    // minute.
    ASSERT_TRUE(waitFor([&] { return writing() || !burn.isRunning(); }, std::chrono::seconds(60)));
    burn.sendSignal(SIGTERM);
    const platform::ExitStatus status = burn.waitForExit();
    // The status must report death by SIGTERM, not a normal exit. A command that had already
    // finished would have left its copy and proved nothing about cleaning up.
    ASSERT_EQ(status.signal, std::optional(SIGTERM)) << "it finished before the signal";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CaptionBurn, DeveloperCommandsBurnACopyAndOneFrame) {
    const auto movie = sources_ / "take.mp4";
    makeTestMovie(movie, {.seconds = 2, .width = 320, .height = 240, .tones = {{440}}});
    // The test needs BRIMLARK_MEDIA set to the tool's path before it starts.
    const std::string tool = std::getenv("BRIMLARK_MEDIA");
    // Runs before any track is saved for this movie; the same command succeeds below once one is.
    const auto none = platform::runProcess(tool, {"captions-burn", movie.string()});
    EXPECT_EQ(none.status(), 1);
    EXPECT_NE(none.standardError.find("no caption track"), std::string::npos) << none.standardError;

    CaptionTrackStore().save(captionTrack(CaptionStylePreset::boxed), movie.string());
    const auto burnt = platform::runProcess(tool, {"captions-burn", movie.string(), "--brand-color", "#1E90FF"});
    ASSERT_TRUE(burnt.succeeded()) << burnt.standardError;
    // The first line of the output is the path of the copy; anything after it is ignored.
    const std::filesystem::path copy = burnt.standardOutput.substr(0, burnt.standardOutput.find('\n'));
    EXPECT_EQ(copy.parent_path(), output_.path());
    EXPECT_TRUE(std::filesystem::exists(copy));

    const auto png = (sources_ / "frame.png").string();
    // 1.2 s lies within the caption's 1.0 to 2.0 s.
    const auto frame = platform::runProcess(tool, {"caption-frame", movie.string(), "--at", "1.2", "--out", png});
    ASSERT_TRUE(frame.succeeded()) << frame.standardError;
    const QImage picture(QString::fromStdString(png));
    // A file that Qt cannot read gives a null image of size 0 × 0, so this also shows that the
    // picture decodes.
    EXPECT_EQ(picture.size(), QSize(320, 240));
    // The boxed caption's box (black at 0.8) darkens the bottom band where the picture is light.
    const auto plain = platform::frameAt(movie, 1.2);
    // Wraps the pixels without copying them, so plain must outlive this image. On a little-endian
    // machine RGB32 is stored as blue, green, red and an ignored byte, which matches the BGRA
    // data.
    const QImage source(plain.bgra.data(), plain.width, plain.height, plain.width * 4, QImage::Format_RGB32);
    double darker = 0;
    int counted = 0;
    // Samples rows 180 to 214 in every second column, 35 × 160 = 5600 points. The box's lower edge
    // is 0.08 × 240 = 19.2 above the bottom, near row 220, so the rows end before it.
    for (int y = 180; y < 215; ++y)
        for (int x = 0; x < 320; x += 2, ++counted) darker += qGray(source.pixel(x, y)) - qGray(picture.pixel(x, y));
    // An average over the full width, including columns beside the box. On the scale of 0 to 255
    // it must fall by more than 30.
    EXPECT_GT(darker / counted, 30);

    const auto bad = platform::runProcess(tool, {"captions-burn", movie.string(), "--brand-color", "blue"});
    // Bad arguments end with 2, while the missing track above ended with 1, so a caller can tell
    // them apart.
    EXPECT_EQ(bad.status(), 2);
}

} // namespace
