/*
 * Checks how capture records, recording options and a few smaller device types turn into JSON and
 * back. Two helpers build valid values; most tests encode one, change or erase a single key and
 * decode it again, so a failure points at that key. Together they fix the file format: which keys
 * must be present, which may be missing or null, which texts an enumeration accepts and which
 * numbers are refused.
 */
#include "app/core/CaptureModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

using namespace brimlark;
using json::Json;

namespace {
// Sets no optional field, so tests can add just the ones they need. Fields such as uploadError and
// teamId keep their defaults, and the encoded form must still contain them.
Capture screenshot() {
    Capture c;
    c.kind = CaptureKind::screenshot;
    c.path = "/home/u/Pictures/Brimlark/screenshots/Shot 2025-01-31.png";
    c.fileName = "Shot 2025-01-31.png";
    c.folder = "/home/u/Pictures/Brimlark/screenshots";
    c.contentType = "image/png";
    // A whole second, because the expected JSON text carries no fraction and the value must
    // compare equal after the round trip.
    c.createdAt = *parseISO8601("2025-01-31T10:20:30Z");
    c.size = 123456;
    c.source = "area";
    c.uploadStatus = "idle";
    c.shareVisibility = "unlisted";
    return c;
}

// A window recording with the webcam settings filled in, valid as it stands, so each test can
// spoil one field.
RecordingOptions options() {
    RecordingOptions o;
    o.sourceKind = RecordingSourceKind::window;
    o.windowID = 4194312;
    o.microphoneDeviceId = "default";
    o.webcamDeviceId = "default";
    o.webcamPosition = "bottom-left";
    o.webcamSize = 136;
    o.webcamShape = "circle";
    o.frameStyle = FrameStyle::enabledDefault();
    o.webcamStartOffset = 0.25;
    o.videoQuality = "highest";
    o.webcamQuality = "1080p";
    o.compressionAmount = 50;
    o.transcriptionEnabled = true;
    return o;
}
} // namespace

TEST(CaptureModel, AbsentOptionalsAreLeftOutAndRoundTrip) {
    const Capture capture = screenshot();
    const Json j = json::encodeValue(capture);
    for (const char* key : {"completedAt", "region", "recordingOptions", "shareId", "webcamVideoPath",
                            "cursorDataPath", "systemInfo"})
        EXPECT_FALSE(j.contains(key)) << key;
    // Required fields are written even when empty.
    EXPECT_EQ(j["tags"], Json::array());
    // An empty text is written as "" and not left out, since decoding refuses a record that lacks
    // the key.
    EXPECT_EQ(j["uploadError"], "");
    EXPECT_EQ(j["createdAt"], "2025-01-31T10:20:30Z");
    EXPECT_EQ(j["kind"], "screenshot");
    EXPECT_EQ(json::decode<Capture>(j), capture);
}

TEST(CaptureModel, FullRecordingRoundTrips) {
    Capture capture = screenshot();
    capture.kind = CaptureKind::recording;
    capture.contentType = "video/mp4";
    capture.completedAt = *parseISO8601("2025-01-31T10:21:00Z");
    // The fractional 20.5 would be lost if coordinates were stored as integers.
    capture.region = CaptureRect{10, 20.5, 800, 600};
    capture.recordingOptions = options();
    capture.shareId = "abc";
    capture.audioWarnings = {"Microphone was silent"};
    capture.tags = {"demo", "sales"};
    capture.webcamVideoPath = "/x.webcam.mov";
    capture.cursorDataPath = "/x.cursor.json";
    capture.systemInfo = SystemInfo{.osVersion = "Debian GNU/Linux 12 (6.1.0)", .collectedAt = capture.createdAt};
    const Json j = json::encodeValue(capture);
    // The nested values are checked in the JSON itself, because a round trip alone would also pass
    // if both directions shared the same wrong key or text.
    EXPECT_EQ(j["recordingOptions"]["windowID"], 4194312);
    EXPECT_EQ(j["recordingOptions"]["sourceKind"], "window");
    EXPECT_EQ(j["systemInfo"]["collectedAt"], "2025-01-31T10:20:30Z");
    EXPECT_EQ(json::decode<Capture>(j), capture);
}

TEST(CaptureModel, EveryRequiredKeyIsRequired) {
    const Json full = json::encodeValue(screenshot());
    for (const char* key : {"kind", "path", "fileName", "folder", "contentType", "createdAt", "size", "source",
                            "uploadStatus", "uploadError", "shareUrl", "shareVisibility", "teamId", "transcriptPath",
                            "audioWarnings", "tags"}) {
        // A fresh copy per key, so exactly one key is missing each time and the exception can only
        // be due to that one.
        Json j = full;
        j.erase(key);
        EXPECT_THROW(json::decode<Capture>(j), json::DecodeError) << key;
    }
}

TEST(CaptureModel, WrongTypesUnknownEnumsAndBadDatesFail) {
    const Json full = json::encodeValue(screenshot());
    // Values are not converted to fit: "12" is no size, 1.5 is not rounded, and "Screenshot" fails
    // on its capital letter. The number given for createdAt is the fixture's own instant in Unix
    // seconds, yet only ISO 8601 text is accepted. The last two show that an optional key may be
    // absent but not malformed.
    const std::pair<const char*, Json> cases[] = {
        {"kind", "movie"},          {"kind", "Screenshot"},   {"size", "12"},     {"size", 1.5},
        {"tags", "demo"},           {"createdAt", 1738318830}, {"createdAt", "31/01/2025"},
        {"completedAt", "yesterday"}, {"region", Json::array()},
    };
    for (const auto& [key, value] : cases) {
        Json j = full;
        j[key] = value;
        EXPECT_THROW(json::decode<Capture>(j), json::DecodeError) << key << " = " << value.dump();
    }
}

TEST(CaptureModel, DecodeFailuresNameTheRecordAndTheKey) {
    json::Json j = json::encodeValue(screenshot());
    j["recordingOptions"] = json::encodeValue(options());
    // The key is removed one level down, so the message has to carry the path through the outer
    // record as well.
    j["recordingOptions"].erase("videoQuality");
    try {
        json::decode<Capture>(j);
        // Without this the test would pass silently if decoding succeeded, since the check sits in
        // the catch block.
        FAIL() << "decoded";
    } catch (const json::DecodeError& e) {
        // Each level adds its own part: the outer type, the key it was reading, the inner type,
        // then the actual fault.
        EXPECT_EQ(e.message(), "Capture: Key \"recordingOptions\": RecordingOptions: Missing key \"videoQuality\".");
    }
}

TEST(CaptureModel, UnknownKeysAndNullOptionalsAreIgnored) {
    Json j = json::encodeValue(screenshot());
    j["futureField"] = {{"a", 1}};
    // A null optional reads the same as a missing one, so the result equals the plain screenshot.
    j["shareId"] = nullptr;
    EXPECT_EQ(json::decode<Capture>(j), screenshot());
}

TEST(RecordingOptions, UnknownShapeTextSurvivesAndReadsAsCircle) {
    Json j = json::encodeValue(options());
    j["webcamShape"] = "hexagon";
    const auto decoded = json::decode<RecordingOptions>(j);
    // The shape is kept as text and interpreted only on use, so a value this code does not know is
    // not lost when the options are saved again.
    EXPECT_EQ(decoded.webcamShape, "hexagon");
    EXPECT_EQ(webcamShapeOrCircle(decoded.webcamShape), WebcamShapePreset::circle);
    EXPECT_EQ(webcamShapeOrCircle(std::nullopt), WebcamShapePreset::circle);
    EXPECT_EQ(webcamShapeOrCircle("screen-side-fade"), WebcamShapePreset::screenSideFade);
}

TEST(RecordingOptions, WindowIdMustBeAnUnsigned32BitInteger) {
    // The range ends at 4294967295; the second value is one more, and would wrap to 0 if it were
    // cut to 32 bits. Digits in a text are refused too.
    for (const Json& id : {Json(-1), Json(4294967296LL), Json("12")}) {
        Json j = json::encodeValue(options());
        j["windowID"] = id;
        EXPECT_THROW(json::decode<RecordingOptions>(j), json::DecodeError) << id.dump();
    }
}

TEST(RecordingOptions, NonFiniteNumbersRefuseToEncode) {
    RecordingOptions o = options();
    // JSON has no form for infinity or NaN, so encoding throws instead of writing a value that
    // could not be read back.
    o.webcamStartOffset = std::numeric_limits<double>::infinity();
    EXPECT_THROW(json::encodeValue(o), json::EncodeError);
    Capture c = screenshot();
    // The bad number sits inside a nested rectangle, so the error has to come out through the
    // enclosing record.
    c.region = CaptureRect{std::numeric_limits<double>::quiet_NaN(), 0, 1, 1};
    EXPECT_THROW(json::encodeValue(c), json::EncodeError);
}

TEST(CaptureModel, EnumerationTextsAreExact) {
    EXPECT_EQ(json::enumFromString<RecordingSourceKind>("app"), RecordingSourceKind::app);
    // Matching is case-sensitive, and an unknown text gives an empty result here instead of
    // throwing.
    EXPECT_EQ(json::enumFromString<RecordingSourceKind>("Screen"), std::nullopt);
    EXPECT_EQ(json::enumFromString<WebcamShapePreset>("rounded-portrait-3x4"), WebcamShapePreset::roundedPortrait3x4);
    std::vector<std::string> shapes;
    for (auto shape : allWebcamShapePresets) shapes.emplace_back(json::enumToString(shape));
    // These texts are what saved options contain, so changing one would make existing values read
    // as circle.
    EXPECT_EQ(shapes, (std::vector<std::string>{"circle", "rounded-portrait-3x4", "screen-side-fade"}));
}

TEST(AudioDevice, EqualityAndHashCoverAllFields) {
    const AudioDevice a{"id1", "Mic", true};
    AudioDevice b = a;
    // Only the flag differs, so equality that compared just id and name would fail here and the
    // set below would hold one element.
    b.isDefault = false;
    EXPECT_NE(a, b);
    // The repeated a must collapse into one entry, which needs equal devices to have equal hashes.
    std::unordered_set<AudioDevice> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    // Extra keys are skipped, while the missing isDefault on the next line is an error and not
    // taken as false.
    EXPECT_EQ(json::parse<AudioDevice>(R"({"id":"id1","name":"Mic","isDefault":true,"extra":0})"), a);
    EXPECT_THROW(json::parse<AudioDevice>(R"({"id":"id1","name":"Mic"})"), json::DecodeError);
}

TEST(RecorderCapabilities, AllThreeFlagsAreRequired) {
    const auto caps = json::parse<RecorderCapabilities>(
        R"({"supportsScreenCaptureKitRecorder":true,"supportsSystemAudio":false,"supportsMicrophoneSelection":true})");
    // The single false sits in the middle, so a flag read into a neighbouring field would show.
    EXPECT_EQ(caps, (RecorderCapabilities{true, false, true}));
    EXPECT_THROW(json::parse<RecorderCapabilities>(R"({"supportsSystemAudio":false,"supportsMicrophoneSelection":true})"),
                 json::DecodeError);
}
