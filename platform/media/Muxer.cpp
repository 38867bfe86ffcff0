#include "Muxer.h"

#include "MediaError.h"
#include "MovieWriter.h"

#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/OpenFileLocation.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brimlark::platform {

namespace {

// The file being written is cut into fragments of this much picture (they need
// not start at a key frame): a killed recorder loses at most this much plus what
// sits in the video encoder. The cut follows the video alone: audio that comes
// late (a microphone's latency) goes into the next fragment, as each track's
// fragments carry their own times.
constexpr AVRational kFragmentLength{1, 2};

} // namespace

const char* muxerName(MovieContainer container) { return container == MovieContainer::quickTime ? "mov" : "mp4"; }

MovieMuxer::MovieMuxer(const std::filesystem::path& path, MovieContainer container, Layout layout)
    : path_(path), layout_(layout), output_(ffmpeg::createOutput(path, muxerName(container))) {}

MovieMuxer::~MovieMuxer() {
    if (lockFd_ >= 0) ::close(lockFd_);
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
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const bool created = fd >= 0;
    lockFd_ = created ? fd : ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lockFd_ < 0) throw mediaError(mediaWriteFailed, "Could not create the movie file.", Error::fromErrno(errno, path_.string()));
    struct stat info {};
    if (::fstat(lockFd_, &info) != 0 || !S_ISREG(info.st_mode))
        throw mediaError(mediaWriteFailed, "Could not create the movie file: something other than a file is there.");
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
        throw mediaError(mediaWriteFailed, "Another recording is already writing to this file.");
    int rc = ffmpeg::openOutputFile(output_.get());
    if (rc < 0) {
        if (created) ::unlink(path_.c_str());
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
        if (created) ::unlink(path_.c_str());
        throw mediaError(mediaWriteFailed, "Could not start writing the recording.", rc);
    }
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
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packet->dts != AV_NOPTS_VALUE) {
        if (fragmentStart_ == AV_NOPTS_VALUE) {
            fragmentStart_ = packet->dts;
        } else if (av_compare_ts(packet->dts - fragmentStart_, stream->time_base, 1, kFragmentLength) >= 0) {
            const int cut = av_write_frame(output_.get(), nullptr);
            if (cut < 0) throw mediaError(mediaWriteFailed, "Could not write the recording.", cut);
            fragmentStart_ = packet->dts;
        }
    }
    const int rc = av_write_frame(output_.get(), packet);
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the recording.", rc);
}

void MovieMuxer::finish() {
    int rc = av_write_trailer(output_.get());
    if (rc < 0) {
        abandon();
        throw mediaError(mediaWriteFailed, "Could not finalize the recording.", rc);
    }
    avio_flush(output_->pb);
    rc = output_->pb->error;
    avio_closep(&output_->pb);
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the recording.", rc);
}

void MovieMuxer::abandon() noexcept {
    if (output_->pb) avio_closep(&output_->pb);
}

MovieLocation MovieMuxer::followFile(const std::vector<std::filesystem::path>& spareFolders) {
    if (lockFd_ < 0) return {path_.string()};
    if (const auto named = currentPathOfOpenFile(lockFd_)) {
        path_ = *named;
        return {path_.string()};
    }
    std::string extension = path_.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::vector<std::filesystem::path> folders{path_.parent_path()};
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

void remuxToFastStart(const std::string& path, MovieContainer container) {
    ffmpeg::InputPtr input = ffmpeg::openInputFile(path, "Could not read the recording to finalize it:");
    int rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) throw mediaError(mediaUnreadable, "Could not read the recording to finalize it.", rc);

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

    ffmpeg::OutputPtr output = ffmpeg::createOutput(next->temporaryPath(), muxerName(container));
    std::vector<int> streamMap(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        if (!stream) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
        rc = avcodec_parameters_copy(stream->codecpar, par);
        if (rc < 0) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.", rc);
        stream->codecpar->codec_tag = 0;
        stream->time_base = input->streams[i]->time_base;
        // The display matrix (a rotation) travels as the stream's side data.
        for (int k = 0; k < input->streams[i]->nb_side_data; ++k) {
            const AVPacketSideData& side = input->streams[i]->side_data[k];
            std::uint8_t* copy = av_stream_new_side_data(stream, side.type, side.size);
            if (!copy) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
            std::memcpy(copy, side.data, side.size);
        }
        streamMap[i] = stream->index;
    }
    rc = ffmpeg::openOutputFile(output.get());
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not finalize the recording.", rc);
    AVDictionary* muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", "faststart", 0);
    rc = avformat_write_header(output.get(), &muxOptions);
    av_dict_free(&muxOptions);
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not finalize the recording.", rc);

    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    std::int64_t videoPackets = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const int target = streamMap[static_cast<size_t>(packet->stream_index)];
        if (target < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        if (output->streams[target]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++videoPackets;
        av_packet_rescale_ts(packet.get(), input->streams[packet->stream_index]->time_base,
                             output->streams[target]->time_base);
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
    try {
        next->commit();
    } catch (const Error& e) {
        throw mediaError(mediaWriteFailed, "Could not replace the recording with its finished form.", e);
    }
}

} // namespace brimlark::platform
