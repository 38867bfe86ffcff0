#include "MovieExport.h"

#include "FFmpeg.h"
#include "RangeSplice.h"
#include "RangeSound.h"
#include "StreamFacts.h"

#include "platform/foundation/FileReplacement.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <atomic>
#include <future>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>
#include <thread>

namespace brimlark::platform {

namespace {

void checkRange(const std::optional<ExportTimeRange>& range) {
    if (!range) return;
    const bool startOK = std::isfinite(range->startSeconds) && range->startSeconds >= 0;
    const bool durationOK = !range->durationSeconds ||
                            (std::isfinite(*range->durationSeconds) && *range->durationSeconds > 0);
    if (!startOK || !durationOK) throw mediaError(mediaInvalidSettings, "The time range to export is not valid.");
}

double clampFraction(double fraction) { return std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0); }

// A time in seconds on FFmpeg's global clock, kept where an int64 holds it.
std::int64_t globalTicks(double seconds) {
    return static_cast<std::int64_t>(std::clamp(seconds * AV_TIME_BASE, -9.0e18, 9.0e18));
}

// Tracks `tracks` of `input` (negative: none) added to `output` with their parameters and display
// matrix, the output opened and its fast-start header written. Returns each input track's output
// index, -1 for tracks not copied.
// `videoConfiguration`, when given, replaces the first track's decoder configuration. A
// `movieTimescale` (ticks a second) replaces the muxer's millisecond one, in which the tracks' edits
// are written.
std::vector<int> startCopy(const AVFormatContext* input, AVFormatContext* output, std::initializer_list<int> tracks,
                           const std::vector<std::uint8_t>* videoConfiguration = nullptr, int movieTimescale = 0) {
    std::vector<int> streamMap(input->nb_streams, -1);
    int rc = 0;
    for (const int i : tracks) {
        if (i < 0) continue;
        const AVStream* in = input->streams[i];
        AVStream* stream = avformat_new_stream(output, nullptr);
        if (!stream) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
        rc = avcodec_parameters_copy(stream->codecpar, in->codecpar);
        if (rc < 0) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.", rc);
        stream->codecpar->codec_tag = 0;
        if (videoConfiguration && i == *tracks.begin()) {
            av_freep(&stream->codecpar->extradata);
            stream->codecpar->extradata_size = 0;
            stream->codecpar->extradata =
                static_cast<uint8_t*>(av_mallocz(videoConfiguration->size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!stream->codecpar->extradata) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
            std::copy(videoConfiguration->begin(), videoConfiguration->end(), stream->codecpar->extradata);
            stream->codecpar->extradata_size = static_cast<int>(videoConfiguration->size());
        }
        stream->time_base = in->time_base;
        // The rotation is the display matrix beside the track, not in its parameters.
        size_t size = 0;
        if (const uint8_t* matrix = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, &size); matrix && size) {
            uint8_t* copy = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, size);
            if (!copy) throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
            std::copy(matrix, matrix + size, copy);
        }
        streamMap[static_cast<size_t>(i)] = stream->index;
    }
    rc = ffmpeg::openOutputFile(output);
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the export.", rc);
    AVDictionary* muxOptions = nullptr;
    av_dict_set(&muxOptions, "movflags", "faststart", 0);
    if (movieTimescale > 0) av_dict_set_int(&muxOptions, "movie_timescale", movieTimescale, 0);
    rc = avformat_write_header(output, &muxOptions);
    av_dict_free(&muxOptions);
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the export.", rc);
    return streamMap;
}

} // namespace

Error exportCancelledError() { return Error(kMediaErrorDomain, kExportCancelledCode, "The export was cancelled."); }

bool isExportCancelled(const Error& error) {
    return error.domain() == kMediaErrorDomain && error.code() == kExportCancelledCode;
}

bool h264EncoderAvailable() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

void remuxMovie(const std::filesystem::path& source, const std::filesystem::path& target,
                const std::optional<ExportTimeRange>& range, const ExportProgress& onProgress, std::stop_token stop) {
    checkRange(range);
    ffmpeg::InputPtr input = ffmpeg::openInputFile(source, "Could not read the movie to export:");
    int rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) throw mediaError(mediaUnreadable, "Could not read the movie to export.", rc);
    const int videoIn = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIn < 0) throw mediaError(mediaUnreadable, "The movie to export has no video.");
    const int audioIn = soundTrackOf(input.get());

    const double start = range ? range->startSeconds : 0;
    const double sourceDuration = input->duration > 0 ? double(input->duration) / AV_TIME_BASE : 0;
    double end = std::numeric_limits<double>::infinity();
    if (range && range->durationSeconds) end = start + *range->durationSeconds;
    const double progressSpan = std::max(1e-3, (std::isfinite(end) ? end : sourceDuration) - start);
    if (start > 0) {
        rc = av_seek_frame(input.get(), -1, globalTicks(start), AVSEEK_FLAG_BACKWARD);
        if (rc < 0) throw mediaError(mediaUnreadable, "Could not find the start of the range to export.", rc);
    }

    std::unique_ptr<FileReplacement> next;
    try {
        removeAbandonedReplacements(target.has_parent_path() ? target.parent_path() : ".", {kExportTemporaryTag},
                                    {source, target});
        next = std::make_unique<FileReplacement>(target, FileReplacement::Options{.tag = kExportTemporaryTag});
    } catch (const Error& e) {
        throw mediaError(mediaWriteFailed, "Could not create a temporary file beside the export.", e);
    }
    ffmpeg::OutputPtr output = ffmpeg::createOutput(next->temporaryPath(), "mp4");
    const std::vector<int> streamMap = startCopy(input.get(), output.get(), {videoIn, audioIn});

    // Every track moves back by where the copied picture begins: the key frame at
    // or before the range's start.
    std::optional<double> shift;
    std::int64_t videoPackets = 0;
    bool reachedStart = false;  // a picture still showing at the range's start was copied
    bool videoEnded = false, audioEnded = audioIn < 0;
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    while (!(videoEnded && audioEnded) && (rc = av_read_frame(input.get(), packet.get())) >= 0) {
        if (stop.stop_requested()) throw exportCancelledError();
        const int index = packet->stream_index;
        const int out = streamMap[static_cast<size_t>(index)];
        const AVStream* in = input->streams[index];
        const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (out < 0 || stamp == AV_NOPTS_VALUE) {
            av_packet_unref(packet.get());
            continue;
        }
        const double seconds = double(stamp) * av_q2d(in->time_base);
        const bool isVideo = index == videoIn;
        if (seconds >= end) {
            (isVideo ? videoEnded : audioEnded) = true;
            av_packet_unref(packet.get());
            continue;
        }
        if (!shift) {
            // Sound before the first picture has nothing to go with.
            if (!isVideo) {
                av_packet_unref(packet.get());
                continue;
            }
            shift = seconds;
        }
        if (!isVideo && seconds < *shift) {
            av_packet_unref(packet.get());
            continue;
        }
        const std::int64_t offset = av_rescale_q(globalTicks(*shift), AV_TIME_BASE_Q, in->time_base);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= offset;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= offset;
        if (isVideo) {
            ++videoPackets;
            if (seconds + double(std::max<std::int64_t>(packet->duration, 0)) * av_q2d(in->time_base) > start)
                reachedStart = true;
            if (onProgress) onProgress(clampFraction((seconds - start) / progressSpan));
        }
        av_packet_rescale_ts(packet.get(), in->time_base, output->streams[out]->time_base);
        packet->stream_index = out;
        packet->pos = -1;
        rc = av_interleaved_write_frame(output.get(), packet.get());
        if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the export.", rc);
    }
    if (rc < 0 && rc != AVERROR_EOF) throw mediaError(mediaUnreadable, "Could not read the movie to export.", rc);
    if (stop.stop_requested()) throw exportCancelledError();
    if (videoPackets == 0 || !reachedStart) throw mediaError(mediaUnreadable, "The range to export holds no video.");
    rc = av_write_trailer(output.get());
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the export.", rc);
    avio_flush(output->pb);
    if (output->pb->error < 0) throw mediaError(mediaWriteFailed, "Could not write the export.", output->pb->error);
    avio_closep(&output->pb);
    try {
        next->commit();
    } catch (const Error& e) {
        throw mediaError(mediaWriteFailed, "Could not replace the export with its new version.", e);
    }
    if (onProgress) onProgress(1.0);
}

namespace {

// The first video track (the best one, as the reader takes it) and the first audio track.
struct CopySource {
    ffmpeg::InputPtr input;
    int video = -1;
    int audio = -1;
};

CopySource openCopySource(const std::filesystem::path& source) {
    CopySource copy{ffmpeg::openInputFile(source, "Could not read the movie to export:")};
    const int rc = avformat_find_stream_info(copy.input.get(), nullptr);
    if (rc < 0) throw mediaError(mediaUnreadable, "Could not read the movie to export.", rc);
    copy.video = av_find_best_stream(copy.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (copy.video < 0) throw mediaError(mediaUnreadable, "The movie to export has no video.");
    copy.audio = soundTrackOf(copy.input.get());
    return copy;
}

double frameSeconds(const AVStream* stream) {
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    const double seconds = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0;
    return std::isfinite(seconds) && seconds > 0 && seconds < 10 ? seconds : 1.0 / 30;
}

// How long the picture in `packet` shows, seconds: its duration, else one `frame`.
double shownSeconds(const AVPacket* packet, double tick, double frame) {
    return packet->duration > 0 ? double(packet->duration) * tick : frame;
}

// Whether a picture shown from `at` for `shown` seconds is gone by `start` (up to rounding).
bool goneBy(double at, double shown, double start) { return start >= at + shown - 1e-6; }

std::int64_t streamTicks(double seconds, AVRational timeBase) {
    return static_cast<std::int64_t>(std::clamp(std::round(seconds / av_q2d(timeBase)), -9.0e18, 9.0e18));
}

// A picture shown from `pts` for `duration` ticks of `timeBase` (0: not known) as a range starting at
// `start` shows it: from the range's start when it began before, its earlier part cut off. A still
// screen's recording holds one picture for seconds: the range keeps only what lies in its span.
std::pair<std::int64_t, std::int64_t> shownFrom(std::int64_t pts, std::int64_t duration, double start,
                                                AVRational timeBase) {
    const std::int64_t from = streamTicks(start, timeBase);
    if (pts >= from) return {pts, duration};
    return {from, duration > 0 ? std::max<std::int64_t>(1, duration - (from - pts)) : duration};
}

// Moves to the key frame at or before `seconds` on the video track.
void seekVideo(const CopySource& copy, double seconds) {
    const AVStream* video = copy.input->streams[copy.video];
    const int rc = av_seek_frame(copy.input.get(), copy.video, streamTicks(std::max(seconds, 0.0), video->time_base),
                                 AVSEEK_FLAG_BACKWARD);
    if (rc < 0) throw mediaError(mediaUnreadable, "Could not find the start of the range to export.", rc);
}

// Moves to the key picture at or before `seconds` on the video track: the sync sample there, or an
// earlier one when that is no key picture (where an intra-refresh stream's refresh starts: its
// pictures need those before it). Stays at the earliest sync sample when none before is one.
void seekKeyPicture(const CopySource& copy, double seconds) {
    const AVStream* video = copy.input->streams[copy.video];
    std::int64_t target = streamTicks(std::max(seconds, 0.0), video->time_base);
    std::optional<std::int64_t> landed;  // the sync sample the last seek found
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    for (;;) {
        if (av_seek_frame(copy.input.get(), copy.video, target, AVSEEK_FLAG_BACKWARD) < 0) break;
        std::optional<std::int64_t> at;
        bool keyPicture = false;
        while (!at && av_read_frame(copy.input.get(), packet.get()) >= 0) {
            if (packet->stream_index == copy.video) {
                at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                keyPicture = isKeyPicture(video, packet.get());
            }
            av_packet_unref(packet.get());
        }
        if (!at || *at == AV_NOPTS_VALUE || (landed && *at >= *landed)) break;
        landed = at;
        if (keyPicture) break;
        target = *at - 1;
    }
    const std::int64_t at = landed.value_or(streamTicks(std::max(seconds, 0.0), video->time_base));
    const int rc = av_seek_frame(copy.input.get(), copy.video, at, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) throw mediaError(mediaUnreadable, "Could not find the start of the range to export.", rc);
}

Error copyNotExactError(const std::string& why = "a picture cannot be cut where it is") {
    return Error(kMediaErrorDomain, kCopyNotExactCode, why);
}

bool rangeOK(const ExportTimeRange& range) {
    return std::isfinite(range.startSeconds) && range.startSeconds >= 0 && range.durationSeconds &&
           std::isfinite(*range.durationSeconds) && *range.durationSeconds > 0;
}

// The ranges that hold pictures: those starting before the last picture ends (by the index). The
// sound may outlast the pictures, and the ranges come in order, so the others are the last ones.
std::vector<ExportTimeRange> picturedRanges(const CopySource& copy, const std::vector<ExportTimeRange>& ranges) {
    const auto end = streamEndSeconds(copy.input->streams[copy.video]);
    std::vector<ExportTimeRange> pictured;
    for (const ExportTimeRange& range : ranges)
        if (!end || range.startSeconds < *end - 1e-6) pictured.push_back(range);
    return pictured;
}

// Whether the picture shown at the start of every range is a key frame, followed by pictures in order.
bool startsOnKeyFrames(const CopySource& copy, const std::vector<ExportTimeRange>& ranges) {
    const AVStream* video = copy.input->streams[copy.video];
    const double frame = frameSeconds(video);
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    for (const ExportTimeRange& range : ranges) {
        seekVideo(copy, range.startSeconds);
        int looked = 0;
        bool first = true;
        while (looked < 8 && av_read_frame(copy.input.get(), packet.get()) >= 0) {
            const bool isVideo = packet->stream_index == copy.video;
            const bool key = isVideo && isKeyPicture(video, packet.get());
            const double shown = shownSeconds(packet.get(), av_q2d(video->time_base), frame);
            const std::int64_t pts = packet->pts, dts = packet->dts;
            av_packet_unref(packet.get());
            if (!isVideo) continue;
            ++looked;
            if (pts == AV_NOPTS_VALUE || (dts != AV_NOPTS_VALUE && pts != dts)) return false;
            if (!first) continue;
            first = false;
            const double seconds = double(pts) * av_q2d(video->time_base);
            if (!key || seconds > range.startSeconds + 1e-6 || goneBy(seconds, shown, range.startSeconds)) return false;
        }
        if (first) return false;
    }
    return true;
}

// A decoder for the stretches of pictures re-encoded around cuts.
ffmpeg::CodecPtr openPictureDecoder(const AVStream* video) {
    const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
    if (!codec) throw copyNotExactError("its pictures cannot be decoded here");
    ffmpeg::CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw mediaError(mediaOutOfMemory, "Out of memory for the video decoder.");
    int rc = avcodec_parameters_to_context(decoder.get(), video->codecpar);
    decoder->pkt_timebase = video->time_base;
    decoder->thread_count = 0;
    if (rc >= 0) rc = avcodec_open2(decoder.get(), codec, nullptr);
    if (rc < 0) throw copyNotExactError("its pictures cannot be decoded here");
    return decoder;
}

} // namespace

bool isCopyNotExact(const Error& error) {
    return error.domain() == kMediaErrorDomain && error.code() == kCopyNotExactCode;
}

std::optional<std::string> whyRangesCannotBeCopied(const std::filesystem::path& source,
                                                   const std::vector<ExportTimeRange>& ranges) {
    if (ranges.empty() || !std::all_of(ranges.begin(), ranges.end(), rangeOK)) return "the ranges are not valid";
    try {
        const CopySource copy = openCopySource(source);
        const AVStream* video = copy.input->streams[copy.video];
        if (copy.audio >= 0) {
            const AVCodecParameters* sound = copy.input->streams[copy.audio]->codecpar;
            const AVCodec* decoder = avcodec_find_decoder(sound->codec_id);
            if (sound->codec_id != AV_CODEC_ID_AAC || !decoder) return "its sound is not AAC";
            ffmpeg::CodecPtr context(avcodec_alloc_context3(decoder));
            if (!context || avcodec_parameters_to_context(context.get(), sound) < 0 ||
                avcodec_open2(context.get(), decoder, nullptr) < 0)
                return "its sound cannot be decoded";
        }
        if (video->codecpar->video_delay > 0) return "its pictures are stored out of order (B-frames)";
        const auto unspliceable = whyNotSpliceable(video);
        if (unspliceable && !startsOnKeyFrames(copy, picturedRanges(copy, ranges))) return *unspliceable;
        return std::nullopt;
    } catch (const Error& error) {
        return error.message();
    }
}

namespace {

// The pictures of a range from its start (between key frames) up to its first key frame, encoded
// again: packets in the source's stamps, ready to be moved into place.
struct Stretch {
    std::vector<ffmpeg::PacketPtr> packets;
    int pictures = 0;
    double seconds = 0;
};

// Makes the stretch of `range` from the key frame before its start: none when the picture shown at
// the start is a key frame. Picks the range's pictures as copyMovieRanges does.
Stretch remakeStretch(const CopySource& copy, AVCodecContext* decoder, const ExportTimeRange& range, SplicePlan& plan,
                      std::stop_token stop) {
    AVFormatContext* input = copy.input.get();
    const AVStream* video = input->streams[copy.video];
    const double start = range.startSeconds, end = start + *range.durationSeconds;
    const double frame = frameSeconds(video), tick = av_q2d(video->time_base);
    seekKeyPicture(copy, start);
    Stretch made;
    std::shared_ptr<SpliceEncoder> encoder;
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    ffmpeg::FramePtr picture = ffmpeg::makeFrame();
    const SpliceEncoder::Sink keep = [&](AVPacket* coded) {
        ffmpeg::PacketPtr held = ffmpeg::makePacket();
        av_packet_move_ref(held.get(), coded);
        made.packets.push_back(std::move(held));
    };
    // The range's pictures by their packets' stamps and durations, which the copy goes by: the decoder's
    // own guess of a picture's length may differ where the rate varies. Each maps to the stamp and
    // duration it is encoded with, the first one's cut to the range's start. A damaged picture leaves
    // the count short, which the end tells.
    std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> wanted;
    const auto decode = [&](const AVPacket* coded) {
        int result = avcodec_send_packet(decoder, coded);
        if (result < 0 && result != AVERROR_INVALIDDATA && result != AVERROR_EOF)
            throw mediaError(mediaUnreadable, "Could not decode the pictures around a cut.", result);
        while ((result = avcodec_receive_frame(decoder, picture.get())) >= 0) {
            if (const auto it = wanted.find(picture->best_effort_timestamp); it != wanted.end())
                encoder->encode(picture.get(), it->second.first, it->second.second, keep);
            av_frame_unref(picture.get());
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF && result != AVERROR_INVALIDDATA)
            throw mediaError(mediaUnreadable, "Could not decode the pictures around a cut.", result);
    };
    bool seen = false, inRange = false;
    while (av_read_frame(input, packet.get()) >= 0) {
        if (stop.stop_requested()) throw exportCancelledError();
        if (packet->stream_index != copy.video || packet->pts == AV_NOPTS_VALUE) {
            av_packet_unref(packet.get());
            continue;
        }
        const double seconds = double(packet->pts) * tick;
        const double shown = shownSeconds(packet.get(), tick, frame);
        const bool key = isKeyPicture(video, packet.get());
        const bool before = goneBy(seconds, shown, start);
        if (seconds >= end - 1e-6 || (inRange && key)) break;
        if (!seen) {
            seen = true;
            if (!before) return made;  // the range starts on a key frame (or the copy finds it does not)
            if (!key) throw copyNotExactError();
            encoder = plan.opened ? std::exchange(plan.opened, nullptr)
                                  : std::make_shared<SpliceEncoder>(video, plan.parameterSetId);
        }
        if (!before) {
            inRange = true;
            ++made.pictures;
            const std::int64_t ticks = std::max<std::int64_t>(1, streamTicks(shown, video->time_base));
            auto [pts, duration] =
                shownFrom(packet->pts, packet->duration > 0 ? packet->duration : ticks, start, video->time_base);
            // What the cut shows of it: no more than the range holds (a held picture outlasts a short one).
            duration = std::min(duration, std::max<std::int64_t>(1, streamTicks(end - double(pts) * tick, video->time_base)));
            made.seconds += double(duration) * tick;
            wanted.emplace(packet->pts, std::pair{pts, duration});
        }
        decode(packet.get());
        av_packet_unref(packet.get());
    }
    av_packet_unref(packet.get());
    if (!encoder) return made;
    decode(nullptr);
    avcodec_flush_buffers(decoder);
    encoder->flush(keep);
    if (encoder->framesEncoded() != made.pictures) throw copyNotExactError("a picture before a cut is damaged");
    return made;
}

// The stretches of every range, made one after the other on a thread of their own while the copy
// runs, each handed over as it is done. Stopped and joined when it goes.
class StretchMaker {
public:
    StretchMaker(const std::filesystem::path& source, const std::vector<ExportTimeRange>& ranges, SplicePlan& plan,
                 std::stop_token stop)
        : made_(ranges.size()), forward_(stop, [this] { quit_.request_stop(); }) {
        for (auto& promise : made_) ready_.push_back(promise.get_future());
        thread_ = std::thread([this, source, ranges, &plan] {
            size_t next = 0;
            try {
                const CopySource copy = openCopySource(source);
                const ffmpeg::CodecPtr decoder = openPictureDecoder(copy.input->streams[copy.video]);
                for (; next < ranges.size(); ++next)
                    made_[next].set_value(remakeStretch(copy, decoder.get(), ranges[next], plan, quit_.get_token()));
            } catch (...) {
                for (; next < ranges.size(); ++next) made_[next].set_exception(std::current_exception());
            }
        });
    }
    ~StretchMaker() {
        quit_.request_stop();
        thread_.join();
    }
    StretchMaker(const StretchMaker&) = delete;
    StretchMaker& operator=(const StretchMaker&) = delete;

    // Waits for the stretch of range `index`; throws what making it threw.
    Stretch take(size_t index) { return ready_.at(index).get(); }

private:
    std::vector<std::promise<Stretch>> made_;
    std::vector<std::future<Stretch>> ready_;
    std::stop_source quit_;
    std::stop_callback<std::function<void()>> forward_;
    std::thread thread_;
};

} // namespace

RangeCopy copyMovieRanges(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::vector<ExportTimeRange>& ranges, MovieContainer container,
                          const ExportProgress& onProgress, std::stop_token stop) {
    if (ranges.empty() || !std::all_of(ranges.begin(), ranges.end(), rangeOK))
        throw mediaError(mediaInvalidSettings, "The time range to export is not valid.");
    const CopySource copy = openCopySource(source);
    AVFormatContext* input = copy.input.get();
    const AVStream* video = input->streams[copy.video];
    // A range keeps exactly its own span of both tracks, from its start to its end: the picture shown at
    // its start shows from there, its earlier part cut off (a still screen's recording holds one picture
    // for seconds, and taking it from its own start would take the range from seconds before), the
    // pictures after it keep their times, and the last is cut short at the range's end. The sound runs
    // from the range's start to its end. Ranges past the last picture (where the sound outlasts the
    // pictures) keep sound alone.
    const size_t picturedCount = picturedRanges(copy, ranges).size();
    const std::vector<ExportTimeRange> pictured(ranges.begin(), ranges.begin() + std::ptrdiff_t(picturedCount));
    // Cuts between key frames need pictures remade, whose parameter sets the track must declare before
    // anything is written; they are made beside the copy.
    std::optional<SplicePlan> plan;
    if (!startsOnKeyFrames(copy, pictured)) plan = planSplice(video);
    std::optional<StretchMaker> stretches;
    if (plan) stretches.emplace(source, pictured, *plan, stop);
    RangeCopy remade;
    // The sound of each range to the sample, made beside the copy; where it cannot be, the sound
    // packets starting in each range's span are copied as they are.
    std::vector<SoundSpan> spans;
    std::optional<RangeSound> sound;
    if (copy.audio >= 0) {
        const int rate = input->streams[copy.audio]->codecpar->sample_rate;
        for (std::size_t r = 0; r < ranges.size(); ++r)
            spans.push_back({std::llround(ranges[r].startSeconds * rate),
                             std::llround((ranges[r].startSeconds + *ranges[r].durationSeconds) * rate)});
        if (auto soundPlan = planSound(input, copy.audio, spans, remade.soundByPacketBecause)) {
            for (const SoundSpan& span : spans) remade.soundFrom.push_back(double(span.start) / rate);
            sound.emplace(source, copy.audio, std::move(*soundPlan), stop);
            input->streams[copy.audio]->discard = AVDISCARD_ALL;
        }
    }
    ffmpeg::OutputPtr output = ffmpeg::createOutput(target, container == MovieContainer::quickTime ? "mov" : "mp4");
    const std::vector<int> streamMap = startCopy(input, output.get(), {copy.video, copy.audio},
                                                 plan ? &plan->configuration : nullptr, sound ? sound->rate() : 0);
    int rc = 0;

    // The sound's packets stamped before `seconds` of the new movie, as they come.
    const auto writeSound = [&](double seconds) {
        if (!sound) return;
        const int out = streamMap[static_cast<size_t>(copy.audio)];
        while (const AVPacket* next = sound->peek()) {
            if (double(next->dts) >= seconds * sound->rate()) break;
            ffmpeg::PacketPtr p = sound->take();
            av_packet_rescale_ts(p.get(), AVRational{1, sound->rate()}, output->streams[out]->time_base);
            p->stream_index = out;
            const int result = av_interleaved_write_frame(output.get(), p.get());
            if (result < 0) throw mediaError(mediaWriteFailed, "Could not write the export.", result);
        }
    };

    double total = 0;
    for (const ExportTimeRange& range : ranges) total += *range.durationSeconds;
    const double frame = frameSeconds(video);
    const double tick = av_q2d(video->time_base);
    std::int64_t videoPackets = 0;
    double insertAt = 0;  // where the range's first picture lands, seconds of the new movie
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    std::vector<ffmpeg::PacketPtr> early;  // sound read before the range's first picture

    double rangeEnd = 0;  // where the range being copied ends, seconds of the source
    const auto write = [&](AVPacket* p, double shift) {
        const AVStream* in = input->streams[p->stream_index];
        // A picture shows no longer than its range: the last one of the cut would otherwise outlast it.
        if (p->stream_index == copy.video && p->pts != AV_NOPTS_VALUE && p->duration > 0) {
            const std::int64_t left = streamTicks(rangeEnd - double(p->pts) * av_q2d(in->time_base), in->time_base);
            if (left >= 1 && p->duration > left) p->duration = left;
        }
        const std::int64_t offset = streamTicks(shift, in->time_base);
        if (p->pts != AV_NOPTS_VALUE) p->pts -= offset;
        if (p->dts != AV_NOPTS_VALUE) p->dts -= offset;
        if (p->stream_index == copy.video && p->dts != AV_NOPTS_VALUE) writeSound(double(p->dts) * av_q2d(in->time_base));
        const int out = streamMap[static_cast<size_t>(p->stream_index)];
        av_packet_rescale_ts(p, in->time_base, output->streams[out]->time_base);
        p->stream_index = out;
        p->pos = -1;
        const int result = av_interleaved_write_frame(output.get(), p);
        if (result < 0) throw mediaError(mediaWriteFailed, "Could not write the export.", result);
    };

    for (size_t r = 0; r < ranges.size(); ++r) {
        if (r >= picturedCount) {
            // Sound alone: the sound made to the sample lays it down; packets copied would need the
            // pictures' reading to carry them.
            if (copy.audio >= 0 && !sound) throw copyNotExactError("its sound outlasts its pictures");
            insertAt += *ranges[r].durationSeconds;
            continue;
        }
        const double start = ranges[r].startSeconds, end = start + *ranges[r].durationSeconds;
        rangeEnd = end;
        seekKeyPicture(copy, start);
        early.clear();
        std::optional<double> first;  // where the range's first picture begins, seconds of the source
        const double shift = start - insertAt;  // source seconds less the new movie's
        double picturesEnd = 0;       // where the last picture copied stops showing, seconds of the source
        bool videoEnded = false, audioEnded = copy.audio < 0 || sound;
        bool seenVideo = false;
        // The remade pictures stand in for the source's up to the range's first key frame.
        std::optional<Stretch> stretch;
        int replaced = 0;
        const auto endStretch = [&] {
            if (!stretch) return;
            if (replaced != stretch->pictures) throw copyNotExactError("a picture before a cut is damaged");
            stretch.reset();
        };
        while (!(videoEnded && audioEnded) && (rc = av_read_frame(input, packet.get())) >= 0) {
            if (stop.stop_requested()) throw exportCancelledError();
            const int index = packet->stream_index;
            const AVStream* in = input->streams[index];
            const std::int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (streamMap[static_cast<size_t>(index)] < 0 || stamp == AV_NOPTS_VALUE) {
                av_packet_unref(packet.get());
                continue;
            }
            const double seconds = double(stamp) * av_q2d(in->time_base);
            const bool isVideo = index == copy.video;
            if (seconds >= end - 1e-6) {
                (isVideo ? videoEnded : audioEnded) = true;
                av_packet_unref(packet.get());
                continue;
            }
            if (isVideo) {
                if (packet->pts == AV_NOPTS_VALUE || (packet->dts != AV_NOPTS_VALUE && packet->dts != packet->pts))
                    throw copyNotExactError("its pictures are stored out of order (B-frames)");
                const bool key = isKeyPicture(video, packet.get());
                const double shown = shownSeconds(packet.get(), tick, frame);
                // The picture shown at the start, or the key frame it is decoded from.
                if (!seenVideo && (!key || seconds > start + 1e-6)) throw copyNotExactError();
                seenVideo = true;
                if (!first) {
                    if (goneBy(seconds, shown, start)) {  // before the range
                        if (!plan) throw copyNotExactError();
                        // Sound before this picture is before the range's first: a key picture far back
                        // (an intra-refresh stream's) would otherwise hold all of it.
                        std::erase_if(early, [&](const ffmpeg::PacketPtr& held) {
                            const double at = double(held->pts) * av_q2d(input->streams[held->stream_index]->time_base);
                            return at < seconds - 1e-6;
                        });
                        av_packet_unref(packet.get());
                        continue;
                    }
                    // Stamps that leave the range's start without a picture: the encode lays it out.
                    if (seconds > start + 1e-6) throw copyNotExactError("its pictures leave a gap at a cut");
                    first = seconds;
                    if (key) {
                        const auto [pts, duration] = shownFrom(packet->pts, packet->duration, start, video->time_base);
                        packet->pts = packet->dts = pts;
                        packet->duration = duration;
                        remade.picturesFrom.push_back(double(pts) * tick);
                    } else {
                        if (!stretches) throw copyNotExactError();
                        stretch = stretches->take(r);
                        if (stretch->packets.empty()) throw copyNotExactError("a picture before a cut is damaged");
                        remade.picturesFrom.push_back(double(stretch->packets.front()->pts) * tick);
                        for (auto& remadePacket : stretch->packets) {
                            remadePacket->stream_index = copy.video;
                            write(remadePacket.get(), shift);
                        }
                        videoPackets += stretch->pictures;
                        remade.pictures += stretch->pictures;
                        remade.seconds += stretch->seconds;
                    }
                    for (auto& sound : early) {
                        const double at = double(sound->pts) * av_q2d(input->streams[sound->stream_index]->time_base);
                        if (at >= start - 1e-6) write(sound.get(), shift);
                    }
                    early.clear();
                }
                picturesEnd = std::max(picturesEnd, seconds + shown);
                if (onProgress)
                    onProgress(clampFraction((insertAt + std::max(seconds - start, 0.0)) / std::max(total, 1e-3)));
                if (stretch && key) endStretch();
                if (stretch) {
                    ++replaced;
                    av_packet_unref(packet.get());
                    continue;
                }
                ++videoPackets;
                write(packet.get(), shift);
                continue;
            }
            if (!first) {
                if (packet->pts != AV_NOPTS_VALUE) {
                    ffmpeg::PacketPtr held = ffmpeg::makePacket();
                    av_packet_move_ref(held.get(), packet.get());
                    early.push_back(std::move(held));
                }
                av_packet_unref(packet.get());
                continue;
            }
            if (seconds < start - 1e-6) {
                av_packet_unref(packet.get());
                continue;
            }
            write(packet.get(), shift);
        }
        // A file cut short ends in a damaged packet: the check below tells how short.
        if (rc < 0 && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA && rc != AVERROR(EIO))
            throw mediaError(mediaUnreadable, "Could not read the movie to export.", rc);
        if (stop.stop_requested()) throw exportCancelledError();
        if (!first) throw mediaError(mediaUnreadable, "The range to export holds no video.");
        endStretch();
        // The file ran out before the range did: the rest of the range is missing, never a gap.
        if (!videoEnded) {
            const auto streamEnd = streamEndSeconds(video);
            if (auto ended = picturesEndEarly(picturesEnd, std::min(end, streamEnd.value_or(end)), frame)) throw *ended;
        }
        // The next range begins where this one ends, its last picture cut short there.
        insertAt += *ranges[r].durationSeconds;
    }
    if (videoPackets == 0) throw mediaError(mediaUnreadable, "The range to export holds no video.");
    writeSound(std::numeric_limits<double>::infinity());
    rc = av_write_trailer(output.get());
    if (rc < 0) throw mediaError(mediaWriteFailed, "Could not write the export.", rc);
    avio_flush(output->pb);
    if (output->pb->error < 0) throw mediaError(mediaWriteFailed, "Could not write the export.", output->pb->error);
    avio_closep(&output->pb);
    if (onProgress) onProgress(1.0);
    return remade;
}

struct MovieEncode::State {
    std::unique_ptr<MovieWriter> writer;
    double durationSeconds = 0;
    ExportProgress onProgress;
    std::stop_token stop;
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
    std::atomic<bool> done{false};
};

MovieEncode::MovieEncode(MovieWriterSettings settings, double durationSeconds, ExportProgress onProgress,
                         std::stop_token stop)
    : state_(std::make_shared<State>()) {
    settings.whenFull = QueueFullPolicy::wait;
    settings.commitOnSuccess = true;
    // The movie made lasts its length whatever its pictures: the last one shows up to its end, not for
    // a frame of the declared rate (a still's one picture would otherwise show for a frame, or a second).
    if (settings.timing == VideoTiming::ownStamps && !settings.videoEndNanoseconds && std::isfinite(durationSeconds) &&
        durationSeconds > 0)
        settings.videoEndNanoseconds = std::llround(std::min(durationSeconds, 9.0e9) * 1e9);
    State& s = *state_;
    s.writer = std::make_unique<MovieWriter>(std::move(settings));
    s.durationSeconds = std::isfinite(durationSeconds) ? std::max(durationSeconds, 1e-3) : 1e-3;
    s.onProgress = std::move(onProgress);
    s.stop = stop;
    if (!s.writer->startWriting()) {
        throw s.writer->error().value_or(mediaError(mediaWriteFailed, "Could not start writing the export."));
    }
    s.writer->startSession(0);
    MovieWriter* writer = s.writer.get();
    s.onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([writer] { writer->cancelWriting(); }));
}

MovieEncode::~MovieEncode() {
    State& s = *state_;
    s.onStop.reset();
    if (!s.done) s.writer->cancelWriting();
    s.writer.reset();
}

bool MovieEncode::appendVideo(VideoFrame frame) {
    State& s = *state_;
    const double seconds = double(frame.ptsNanoseconds) / 1e9;
    if (s.writer->appendVideo(std::move(frame)) != AppendResult::appended) return false;
    if (s.onProgress) s.onProgress(clampFraction(seconds / s.durationSeconds));
    return true;
}

bool MovieEncode::appendAudio(int track, const AudioBuffer& buffer) {
    return state_->writer->appendAudio(track, buffer) == AppendResult::appended;
}

bool MovieEncode::appendAudioPacket(CodedPacket packet) {
    return state_->writer->appendAudioPacket(std::move(packet)) == AppendResult::appended;
}

void MovieEncode::finish() {
    State& s = *state_;
    if (s.stop.stop_requested()) throw exportCancelledError();
    if (s.writer->status() == MovieWriterStatus::writing) {
        std::promise<void> finished;
        auto waited = finished.get_future();
        s.writer->finishWriting([&finished] { finished.set_value(); });
        waited.wait();
    }
    s.done = true;
    switch (s.writer->status()) {
    case MovieWriterStatus::completed:
        if (s.onProgress) s.onProgress(1.0);
        return;
    case MovieWriterStatus::cancelled: throw exportCancelledError();
    default:
        throw s.writer->error().value_or(mediaError(mediaWriteFailed, "The export could not be written."));
    }
}

} // namespace brimlark::platform
