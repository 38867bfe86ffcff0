#include "RangeSplice.h"

#include "MediaError.h"
#include "MovieExport.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <string_view>

namespace brimlark::platform {

namespace {

// The quality of the re-encoded stretches (x264's constant rate factor): well above a
// recording's own, so a stretch is hard to tell from the pictures around it. It is a second
// or two of a movie, so the bits do not matter.
constexpr const char* kSpliceQuality = "12";
// What makes a stretch quick to start, none of it written into the parameter sets: the quantizers it
// may use kept about the quality's (the encoder prepares tables for each one when it opens, which for
// all of them, 0…69, takes about as long as encoding a stretch), and no look-ahead (whose pictures the
// encoder would allocate and clear, 60 MB at 1080p, for a stretch shorter than a key-frame interval).
// And a constant rate, as the recorder encodes its frame grid: it is written into the sequence
// parameter set, which would otherwise differ from a recording's and need one of its own.
constexpr const char* kSpliceSpeedups = ":qpmin=4:qpmax=30:rc-lookahead=0:mbtree=0:force-cfr=1";
// As the recorder encodes: the same preset, and its key frame interval, which sets the size of
// the frame counter in the parameter sets.
constexpr const char* kSplicePreset = "veryfast";
constexpr int kSpliceKeyFrameIntervalSeconds = 2;
// H.264 numbers parameter sets 0…31.
constexpr int kParameterSetIds = 32;

enum NalType : std::uint8_t { nalIDR = 5, nalSPS = 7, nalPPS = 8, nalDelimiter = 9 };
NalType nalType(std::string_view unit) { return static_cast<NalType>(unit.empty() ? 0 : unit[0] & 0x1f); }

// An avcC decoder configuration: its five leading bytes, the parameter sets and whatever follows them
// (the chroma format of the High profiles).
struct AvcConfiguration {
    std::uint8_t head[5] = {};
    std::vector<std::string> sequenceSets, pictureSets;
    std::vector<std::uint8_t> tail;
    int lengthSize() const { return (head[4] & 3) + 1; }
};

std::optional<AvcConfiguration> readAvcConfiguration(const std::uint8_t* data, int size) {
    if (!data || size < 7 || data[0] != 1) return std::nullopt;
    AvcConfiguration config;
    std::copy(data, data + 5, config.head);
    size_t at = 5;
    const auto end = static_cast<size_t>(size);
    const auto readSets = [&](int count, std::vector<std::string>& sets) {
        for (int i = 0; i < count; ++i) {
            if (at + 2 > end) return false;
            const size_t length = size_t(data[at]) << 8 | data[at + 1];
            at += 2;
            if (length == 0 || at + length > end) return false;
            sets.emplace_back(reinterpret_cast<const char*>(data + at), length);
            at += length;
        }
        return true;
    };
    if (!readSets(data[at++] & 0x1f, config.sequenceSets) || at >= end || !readSets(data[at++], config.pictureSets))
        return std::nullopt;
    config.tail.assign(data + at, data + end);
    return config;
}

std::vector<std::uint8_t> writeAvcConfiguration(const AvcConfiguration& config) {
    std::vector<std::uint8_t> out(config.head, config.head + 5);
    const auto writeSets = [&](const std::vector<std::string>& sets) {
        for (const std::string& set : sets) {
            out.push_back(static_cast<std::uint8_t>(set.size() >> 8));
            out.push_back(static_cast<std::uint8_t>(set.size()));
            out.insert(out.end(), set.begin(), set.end());
        }
    };
    out.push_back(static_cast<std::uint8_t>(0xe0 | config.sequenceSets.size()));
    writeSets(config.sequenceSets);
    out.push_back(static_cast<std::uint8_t>(config.pictureSets.size()));
    writeSets(config.pictureSets);
    out.insert(out.end(), config.tail.begin(), config.tail.end());
    return out;
}

// The NAL units of an Annex B stream, start codes and the zeros before them left out.
std::vector<std::string_view> annexBUnits(const std::uint8_t* data, int size) {
    std::vector<std::string_view> units;
    const std::string_view all(reinterpret_cast<const char*>(data), data ? static_cast<size_t>(size) : 0);
    const std::string_view startCode("\0\0\1", 3);
    size_t at = all.find(startCode);
    while (at != std::string_view::npos) {
        const size_t begin = at + 3;
        size_t next = all.find(startCode, begin);
        size_t end = next == std::string_view::npos ? all.size() : next;
        while (end > begin && all[end - 1] == '\0') --end;
        if (end > begin) units.push_back(all.substr(begin, end - begin));
        at = next;
    }
    return units;
}

// The id a parameter set gives itself: the first Exp-Golomb number after its fixed fields (three
// bytes of profile and level in a sequence set, none in a picture set); -1 when unreadable.
int parameterSetId(std::string_view unit) {
    const size_t skip = nalType(unit) == nalSPS ? 4 : 1;
    size_t bit = skip * 8;
    const auto readBit = [&]() -> int {
        if (bit / 8 >= unit.size()) return -1;
        const int value = (static_cast<std::uint8_t>(unit[bit / 8]) >> (7 - bit % 8)) & 1;
        ++bit;
        return value;
    };
    int zeros = 0;
    for (int b; (b = readBit()) == 0;) {
        if (++zeros > 5) return -1;
    }
    int value = 1;
    for (int i = 0; i < zeros; ++i) {
        const int b = readBit();
        if (b < 0) return -1;
        value = value << 1 | b;
    }
    return value - 1;
}

const char* x264ProfileName(int profile) {
    switch (profile) {
    case FF_PROFILE_H264_BASELINE:
    case FF_PROFILE_H264_CONSTRAINED_BASELINE: return "baseline";
    case FF_PROFILE_H264_MAIN: return "main";
    case FF_PROFILE_H264_HIGH: return "high";
    default: return nullptr;
    }
}

// Reads an H.264 parameter set's fields in order, its emulation-prevention bytes left out.
class ParameterSetReader {
public:
    explicit ParameterSetReader(std::string_view unit) {
        for (size_t i = 1, zeros = 0; i < unit.size(); ++i) {
            const auto byte = static_cast<std::uint8_t>(unit[i]);
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            bytes_.push_back(byte);
        }
    }
    bool ok() const { return ok_; }
    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_ / 8 >= bytes_.size()) {
                ok_ = false;
                return 0;
            }
            value = value << 1 | ((bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
            ++bit_;
        }
        return value;
    }
    std::uint32_t number() {  // Exp-Golomb, unsigned
        int zeros = 0;
        while (ok_ && bits(1) == 0)
            if (++zeros > 31) ok_ = false;
        return ok_ ? (std::uint32_t(1) << zeros) - 1 + bits(zeros) : 0;
    }
    void skipScalingList(int size) {
        int last = 8, next = 8;
        for (int j = 0; j < size && ok_; ++j) {
            if (next != 0) {
                const std::uint32_t code = number();  // signed Exp-Golomb
                const int delta = code % 2 ? int(code / 2 + 1) : -int(code / 2);
                next = (last + delta + 256) % 256;
            }
            last = next == 0 ? last : next;
        }
    }

private:
    std::vector<std::uint8_t> bytes_;
    size_t bit_ = 0;
    bool ok_ = true;
};

// The frame rate a sequence parameter set declares (its timing: a tick is half a frame, as encoders
// of progressive pictures write it); none when it declares none.
std::optional<AVRational> declaredFrameRate(std::string_view sps) {
    ParameterSetReader r(sps);
    const std::uint32_t profile = r.bits(8);
    r.bits(16);  // constraints, level
    r.number();  // id
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
        profile == 135) {
        const std::uint32_t chroma = r.number();
        if (chroma == 3) r.bits(1);
        r.number();  // bit depths
        r.number();
        r.bits(1);
        if (r.bits(1))  // scaling matrices
            for (int i = 0; i < (chroma == 3 ? 12 : 8) && r.ok(); ++i)
                if (r.bits(1)) r.skipScalingList(i < 6 ? 16 : 64);
    }
    r.number();  // frame number size
    const std::uint32_t orderType = r.number();
    if (orderType == 0) {
        r.number();
    } else if (orderType == 1) {
        r.bits(1);
        r.number();
        r.number();
        for (std::uint32_t i = 0, cycle = r.number(); i < cycle && r.ok(); ++i) r.number();
    }
    r.number();  // reference frames
    r.bits(1);
    r.number();  // size
    r.number();
    if (!r.bits(1)) r.bits(1);  // frames only, else adaptive
    r.bits(1);
    if (r.bits(1))  // cropping
        for (int i = 0; i < 4; ++i) r.number();
    if (!r.bits(1)) return std::nullopt;  // no usability information
    if (r.bits(1) && r.bits(8) == 255) r.bits(32);  // aspect ratio
    if (r.bits(1)) r.bits(1);  // overscan
    if (r.bits(1)) {  // signal type
        r.bits(4);
        if (r.bits(1)) r.bits(24);  // colours
    }
    if (r.bits(1)) {  // chroma location
        r.number();
        r.number();
    }
    if (!r.bits(1)) return std::nullopt;  // no timing
    const std::uint32_t tick = r.bits(32), scale = r.bits(32);
    if (!r.ok() || tick == 0 || scale == 0) return std::nullopt;
    AVRational rate;
    av_reduce(&rate.num, &rate.den, scale, std::int64_t(tick) * 2, INT32_MAX);
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) <= 0.1 || av_q2d(rate) > 240) return std::nullopt;
    return rate;
}

// The rate the stretches are encoded at: the one the track's own parameter set declares, so the
// stretches' sets come out as the recording's (its average rate differs from it where pictures are
// held); else the track's rate as the file gives it.
AVRational frameRate(const AVStream* video) {
    const AVCodecParameters* p = video->codecpar;
    if (const auto config = readAvcConfiguration(p->extradata, p->extradata_size); config && !config->sequenceSets.empty())
        if (const auto declared = declaredFrameRate(config->sequenceSets.front())) return *declared;
    for (AVRational rate : {video->avg_frame_rate, video->r_frame_rate})
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) > 0.1 && av_q2d(rate) <= 240) return av_d2q(av_q2d(rate), 100000);
    return {30, 1};
}

Error spliceRefused(const std::string& why) { return Error(kMediaErrorDomain, kCopyNotExactCode, why); }

bool allIn(const std::vector<std::string>& sets, const AvcConfiguration& config) {
    return std::all_of(sets.begin(), sets.end(), [&](const std::string& set) {
        const auto& list = nalType(set) == nalSPS ? config.sequenceSets : config.pictureSets;
        return std::find(list.begin(), list.end(), set) != list.end();
    });
}

} // namespace

bool holdsIdrPicture(const std::uint8_t* sample, int size, int lengthSize) {
    if (!sample || size <= 0 || (lengthSize != 1 && lengthSize != 2 && lengthSize != 4)) return false;
    const auto end = static_cast<size_t>(size), prefix = static_cast<size_t>(lengthSize);
    for (size_t at = 0; at + prefix < end;) {
        size_t length = 0;
        for (size_t i = 0; i < prefix; ++i) length = length << 8 | sample[at + i];
        at += prefix;
        if (length == 0 || length > end - at) return false;
        if (nalType(std::string_view(reinterpret_cast<const char*>(sample + at), length)) == nalIDR) return true;
        at += length;
    }
    return false;
}

bool isKeyPicture(const AVStream* video, const AVPacket* packet) {
    if (!(packet->flags & AV_PKT_FLAG_KEY)) return false;
    const AVCodecParameters* p = video->codecpar;
    if (p->codec_id != AV_CODEC_ID_H264) return true;
    if (const auto config = readAvcConfiguration(p->extradata, p->extradata_size))
        return holdsIdrPicture(packet->data, packet->size, config->lengthSize());
    // Without a configuration the samples are a byte stream, its units behind start codes.
    const auto units = annexBUnits(packet->data, packet->size);
    return std::any_of(units.begin(), units.end(), [](std::string_view unit) { return nalType(unit) == nalIDR; });
}

std::optional<std::string> whyNotSpliceable(const AVStream* video) {
    const AVCodecParameters* p = video->codecpar;
    if (p->codec_id != AV_CODEC_ID_H264) return "its pictures are not H.264";
    if (p->video_delay > 0) return "its pictures are stored out of order (B-frames)";
    if (p->format != AV_PIX_FMT_YUV420P && p->format != AV_PIX_FMT_YUVJ420P)
        return "its pictures are not 8-bit 4:2:0";
    if (!x264ProfileName(p->profile)) return "its H.264 profile is not one the encoder writes";
    if (!readAvcConfiguration(p->extradata, p->extradata_size)) return "its H.264 configuration cannot be read";
    if (p->width <= 0 || p->height <= 0 || p->width % 2 || p->height % 2) return "its picture size cannot be encoded";
    if (!h264EncoderAvailable()) return "the H.264 encoder (libx264) is not available";
    return std::nullopt;
}

SplicePlan planSplice(const AVStream* video) {
    if (const auto why = whyNotSpliceable(video)) throw spliceRefused(*why);
    const AVCodecParameters* p = video->codecpar;
    AvcConfiguration config = *readAvcConfiguration(p->extradata, p->extradata_size);
    const std::vector<std::uint8_t> asIs(p->extradata, p->extradata + p->extradata_size);
    std::vector<bool> used(kParameterSetIds, false);
    for (const auto* list : {&config.sequenceSets, &config.pictureSets})
        for (const std::string& set : *list)
            if (const int id = parameterSetId(set); id >= 0 && id < kParameterSetIds) used[size_t(id)] = true;
    try {
        // The source's own sets, or ones an earlier splice added under an id of their own.
        for (int id = 0; id < kParameterSetIds; ++id)
            if (id == 0 || used[size_t(id)]) {
                auto encoder = std::make_shared<SpliceEncoder>(video, id);
                if (allIn(encoder->parameterSets(), config)) return {id, asIs, std::move(encoder)};
            }
        const auto free = std::find(used.begin(), used.end(), false);
        if (free == used.end()) throw spliceRefused("its H.264 configuration has no parameter-set id left");
        const int id = static_cast<int>(free - used.begin());
        auto encoder = std::make_shared<SpliceEncoder>(video, id);
        const std::vector<std::string> sets = encoder->parameterSets();
        for (const std::string& set : sets) {
            // A decoder takes its profile from the configuration: the stretches keep it.
            if (nalType(set) == nalSPS && (set.size() < 4 || std::uint8_t(set[1]) != config.head[1]))
                throw spliceRefused("its H.264 profile cannot be matched by the encoder");
            (nalType(set) == nalSPS ? config.sequenceSets : config.pictureSets).push_back(set);
        }
        if (config.sequenceSets.size() > 31 || config.pictureSets.size() > 255)
            throw spliceRefused("its H.264 configuration has no room for more parameter sets");
        return {id, writeAvcConfiguration(config), std::move(encoder)};
    } catch (const Error& error) {
        if (isCopyNotExact(error)) throw;
        throw spliceRefused("its pictures cannot be encoded as it was (" + error.message() + ")");
    }
}

SpliceEncoder::SpliceEncoder(const AVStream* video, int parameterSetId) {
    const AVCodecParameters* p = video->codecpar;
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) throw mediaError(mediaEncoderUnavailable, "The H.264 encoder (libx264) is not available.");
    if (const auto config = readAvcConfiguration(p->extradata, p->extradata_size)) lengthSize_ = config->lengthSize();
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_) throw mediaError(mediaOutOfMemory, "Out of memory for the video encoder.");
    AVCodecContext* c = codec_.get();
    c->width = p->width;
    c->height = p->height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->framerate = frameRate(video);
    c->time_base = av_inv_q(c->framerate);
    c->gop_size = static_cast<int>(std::max(1.0, av_q2d(c->framerate) * kSpliceKeyFrameIntervalSeconds + 0.5));
    c->max_b_frames = 0;
    c->level = p->level;
    c->sample_aspect_ratio = p->sample_aspect_ratio;
    c->color_range = p->color_range;
    c->color_primaries = p->color_primaries;
    c->color_trc = p->color_trc;
    c->colorspace = p->color_space;
    c->chroma_sample_location = p->chroma_location;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->thread_count = 0;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", kSplicePreset, 0);
    av_dict_set(&options, "profile", x264ProfileName(p->profile), 0);
    av_dict_set(&options, "crf", kSpliceQuality, 0);
    // Header fields fixed rather than fitted to the pictures, so they come out as an encode of the whole
    // recording's did; and the id the stretch's parameter sets go by.
    const std::string params = "stitchable=1:sps-id=" + std::to_string(parameterSetId) + kSpliceSpeedups;
    av_dict_set(&options, "x264-params", params.c_str(), 0);
    const int rc = avcodec_open2(c, encoder, &options);
    av_dict_free(&options);
    if (rc < 0) throw mediaError(mediaEncoderUnavailable, "Could not open the H.264 encoder for this movie.", rc);
}

std::vector<std::string> SpliceEncoder::parameterSets() const {
    std::vector<std::string> sets;
    for (const std::string_view unit : annexBUnits(codec_->extradata, codec_->extradata_size))
        if (nalType(unit) == nalSPS || nalType(unit) == nalPPS) sets.emplace_back(unit);
    return sets;
}

void SpliceEncoder::encode(AVFrame* frame, std::int64_t sourcePts, std::int64_t duration, const Sink& sink) {
    frame->pts = static_cast<std::int64_t>(stamps_.size());
    frame->pict_type = AV_PICTURE_TYPE_NONE;  // the encoder places its own key frame
    if (frame->format == AV_PIX_FMT_YUVJ420P) frame->format = AV_PIX_FMT_YUV420P;  // the same planes; the range is tagged
    stamps_.emplace_back(sourcePts, duration);
    const int rc = avcodec_send_frame(codec_.get(), frame);
    if (rc < 0) throw mediaError(mediaEncodingFailed, "Could not encode the pictures around a cut.", rc);
    drain(sink);
}

void SpliceEncoder::flush(const Sink& sink) {
    const int rc = avcodec_send_frame(codec_.get(), nullptr);
    if (rc < 0 && rc != AVERROR_EOF) throw mediaError(mediaEncodingFailed, "Could not encode the pictures around a cut.", rc);
    drain(sink);
}

void SpliceEncoder::drain(const Sink& sink) {
    ffmpeg::PacketPtr coded = ffmpeg::makePacket();
    for (;;) {
        int rc = avcodec_receive_packet(codec_.get(), coded.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throw mediaError(mediaEncodingFailed, "Could not encode the pictures around a cut.", rc);
        // Annex B to the movie's layout: each unit behind its length; the parameter sets live in the
        // track's configuration.
        std::vector<std::uint8_t> data;
        for (const std::string_view unit : annexBUnits(coded->data, coded->size)) {
            const NalType type = nalType(unit);
            if (type == nalSPS || type == nalPPS || type == nalDelimiter) continue;
            for (int i = lengthSize_ - 1; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(unit.size() >> (8 * i)));
            data.insert(data.end(), unit.begin(), unit.end());
        }
        const auto index = static_cast<size_t>(coded->pts);
        if (coded->pts < 0 || index >= stamps_.size())
            throw mediaError(mediaEncodingFailed, "Could not encode the pictures around a cut.");
        ffmpeg::PacketPtr packet = ffmpeg::makePacket();
        rc = av_new_packet(packet.get(), static_cast<int>(data.size()));
        if (rc < 0) throw mediaError(mediaOutOfMemory, "Out of memory for the pictures around a cut.", rc);
        std::copy(data.begin(), data.end(), packet->data);
        packet->pts = packet->dts = stamps_[index].first;
        packet->duration = stamps_[index].second;
        packet->flags = coded->flags & AV_PKT_FLAG_KEY;
        av_packet_unref(coded.get());
        sink(packet.get());
    }
}

} // namespace brimlark::platform
