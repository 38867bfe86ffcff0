// Which H.264 samples a decoder can start from: only those holding an IDR picture, whatever the
// movie's sync-sample table says.
#include "platform/media/RangeSplice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using brimlark::platform::holdsIdrPicture;

namespace {

// A sample of NAL units, each of the given header byte and `body` bytes, behind lengths of `lengthSize` bytes.
std::vector<std::uint8_t> sample(std::initializer_list<std::uint8_t> headers, int lengthSize, size_t body = 3) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint8_t header : headers) {
        const size_t length = body + 1;
        for (int i = lengthSize - 1; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        bytes.push_back(header);
        bytes.insert(bytes.end(), body, 0x88);
    }
    return bytes;
}

TEST(KeyPicture, OnlyASampleWithAnIdrSliceIsOne) {
    // NAL header bytes: 0x65 IDR slice, 0x41 other slice, 0x06 SEI (an intra refresh's recovery point),
    // 0x09 access unit delimiter, 0x67/0x68 parameter sets.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int lengthSize;
        bool idr;
    };
    const std::vector<std::uint8_t> cutShort = [] {
        auto bytes = sample({0x06, 0x65}, 4);
        bytes.pop_back();  // the IDR unit's length now runs past the end
        return bytes;
    }();
    const Case cases[] = {
        {"IDR alone", sample({0x65}, 4), 4, true},
        {"IDR after SEI and parameter sets", sample({0x09, 0x06, 0x67, 0x68, 0x65}, 4), 4, true},
        {"IDR behind 2-byte lengths", sample({0x06, 0x65}, 2), 2, true},
        {"IDR behind 1-byte lengths", sample({0x06, 0x65}, 1), 1, true},
        {"IDR of a non-reference header (nal_ref_idc 0)", sample({0x05}, 4), 4, true},
        {"refresh start: SEI and a P slice", sample({0x06, 0x41}, 4), 4, false},
        {"P slice", sample({0x41}, 4), 4, false},
        {"an IDR header byte inside a unit's body", {0, 0, 0, 3, 0x41, 0x65, 0x65}, 4, false},
        {"lengths read with the wrong size", sample({0x06, 0x65}, 2), 4, false},
        {"IDR unit cut short", cutShort, 4, false},
        {"a unit of no length", {0, 0, 0, 0, 0, 0, 0, 1, 0x65}, 4, false},
        {"empty", {}, 4, false},
        {"length size 3 (not one H.264 allows)", sample({0x65}, 3), 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(holdsIdrPicture(c.bytes.data(), static_cast<int>(c.bytes.size()), c.lengthSize), c.idr) << c.name;
}

} // namespace
