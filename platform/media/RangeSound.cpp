#include "RangeSound.h"

#include "MediaError.h"
#include "MovieExport.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace brimlark::platform {

namespace {

constexpr std::int64_t kFrame = 1024;  // samples an AAC-LC packet decodes to
// The bit rate of encoded parts when the track does not say its own: per channel, and at most.
constexpr std::int64_t kBitRatePerChannel = 64000, kMaxBitRate = 320000;
// Samples gathered and encoded at a time.
constexpr std::int64_t kChunk = 32 * kFrame;
// Frames an encoder is given before the first packet kept: its first packets come out poorer, its
// analysis of the sound having nothing before them.
constexpr std::int64_t kWarmUp = 4 * kFrame;
// The parts the track is made in (samples), and the threads making them at most.
constexpr std::int64_t kPart = 512 * kFrame;
constexpr int kMaxThreads = 4;
// Parts made ahead of the one the caller takes at most: a long recording's sound is not held whole.
constexpr size_t kPartsAhead = 8;

// An encoder for parts of the track `sound`: its rate and channels, at `bitRate`; null when
// this build cannot make one.
ffmpeg::CodecPtr openEncoder(const AVCodecParameters* sound, std::int64_t bitRate) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return nullptr;
    ffmpeg::CodecPtr encoder(avcodec_alloc_context3(codec));
    if (!encoder) throw mediaError(mediaOutOfMemory, "Out of memory for the audio encoder.");
    AVCodecContext* c = encoder.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = sound->sample_rate;
    if (sound->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&c->ch_layout, &sound->ch_layout) < 0)
        av_channel_layout_default(&c->ch_layout, sound->ch_layout.nb_channels);
    c->bit_rate = bitRate;
    c->time_base = {1, sound->sample_rate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) return nullptr;
    return encoder;
}

// Why parts of `sound` cannot be encoded to sit between its own packets; none when they can.
std::optional<std::string> whyNotEncodable(const AVCodecParameters* sound, std::int64_t bitRate) {
    if (!avcodec_find_encoder(AV_CODEC_ID_AAC)) return "this build has no AAC encoder";
    if (sound->frame_size > 0 && sound->frame_size != kFrame) return "its sound is not AAC-LC";
    const ffmpeg::CodecPtr encoder = openEncoder(sound, bitRate);
    if (!encoder) return "its sound's channel layout or rate cannot be encoded";
    // The track keeps its configuration: object type, rate and channels must come out the same.
    if (encoder->frame_size != kFrame || encoder->extradata_size < 2 || sound->extradata_size < 2 ||
        !std::equal(encoder->extradata, encoder->extradata + 2, sound->extradata))
        return "its sound is not AAC-LC";
    return std::nullopt;
}

} // namespace

std::optional<SoundPlan> planSound(AVFormatContext* input, int audio, const std::vector<SoundSpan>& kept,
                                   std::string& why) {
    const AVStream* stream = input->streams[audio];
    const AVCodecParameters* sound = stream->codecpar;
    SoundPlan plan;
    plan.rate = sound->sample_rate;
    if (sound->codec_id != AV_CODEC_ID_AAC) {
        why = "its sound is not AAC";
        return std::nullopt;
    }
    if (plan.rate <= 0 || sound->ch_layout.nb_channels <= 0 || kept.empty()) {
        why = "its sound has no rate or channels";
        return std::nullopt;
    }
    plan.spans = kept;
    // The sound may stop before the pictures do: the last span, where the movie ends, stops with it.
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
        const std::int64_t soundEnd =
            av_rescale_q(stream->duration + (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0),
                         stream->time_base, AVRational{1, plan.rate});
        SoundSpan& last = plan.spans.back();
        if (soundEnd > last.start && soundEnd < last.end) last.end = soundEnd;
    }
    const std::vector<SoundSpan>& spans = plan.spans;
    for (const SoundSpan& span : spans) {
        plan.placed.push_back(plan.total);
        plan.total += span.end - span.start;
    }
    plan.bitRate = sound->bit_rate > 0 ? sound->bit_rate
                                       : std::min(kMaxBitRate, kBitRatePerChannel * sound->ch_layout.nb_channels);

    // The packets as the index lists them: where each starts (samples) and whether the file holds it.
    struct Listed {
        std::int64_t at;
        bool held;
    };
    std::vector<Listed> listed;
    const std::int64_t fileSize = input->pb ? avio_size(input->pb) : -1;
    const bool onSamples = av_cmp_q(stream->time_base, AVRational{1, plan.rate}) == 0;
    const int count = onSamples ? avformat_index_get_entries_count(stream) : 0;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(stream), i);
        listed.push_back({entry->timestamp, fileSize < 0 || entry->pos + entry->size <= fileSize});
    }
    // The packet that decodes sample `at`: the last starting at or before it (-1: none).
    const auto packetAt = [&](std::int64_t at) {
        return std::upper_bound(listed.begin(), listed.end(), at,
                                [](std::int64_t value, const Listed& p) { return value < p.at; }) -
               listed.begin() - 1;
    };
    // The longest span whose packets can be copied: from the one before its start (whose second half
    // primes the decoder) at the track's start, else from the first whose predecessor's window lies
    // wholly inside it; to the one decoding its end at the track's end, else to the last whose own
    // window lies wholly inside it. Those in between follow one another on the packet grid, in the file.
    std::vector<size_t> byLength(spans.size());
    std::iota(byLength.begin(), byLength.end(), size_t{0});
    std::stable_sort(byLength.begin(), byLength.end(), [&](size_t a, size_t b) {
        return spans[a].end - spans[a].start > spans[b].end - spans[b].start;
    });
    for (const size_t c : byLength) {
        const auto [start, end] = spans[c];
        const std::ptrdiff_t first = packetAt(start), last = packetAt(end - 1);
        if (first < 0 || last < 0) continue;
        const std::ptrdiff_t from =
            c == 0 ? std::max<std::ptrdiff_t>(first - 1, 0) : (listed[size_t(first)].at == start ? first + 1 : first + 2);
        const std::ptrdiff_t to = c + 1 == spans.size() ? last : packetAt(end - 2 * kFrame);
        if (from > to || to >= std::ptrdiff_t(listed.size())) continue;
        if (c + 1 == spans.size() && listed[size_t(last)].at + kFrame < end) continue;  // the sound stops early
        bool onGrid = true;
        for (std::ptrdiff_t k = from; k <= to && onGrid; ++k)
            onGrid = listed[size_t(k)].held && (k == to || listed[size_t(k + 1)].at == listed[size_t(k)].at + kFrame);
        if (!onGrid) continue;
        plan.copied = c;
        plan.firstCopied = listed[size_t(from)].at;
        plan.lastCopied = listed[size_t(to)].at;
        break;
    }
    if (!(plan.copied && spans.size() == 1)) {
        if (auto problem = whyNotEncodable(sound, plan.bitRate)) {
            why = *problem;
            return std::nullopt;
        }
    }
    return plan;
}

namespace {

using Planes = std::vector<std::vector<float>>;

void appendSilence(Planes& planes, std::int64_t count) {
    for (auto& plane : planes) plane.insert(plane.end(), size_t(count), 0.0f);
}

// Reads the source's sound by sample: decoded from two packets before where it is asked (so the
// first sample asked is decoded with its predecessor's overlap; at the track's start, that is the
// encoder's priming packet before 0), and on without seeking while the reads follow one another.
// What the file lacks is silence.
class SoundReader {
public:
    SoundReader(AVFormatContext* input, int audio) : input_(input), audio_(audio) {
        const AVStream* stream = input->streams[audio];
        rate_ = stream->codecpar->sample_rate;
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) throw mediaError(mediaUnreadable, "The sound cannot be decoded here.");
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_) throw mediaError(mediaOutOfMemory, "Out of memory for the audio decoder.");
        int rc = avcodec_parameters_to_context(decoder_.get(), stream->codecpar);
        decoder_->pkt_timebase = stream->time_base;
        if (rc >= 0) rc = avcodec_open2(decoder_.get(), codec, nullptr);
        if (rc < 0) throw mediaError(mediaUnreadable, "The sound cannot be decoded here.", rc);
        channels_ = decoder_->ch_layout.nb_channels;
    }
    int channels() const { return channels_; }
    // The file was read elsewhere since: the next read seeks.
    void moved() { next_.reset(); }

    // Appends samples [at, at + count) of the source to `out`.
    void read(std::int64_t at, std::int64_t count, Planes& out) {
        if (at < 0) {  // before the track: nothing there
            const std::int64_t none = std::min(count, -at);
            appendSilence(out, none);
            at += none;
            count -= none;
        }
        if (count <= 0) return;
        if (!next_ || *next_ != at) seek(at);
        const std::int64_t end = at + count;
        while (at < end) {
            const std::int64_t heldEnd = heldAt_ + std::int64_t(held_.empty() ? 0 : held_[0].size());
            if (at >= heldAt_ && at < heldEnd) {
                const std::int64_t n = std::min(end, heldEnd) - at;
                for (int ch = 0; ch < channels_; ++ch) {
                    const auto from = held_[size_t(ch)].begin() + (at - heldAt_);
                    out[size_t(ch)].insert(out[size_t(ch)].end(), from, from + n);
                }
                at += n;
            } else if (at < heldAt_) {  // a gap in the track
                const std::int64_t n = std::min(end, heldAt_) - at;
                appendSilence(out, n);
                at += n;
            } else if (!decodeNext()) {
                appendSilence(out, end - at);
                at = end;
            }
        }
        next_ = end;
    }

private:
    void seek(std::int64_t at) {
        const AVStream* stream = input_->streams[audio_];
        const std::int64_t ticks = av_rescale_q(at - 2 * kFrame, AVRational{1, rate_}, stream->time_base);
        const int rc = av_seek_frame(input_, audio_, ticks, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) throw mediaError(mediaUnreadable, "Could not find the sound of a range to export.", rc);
        avcodec_flush_buffers(decoder_.get());
        held_.clear();
        heldAt_ = 0;
        ended_ = false;
    }

    // The next decoded frame into `held_`; false at the end of the track.
    bool decodeNext() {
        for (;;) {
            int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (rc >= 0) {
                const AVStream* stream = input_->streams[audio_];
                const std::int64_t stamp =
                    frame_->pts != AV_NOPTS_VALUE
                        ? av_rescale_q(frame_->pts, stream->time_base, AVRational{1, rate_})
                        : heldAt_ + std::int64_t(held_.empty() ? 0 : held_[0].size());
                if (frame_->format != AV_SAMPLE_FMT_FLTP || frame_->ch_layout.nb_channels != channels_)
                    throw mediaError(mediaUnreadable, "The sound decodes to a form that cannot be encoded again.");
                held_.assign(size_t(channels_), {});
                for (int ch = 0; ch < channels_; ++ch) {
                    const auto* samples = reinterpret_cast<const float*>(frame_->extended_data[ch]);
                    held_[size_t(ch)].assign(samples, samples + frame_->nb_samples);
                }
                heldAt_ = stamp;
                av_frame_unref(frame_.get());
                return true;
            }
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) throw mediaError(mediaUnreadable, "Could not decode the sound.", rc);
            if (ended_) {
                avcodec_send_packet(decoder_.get(), nullptr);
                continue;
            }
            rc = av_read_frame(input_, packet_.get());
            if (rc < 0) {  // the end, or a file cut short: what follows is missing
                ended_ = true;
                continue;
            }
            if (packet_->stream_index == audio_) {
                rc = avcodec_send_packet(decoder_.get(), packet_.get());
                if (rc < 0 && rc != AVERROR_INVALIDDATA)
                    throw mediaError(mediaUnreadable, "Could not decode the sound.", rc);
            }
            av_packet_unref(packet_.get());
        }
    }

    AVFormatContext* input_;
    int audio_;
    int rate_ = 0;
    int channels_ = 0;
    ffmpeg::CodecPtr decoder_;
    ffmpeg::FramePtr frame_ = ffmpeg::makeFrame();
    ffmpeg::PacketPtr packet_ = ffmpeg::makePacket();
    Planes held_;  // the last frame decoded, from heldAt_
    std::int64_t heldAt_ = 0;
    std::optional<std::int64_t> next_;  // where the last read stopped
    bool ended_ = false;
};

// The source's samples for positions [from, to) of the new track: the spans', the source's before
// the first span (the lead-in, which the track's start skips), silence past the end.
void gather(const SoundPlan& plan, SoundReader& reader, std::int64_t from, std::int64_t to, Planes& out) {
    const auto& spans = plan.spans;
    const auto& placed = plan.placed;
    while (from < to) {
        std::int64_t n = to - from;
        if (from < 0) {
            n = std::min(to, std::int64_t{0}) - from;
            reader.read(spans[0].start + from, n, out);
        } else if (from >= plan.total) {
            appendSilence(out, n);
        } else {
            const size_t r = size_t(std::upper_bound(placed.begin(), placed.end(), from) - placed.begin() - 1);
            n = std::min(to, placed[r] + spans[r].end - spans[r].start) - from;
            reader.read(spans[r].start + from - placed[r], n, out);
        }
        from += n;
    }
}

std::vector<ffmpeg::PacketPtr> encodePart(const SoundPlan& plan, const AVCodecParameters* sound,
                                          const RangeSound::Part& part, SoundReader& reader, std::stop_token stop) {
    std::vector<ffmpeg::PacketPtr> made;
    ffmpeg::CodecPtr encoder = openEncoder(sound, plan.bitRate);
    if (!encoder) throw mediaError(mediaEncoderUnavailable, "Could not open the audio encoder.");
    const AVRational samples{1, plan.rate};
    const int channels = reader.channels();
    Planes pending(static_cast<size_t>(channels));
    ffmpeg::FramePtr frame = ffmpeg::makeFrame();
    ffmpeg::PacketPtr coded = ffmpeg::makePacket();
    const auto drain = [&] {
        int rc;
        while ((rc = avcodec_receive_packet(encoder.get(), coded.get())) >= 0) {
            const std::int64_t at = av_rescale_q(coded->pts, encoder->time_base, samples);
            if (at >= part.keepFrom && at < part.keepBefore) {
                ffmpeg::PacketPtr kept = ffmpeg::makePacket();
                av_packet_move_ref(kept.get(), coded.get());
                kept->pts = kept->dts = at;
                kept->duration = std::min(kFrame, plan.total - at);
                made.push_back(std::move(kept));
            }
            av_packet_unref(coded.get());
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) throw mediaError(mediaWriteFailed, "Could not encode the sound.", rc);
    };
    // Warmed up on the samples before, and on to the grid after the end.
    std::int64_t stamp = part.from - kWarmUp;
    const std::int64_t end = part.from + (part.to - part.from + kFrame - 1) / kFrame * kFrame;
    for (std::int64_t at = stamp; at < end; at += kChunk) {
        if (stop.stop_requested()) throw exportCancelledError();
        gather(plan, reader, at, std::min(end, at + kChunk), pending);
        size_t used = 0;
        for (; pending[0].size() - used >= size_t(kFrame); used += size_t(kFrame)) {
            av_frame_unref(frame.get());
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = plan.rate;
            av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
            frame->nb_samples = int(kFrame);
            if (av_frame_get_buffer(frame.get(), 0) < 0) throw mediaError(mediaOutOfMemory, "Out of memory for audio frames.");
            for (int ch = 0; ch < channels; ++ch)
                std::copy_n(pending[size_t(ch)].begin() + std::ptrdiff_t(used), kFrame,
                            reinterpret_cast<float*>(frame->data[ch]));
            frame->pts = stamp;
            stamp += kFrame;
            const int rc = avcodec_send_frame(encoder.get(), frame.get());
            if (rc < 0) throw mediaError(mediaWriteFailed, "Could not encode the sound.", rc);
            drain();
        }
        for (auto& plane : pending) plane.erase(plane.begin(), plane.begin() + std::ptrdiff_t(used));
    }
    avcodec_send_frame(encoder.get(), nullptr);
    drain();
    return made;
}

std::vector<ffmpeg::PacketPtr> copyPart(const SoundPlan& plan, AVFormatContext* input, int audio,
                                        const RangeSound::Part& part, SoundReader& reader, std::stop_token stop) {
    std::vector<ffmpeg::PacketPtr> made;
    const AVStream* stream = input->streams[audio];
    const AVRational samples{1, plan.rate};
    const size_t c = *plan.copied;
    const std::int64_t shift = plan.placed[c] - plan.spans[c].start;  // new track less source
    reader.moved();
    int rc = av_seek_frame(input, audio, av_rescale_q(part.from, samples, stream->time_base), AVSEEK_FLAG_BACKWARD);
    if (rc < 0) throw mediaError(mediaUnreadable, "Could not find the sound of a range to export.", rc);
    ffmpeg::PacketPtr packet = ffmpeg::makePacket();
    for (std::int64_t expected = part.from; expected <= part.to;) {
        if (stop.stop_requested()) throw exportCancelledError();
        rc = av_read_frame(input, packet.get());
        if (rc < 0) throw mediaError(mediaUnreadable, "Could not read the sound to copy.", rc);
        const std::int64_t at = packet->stream_index == audio && packet->pts != AV_NOPTS_VALUE
                                    ? av_rescale_q(packet->pts, stream->time_base, samples)
                                    : std::numeric_limits<std::int64_t>::min();
        if (at < expected) {
            av_packet_unref(packet.get());
            continue;
        }
        if (at != expected) throw mediaError(mediaUnreadable, "The sound to copy is not where the movie's index says.");
        ffmpeg::PacketPtr copied = ffmpeg::makePacket();
        av_packet_move_ref(copied.get(), packet.get());
        av_packet_free_side_data(copied.get());
        copied->flags &= ~AV_PKT_FLAG_DISCARD;
        copied->pts = copied->dts = at + shift;
        copied->duration = std::min(kFrame, plan.total - (at + shift));
        copied->pos = -1;
        made.push_back(std::move(copied));
        expected += kFrame;
    }
    return made;
}

} // namespace

RangeSound::RangeSound(std::filesystem::path source, int audio, SoundPlan plan, std::stop_token stop)
    : plan_(std::move(plan)), forward_(stop, [this] { quit_.request_stop(); }) {
    // Encoded stretches cut at grid points: each part warms up on what precedes it and is
    // encoded a packet past its end, so the packets either side of a cut hold the same samples.
    const auto encode = [this](std::int64_t from, std::int64_t to, std::int64_t keepFrom, std::int64_t keepBefore) {
        for (std::int64_t at = from;; at += kPart) {
            const bool last = at + kPart >= keepBefore;
            parts_.push_back({false, at, last ? to : at + kPart + kFrame, at == from ? keepFrom : at,
                              last ? keepBefore : at + kPart});
            if (last) return;
        }
    };
    const auto copy = [this](std::int64_t first, std::int64_t last) {
        for (std::int64_t at = first; at <= last; at += kPart)
            parts_.push_back({true, at, std::min(last, at + kPart - kFrame), 0, 0});
    };
    const auto& spans = plan_.spans;
    if (!plan_.copied) {
        encode(0, plan_.total, -kFrame, plan_.total);
    } else {
        const size_t c = *plan_.copied;
        const std::int64_t shift = plan_.placed[c] - spans[c].start;  // new track less source
        const std::int64_t firstAt = plan_.firstCopied + shift, lastAt = plan_.lastCopied + shift;
        // Before the copied packets: encoded from the grid point at or before 0 (kept from the packet
        // before it, whose second half the start decodes with) up to them, the last encoded packet's
        // window holding the same samples as the first copied one's predecessor.
        const std::int64_t gridStart = firstAt - (firstAt + kFrame - 1) / kFrame * kFrame;
        if (c > 0) encode(gridStart, firstAt + kFrame, gridStart - kFrame, firstAt);
        copy(plan_.firstCopied, plan_.lastCopied);
        // After them: encoded from the last copied packet's predecessor on (its window the samples the
        // copied packets carry), keeping what follows the last copied packet.
        if (c + 1 < spans.size()) encode(lastAt - kFrame, plan_.total, lastAt + kFrame, plan_.total);
    }
    made_.resize(parts_.size());
    for (auto& promise : made_) ready_.push_back(promise.get_future());
    const int threads = std::clamp(ffmpeg::usableCores(), 1, kMaxThreads);
    for (int i = 0; i < threads && size_t(i) < parts_.size(); ++i)
        workers_.emplace_back([this, source, audio] { work(source, audio); });
}

RangeSound::~RangeSound() {
    quit_.request_stop();
    for (std::thread& worker : workers_) worker.join();
}

const AVPacket* RangeSound::peek() {
    while (position_ == current_.size()) {
        size_t next;
        {
            const std::lock_guard lock(mutex_);
            if (taken_ == ready_.size()) return nullptr;
            next = taken_++;
        }
        handedOver_.notify_all();
        current_ = ready_[next].get();
        position_ = 0;
    }
    return current_[position_].get();
}

ffmpeg::PacketPtr RangeSound::take() {
    return peek() ? std::move(current_[position_++]) : nullptr;
}

void RangeSound::work(const std::filesystem::path& source, int audio) {
    const std::stop_token stop = quit_.get_token();
    std::optional<ffmpeg::InputPtr> input;
    std::optional<SoundReader> reader;
    std::exception_ptr unopened;
    try {
        input = ffmpeg::openInputFile(source, "Could not read the movie to export:");
        AVFormatContext* in = input->get();
        if (audio >= int(in->nb_streams) || in->streams[audio]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            throw mediaError(mediaUnreadable, "The movie's sound changed while it was cut.");
        for (unsigned i = 0; i < in->nb_streams; ++i)
            if (int(i) != audio) in->streams[i]->discard = AVDISCARD_ALL;
        reader.emplace(in, audio);
    } catch (...) {
        unopened = std::current_exception();
    }
    for (size_t next; (next = nextPart_++) < parts_.size();) {
        {
            std::unique_lock lock(mutex_);
            handedOver_.wait(lock, stop, [&] { return next < taken_ + kPartsAhead; });
        }
        try {
            if (unopened) std::rethrow_exception(unopened);
            const Part& part = parts_[next];
            made_[next].set_value(part.copy ? copyPart(plan_, input->get(), audio, part, *reader, stop)
                                            : encodePart(plan_, (*input)->streams[audio]->codecpar, part, *reader, stop));
        } catch (...) {
            made_[next].set_exception(std::current_exception());
        }
    }
}

} // namespace brimlark::platform
