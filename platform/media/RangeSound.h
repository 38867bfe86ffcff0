#pragma once
// The sound of a range copy, to the sample. AAC in MP4 can only be trimmed at a
// track's start and end (one edit: an initial skip and a length), and packets
// copied after a join land off the 1024-sample packet grid unless the join
// happens to fall on it, so only one range's sound can be copied packet for
// packet: the longest one's. The whole new track sits on that range's packet
// grid (the first packet stamped before 0 by the initial skip), and the sound of
// every other range is decoded and encoded again onto that grid. Where encoded
// packets meet copied ones, the encoded packet's window (2048 samples, half of
// it overlapping each neighbour) holds the very samples the copied packets
// carry, so the seam is at the codec's own noise level. Not for use outside
// platform/media.

#include "FFmpeg.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace brimlark::platform {

// Samples [start, end) of the source's sound, at its rate.
struct SoundSpan {
    std::int64_t start = 0, end = 0;
};

// How the sound of kept spans, laid end to end, is made.
struct SoundPlan {
    int rate = 0;
    std::vector<SoundSpan> spans;
    std::int64_t total = 0;  // samples of the new track
    std::vector<std::int64_t> placed;  // where each span starts in the new track
    // The span whose packets are copied, and its first and last copied packet (source stamps in
    // samples); none: all encoded again.
    std::optional<size_t> copied;
    std::int64_t firstCopied = 0, lastCopied = 0;
    std::int64_t bitRate = 0;  // of the encoded parts
};

// Plans the sound of `spans` of `input`'s track `audio` (AAC, read from its index). None, with
// `why` in words that follow "sound copied by packet: " ("this build has no AAC encoder"), when the
// spans need sound encoded again and it cannot be.
std::optional<SoundPlan> planSound(AVFormatContext* input, int audio, const std::vector<SoundSpan>& spans,
                                   std::string& why);

// Makes the new track's packets beside the copy, reading `source` again: cut into parts of about
// ten seconds (encoded ones meeting as encoded and copied ones do), made by a few threads at once,
// at most a few parts ahead of the caller, and handed over in order as the caller interleaves them
// with the pictures. Stopped and joined when it goes.
class RangeSound {
public:
    RangeSound(std::filesystem::path source, int audio, SoundPlan plan, std::stop_token stop);
    ~RangeSound();
    RangeSound(const RangeSound&) = delete;
    RangeSound& operator=(const RangeSound&) = delete;

    // The next packet, stamped in samples of the new track; waits for it; null after the last.
    // Throws what making it threw. One thread takes.
    const AVPacket* peek();
    ffmpeg::PacketPtr take();
    int rate() const { return plan_.rate; }

    // One part: packets copied from the source (stamps `from` to `to`, samples), or positions
    // [from, to) of the new track encoded, keeping the packets stamped in [keepFrom, keepBefore).
    struct Part {
        bool copy = false;
        std::int64_t from = 0, to = 0, keepFrom = 0, keepBefore = 0;
    };

private:
    void work(const std::filesystem::path& source, int audio);

    const SoundPlan plan_;
    std::vector<Part> parts_;
    std::vector<std::promise<std::vector<ffmpeg::PacketPtr>>> made_;
    std::vector<std::future<std::vector<ffmpeg::PacketPtr>>> ready_;
    std::atomic<size_t> nextPart_{0};
    std::mutex mutex_;
    std::condition_variable_any handedOver_;
    size_t taken_ = 0;  // parts handed over; guarded by mutex_
    std::vector<ffmpeg::PacketPtr> current_;
    size_t position_ = 0;  // in current_
    std::stop_source quit_;
    std::stop_callback<std::function<void()>> forward_;
    std::vector<std::thread> workers_;
};

} // namespace brimlark::platform
