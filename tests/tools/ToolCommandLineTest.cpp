// A tool's command line read against its usage: values that look like options, "--", "--name=value",
// operands counted, and the order the tool's own code reads.

#include "tools/tool-support/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace brimlark::tools;

namespace {

using Words = std::vector<std::string>;

const std::string kUsage = "usage: demo edit MOVIE --row N --text TEXT [--force]\n"
                           "       demo show ITEM... [--png-after SECONDS FILE]\n"
                           "       demo shot [-x] [-R x,y,w,h] PATH\n"
                           "       demo sysinfo [window-id]\n"
                           "notes:\n"
                           "  MOVIE  a movie, as --row N names a row of it\n";

TEST(ToolCommandLine, ValuesOperandsAndOptionsAsCommandLinesUsuallyRead) {
    struct Case {
        Words given;
        std::optional<std::string> problem;
        Words handed;  // the order the tool reads, when the line reads
        bool help = false;
    };
    const Case cases[] = {
        // The word after an option that takes a value is its value, whatever it looks like.
        {{"edit", "m.mp4", "--row", "0", "--text", "--help"}, {}, {"edit", "m.mp4", "--row", "0", "--text", "--help"}},
        {{"edit", "m.mp4", "--row", "0", "--text", "-h"}, {}, {"edit", "m.mp4", "--row", "0", "--text", "-h"}},
        {{"edit", "m.mp4", "--row", "0", "--text", "-- um, so."}, {}, {"edit", "m.mp4", "--row", "0", "--text", "-- um, so."}},
        {{"edit", "m.mp4", "--text", "--", "--row", "0"}, {}, {"edit", "m.mp4", "--text", "--", "--row", "0"}},
        // "--name=value" is "--name value"; operands come first for the tool, wherever they stood.
        {{"edit", "--row=0", "--text=a=b", "m.mp4"}, {}, {"edit", "m.mp4", "--row", "0", "--text", "a=b"}},
        {{"edit", "--row=", "--text", "x", "m.mp4"}, {}, {"edit", "m.mp4", "--row", "", "--text", "x"}},
        // "--" ends the options: a file named like an option is a file, a help word an operand.
        {{"edit", "--row", "0", "--text", "x", "--", "--take.mp4"}, {}, {"edit", "--take.mp4", "--row", "0", "--text", "x"}},
        {{"edit", "m.mp4", "--", "--help"}, "unexpected argument --help", {}},
        // Help where an option may stand; a switch given a value, an unknown option and a missing
        // value are refused by name.
        {{"edit", "m.mp4", "--help"}, {}, {}, true},
        {{"edit", "-h", "--bogus"}, "unknown option --bogus", {}, true},  // the usage answers first
        {{"edit", "m.mp4", "--row", "0", "--text", "x", "--force=yes"}, "option --force takes no value", {}},
        {{"edit", "m.mp4", "--bogus=1"}, "unknown option --bogus", {}},
        {{"edit", "m.mp4", "--text"}, "option --text needs a value", {}},
        {{"show", "a", "--png-after", "2"}, "option --png-after needs 2 values", {}},
        // Operands are counted against the command's forms.
        {{"edit", "--row", "1", "--text", "x"}, "missing MOVIE", {}},
        {{"edit", "m.mp4", "n.mp4"}, "unexpected argument n.mp4", {}},
        {{"show", "a", "b", "--png-after=2", "x.png", "c"}, {}, {"show", "a", "b", "c", "--png-after", "2", "x.png"}},
        {{"show"}, "missing ITEM", {}},
        {{"sysinfo"}, {}, {"sysinfo"}},
        {{"sysinfo", "0x2a", "7"}, "unexpected argument 7", {}},
        // Single-dash words are options where the command names some, operands elsewhere.
        {{"shot", "-R", "1,2,3,4", "-x", "p.png"}, {}, {"shot", "p.png", "-R", "1,2,3,4", "-x"}},
        {{"shot", "-x", "--", "-p.png"}, {}, {"shot", "-p.png", "-x"}},
        {{"shot", "-q", "p.png"}, "unknown option -q", {}},
        {{"edit", "-5", "--row", "1", "--text", "x"}, {}, {"edit", "-5", "--row", "1", "--text", "x"}},
        // A command the tool does not have is the tool's to refuse; its options are still checked.
        {{"frob", "a", "b", "--row", "1"}, {}, {"frob", "a", "b", "--row", "1"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.given));
        const CommandLineReading reading = readCommandLine(kUsage, "demo", c.given);
        EXPECT_EQ(reading.asksForHelp, c.help);
        EXPECT_EQ(reading.problem, c.problem);
        if (!c.problem && !c.help) {
            EXPECT_EQ(reading.orderedWords(), c.handed);
        }
    }
}

TEST(ToolCommandLine, AFormIsItsLinesWithoutTheProseAfterThem) {
    const auto forms = usageForms(kUsage, "demo");
    ASSERT_EQ(forms.size(), 4u);
    EXPECT_EQ(forms[0].command, "edit");
    EXPECT_EQ(forms[3].text, "demo sysinfo [window-id]\n");
    // The notes name no option of the command, and count no operand.
    const CommandGrammar edit = commandGrammar({forms[0]});
    EXPECT_EQ(edit.options, (std::map<std::string, std::size_t>{{"--force", 0}, {"--row", 1}, {"--text", 1}}));
    EXPECT_EQ(edit.fewestOperands, 2u);
    EXPECT_EQ(edit.mostOperands, 2u);
    EXPECT_EQ(commandUsage(kUsage, "demo", {"shot", "x.png"}), "usage: demo shot [-x] [-R x,y,w,h] PATH\n");
    EXPECT_EQ(commandUsage(kUsage, "demo", {"--row"}), kUsage);
}

} // namespace
