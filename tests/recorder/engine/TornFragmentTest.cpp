// A recorder killed while it writes a fragment leaves the fragment's first bytes in the file
// and not the rest. The index of a fragment is named "free" until all of it is on the disk,
// so such a tail is skipped by every reader instead of pointing past the end of the file.
#include "EngineTestSupport.h"

#include "platform/media/FragmentOutput.h"
#include "platform/media/MovieWriter.h"
#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace brimlark;
using namespace brimlark::platform;
using namespace brimlark::test;

namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A box header: its size (big-endian, header included) and its type.
std::string boxHeader(std::uint32_t size, const char* type) {
    std::string header(8, '\0');
    for (int i = 0; i < 4; ++i) header[static_cast<size_t>(i)] = static_cast<char>(size >> (24 - 8 * i));
    header.replace(4, 4, type);
    return header;
}

// What ffmpeg says while it decodes every stream of `movie` (empty: it decodes cleanly).
std::string decodingErrors(const std::string& movie) {
    const auto run = platform::runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", movie, "-f", "null", "-"});
    return run.standardError;
}

} // namespace

// While a fragment is being written its index reads "free", and "moof" once it is whole;
// other writes (the header) go down as they are.
TEST(FragmentOutput, AFragmentsIndexIsShownOnlyOnceTheWholeFragmentIsDown) {
    const TemporaryFolder folder;
    const std::string path = folder.file("movie.mp4");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    AVFormatContext* output = avformat_alloc_context();
    FragmentOutput out;
    ASSERT_EQ(out.open(fd, output), 0);
    const std::string header = boxHeader(16, "ftyp") + std::string(8, 'h');
    avio_write(output->pb, reinterpret_cast<const unsigned char*>(header.data()), static_cast<int>(header.size()));
    avio_flush(output->pb);
    // A fragment longer than the output's buffer: its start is on the disk before its end.
    const std::string fragment = boxHeader(64, "moof") + std::string(56, 'i') + boxHeader(300'008, "mdat") +
                                 std::string(300'000, 'p');
    out.beginFragment();
    avio_write(output->pb, reinterpret_cast<const unsigned char*>(fragment.data()), 200'000);
    std::string disk = fileBytes(path);
    ASSERT_GT(disk.size(), header.size() + 8);
    EXPECT_EQ(disk.substr(0, 8), header.substr(0, 8));
    EXPECT_EQ(disk.substr(header.size() + 4, 4), "free") << "a fragment cut off here would be read";
    avio_write(output->pb, reinterpret_cast<const unsigned char*>(fragment.data()) + 200'000,
               static_cast<int>(fragment.size()) - 200'000);
    avio_flush(output->pb);
    EXPECT_EQ(fileBytes(path).substr(header.size() + 4, 4), "free");
    ASSERT_EQ(out.show(), 0);
    disk = fileBytes(path);
    EXPECT_EQ(disk, header + fragment);
    out.close(output);
    avformat_free_context(output);
    ::close(fd);
}

// A live movie cut off halfway into its last fragment, as a kill leaves it: with that
// fragment's index it no longer decodes; with the index hidden it decodes cleanly up to the
// fragment before.
TEST(MovieWriter, AFragmentCutOffByAKillIsLeftOutOfTheMovie) {
    const TemporaryFolder folder;
    const std::string path = folder.file("take.mp4");
    MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = 10, .videoBitRate = 400000,
                        .audioTrackCount = 0, .whenFull = QueueFullPolicy::wait});
    ASSERT_TRUE(writer.startWriting());
    constexpr std::int64_t kStart = 5'000'000'000;
    writer.startSession(kStart);
    std::vector<std::uint8_t> pixels(64 * 48 * 4);
    for (int i = 0; i < 30; ++i) {
        std::uint32_t state = static_cast<std::uint32_t>(i) + 1;  // noise: every fragment takes room
        for (std::uint8_t& byte : pixels) byte = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        writer.appendVideo({64, 48, 64 * 4, pixels.data(), kStart + i * 100'000'000LL, nullptr});
    }
    // The live file, as it is while the recording goes on, once it holds a few fragments.
    std::string live;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        live = std::filesystem::exists(path) ? fileBytes(path) : "";
        size_t fragments = 0;
        for (size_t at = live.find("moof"); at != std::string::npos; at = live.find("moof", at + 4)) ++fragments;
        if (fragments >= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Its top-level boxes; the last index and the data after it.
    std::vector<std::pair<size_t, std::string>> boxes;
    for (size_t at = 0; at + 8 <= live.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(live.data() + at);
        const size_t size = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
        if (size < 8 || at + size > live.size()) break;
        boxes.emplace_back(at, live.substr(at + 4, 4));
        at += size;
    }
    ASSERT_GE(boxes.size(), 4u);
    ASSERT_EQ(boxes.back().second, "mdat");
    ASSERT_EQ(boxes[boxes.size() - 2].second, "moof");
    const size_t lastIndex = boxes[boxes.size() - 2].first;
    const size_t cut = (boxes.back().first + live.size()) / 2;  // halfway into the last fragment's data

    const std::string torn = folder.file("torn.mp4"), hidden = folder.file("hidden.mp4");
    std::ofstream(torn, std::ios::binary) << live.substr(0, cut);
    std::string withHiddenIndex = live.substr(0, cut);
    withHiddenIndex.replace(lastIndex + 4, 4, "free");
    std::ofstream(hidden, std::ios::binary) << withHiddenIndex;
    EXPECT_NE(decodingErrors(torn), "") << "a fragment cut off with its index should not decode";
    EXPECT_EQ(decodingErrors(hidden), "");
    const auto info = probe(hidden);
    ASSERT_FALSE(info["streams"].empty());
    EXPECT_EQ(info["streams"][0]["codec_type"], "video");
    writer.cancelWriting();
}
