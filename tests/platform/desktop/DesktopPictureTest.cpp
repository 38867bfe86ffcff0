/*
 * Checks how the desktop's picture is found: the quoted text that gsettings prints is unquoted,
 * the URI in it becomes a local path, and XDG_CURRENT_DESKTOP decides whether there is an answer
 * at all. The first test feeds tables of input to the helpers for these steps. The second runs the
 * whole lookup against a shell script placed first on PATH, so the environment is set before each
 * query and put back after the test.
 */
#include "platform/desktop/DesktopPicture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace brimlark::platform;
using brimlark::testing::TemporaryFolder;

TEST(DesktopPicture, ReadsGsettingsStringsAndLocalUris) {
    struct Text {
        const char* output;
        std::optional<std::string> expected;
    };
    // Exactly one quoted string counts, in single or double quotes, with its backslash escapes
    // undone and the trailing newline dropped. An array, two strings or a missing end quote give
    // no value, which is different from an empty value.
    const Text texts[] = {
        {"'file:///usr/share/backgrounds/a.jpg'\n", "file:///usr/share/backgrounds/a.jpg"},
        {"\"it's here\"\n", "it's here"},
        {"'a \\'quoted\\' \\\\ name'", "a 'quoted' \\ name"},
        {"''", ""},
        {"@as []", std::nullopt},
        {"'one' 'two'", std::nullopt},
        {"'unterminated", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& t : texts) EXPECT_EQ(gsettingsString(t.output), t.expected) << t.output;

    struct Uri {
        const char* uri;
        std::optional<std::string> path;
    };
    // Only a missing host or localhost means this machine. %20 becomes a space, but an encoded
    // NUL, which would end the path early in C calls, and a cut-off escape such as %2 are refused.
    // A plain absolute path passes unchanged, a relative one does not.
    const Uri uris[] = {
        {"file:///home/me/My%20Pictures/sky.png", "/home/me/My Pictures/sky.png"},
        {"file://localhost/srv/a.png", "/srv/a.png"},
        {"/plain/path.jpg", "/plain/path.jpg"},
        {"file://otherhost/a.png", std::nullopt},
        {"https://example.com/a.png", std::nullopt},
        {"file:///a%00b.png", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"relative.png", std::nullopt},
    };
    for (const auto& u : uris) EXPECT_EQ(localPathFromUri(u.uri), u.path) << u.uri;

    // The variable is a colon-separated list and a whole entry has to match, so "ubuntu:GNOME"
    // counts and "GNOMEish" does not.
    EXPECT_TRUE(usesGnomeBackgroundSettings("ubuntu:GNOME"));
    EXPECT_TRUE(usesGnomeBackgroundSettings("Budgie"));
    EXPECT_FALSE(usesGnomeBackgroundSettings("KDE"));
    EXPECT_FALSE(usesGnomeBackgroundSettings("GNOMEish"));
    EXPECT_FALSE(usesGnomeBackgroundSettings(""));
}

// A gsettings stand-in on PATH answers from a small table, so the test sees
// which keys are asked for and what comes of the answers.
class DesktopPictureQuery : public ::testing::Test {
protected:
    void SetUp() override {
        savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        // An unset variable is kept apart from an empty one, so that TearDown can unset it again.
        savedDesktop_ = desktop ? std::optional<std::string>(desktop) : std::nullopt;
        ::setenv("PATH", (folder_.path().string() + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        if (savedDesktop_) ::setenv("XDG_CURRENT_DESKTOP", savedDesktop_->c_str(), 1);
        else ::unsetenv("XDG_CURRENT_DESKTOP");
    }
    // The script's third argument is the key in "gsettings get schema key"; for a key not listed
    // it fails. The light and dark values bring their own single quotes, because the script echoes
    // them as they are, while the scheme is quoted here.
    void fakeGsettings(const std::string& scheme, const std::string& light, const std::string& dark) {
        const auto script = folder_.path() / "gsettings";
        // The stream is a temporary, so the file is closed at the end of this statement. Linux
        // refuses to run a script that is still open for writing.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "case \"$3\" in\n"
                                 "  color-scheme) echo \"'" << scheme << "'\" ;;\n"
                                 "  picture-uri) echo \"" << light << "\" ;;\n"
                                 "  picture-uri-dark) echo \"" << dark << "\" ;;\n"
                                 "  *) exit 1 ;;\n"
                                 "esac\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    TemporaryFolder folder_;
    std::string savedPath_;
    std::optional<std::string> savedDesktop_;
};

TEST_F(DesktopPictureQuery, AsksGnomeForTheLightOrDarkPictureAndNoOtherDesktop) {
    struct Case {
        const char* desktop;
        const char* scheme;
        const char* light;
        const char* dark;
        std::optional<std::string> expected;
    };
    // With prefer-dark the dark picture is used, unless its setting is empty as in the third row,
    // where the light one stands in. A web address gives no path, and KDE gives none even though
    // the script would answer.
    const Case cases[] = {
        {"GNOME", "default", "'file:///p/light.png'", "'file:///p/dark.png'", "/p/light.png"},
        {"ubuntu:GNOME", "prefer-dark", "'file:///p/light.png'", "'file:///p/dark.png'", "/p/dark.png"},
        {"GNOME", "prefer-dark", "'file:///p/light.png'", "''", "/p/light.png"},
        {"GNOME", "default", "'https://example.com/x.png'", "''", std::nullopt},
        {"KDE", "default", "'file:///p/light.png'", "''", std::nullopt},
    };
    for (const auto& c : cases) {
        fakeGsettings(c.scheme, c.light, c.dark);
        ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
        EXPECT_EQ(desktopPicturePath(), c.expected) << c.desktop << " " << c.scheme;
    }
    ::unsetenv("XDG_CURRENT_DESKTOP");
    // The script of the last row still offers a light picture, so the missing desktop name alone
    // has to stop the lookup.
    EXPECT_EQ(desktopPicturePath(), std::nullopt);
}
