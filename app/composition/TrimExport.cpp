#include "TrimExport.h"

#include "Composition.h"
#include "Exporter.h"
#include "app/core/RecordingFrameDuration.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieProbe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimlark {

namespace {
// A movie we may read: a regular file, also through a link.
void requireMovieFile(const std::filesystem::path& path) {
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0) throw Error::fromErrno(errno, "Cannot cut " + path.string());
    if (!S_ISREG(facts.st_mode)) throw Error::fromErrno(EINVAL, "Cannot cut " + path.string() + ": not a regular file");
}

// The mode the cut gets: the target's own when there is one (a link's: the file it names), else a new
// document's. A target that is something else than a file or a link to one is refused.
mode_t targetMode(const std::filesystem::path& target) {
    struct stat facts {};
    if (::lstat(target.c_str(), &facts) != 0) {
        if (errno == ENOENT) return documentMode();
        throw Error::fromErrno(errno, "Cannot write " + target.string());
    }
    if (S_ISLNK(facts.st_mode) && ::stat(target.c_str(), &facts) != 0) return documentMode();
    if (!S_ISREG(facts.st_mode)) throw Error::fromErrno(EINVAL, "Cannot write " + target.string() + ": not a regular file");
    return facts.st_mode & 07777;
}

platform::MovieContainer containerFor(const std::filesystem::path& target) {
    std::string extension = target.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".mov" ? platform::MovieContainer::quickTime : platform::MovieContainer::mp4;
}

// A cut holds the length its ranges keep, to a frame and a half of the frames it was laid out on:
// that of its longest track, and its pictures theirs (sound may outlast them, as in the recording),
// each track's measured to where it ends on the cut's time line (pictures may begin a little into it).
// One that came out shorter (a picture of no length, a movie that stopped being read) is refused.
// Nor may it be longer than its ranges by more than a picture each: the side files are moved by the
// ranges' own lengths and would no longer match it.
void requireKeptLength(const std::filesystem::path& cut, const Composition& kept, std::size_t rangeCount,
                       const platform::VideoTrackTiming& source) {
    const platform::MovieFacts facts = platform::probeMovie(cut);
    const double frame = exportFrameDuration(source).seconds();
    const auto fits = [&](double written, double expected) {
        return written >= expected - 1.5 * frame && !keptLengthProblem(written, expected, rangeCount, frame);
    };
    const auto end = [](double start, const std::optional<double>& duration) { return start + duration.value_or(0); };
    const double pictures =
        facts.videoTracks.empty() ? 0 : end(facts.videoTracks.front().startSeconds, facts.videoTracks.front().durationSeconds);
    double written = pictures;
    for (const platform::AudioTrackFacts& sound : facts.audioTracks)
        written = std::max(written, end(sound.startSeconds, sound.durationSeconds));
    const auto videoTracks = kept.tracks(MediaKind::video);
    const double expectedPictures = videoTracks.empty() ? 0 : videoTracks.front()->endSeconds();
    const bool picturesFit = fits(pictures, expectedPictures);
    if (picturesFit && fits(written, kept.durationSeconds())) return;
    char text[200];
    std::snprintf(text, sizeof text, "The cut came out %.2f s long instead of %.2f s, so it was not saved.",
                  picturesFit ? written : pictures, picturesFit ? kept.durationSeconds() : expectedPictures);
    throw platform::mediaError(platform::mediaWriteFailed, text);
}

// A cut lands on its ranges: each track of each range begins where the range starts in the recording.
// A cut of the right length may still hold the wrong stretch (a range taken from where a still picture
// began, seconds before its start, passed every length check). The copy says where in the recording
// each range's first picture and sound come from: the range's start, to half a picture (a stamp on
// the track's clock moves it by less) and the sound to a millisecond. The encode reads each range from
// its composition pieces, which begin there. (Where each track begins in the cut tells nothing more: a
// sound that starts late is written as silence up to where it starts.) `origin` is the recording's
// first instant on its clock.
void requireLanding(const std::vector<platform::ExportTimeRange>& ranges, const platform::RangeCopy& copied,
                    double origin, double frame) {
    const auto refuse = [&](const std::string& what, double from, double asked) {
        char text[240];
        std::snprintf(text, sizeof text, "The cut took %s from %.3f s instead of %.3f s, so it was not saved.",
                      what.c_str(), from - origin, asked - origin);
        throw platform::mediaError(platform::mediaWriteFailed, text);
    };
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const double asked = ranges[r].startSeconds;
        const std::string which = "range " + std::to_string(r + 1) + "'s ";
        if (r < copied.picturesFrom.size() && std::abs(copied.picturesFrom[r] - asked) > frame / 2)
            refuse(which + "pictures", copied.picturesFrom[r], asked);
        if (r < copied.soundFrom.size() && std::abs(copied.soundFrom[r] - asked) > 1e-3)
            refuse(which + "sound", copied.soundFrom[r], asked);
    }
}

// Where a cut of the recording must stop, on its time line: its end by the index, or where its
// pictures really stop when the file was cut short.
double keptRangeEnd(const platform::MovieFacts& facts) {
    double end = facts.durationSeconds.value_or(0);
    if (!facts.videoTracks.empty() && facts.videoTracks.front().picturesEndSeconds)
        end = std::min(end, *facts.videoTracks.front().picturesEndSeconds);
    return end;
}

// Whether `kept` is one range from the start to the end of a recording whose file holds all it claims.
bool keepsWholeRecording(const std::vector<KeptRange>& kept, const platform::MovieFacts& facts) {
    if (kept.size() != 1 || !facts.durationSeconds) return false;
    if (!facts.videoTracks.empty() && facts.videoTracks.front().picturesEndSeconds) return false;
    const auto& [lower, upper] = kept.front();
    return lower <= kKeptRangeEndSlackSeconds && upper >= *facts.durationSeconds - kKeptRangeEndSlackSeconds;
}

// The part of `range` inside [0, end], if any.
std::optional<std::pair<double, double>> clippedKeptRange(const KeptRange& range, double end) {
    const auto& [lower, upper] = range;
    if (!std::isfinite(lower) || !std::isfinite(upper)) return std::nullopt;
    const double start = std::clamp(lower, 0.0, end), stop = std::clamp(upper, 0.0, end);
    if (!(stop > start)) return std::nullopt;
    return std::pair{start, stop};
}

// The recording an edit reads, open and locked against other edits for as long as the edit runs,
// with what it was when the edit began.
class HeldRecording {
public:
    explicit HeldRecording(const std::filesystem::path& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw Error::fromErrno(errno, "Cannot cut " + path.string());
        const auto identity = fileIdentity(fd_);
        if (!identity) throw Error::fromErrno(errno, "Cannot cut " + path.string());
        read_ = *identity;
    }
    ~HeldRecording() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldRecording(const HeldRecording&) = delete;
    HeldRecording& operator=(const HeldRecording&) = delete;

    // Takes the edit lock without waiting; refuses when another edit holds it.
    void lockForEdit() {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EWOULDBLOCK)
            throw Error("POSIX", EBUSY,
                        path_.filename().string() +
                            " is being changed by another edit right now, so this one was not made. Try again once it "
                            "has finished.");
        throw Error::fromErrno(errno, "Cannot lock " + path_.string());
    }

    // The name the held file is read by: the file opened, whatever is moved to its path meanwhile
    // (the path itself where the system has no /proc).
    std::filesystem::path readingPath() const { return descriptorPath(fd_, path_); }

    // What the file was when the edit began.
    const FileIdentity& identity() const { return read_; }

    // Whether the path still names the file read, unchanged.
    bool unchanged() const {
        const auto now = fileIdentity(path_);
        return now && *now == read_ && fileIdentity(fd_) == read_;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    FileIdentity read_;
};

// `recovered` is where the replacement put a file it found at the cut's temporary name, and
// `recoveredIsRecording` whether that file is the recording read (by device and inode): in a
// race of renames it is, and the person must learn where it went; otherwise it is someone
// else's file, and the message must not pass it off as the recording. A recording moved away (to
// the Trash, say) leaves nothing at its path, and the message speaks of no file there.
Error recordingChangedError(const std::filesystem::path& recording,
                            const std::optional<std::filesystem::path>& recovered = std::nullopt,
                            bool recoveredIsRecording = false) {
    const std::string name = recording.filename().string();
    struct stat there {};
    const bool nothingThere = ::lstat(recording.c_str(), &there) != 0 && errno == ENOENT;
    std::string message = sourceChangedText(recording, "it was being cut") + ", so the cut was not saved";
    const std::string leftThere = nothingThere ? "" : " and the file there now was left as it is";
    if (!recovered) return Error("POSIX", ESTALE, message + leftThere + ".");
    const std::string where = hasTemporaryFileName(*recovered)
                                  ? " is still at " + recovered->filename().string() +
                                        ", a temporary file's name that Brimlark clears away: give it another name "
                                        "to keep it"
                                  : " is now " + recovered->filename().string() + " in the same folder";
    if (recoveredIsRecording)
        message += ". Your original recording" + where + "." +
                   (nothingThere ? "" : " Whatever is at " + name + " now was left as it is.");
    else
        message += leftThere + ". A different file that was at " + name +
                   " while the cut was saved (not the recording that was cut)" + where + ".";
    return Error("POSIX", ESTALE, message);
}

} // namespace

std::string sourceChangedText(const std::filesystem::path& source, const std::string& during) {
    struct stat there {};
    const bool nothingThere = ::lstat(source.c_str(), &there) != 0 && errno == ENOENT;
    return source.filename().string() + (nothingThere ? " was moved away or deleted" : " was replaced or changed") +
           " while " + during;
}

std::string keptRangeMethodNote(const KeptRangeCut& cut) {
    if (cut.method == KeptRangeMethod::encode)
        return cut.encodedBecause.empty() ? "re-encode" : "re-encode: " + cut.encodedBecause;
    char text[64];
    std::snprintf(text, sizeof text, "copy: re-encoded %.1f s", cut.reencodedSeconds);
    if (!cut.soundByPacketBecause.empty()) return text + (", sound copied by packet: " + cut.soundByPacketBecause);
    return text;
}

std::string keptWholeNote(const KeptRangeCut& cut) {
    if (!cut.keptWhole) return {};
    return "Nothing to cut: the kept range is all of " + cut.written.filename().string() + ", so it was left as it is.";
}

std::string endedEarlyNote(const KeptRangeCut& cut, const std::string& unkeptWere) {
    if (!cut.recordingEndsAtSeconds) return {};
    // What is missing is said, not what is there: asked and kept can agree to the hundredth while
    // the last picture asked for is not in the file. Where the shortfall is under a hundredth of a
    // second, the thousandths show it, and where the pictures stop.
    const int decimals = cut.askedSeconds - cut.keptSeconds < 0.005 ? 3 : 2;
    char text[240];
    std::snprintf(text, sizeof text,
                  "The recording ends early, at %.*f s of the %.2f s it claims: the %.*f s asked after that %s.",
                  decimals, *cut.recordingEndsAtSeconds, cut.recordingClaimsSeconds, decimals,
                  cut.askedSeconds - cut.keptSeconds, unkeptWere.c_str());
    return text;
}

std::vector<KeptRange> keptRangesWritten(const std::vector<KeptRange>& kept, const KeptRangeCut& cut) {
    if (!cut.recordingEndsAtSeconds) return kept;
    std::vector<KeptRange> written;
    for (const auto& [lower, upper] : kept)
        if (lower < *cut.recordingEndsAtSeconds)
            written.emplace_back(lower, std::min(upper, *cut.recordingEndsAtSeconds));
    return written;
}

namespace {

// Where in the source a piece of a track begins: a tick finer than a sample of sound at 48 kHz.
constexpr std::int32_t kPieceTimescale = 90000;

// The cut of `kept` of the recording whose facts are `facts`, and each range as the copy takes it, on
// the file's clock.
//
// A range is a stretch of the recording's time line; the file's stamps are those plus its first
// instant. It keeps exactly its own span, and each track keeps what lies of that inside its own
// span, where it lies: a picture begun before the range shows from the range's start (a still
// screen's recording holds one picture for seconds, so taking it from its own start would take the
// range from seconds before its start), where the sound outlasts the pictures the cut's
// sound does too, a range wholly past the last picture keeps sound alone (the ranges come in order:
// only ranges after the pictures' end are such), and pictures that begin a little into the time line
// (a fragmented movie's, reordered without an edit list) begin as far into the cut.
//
// Every place on the cut is rounded once, from the exact sum of the lengths before it, and each
// piece of a track ends where its rounded end lies: the pieces of a track meet without a gap or an
// overlap however many ranges there are, and no rounding adds up over them.
Composition composeKeptRanges(const std::filesystem::path& recording, const platform::MovieFacts& facts,
                              const std::vector<KeptRange>& kept, std::vector<platform::ExportTimeRange>* ranges) {
    Composition composition;
    const TrackID video = composition.addTrack(MediaKind::video);
    if (!facts.videoTracks.empty()) composition.setPreferredRotation(video, facts.videoTracks.front().rotationDegrees);
    const TrackID audio = facts.audioTrackCount > 0 ? composition.addTrack(MediaKind::audio) : kInvalidTrackID;
    const double movieEnd = keptRangeEnd(facts);
    const double origin = facts.firstInstantSeconds;
    // Where each track begins and ends on the file's clock (the movie's end when its index does not say).
    struct Span {
        double start, end;
    };
    const auto trackSpan = [&](double start, const std::optional<double>& duration) {
        return Span{origin + start, origin + std::min(movieEnd, duration ? start + *duration : movieEnd)};
    };
    const Span pictures = facts.videoTracks.empty() ? Span{origin, origin}
                                                    : trackSpan(facts.videoTracks.front().startSeconds,
                                                                facts.videoTracks.front().durationSeconds);
    const platform::AudioTrackFacts* taken = facts.sound();
    const Span sound = !taken ? Span{origin, origin + movieEnd} : trackSpan(taken->startSeconds, taken->durationSeconds);
    std::vector<std::pair<double, double>> clipped;  // on the file's clock
    for (const KeptRange& range : kept)
        if (const auto inside = clippedKeptRange(range, movieEnd))
            clipped.emplace_back(inside->first + origin, inside->second + origin);
    double insertAt = 0;
    for (const auto& [start, end] : clipped) {
        const bool pictured = start < pictures.end - 1e-6;
        const auto sourceStart = mediaTime(start, kPieceTimescale);
        const double length = end - start;
        if (!sourceStart || !(length > 0)) continue;
        const double from = sourceStart->seconds();
        // A track's piece of the range: what of [from, from + length) lies in the track, as far into
        // the cut as into the range.
        const auto place = [&](TrackID track, const Span& span) {
            const double first = std::max(from, span.start), last = std::min(from + length, span.end);
            if (!(last > first)) return;
            const auto source = first > from ? mediaTime(first, kPieceTimescale) : sourceStart;
            const auto at = mediaTime(insertAt + (first - from)), until = mediaTime(insertAt + (last - from));
            if (!source || !at || !until || until->value <= at->value) return;
            composition.insert(track, {recording, 0, *source, MediaTime{until->value - at->value, at->timescale}, *at});
        };
        if (pictured) place(video, pictures);
        if (audio != kInvalidTrackID) place(audio, sound);
        if (ranges) ranges->push_back({from, length});
        insertAt += length;
    }
    return composition;
}

} // namespace

Composition keptRangeComposition(const std::filesystem::path& recording, const std::vector<KeptRange>& kept) {
    return composeKeptRanges(recording, platform::probeMovie(recording), kept, nullptr);
}

namespace {

// What becomes of a finished cut: it replaces the target, or it is a new file that never does.
enum class CutLanding { replaceTarget, newFile };

KeptRangeCut cutKeptRanges(const std::filesystem::path& source, const std::vector<KeptRange>& kept,
                           const std::filesystem::path& target, CutLanding landing,
                           const platform::ExportProgress& onProgress, std::stop_token stop,
                           const BeforeKeptRangeReplace& beforeReplace) {
    requireMovieFile(source);
    // A movie under one of our temporary files' names is taken for a leftover by the next sweep of its
    // folder, this edit's or any later one's: it is not edited where it would be lost so.
    if (hasTemporaryFileName(source))
        throw Error("POSIX", EINVAL,
                    source.filename().string() +
                        " has the name of a temporary file, which Brimlark clears away when one is left over, so it "
                        "was not edited. Give it another name, then try again.");
    HeldRecording read(source);
    // The file at the target is the one the edit writes: locked for it (the source itself for a trim).
    // A new file touches nothing already there, so it takes no lock and nothing of it.
    std::optional<HeldRecording> written;
    mode_t mode = documentMode();
    bool inPlace = false;
    if (landing == CutLanding::replaceTarget) {
        std::error_code ec;
        inPlace = std::filesystem::equivalent(source, target, ec);
        if (inPlace) {
            read.lockForEdit();
        } else if (std::filesystem::is_regular_file(target, ec)) {
            written.emplace(target);
            written->lockForEdit();
        }
        if (isMarkedReadOnly(target))
            throw Error("POSIX", EACCES, target.filename().string() + " is read-only, so it was left as it is.");
        mode = targetMode(target);
    }
    const std::filesystem::path reading = read.readingPath();
    const platform::MovieFacts facts = platform::probeMovie(reading);
    if (facts.videoTracks.empty()) throw Exporter::noPictureError("cut");
    // The ranges as the side files' remap takes them, and inside the movie as its index gives it.
    if (const auto problem = keptRangesProblem(kept, facts.durationSeconds))
        throw Error("POSIX", EINVAL, "Cannot cut " + source.filename().string() + ": " + *problem + ".");
    // Keeping all of a whole recording in place changes nothing: it is not written again.
    if (inPlace && keepsWholeRecording(kept, facts)) {
        return KeptRangeCut{.method = KeptRangeMethod::copy,
                            .keptSeconds = *facts.durationSeconds,
                            .askedSeconds = *facts.durationSeconds,
                            .recordingClaimsSeconds = *facts.durationSeconds,
                            .written = target,
                            .keptWhole = true};
    }
    CompositionExport request;
    std::vector<platform::ExportTimeRange> ranges;
    request.composition = composeKeptRanges(reading, facts, kept, &ranges);
    if (request.composition.durationSeconds() <= 0)
        throw Error::fromErrno(EINVAL, "Cannot cut " + source.string() + ": nothing of it is kept");
    if (request.composition.tracks(MediaKind::video).front()->segments.empty())
        throw Error("POSIX", EINVAL,
                    "Cannot cut " + source.filename().string() + ": the kept part has sound but no picture.");
    KeptRangeCut cut;
    cut.keptSeconds = request.composition.durationSeconds();
    cut.recordingClaimsSeconds = facts.durationSeconds.value_or(0);
    for (const KeptRange& range : kept)
        if (const auto clipped = clippedKeptRange(range, cut.recordingClaimsSeconds))
            cut.askedSeconds += clipped->second - clipped->first;
    if (const auto stops = facts.videoTracks.front().picturesEndSeconds; stops && cut.keptSeconds < cut.askedSeconds)
        cut.recordingEndsAtSeconds = *stops;
    request.preset = ExportPreset::highestQuality;
    // The recording's channels (a 5.1 movie stays 5.1): a trim replaces it; a clip is a cut of it too.
    if (facts.sound() && facts.sound()->channels > 0) request.audioChannels = facts.sound()->channels;
    request.container = containerFor(target);
    request.onProgress = onProgress;
    request.stop = stop;

    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    removeAbandonedReplacements(folder, {kKeptRangeTemporaryTag}, {source, target});
    FileReplacement replacement(target, {.tag = kKeptRangeTemporaryTag,
                                         .name = editReplacementName(target, kKeptRangeTemporaryTag, "mp4"),
                                         .mode = mode});
    cut.method = KeptRangeMethod::encode;
    std::optional<platform::RangeCopy> copied;
    try {
        if (const auto why = platform::whyRangesCannotBeCopied(reading, ranges)) {
            cut.encodedBecause = *why;
        } else {
            try {
                copied = platform::copyMovieRanges(reading, replacement.temporaryPath(), ranges, request.container,
                                                   onProgress, stop);
                cut.reencodedSeconds = copied->seconds;
                cut.soundByPacketBecause = copied->soundByPacketBecause;
                cut.method = KeptRangeMethod::copy;
            } catch (const Error& error) {
                if (!platform::isCopyNotExact(error)) throw;
                cut.encodedBecause = error.message();
            }
        }
        if (cut.method == KeptRangeMethod::encode) {
            request.target = replacement.temporaryPath();
            Exporter::exportComposition(request);
        }
    } catch (const Error&) {
        // A recording cut short or rewritten while it was read fails the reading: the reason to give.
        if (!read.unchanged()) throw recordingChangedError(source);
        throw;
    }
    if (stop.stop_requested()) throw platform::exportCancelledError();
    // Refused early when it shows already; the decisive check is the replacement's own below.
    if (!read.unchanged()) throw recordingChangedError(source);
    requireKeptLength(replacement.temporaryPath(), request.composition, ranges.size(), facts.videoTracks.front());
    if (copied)
        requireLanding(ranges, *copied, facts.firstInstantSeconds,
                       exportFrameDuration(facts.videoTracks.front()).seconds());
    if (beforeReplace) {
        const auto identity = fileIdentity(replacement.temporaryPath());
        if (!identity) throw Error::fromErrno(errno, "Cannot look at the cut of " + target.string());
        beforeReplace(cut, *identity);
    }
    if (landing == CutLanding::replaceTarget) {
        // In place, the cut takes the recording's place only if what it displaces is the file read,
        // in one step with the check: a file moved there at the last instant is put back and kept.
        if (!inPlace) {
            replacement.commit();
        } else if (!replacement.commitReplacing(read.identity())) {
            throw recordingChangedError(source, replacement.recovered(), replacement.recoveredIsExpected());
        }
        cut.written = target;
        return cut;
    }
    // The complete cut takes the first free name by a move that refuses an existing one.
    cut.written = replacement.commitAsNew(FileReplacement::NewName::firstFree);
    return cut;
}

} // namespace

KeptRangeCut exportKeptRanges(const std::filesystem::path& source, const std::vector<KeptRange>& kept,
                              const std::filesystem::path& target, const platform::ExportProgress& onProgress,
                              std::stop_token stop, const BeforeKeptRangeReplace& beforeReplace) {
    return cutKeptRanges(source, kept, target, CutLanding::replaceTarget, onProgress, std::move(stop), beforeReplace);
}

KeptRangeCut exportKeptRanges(const std::filesystem::path& recording, const std::vector<KeptRange>& kept,
                              const platform::ExportProgress& onProgress, std::stop_token stop,
                              const BeforeKeptRangeReplace& beforeReplace) {
    return exportKeptRanges(recording, kept, recording, onProgress, stop, beforeReplace);
}

KeptRangeCut exportKeptRangesToNewFile(const std::filesystem::path& source, const std::vector<KeptRange>& kept,
                                       const std::filesystem::path& name, const platform::ExportProgress& onProgress,
                                       std::stop_token stop, const BeforeKeptRangeReplace& beforeLanding) {
    return cutKeptRanges(source, kept, name, CutLanding::newFile, onProgress, std::move(stop), beforeLanding);
}

} // namespace brimlark
