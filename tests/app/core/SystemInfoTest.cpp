/*
 * Checks how plain facts about a machine become the display texts of a SystemInfo, and how those
 * are listed, uploaded and stored as JSON. Nearly every case starts from one fixed set of facts,
 * changes a few of them and converts the result, so the outcome does not depend on the computer
 * running the tests. The parsers that extract facts from system text files are tested last, on
 * literal input.
 */
#include "app/core/SystemInfo.h"

#include "app/core/CaptureModel.h"

#include <gtest/gtest.h>

using namespace brimlark;

namespace {
// A complete, fixed baseline. Some values are deliberately untidy, such as the padded CPU name and
// the underscore in the locale, so that the conversion has something to normalise.
SystemFacts facts() {
    SystemFacts f;
    f.osName = "Debian GNU/Linux";
    f.osVersionId = "12";
    f.kernelRelease = "6.1.0-18-amd64";
    f.deviceVendor = "LENOVO";
    f.deviceProduct = "20XW";
    f.cpuModel = "  Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\t";
    // 16 × 1024³ bytes, which is why the text reads "16 GB": the unit is counted in powers of
    // 1024.
    f.memoryBytes = 17179869184ULL;
    // Size in points and scale; the display text multiplies them, 400 × 2 by 300 × 2, giving 800 ×
    // 600.
    f.mainScreen = SystemFacts::Screen{400, 300, 2};
    f.appShortVersion = "2.1";
    f.appBuild = "7";
    f.localeIdentifier = "de_CH";
    f.timeZoneIdentifier = "Europe/Zurich";
    f.now = *parseISO8601("2025-01-31T10:00:00Z");
    return f;
}

// Converts given facts without collecting any. The defaults describe a plain screen recording, so
// a test names only the arguments it is about.
SystemInfo snapshot(const SystemFacts& f, RecordingSourceKind kind = RecordingSourceKind::screen,
                    const std::string& source = "display", std::optional<std::uint32_t> windowID = std::nullopt) {
    RecordingOptions options;
    options.sourceKind = kind;
    options.windowID = windowID;
    return SystemInfo::from(f, options, source);
}
} // namespace

TEST(SystemInfo, FieldsFromFacts) {
    const SystemInfo info = snapshot(facts());
    EXPECT_EQ(info.osVersion, "Debian GNU/Linux 12 (6.1.0-18-amd64)");
    EXPECT_EQ(info.deviceModel, "LENOVO 20XW");
    EXPECT_EQ(info.chip, "Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
    EXPECT_EQ(info.memory, "16 GB");
    EXPECT_EQ(info.display, "800 \u00D7 600 @2x");
    EXPECT_EQ(info.appVersion, "Brimlark 2.1 (7)");
    EXPECT_EQ(info.locale, "de-CH");
    EXPECT_EQ(info.timeZone, "Europe/Zurich");
    EXPECT_EQ(info.captureSource, "Screen");
    EXPECT_EQ(info.collectedAt, facts().now);
    EXPECT_EQ(info.recordedApp, std::nullopt);
}

TEST(SystemInfo, WorkedExamples) {
    SystemFacts f = facts();
    f.memoryBytes = 25769803776ULL;
    // A fractional scale gives 400 × 1.5 = 600 by 300 × 1.5 = 450. It is printed as "1.5", whereas
    // a whole scale is printed without decimals.
    f.mainScreen = SystemFacts::Screen{400, 300, 1.5};
    // Each part blanked from here on must take its separator along: no empty brackets after the
    // version, no stray space before the product name.
    f.appBuild = "";
    f.osVersionId = "";
    f.kernelRelease = "";
    f.deviceVendor = "";
    f.cpuModel = " ";
    SystemInfo info = snapshot(f);
    EXPECT_EQ(info.memory, "24 GB");
    EXPECT_EQ(info.display, "600 \u00D7 450 @1.5x");
    EXPECT_EQ(info.appVersion, "Brimlark 2.1");
    EXPECT_EQ(info.osVersion, "Debian GNU/Linux");
    EXPECT_EQ(info.deviceModel, "20XW");
    EXPECT_EQ(info.chip, std::nullopt);

    // These changes add to the ones above, so by now vendor, product, version and build are all
    // empty, and each text made from them is absent rather than blank.
    f.memoryBytes = 0;
    f.mainScreen.reset();
    f.appShortVersion = "";
    f.osName = "";
    f.deviceProduct = "";
    info = snapshot(f);
    EXPECT_EQ(info.memory, std::nullopt);
    EXPECT_EQ(info.display, std::nullopt);
    EXPECT_EQ(info.appVersion, std::nullopt);
    EXPECT_EQ(info.osVersion, "Linux");  // always set
    EXPECT_EQ(info.deviceModel, std::nullopt);

    // A build number alone is enough for a version text. The empty version still keeps its place,
    // hence the two spaces.
    f.appBuild = "212";
    EXPECT_EQ(snapshot(f).appVersion, "Brimlark  (212)");
}

TEST(SystemInfo, CaptureSource) {
    // The source string matters only for the screen kind, where "window" changes the answer and
    // "area" does not. The window and app kinds override it, as the last two cases show.
    EXPECT_EQ(snapshot(facts(), RecordingSourceKind::screen, "window").captureSource, "Window");
    EXPECT_EQ(snapshot(facts(), RecordingSourceKind::screen, "area").captureSource, "Screen");
    EXPECT_EQ(snapshot(facts(), RecordingSourceKind::window, "anything").captureSource, "Window");
    EXPECT_EQ(snapshot(facts(), RecordingSourceKind::app, "window").captureSource, "Application");
}

TEST(SystemInfo, RecordedWindowFields) {
    SystemFacts f = facts();
    // The blank second value must become absent, and the title loses its outer spaces.
    f.recordedWindow = SystemFacts::Window{"Firefox", "  ", " Inbox — Mail "};
    const SystemInfo info = snapshot(f, RecordingSourceKind::window, "window", 42u);
    EXPECT_EQ(info.recordedApp, "Firefox");
    EXPECT_EQ(info.recordedBundleId, std::nullopt);
    EXPECT_EQ(info.recordedWindowTitle, "Inbox — Mail");

    // The options still carry the window id, but the fields come from the facts, so an id without
    // a described window yields nothing.
    f.recordedWindow.reset();  // the window is gone
    const SystemInfo gone = snapshot(f, RecordingSourceKind::window, "window", 42u);
    EXPECT_EQ(gone.recordedApp, std::nullopt);
    EXPECT_EQ(gone.recordedWindowTitle, std::nullopt);
}

TEST(SystemInfo, OrderedFieldsAndUploadDictionary) {
    // The JSON names the chip first, yet the list puts the OS first: the order is fixed by
    // orderedFields, and absent fields are skipped.
    SystemInfo info = json::parse<SystemInfo>(R"({"chip":"M","osVersion":"Linux 6"})");
    EXPECT_EQ(info.orderedFields(),
              (std::vector<std::pair<std::string, std::string>>{{"OS", "Linux 6"}, {"Chip", "M"}}));

    info = snapshot(facts());
    // Assigned directly, so the trimming done during conversion is bypassed. A value of spaces
    // only is left out of the list, while one with outer spaces is listed as it is.
    info.recordedApp = "   ";
    info.recordedWindowTitle = " Title ";
    const auto fields = info.orderedFields();
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.front(), (std::pair<std::string, std::string>{"Window", " Title "}));  // stored text, untrimmed
    EXPECT_EQ(fields.back().first, "Time zone");
    const auto dictionary = info.uploadDictionary();
    // Equal sizes show that no two labels collide, since a repeated key would make the dictionary
    // smaller than the list.
    EXPECT_EQ(dictionary.size(), fields.size());
    EXPECT_FALSE(dictionary.contains("Recorded app"));
    EXPECT_EQ(dictionary.at("Brimlark"), "Brimlark 2.1 (7)");
    EXPECT_TRUE(SystemInfo{}.uploadDictionary().empty());
}

TEST(SystemInfo, JsonLeavesAbsentFieldsOut) {
    const SystemInfo info = snapshot(facts());
    const json::Json j = json::encodeValue(info);
    // An absent field has no key at all, rather than a null value.
    EXPECT_FALSE(j.contains("recordedApp"));
    EXPECT_EQ(j["collectedAt"], "2025-01-31T10:00:00Z");
    EXPECT_EQ(json::decode<SystemInfo>(j), info);
    EXPECT_EQ(json::parse<SystemInfo>("{}"), SystemInfo{});
    // A number where text is expected is an error; it is not converted to "16".
    EXPECT_THROW(json::parse<SystemInfo>(R"({"memory":16})"), json::DecodeError);
}

TEST(SystemFacts, ParsesOsReleaseAndCpuinfo) {
    // Covers double, single and no quotes, escaped quotes inside a value, and a comment, a blank
    // line and a line without "=", none of which may upset the entries around them.
    const auto release = SystemFacts::parseOsRelease(
        "# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID='12'\nID=debian\nPRETTY_NAME=\"A \\\"quoted\\\" name\"\n\nbroken line\n");
    EXPECT_EQ(release.at("NAME"), "Debian GNU/Linux");
    EXPECT_EQ(release.at("VERSION_ID"), "12");
    EXPECT_EQ(release.at("ID"), "debian");
    EXPECT_EQ(release.at("PRETTY_NAME"), "A \"quoted\" name");

    // A multi-core listing repeats the block per processor; the first model name wins.
    EXPECT_EQ(SystemFacts::cpuModelFromCpuinfo("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel Xeon\n"
                                               "processor\t: 1\nmodel name\t: Other\n"),
              "Intel Xeon");
    // Without a "model name" line, the "Hardware" line supplies the name.
    EXPECT_EQ(SystemFacts::cpuModelFromCpuinfo("processor : 0\nBogoMIPS : 50\nHardware : BCM2835\n"), "BCM2835");
    EXPECT_EQ(SystemFacts::cpuModelFromCpuinfo(""), "");
}
