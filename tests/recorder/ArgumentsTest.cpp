/*
 * Checks how the helper's words become typed values, from the plain lookup of a flag to a whole
 * RecordingRequest, and how a failure is worded. Lookups yield no value for an absent flag, while
 * the number readers throw when a value is there but unusable. Tables hold the expected results
 * for one word list each. The exact failure text is compared because the error's domain and code
 * are part of the line.
 */
#include "RecordingCore/RecorderArguments.h"
#include "recorder/Output.h"
#include "RecordingCore/RecorderError.h"
#include "RecordingCore/RecordingRequest.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::recorder;

TEST(Arguments, ValueIsTheWordAfterTheFirstOccurrence) {
    const Arguments args{"record", "--x", "--microphone", "--y", "1", "--y", "2", "--last"};
    EXPECT_EQ(argumentValue("--x", args), "--microphone");  // a following flag is taken as the value
    EXPECT_EQ(argumentValue("--y", args), "1");
    EXPECT_EQ(argumentValue("--last", args), std::nullopt);
    EXPECT_EQ(argumentValue("--absent", args), std::nullopt);
    // A flag without a following word is not a switch that turns something on: it reads as false,
    // just like an absent one.
    EXPECT_FALSE(boolArgument("--last", args));
    EXPECT_FALSE(boolArgument("--absent", args));
}

// The application passes pairs, and so may a person: a value is never read as a flag however it
// looks, "--flag=value" gives that flag its value, an unknown flag's value goes with it, and
// nothing after "--" is an option. The helper's own refusals keep their words.
TEST(Arguments, ValuesAreReadInPairsFromTheLeft) {
    // One lookup: the words, the flag asked for and the value it should give, or nullopt when the
    // flag must not be found.
    struct Case {
        Arguments args;
        const char* flag;
        std::optional<std::string> value;
    };
    // The first word is the command, and pairs start after it. In the first two rows --locale
    // takes the first "--input" as its value, so the second one is the flag and gets s.wav.
    // "--fps=30=1" splits at the first equals sign, "--x=" gives an empty value rather than none,
    // and a stray word is passed over without taking the next one. "--" ends the options only
    // where a flag could stand; after --fps it is that flag's value.
    const Case cases[] = {
        {{"transcribe", "--locale", "--input", "--input", "s.wav"}, "--input", "s.wav"},
        {{"transcribe", "--locale", "--input", "--input", "s.wav"}, "--locale", "--input"},
        {{"record", "--output=/tmp/a.mp4", "--output", "/tmp/b.mp4"}, "--output", "/tmp/a.mp4"},
        {{"record", "--output", "/tmp/a.mp4", "--output=/tmp/b.mp4"}, "--output", "/tmp/a.mp4"},
        {{"record", "--fps=30=1"}, "--fps", "30=1"},
        {{"record", "--x=", "--y", "1"}, "--x", ""},
        {{"record", "--unknown", "--output", "--output", "/tmp/a.mp4"}, "--output", "/tmp/a.mp4"},
        {{"record", "stray", "--fps", "30"}, "--fps", "30"},
        {{"record", "--", "--output", "/tmp/a.mp4"}, "--output", std::nullopt},
        {{"record", "--fps", "--", "--output", "/tmp/a.mp4"}, "--fps", "--"},
        {{"record", "--fps", "--", "--output", "/tmp/a.mp4"}, "--output", "/tmp/a.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(argumentValue(c.flag, c.args), c.value) << c.flag << " in " << ::testing::PrintToString(c.args);

    // Mixes both spellings. The -40 after --x starts with a dash yet is still its value, and the
    // pairs after it stay in step.
    const RecordingRequest request =
        parseRecordingRequest({"record", "--output=/tmp/a.mp4", "--video-quality=compact", "--x", "-40", "--width=320",
                               "--height", "240"});
    EXPECT_EQ(request.outputPath, "/tmp/a.mp4");
    EXPECT_EQ(request.videoQuality, "compact");
    EXPECT_EQ(request.region.x, -40);
    // Three ways to have no output: the flag is the last word, it is used up as the value of
    // --microphone-id, or it comes after "--".
    for (const Arguments& noOutput :
         {Arguments{"record", "--output"}, Arguments{"record", "--microphone-id", "--output", "/tmp/a.mp4"},
          Arguments{"record", "--", "--output", "/tmp/a.mp4"}}) {
        try {
            parseRecordingRequest(noOutput);
            ADD_FAILURE() << ::testing::PrintToString(noOutput) << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.describe(), "Missing --output. (main.RecorderError 0)");
        }
    }
}

TEST(Arguments, IsTruthy) {
    // Letter case is ignored, but the whole word must match: spaces are not trimmed and "y" or
    // "on" do not count.
    for (const char* yes : {"1", "true", "TRUE", "True", "yes", "YeS"}) EXPECT_TRUE(isTruthy(yes)) << yes;
    for (const char* no : {"", "0", "no", "false", "y", "on", "2", " true", "true "}) EXPECT_FALSE(isTruthy(no)) << no;
}

TEST(Arguments, NormalizedVideoQuality) {
    // Only the exact lower-case names are kept. Another word, or none, falls back to the highest
    // quality instead of failing.
    EXPECT_EQ(normalizedVideoQuality("compact"), "compact");
    EXPECT_EQ(normalizedVideoQuality("balanced"), "balanced");
    EXPECT_EQ(normalizedVideoQuality("Compact"), "highest");
    EXPECT_EQ(normalizedVideoQuality("High"), "highest");
    EXPECT_EQ(normalizedVideoQuality("ultra"), "highest");
    EXPECT_EQ(normalizedVideoQuality(std::nullopt), "highest");
}

TEST(Arguments, NumberReaders) {
    // The same word as seen by three readers; nullopt means that reader must refuse it, not that
    // it finds nothing.
    struct Case {
        const char* word;
        std::optional<double> asDouble;
        std::optional<std::uint32_t> asUInt32;
        std::optional<std::int32_t> asPid;
    };
    // The rows sit on the limits of each type. 4294967295 is the largest 32-bit unsigned value but
    // too big for a signed one, whose range ends at 2147483647 and starts at -2147483648. The
    // whole-number readers refuse exponents, fractions and hexadecimal, which the double reader
    // takes. "inf", "nan" and 1e999, which overflows a double, are refused by all three.
    const Case cases[] = {
        {"7", 7, 7u, 7},
        {"+7", 7, 7u, 7},
        {"-0", -0.0, 0u, 0},
        {"-1", -1, std::nullopt, -1},
        {"4294967295", 4294967295.0, 4294967295u, std::nullopt},
        {"4294967296", 4294967296.0, std::nullopt, std::nullopt},
        {"2147483648", 2147483648.0, 2147483648u, std::nullopt},
        {"-2147483648", -2147483648.0, std::nullopt, -2147483648},
        {"1e3", 1000, std::nullopt, std::nullopt},
        {"-12.5", -12.5, std::nullopt, std::nullopt},
        {"0x10", 16, std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt, std::nullopt},
        {"1e999", std::nullopt, std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const Arguments args{"record", "--n", c.word};
        // Generic because each reader returns an optional of its own type.
        auto check = [&](auto reader, auto expected) {
            if (expected) {
                EXPECT_EQ(reader("--n", args), expected);
            } else {
                try {
                    reader("--n", args);
                    ADD_FAILURE() << "accepted";
                } catch (const Error& e) {
                    EXPECT_EQ(failureLine(e), "Invalid --n. (main.RecorderError 1)");
                }
            }
            // The bad word belongs to --n, so asking for another flag must give no value rather
            // than throw.
            EXPECT_EQ(reader("--other", args), std::nullopt);
        };
        check(optionalDoubleArgument, c.asDouble);
        check(optionalUInt32Argument, c.asUInt32);
        check(optionalPidArgument, c.asPid);
    }
}

TEST(Output, FailureLines) {
    EXPECT_EQ(failureLine(RecorderError::invalidArgument("command")), "Invalid command. (main.RecorderError 1)");
    EXPECT_EQ(failureLine(RecorderError::missingArgument("--output")), "Missing --output. (main.RecorderError 0)");
    EXPECT_EQ(failureLine(RecorderError::noDisplayForRegion()),
              "The selected region is not on a recordable display. (main.RecorderError 4)");
    // An error that carries a cause prints it after "underlying:", with the cause's own domain and
    // code behind its message.
    Error wrapped("Brimlark.Media", 5, "Could not write the movie.", Error("POSIX", 28, "No space left on device"));
    EXPECT_EQ(failureLine(wrapped), "Could not write the movie. (Brimlark.Media 5) underlying: No space left on device (POSIX 28)");
}
