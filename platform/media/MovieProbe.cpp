#include "MovieProbe.h"

#include "FFmpeg.h"
#include "MediaError.h"
#include "StreamFacts.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace brimlark::platform {

namespace {

using Input = ffmpeg::InputPtr;

// Content FFmpeg does not recognise as a movie, as opposed to a file it cannot read.
bool isNotAMovie(int code) { return code == AVERROR_INVALIDDATA || code == AVERROR_EOF; }

// Null when the content is no movie; throws when the file cannot be read.
Input openMovie(const std::filesystem::path& path) {
    Input input;
    const int opened = ffmpeg::tryOpenInputFile(path, input);
    if (isNotAMovie(opened)) return nullptr;
    if (opened < 0) throw mediaError(mediaUnreadable, "Could not open the movie " + path.string(), opened);
    const int info = avformat_find_stream_info(input.get(), nullptr);
    if (isNotAMovie(info)) return nullptr;
    if (info < 0) throw mediaError(mediaUnreadable, "Could not read the movie's tracks", info);
    return input;
}

// A picture or sound track, whose times make the movie's time line.
bool isTimedTrack(const AVStream* stream) {
    return isVideoTrack(stream) || stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

// Where the stream begins on its clock, seconds; none when it does not say.
std::optional<double> streamStartSeconds(const AVStream* stream) {
    if (stream->start_time == AV_NOPTS_VALUE) return std::nullopt;
    const double seconds = double(stream->start_time) * av_q2d(stream->time_base);
    return std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
}

// The earliest start of the movie's tracks on their clock. A start before 0 counts as 0: the
// stamps before it are the codecs' lead-in, which no reader hands out as the movie's.
double firstInstantOf(const AVFormatContext* input) {
    std::optional<double> earliest;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (const auto start = isTimedTrack(input->streams[i]) ? streamStartSeconds(input->streams[i]) : std::nullopt)
            earliest = std::min(earliest.value_or(*start), *start);
    return std::max(earliest.value_or(0), 0.0);
}

// From the first instant to the latest end of the tracks. The container's own length counts from
// its clock's 0 (an MP4's header takes in the time before a late start), so it serves only when no
// track tells where it ends.
std::optional<double> durationOf(const AVFormatContext* input, double firstInstant) {
    std::optional<double> latest;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (const auto end = isTimedTrack(input->streams[i]) ? streamEndSeconds(input->streams[i]) : std::nullopt)
            latest = std::max(latest.value_or(*end), *end);
    if (latest && *latest > firstInstant) return *latest - firstInstant;
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0) return double(input->duration) / AV_TIME_BASE;
    return std::nullopt;
}

std::optional<double> streamDuration(const AVStream* stream) {
    if (stream->duration == AV_NOPTS_VALUE || stream->duration < 0) return std::nullopt;
    const double seconds = double(stream->duration) * av_q2d(stream->time_base);
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

// The display matrix as the clockwise quarter turns that show the picture upright.
int rotationOf(const AVStream* stream) {
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    // FFmpeg gives the counter-clockwise angle the matrix turns by.
    const double angle = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (!std::isfinite(angle)) return 0;
    const long quarters = std::lround(angle / 90.0);
    return static_cast<int>(((quarters % 4) + 4) % 4) * 90;
}

// Where the stored pictures of `stream` end when its index lists pictures past the end of the file
// (in decoding order: the first one missing).
std::optional<double> missingPicturesFrom(AVFormatContext* input, const AVStream* stream) {
    const std::int64_t fileSize = input->pb ? avio_size(input->pb) : -1;
    if (fileSize <= 0) return std::nullopt;
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(stream), i);
        if (!entry || entry->pos < 0 || entry->pos + entry->size <= fileSize) continue;
        if (entry->timestamp == AV_NOPTS_VALUE) return std::nullopt;
        const double seconds = std::max(0.0, double(entry->timestamp) * av_q2d(stream->time_base));
        return std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

bool isVideoTrack(const AVStream* stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
}

namespace {
// A name no recorder or editor writes of its own: nothing but our own live mix is taken for one.
constexpr const char* kLiveMixHandlerName = "Brimlark live mix of the sound tracks";
} // namespace

bool isLiveMixTrack(const AVStream* stream) {
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return false;
    const AVDictionaryEntry* name = av_dict_get(stream->metadata, "handler_name", nullptr, 0);
    return name && std::string_view(name->value) == kLiveMixHandlerName;
}

void markLiveMixTrack(AVStream* stream) { av_dict_set(&stream->metadata, "handler_name", kLiveMixHandlerName, 0); }

int soundTrackOf(const AVFormatContext* input) {
    int first = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (isLiveMixTrack(stream)) return static_cast<int>(i);
        if (first < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) first = static_cast<int>(i);
    }
    return first;
}

std::optional<double> streamEndSeconds(const AVStream* stream) {
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) return std::nullopt;
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const double seconds = double(start + stream->duration) * av_q2d(stream->time_base);
    return std::isfinite(seconds) ? std::optional(seconds) : std::nullopt;
}

double averageFrameSeconds(const AVStream* stream) {
    const AVRational rate = stream->avg_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0;
}

AudioTrackFacts audioTrackFacts(const AVStream* stream) {
    AudioTrackFacts facts;
    facts.sampleRate = stream->codecpar->sample_rate;
    facts.channels = stream->codecpar->ch_layout.nb_channels;
    facts.durationSeconds = streamDuration(stream);
    facts.liveMix = isLiveMixTrack(stream);
    return facts;
}

VideoTrackTiming videoTrackFacts(const AVStream* stream) {
    VideoTrackTiming timing;
    timing.naturalWidth = stream->codecpar->width;
    timing.naturalHeight = stream->codecpar->height;
    timing.rotationDegrees = rotationOf(stream);
    timing.durationSeconds = streamDuration(stream);
    timing.color = {stream->codecpar->color_primaries, stream->codecpar->color_trc, stream->codecpar->color_space};
    // The base rate is the finest rate that represents every time stamp exactly: its
    // inverse is the shortest frame the track holds.
    const AVRational base = stream->r_frame_rate;
    if (base.num > 0 && base.den > 0) timing.minFrameDuration = MediaTime{base.den, base.num};
    const AVRational average = stream->avg_frame_rate;
    if (average.num > 0 && average.den > 0) timing.nominalFrameRate = float(av_q2d(average));
    return timing;
}

MovieFacts probeMovie(const std::filesystem::path& path) {
    MovieFacts facts;
    const Input input = openMovie(path);
    if (!input) return facts;
    facts.firstInstantSeconds = firstInstantOf(input.get());
    facts.durationSeconds = durationOf(input.get(), facts.firstInstantSeconds);
    facts.playable = input->nb_streams > 0;
    // A track's times on the movie's time line.
    const auto sinceFirstInstant = [&](const AVStream* stream) {
        return streamStartSeconds(stream).value_or(facts.firstInstantSeconds) - facts.firstInstantSeconds;
    };
    const int taken = soundTrackOf(input.get());
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const auto type = stream->codecpar->codec_type;
        if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && !avcodec_find_decoder(stream->codecpar->codec_id))
            facts.playable = false;
        if (isVideoTrack(stream)) {
            VideoTrackTiming& timing = facts.videoTracks.emplace_back(videoTrackFacts(stream));
            timing.startSeconds = sinceFirstInstant(stream);
            if (const auto missing = missingPicturesFrom(input.get(), stream))
                timing.picturesEndSeconds = std::max(*missing - facts.firstInstantSeconds, 0.0);
        }
        if (type == AVMEDIA_TYPE_AUDIO) {
            if (static_cast<int>(i) == taken) facts.soundTrack = facts.audioTrackCount;
            ++facts.audioTrackCount;
            facts.audioTracks.push_back(audioTrackFacts(stream));
            facts.audioTracks.back().startSeconds = sinceFirstInstant(stream);
        }
    }
    return facts;
}

std::string soundTracksLeftOutNote(const MovieFacts& facts) {
    if (facts.soundTracksLeftOut() == 0) return {};
    return "The movie holds " + std::to_string(facts.audioTrackCount) +
           " sound tracks and no mix of them: only the first was kept.";
}

void decodeFirstVideoFrame(const std::filesystem::path& path) {
    const Input input = openMovie(path);
    if (!input) throw mediaError(mediaUnreadable, "Could not read the movie " + path.string(), AVERROR_INVALIDDATA);
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) throw mediaError(mediaUnreadable, "The movie has no video track", index);
    const AVStream* stream = input->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw mediaError(mediaDecodingFailed, "No decoder for the movie's video", AVERROR_DECODER_NOT_FOUND);
    ffmpeg::CodecPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) throw mediaError(mediaOutOfMemory, "Could not decode the movie");
    const auto packet = ffmpeg::makePacket();
    const auto frame = ffmpeg::makeFrame();
    int result = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (result >= 0) result = avcodec_open2(decoder.get(), codec, nullptr);
    if (result < 0) throw mediaError(mediaDecodingFailed, "Could not open the movie's video decoder", result);

    bool draining = false;
    for (;;) {
        result = avcodec_receive_frame(decoder.get(), frame.get());
        if (result >= 0) return;
        if (result != AVERROR(EAGAIN) || draining) break;
        const int read = av_read_frame(input.get(), packet.get());
        if (read < 0) {
            draining = true;
            result = avcodec_send_packet(decoder.get(), nullptr);
        } else {
            if (packet->stream_index == index) result = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
        }
        if (result < 0 && result != AVERROR(EAGAIN)) break;
    }
    throw mediaError(mediaDecodingFailed, "The movie's first picture could not be decoded", result < 0 ? result : AVERROR_INVALIDDATA);
}

} // namespace brimlark::platform
