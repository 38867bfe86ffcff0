/*
 * Pins down the line-based JSON protocol in both directions. Incoming bytes are gathered into
 * lines, lines decode into messages or commands, and outgoing values encode as one compact line
 * ending in a line feed. Malformed input gives an empty result instead of an exception. The last
 * test covers the state that decoded audio commands act on.
 */
#include "RecordingCore/RecorderProtocol.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

using namespace brimlark;
using Kind = RecorderMessage::Kind;

TEST(RecorderLineBuffer, JoinsChunksAndSkipsEmptyLines) {
    RecorderLineBuffer buffer;
    // No line feed has arrived yet, so the half message is held back and completed by the next
    // append.
    EXPECT_TRUE(buffer.append(R"({"kind":"heart)").empty());
    auto lines = buffer.append("beat\"}\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"kind":"heartbeat"})");

    EXPECT_TRUE(buffer.append("\n\n").empty());
    EXPECT_TRUE(buffer.append("\n").empty());

    lines = buffer.append("a\nb\r\nc");
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\r"}));  // CR stays in the line
    // The "c" left over from the previous append is delivered once its line feed comes.
    EXPECT_EQ(buffer.append("\n"), std::vector<std::string>{"c"});
}

TEST(RecorderLineBuffer, LineLimitIs16384Bytes) {
    struct Case {
        size_t length;
        bool delivered;
        size_t chunk;  // feed in pieces of this size to cross the limit mid-chunk
    };
    // The limit counts the bytes before the line feed: 16384 pass, 16385 do not. In chunks of 1000
    // the 17th chunk carries the line past the limit together with its line feed, while in chunks
    // of 7 the limit is passed long before the line ends, so later chunks must be dropped too.
    for (const Case c : {Case{16384, true, 100000}, Case{16385, false, 100000}, Case{16384, true, 1000},
                         Case{16385, false, 1000}, Case{40000, false, 7}}) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes in chunks of " << c.chunk);
        RecorderLineBuffer buffer;
        const std::string stream = std::string(c.length, 'x') + "\nnext\n";
        std::vector<std::string> lines;
        // substr shortens the last piece when fewer than chunk bytes remain, so the stream length
        // need not be a multiple of the chunk size.
        for (size_t at = 0; at < stream.size(); at += c.chunk)
            for (auto& line : buffer.append(std::string_view(stream).substr(at, c.chunk))) lines.push_back(line);
        std::vector<std::string> expected;
        if (c.delivered) expected.push_back(std::string(c.length, 'x'));
        expected.push_back("next");
        EXPECT_EQ(lines, expected);
        // An oversized line is dropped up to its line feed and no further; "next" must arrive and
        // normal reading must have resumed.
        EXPECT_FALSE(buffer.discarding());
    }
}

TEST(RecorderMessageCoding, DecodesStrictly) {
    struct Case {
        const char* line;
        std::optional<RecorderMessage> expected;
    };
    // An explicit null equals an absent key and an unknown key such as "x" is ignored, but a known
    // key with the wrong type rejects the whole line. Kind is required and case-sensitive, and the
    // top level must be an object.
    const Case cases[] = {
        {R"({"kind":"heartbeat"})", RecorderMessage{Kind::heartbeat}},
        {R"({"kind":"levels","microphoneLevel":0.5})", RecorderMessage{.kind = Kind::levels, .microphoneLevel = 0.5f}},
        {R"({"kind":"levels","microphoneLevel":0.5,"systemLevel":null})",
         RecorderMessage{.kind = Kind::levels, .microphoneLevel = 0.5f}},
        {R"({"kind":"audioState","commandID":"A","microphoneEnabled":false,"systemEnabled":true,"x":1})",
         RecorderMessage{.kind = Kind::audioState, .microphoneEnabled = false, .systemEnabled = true, .commandID = "A"}},
        {R"({"kind":"moved","path":"/home/u/Recordings 2/Take.mp4"})",
         RecorderMessage{.kind = Kind::moved, .path = "/home/u/Recordings 2/Take.mp4"}},
        {R"({"kind":"moved","path":3})", std::nullopt},
        {R"({"kind":"paused"})", std::nullopt},
        {R"({"kind":"Heartbeat"})", std::nullopt},
        {R"({"wallClock":1})", std::nullopt},
        {R"({"kind":null})", std::nullopt},
        {R"({"kind":"started","wallClock":"now"})", std::nullopt},
        {R"({"kind":"levels","microphoneEnabled":1})", std::nullopt},
        {"not json", std::nullopt},
        {R"([{"kind":"heartbeat"}])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(decodeMessageLine(c.line), c.expected);
    }
}

TEST(RecorderMessageCoding, EncodesOneCompactLineWithoutAbsentKeys) {
    EXPECT_EQ(encodeLine(RecorderMessage{Kind::finishing}), "{\"kind\":\"finishing\"}\n");
    // The fraction .25 is exact in binary, so the decimal text can be compared character for
    // character.
    RecorderMessage started{.kind = Kind::started, .wallClock = 1765718582.25};
    EXPECT_EQ(encodeLine(started), "{\"kind\":\"started\",\"wallClock\":1765718582.25}\n");
    // The line feed inside the text has to be escaped, or the reader would split one message into
    // two lines. The keys come out in alphabetical order, with "error" before "kind".
    RecorderMessage warning{.kind = Kind::warning, .error = "line\nbreak"};
    EXPECT_EQ(encodeLine(warning), "{\"error\":\"line\\nbreak\",\"kind\":\"warning\"}\n");
    RecorderMessage moved{.kind = Kind::moved, .path = "/tmp/a.mp4"};
    EXPECT_EQ(encodeLine(moved), "{\"kind\":\"moved\",\"path\":\"/tmp/a.mp4\"}\n");
    // JSON has no notation for infinity, so encoding yields nothing rather than an unreadable
    // line.
    RecorderMessage bad{.kind = Kind::levels, .systemLevel = std::numeric_limits<float>::infinity()};
    EXPECT_FALSE(encodeLine(bad));
}

TEST(RecorderCommandCoding, RoundTripsAndRejectsIncompleteCommands) {
    auto command = RecorderCommand::make(RecordedAudioSource::system, true);
    // The id is an uppercase version 4 UUID: the third group starts with 4 and the fourth with 8,
    // 9, A or B.
    EXPECT_TRUE(std::regex_match(command.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    auto line = encodeLine(command);
    ASSERT_TRUE(line);
    // encodeLine appends a line feed that the decoder is not given, matching the lines
    // RecorderLineBuffer hands out.
    EXPECT_EQ(decodeCommandLine(line->substr(0, line->size() - 1)), command);
    EXPECT_NE(RecorderCommand::make(RecordedAudioSource::system, true).id, command.id);

    EXPECT_EQ(decodeCommandLine(R"({"id":"A","source":"microphone","enabled":false})"),
              (RecorderCommand{"A", RecordedAudioSource::microphone, false}));
    // Each of these lacks a required key, names an unknown source or gives enabled as a string; no
    // default is filled in.
    for (const char* bad : {R"({"id":"A","source":"microphone"})", R"({"id":"A","source":"camera","enabled":true})",
                            R"({"source":"system","enabled":true})", R"({"id":"A","source":"system","enabled":"yes"})"})
        EXPECT_FALSE(decodeCommandLine(bad)) << bad;
}

TEST(RecordingAudioState, OnlyAvailableSourcesChange) {
    RecordingAudioState state(/*microphone=*/false, /*system=*/true);
    // The microphone was not available at the start, so the command is refused and the flag stays
    // false.
    EXPECT_FALSE(state.apply({"1", RecordedAudioSource::microphone, true}));
    EXPECT_FALSE(state.microphoneEnabled);
    EXPECT_TRUE(state.apply({"2", RecordedAudioSource::system, false}));
    EXPECT_FALSE(state.isEnabled(RecordedAudioSource::system));
    // Switching a source off leaves it available, so a later command can switch it on again.
    EXPECT_TRUE(state.systemAvailable());
    EXPECT_TRUE(state.apply({"3", RecordedAudioSource::system, false}));  // same value still applies
}
