#include "WebCompressor.h"

#include "platform/foundation/FileReplacement.h"
#include "platform/media/MovieExport.h"
#include "platform/media/MovieReader.h"

#include <cmath>
#include <thread>
#include <unistd.h>

namespace brimlark {

namespace WebCompressorError {

Error setupFailed(const std::string& detail) {
    return Error(kDomain, setupFailedCode, "Could not set up compression: " + detail);
}

Error failed(const std::string& detail) { return Error(kDomain, failedCode, "Compression failed: " + detail); }

Error noVideoTrack() { return Error(kDomain, noVideoTrackCode, "The video has no track to compress."); }

} // namespace WebCompressorError

namespace WebCompressor {

std::int64_t videoBitRate(double pixelCount) {
    if (pixelCount < 1'000'000) return 2'500'000;
    if (pixelCount < 2'100'000) return 4'500'000;
    if (pixelCount < 3'700'000) return 8'000'000;
    return 14'000'000;  // and not a number, which fails every comparison
}

namespace {

// The encoder's limit on a side; a track claiming more is no picture we can write.
constexpr int kLargestSide = 16384;
constexpr int kKeyFrameInterval = 120;
constexpr int kBFrames = 3;
constexpr platform::AudioTrackFormat kWebAudio{44100, 2, 128000};

std::string describe(const Error& error) { return error.message(); }

// Reads the source's first video track and first audio track on two threads of
// their own and hands everything to the encoder; the video side reports progress.
void compressInto(const std::filesystem::path& input, const std::filesystem::path& output, const Progress& onProgress,
                  std::stop_token stop = {}) {
    const platform::MovieFacts facts = platform::probeMovie(input);
    if (!facts.playable && facts.videoTracks.empty() && facts.audioTrackCount == 0)
        throw platform::mediaError(platform::mediaUnreadable, "Could not read the movie to compress: " + input.string());
    if (facts.videoTracks.empty()) throw WebCompressorError::noVideoTrack();
    const platform::VideoTrackTiming& track = facts.videoTracks.front();
    const bool withAudio = facts.audioTrackCount > 0;
    const double pixels = std::fabs(double(track.naturalWidth) * double(track.naturalHeight));
    double duration = facts.durationSeconds.value_or(0);
    if (!std::isfinite(duration)) duration = 0.001;

    std::unique_ptr<platform::MovieReader> video, audio;
    try {
        video = std::make_unique<platform::MovieReader>(
            platform::MovieReaderSettings{.path = input, .video = platform::PixelFormat::i420});
    } catch (const Error& e) {
        throw WebCompressorError::setupFailed(e.code() == platform::mediaUnreadable ? "reader video output" : describe(e));
    }
    if (withAudio) {
        try {
            audio = std::make_unique<platform::MovieReader>(platform::MovieReaderSettings{
                .path = input, .audio = platform::AudioOutputFormat{kWebAudio.sampleRate, kWebAudio.channels}});
        } catch (const Error&) {
            // Sound that cannot be read leaves a silent movie.
        }
    }

    if (track.naturalWidth < 8 || track.naturalHeight < 8 || track.naturalWidth > kLargestSide ||
        track.naturalHeight > kLargestSide)
        throw WebCompressorError::setupFailed("writer video input");
    platform::MovieWriterSettings settings;
    settings.path = output.string();
    settings.readsFrom = {input};
    // 4:2:0 needs even sides; an odd one loses its last pixel (the writer fits the picture).
    settings.width = track.naturalWidth - track.naturalWidth % 2;
    settings.height = track.naturalHeight - track.naturalHeight % 2;
    const float rate = track.nominalFrameRate.value_or(30);
    settings.frameRate = std::isfinite(rate) && rate >= 1 && rate <= 240 ? static_cast<int>(std::lround(rate)) : 30;
    settings.videoBitRate = WebCompressor::videoBitRate(pixels);
    settings.color = track.color;
    settings.profile = platform::VideoProfile::high;
    settings.keyFrameInterval = kKeyFrameInterval;
    settings.maxBFrames = kBFrames;
    settings.timing = platform::VideoTiming::ownStamps;
    settings.rotationDegrees = track.rotationDegrees;
    settings.audioTrackCount = audio ? 1 : 0;
    settings.audioFormat = kWebAudio;

    std::unique_ptr<platform::MovieEncode> encode;
    try {
        encode = std::make_unique<platform::MovieEncode>(settings, std::max(duration, 0.001), onProgress, stop);
    } catch (const Error& e) {
        // The sizes were checked above: what is left is the file (folder gone, not writable, disk full).
        throw WebCompressorError::setupFailed(describe(e));
    }

    // The copy starts at the movie's first instant, which the source's stamps may put after 0: every
    // stamp moves back by as much, the sound's with the pictures'.
    const std::int64_t origin = std::llround(facts.firstInstantSeconds * 1e9);
    std::thread audioPump;
    if (audio) {
        audioPump = std::thread([&] {
            while (auto sample = audio->next()) {
                if (sample->kind != platform::MovieSample::Kind::audio) continue;
                if (sample->audio.ptsNanoseconds) *sample->audio.ptsNanoseconds -= origin;
                if (!encode->appendAudio(0, sample->audio)) break;
            }
        });
    }
    while (auto sample = video->next()) {
        if (sample->kind != platform::MovieSample::Kind::video) continue;
        sample->video.ptsNanoseconds -= origin;
        if (!encode->appendVideo(std::move(sample->video))) break;
    }
    if (audioPump.joinable()) {
        // A writer that failed refuses the sound too, so the pump ends either way.
        if (video->error()) audio->cancel();
        audioPump.join();
    }
    if (const auto error = video->error()) throw WebCompressorError::failed(describe(*error));
    if (audio && audio->error()) throw WebCompressorError::failed(describe(*audio->error()));
    try {
        encode->finish();
    } catch (const Error& e) {
        throw WebCompressorError::failed(describe(e));
    }
}

} // namespace

std::filesystem::path compress(const std::filesystem::path& input, const Progress& onProgress) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) throw WebCompressorError::setupFailed(error.message());
    // Ours alone from here: private like the other copies of a recording there, and removed on
    // every failure.
    std::filesystem::path file;
    try {
        const PrivateFile made = createPrivateFile(folder, "brimlark-web-", "mp4");
        ::close(made.fd);
        file = made.path;
    } catch (const Error& e) {
        throw WebCompressorError::setupFailed(e.message());
    }
    try {
        compressInto(input, file, onProgress);
    } catch (...) {
        std::filesystem::remove(file, error);
        throw;
    }
    return file;
}

void compress(const std::filesystem::path& input, const std::filesystem::path& target, const Progress& onProgress,
              std::stop_token stop) {
    compressInto(input, target, onProgress, stop);
}

} // namespace WebCompressor
} // namespace brimlark
