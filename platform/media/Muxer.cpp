#include "Muxer.h"

#include "MediaError.h"
#include "MovieWriter.h"
#include "StreamFacts.h"

#include "platform/foundation/FileMove.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/OpenFileLocation.h"
#include "platform/foundation/Time.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimlark::platform {

namespace {

// The file being written is cut into fragments of this much picture, or of this
// much time when pictures come slower (they need not start at a key frame): a
// killed recorder loses at most this much plus what
// sits in the video encoder (and, on a busy machine, up to a quarter of a second
// more that a late picture waited); four fragments a second cost a few hundred
// bytes a second. The cut follows the video alone: audio that comes
// late (a microphone's latency) goes into the next fragment, as each track's
// fragments carry their own times. The first fragment is cut at its first picture
// instead: the movie plays, and has its name, as soon as the encoder gives out a
// picture, however far behind a busy machine keeps it.
constexpr AVRational kFragmentLength{1, 4};

// The folder a path's file is in ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The name that opens the file open as `fd`, whether it has a name of its own or not.
std::string descriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A file that was at the path when the recording began: a regular file, which no other
// recorder is writing. Throws brimlark::Error.
void holdFile(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw mediaError(mediaWriteFailed, "Could not create the movie file: something other than a file is there.");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        throw mediaError(mediaWriteFailed, "Another recording is already writing to this file.");
}

} // namespace

const char* muxerName(MovieContainer container) { return container == MovieContainer::quickTime ? "mov" : "mp4"; }

MovieMuxer::MovieMuxer(const std::filesystem::path& path, MovieContainer container, Layout layout)
    : path_(path), layout_(layout), output_(ffmpeg::createOutput(path, muxerName(container))) {}

MovieMuxer::~MovieMuxer() {
    if (lockFd_ >= 0) ::close(lockFd_);
    if (heldFd_ >= 0) ::close(heldFd_);
    if (folderFd_ >= 0) ::close(folderFd_);
}

void MovieMuxer::start() {
    if (layout_ == Layout::fastStart) {
        int rc = ffmpeg::openOutputFile(output_.get());
        if (rc < 0) throw mediaError(mediaWriteFailed, "Could not create the movie file.", rc);
        AVDictionary* options = nullptr;
        // The index goes first: the muxer rewrites the file at the end (reopening it,
        // still a plain file only).
        av_dict_set(&options, "movflags", "faststart", 0);
        rc = avformat_write_header(output_.get(), &options);
        av_dict_free(&options);
        if (rc < 0) {
            avio_closep(&output_->pb);
            throw mediaError(mediaWriteFailed, "Could not start writing the movie.", rc);
        }
        return;
    }
    bool created = false;  // a file this call made at the path, removed again on failure
    folderFd_ = ::open(folderOf(path_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0)
        throw mediaError(mediaWriteFailed, "Could not create the movie file.", Error::fromErrno(errno, path_.string()));
    const std::string name = path_.filename().string();
    heldFd_ = ::openat(folderFd_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (heldFd_ < 0 && errno != ENOENT)
        throw mediaError(mediaWriteFailed, "Could not create the movie file.", Error::fromErrno(errno, path_.string()));
    if (heldFd_ >= 0) holdFile(heldFd_);
    lockFd_ = ::openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (lockFd_ >= 0) {
        (void)::flock(lockFd_, LOCK_EX | LOCK_NB);  // nobody else can reach a file without a name
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // No file without a name here: the movie is the path's file from the start.
        named_ = true;
        if (heldFd_ >= 0) {
            lockFd_ = std::exchange(heldFd_, -1);
        } else {
            lockFd_ = ::openat(folderFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            created = lockFd_ >= 0;
            if (!created && errno == EEXIST)
                lockFd_ = ::openat(folderFd_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (lockFd_ < 0)
                throw mediaError(mediaWriteFailed, "Could not create the movie file.", Error::fromErrno(errno, path_.string()));
            if (!created) holdFile(lockFd_);
            (void)::flock(lockFd_, LOCK_EX | LOCK_NB);
        }
    } else {
        throw mediaError(mediaWriteFailed, "Could not create the movie file.", Error::fromErrno(errno, path_.string()));
    }
    // FFmpeg reaches the movie through our descriptor, never by a path: the file has no name
    // yet, or has one in a folder that may be renamed while it is written.
    av_freep(&output_->url);
    output_->url = av_strdup(("file:" + descriptorName(lockFd_)).c_str());
    if (!output_->url) throw mediaError(mediaOutOfMemory, "Out of memory for the movie.");
    int rc = ffmpeg::openOutputFile(output_.get());
    if (rc < 0) {
        if (created) ::unlinkat(folderFd_, name.c_str(), 0);
        throw mediaError(mediaWriteFailed, "Could not create the movie file.", rc);
    }
    AVDictionary* options = nullptr;
    // Fragments cut by write(), each with its own index, flushed as they are
    // cut: the file plays up to the last fragment if the process dies.
    av_dict_set(&options, "movflags", "empty_moov+default_base_moof+frag_custom", 0);
    av_dict_set(&options, "flush_packets", "1", 0);
    rc = avformat_write_header(output_.get(), &options);
    av_dict_free(&options);
    if (rc < 0) {
        avio_closep(&output_->pb);
        if (created) ::unlinkat(folderFd_, name.c_str(), 0);
        throw mediaError(mediaWriteFailed, "Could not start writing the recording.", rc);
    }
    wholeBytes_ = avio_tell(output_->pb);
}

void MovieMuxer::write(AVPacket* packet) {
    if (layout_ == Layout::fastStart) {
        const int rc = av_interleaved_write_frame(output_.get(), packet);
        if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the movie.", rc);
        return;
    }
    // Packets go in as they come, without interleaving: waiting for a late audio
    // track would hold the picture back from the file.
    const AVStream* stream = output_->streams[packet->stream_index];
    const bool picture = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packet->dts != AV_NOPTS_VALUE;
    const std::int64_t pictureEnd = picture ? packet->dts + std::max<std::int64_t>(0, packet->duration) : 0;
    if (picture && fragmentStart_ == AV_NOPTS_VALUE) fragmentStart_ = packet->dts;
    if (picture && firstVideoDts_ == AV_NOPTS_VALUE) firstVideoDts_ = packet->dts;
    const int rc = av_write_frame(output_.get(), packet);
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the recording.", noteFailure(rc));
    if (!picture) return;
    wroteVideo_ = true;
    // A fragment goes to the disk as soon as its picture is long enough, not when the next
    // picture comes, or once it has waited as long for the disk: on a busy machine, where the
    // encoder gives out a few pictures a second and holds the gaps between them (a held
    // picture and the next a slot apart), that is most of a second sooner. (The next
    // fragment's first picture is shown from where this one ends, as the muxer runs
    // fragments on from one another.)
    const std::int64_t now = monotonicNanoseconds();
    if (plays_ && av_compare_ts(pictureEnd - fragmentStart_, stream->time_base, 1, kFragmentLength) < 0 &&
        av_compare_ts(now - lastCutNanoseconds_, {1, 1'000'000'000}, 1, kFragmentLength) < 0)
        return;
    const int cut = av_write_frame(output_.get(), nullptr);
    if (cut < 0) throw mediaError(mediaWriteFailed, "Could not write the recording.", noteFailure(cut));
    // The fragment is on the disk: a later failure goes back to here.
    wholeBytes_ = avio_tell(output_->pb);
    wholeVideoEnd_ = pictureEnd;
    lastCutNanoseconds_ = now;
    fragmentStart_ = AV_NOPTS_VALUE;
    plays_ = true;
    if (!named_) nameOncePlaying();
}

void MovieMuxer::finish() {
    int rc = av_write_trailer(output_.get());
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not finalize the recording.", noteFailure(rc));
    avio_flush(output_->pb);
    rc = output_->pb->error;
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the recording.", noteFailure(rc));
    avio_closep(&output_->pb);
    if (layout_ == Layout::fragmented && wroteVideo_) {
        plays_ = true;
        if (!named_) nameOncePlaying();
    }
}

void MovieMuxer::abandon() noexcept {
    if (output_->pb) avio_closep(&output_->pb);
}

void MovieMuxer::keepWholeFragments() noexcept {
    // Closed first: what FFmpeg still buffers would otherwise land past the cut once the
    // cut has freed room for it.
    abandon();
    if (layout_ == Layout::fragmented && lockFd_ >= 0 && wholeBytes_ > 0) (void)::ftruncate(lockFd_, wholeBytes_);
}

double MovieMuxer::wholeFragmentsSeconds() const {
    if (wholeVideoEnd_ == AV_NOPTS_VALUE || firstVideoDts_ == AV_NOPTS_VALUE) return 0;
    for (unsigned i = 0; i < output_->nb_streams; ++i)
        if (output_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return static_cast<double>(wholeVideoEnd_ - firstVideoDts_) * av_q2d(output_->streams[i]->time_base);
    return 0;
}

int MovieMuxer::noteFailure(int rc) {
    if (rc == AVERROR(ENOSPC) || rc == AVERROR(EDQUOT)) outOfRoom_ = true;
    return rc;
}

bool MovieMuxer::nameOncePlaying() {
    // Named in the folder the recording began in, through its descriptor: a folder renamed or
    // moved meanwhile gets the movie where it went, not at its old path.
    const std::string held = descriptorName(lockFd_);
    const std::string name = path_.filename().string();
    if (heldFd_ >= 0) {
        // The file that was at the path is replaced, while the path still names it.
        struct stat was {}, there {};
        if (::fstat(heldFd_, &was) == 0 && ::fstatat(folderFd_, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            was.st_dev == there.st_dev && was.st_ino == there.st_ino) {
            const std::string temporary = editReplacementName(path_, "naming", "mp4");
            if (::linkat(AT_FDCWD, held.c_str(), folderFd_, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
            if (::renameat(folderFd_, temporary.c_str(), folderFd_, name.c_str()) != 0) {
                ::unlinkat(folderFd_, temporary.c_str(), 0);
                return false;
            }
            ::close(std::exchange(heldFd_, -1));
            return named_ = holdByName();
        }
        // Moved away or replaced meanwhile: no longer this movie's to replace.
        ::close(std::exchange(heldFd_, -1));
    }
    std::string extension = path_.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    const std::filesystem::path asked = path_;
    try {
        // A name that replaces nothing: someone's file that took the path meanwhile stays.
        path_ = firstFreeName(folderOf(path_), path_.stem().string(), extension,
                              [&](const std::filesystem::path& candidate) {
                                  if (::linkat(AT_FDCWD, held.c_str(), folderFd_, candidate.filename().c_str(),
                                               AT_SYMLINK_FOLLOW) == 0)
                                      return true;
                                  if (errno == EEXIST) return false;
                                  throw Error::fromErrno(errno, "Could not name " + candidate.string());
                              });
    } catch (const Error&) {
        return false;  // its folder is gone: tried again at the next fragment, brought back at the finish
    }
    if (path_ != asked) nameInsteadOfTaken_ = path_;
    return named_ = holdByName();
}

bool MovieMuxer::holdByName() {
    // A descriptor keeps the name it was opened by: the one made without a name would go on
    // saying it has none, so the movie is followed from here on through one opened by its name.
    const int named = ::openat(folderFd_, path_.filename().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat byName {}, open {};
    if (named < 0) return true;  // renamed already: the finish copies it, as a file with no name
    if (::fstat(named, &byName) != 0 || ::fstat(lockFd_, &open) != 0 || byName.st_dev != open.st_dev ||
        byName.st_ino != open.st_ino) {
        ::close(named);
        return true;
    }
    ::close(lockFd_);  // its lock goes with it, and comes back on the same file
    lockFd_ = named;
    (void)::flock(lockFd_, LOCK_EX | LOCK_NB);
    // Where the folder is now, when it was renamed or moved since the start.
    if (const auto now = currentPathOfOpenFile(lockFd_)) path_ = *now;
    if (onNamed_) onNamed_(path_);
    return true;
}

MovieLocation MovieMuxer::followFile(const std::vector<std::filesystem::path>& spareFolders) {
    if (lockFd_ < 0) return {path_.string()};
    // Nothing that plays was written: nothing to name or bring back.
    if (!named_ && !plays_) return {path_.string()};
    if (const auto named = currentPathOfOpenFile(lockFd_)) {
        path_ = *named;
        return {.path = path_.string(), .nameTaken = nameInsteadOfTaken_ == path_};
    }
    std::string extension = path_.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::vector<std::filesystem::path> folders{folderOf(path_)};
    folders.insert(folders.end(), spareFolders.begin(), spareFolders.end());
    RestoredFile restored;
    try {
        restored = restoreOpenFile(lockFd_, folders, path_.stem().string(), extension);
    } catch (const Error& e) {
        throw mediaError(mediaWriteFailed, "The recording was deleted while it was written and could not be kept.", e);
    }
    ::close(lockFd_);
    lockFd_ = restored.fd;
    // The copy is new: nobody else can hold its lock yet.
    (void)::flock(lockFd_, LOCK_EX | LOCK_NB);
    path_ = restored.path;
    MovieLocation location{path_.string(), true};
    for (const std::string& reason : restored.passedOver)
        location.whyElsewhere += (location.whyElsewhere.empty() ? "" : " ") + reason;
    return location;
}

// --- fast-start remux --------------------------------------------------------------------

namespace {

// The output stream each of `input`'s streams goes to (-1: left out), the streams added to `output`.
std::vector<int> addKeptStreams(const AVFormatContext* input, AVFormatContext* output, KeptTracks kept) {
    int mix = -1, firstVideo = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (mix < 0 && isLiveMixTrack(input->streams[i])) mix = static_cast<int>(i);
        if (firstVideo < 0 && isVideoTrack(input->streams[i])) firstVideo = static_cast<int>(i);
    }
    if (kept == KeptTracks::mixed && mix < 0) kept = KeptTracks::all;
    std::vector<int> streamMap(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* source = input->streams[i];
        const AVCodecParameters* par = source->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        const bool isMix = static_cast<int>(i) == mix;
        if (kept == KeptTracks::separate && isMix) continue;
        if (kept == KeptTracks::mixed && !isMix && static_cast<int>(i) != firstVideo) continue;
        AVStream* stream = avformat_new_stream(output, nullptr);
        if (!stream) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
        const int rc = avcodec_parameters_copy(stream->codecpar, par);
        if (rc < 0) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.", rc);
        stream->codecpar->codec_tag = 0;
        stream->time_base = source->time_base;
        // The display matrix (a rotation) travels as the stream's side data.
        for (int k = 0; k < source->nb_side_data; ++k) {
            const AVPacketSideData& side = source->side_data[k];
            std::uint8_t* copy = av_stream_new_side_data(stream, side.type, side.size);
            if (!copy) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
            std::memcpy(copy, side.data, side.size);
        }
        // The mix stays known as one while the tracks it sums are beside it; kept alone, it is
        // simply the movie's sound.
        if (isMix && kept == KeptTracks::all) markLiveMixTrack(stream);
        streamMap[i] = stream->index;
    }
    return streamMap;
}

} // namespace

void copyTracksToFastStart(const std::string& source, const std::string& target, MovieContainer container,
                           KeptTracks kept, const std::function<void(double)>& progress) {
    ffmpeg::InputPtr input = ffmpeg::openInputFile(source, "Could not read the recording to finalize it:");
    int rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) throw mediaError(mediaUnreadable, "Could not read the recording to finalize it.", rc);

    ffmpeg::OutputPtr output = ffmpeg::createOutput(target, muxerName(container));
    const std::vector<int> streamMap = addKeptStreams(input.get(), output.get(), kept);
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (streamMap[i] < 0) input->streams[i]->discard = AVDISCARD_ALL;
    rc = ffmpeg::openOutputFile(output.get());
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not finalize the recording.", rc);
    AVDictionary* muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", "faststart", 0);
    rc = avformat_write_header(output.get(), &muxOptions);
    av_dict_free(&muxOptions);
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not finalize the recording.", rc);

    const double duration = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0.0;
    if (progress) progress(0.0);
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    std::int64_t videoPackets = 0, packets = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const int target = streamMap[static_cast<size_t>(packet->stream_index)];
        if (target < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        const AVRational base = input->streams[packet->stream_index]->time_base;
        if (progress && duration > 0 && ++packets % 256 == 0 && packet->dts != AV_NOPTS_VALUE)
            progress(std::clamp(double(packet->dts) * av_q2d(base) / duration, 0.0, 1.0));
        if (output->streams[target]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++videoPackets;
        av_packet_rescale_ts(packet.get(), base, output->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        rc = av_interleaved_write_frame(output.get(), packet.get());
        if (rc < 0) throw mediaError(mediaWriteFailed, "Could not finalize the recording.", rc);
    }
    // A movie without pictures is no recording, whatever else it holds.
    if (videoPackets == 0) throw mediaError(mediaWriteFailed, "The recording has no video.");
    // A fragmented file cut short ends in a damaged fragment; what was read is kept.
    rc = av_write_trailer(output.get());
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not finalize the recording.", rc);
    avio_flush(output->pb);
    if (output->pb->error < 0) throw mediaError(mediaWriteFailed, "Could not finalize the recording.", output->pb->error);
    avio_closep(&output->pb);
    if (progress) progress(1.0);
}

void remuxToFastStart(const std::string& path, MovieContainer container, KeptTracks kept) {
    // The finished movie keeps the mode the recording was created with.
    struct stat info {};
    FileReplacement::Options options{.tag = "finishing"};
    if (::stat(path.c_str(), &info) == 0) options.mode = info.st_mode & 07777;
    std::unique_ptr<FileReplacement> next;
    try {
        next = std::make_unique<FileReplacement>(path, options);
    } catch (const Error& e) {
        throw mediaError(mediaWriteFailed, "Could not create a temporary file beside the recording.", e);
    }
    copyTracksToFastStart(path, next->temporaryPath(), container, kept);
    try {
        next->commit();
    } catch (const Error& e) {
        throw mediaError(mediaWriteFailed, "Could not replace the recording with its finished form.", e);
    }
}

bool holdsLiveMix(const std::string& movie) noexcept {
    try {
        ffmpeg::InputPtr input = ffmpeg::openInputFile(movie, "Could not read the movie:");
        for (unsigned i = 0; i < input->nb_streams; ++i)
            if (isLiveMixTrack(input->streams[i])) return true;
    } catch (const Error&) {
    }
    return false;
}

} // namespace brimlark::platform
