/*
 * Checks which links may be opened, namely https with a host or http to this machine, and that the
 * fake opener applies such a check before it records a link.
 */
#include "platform/desktop/WebLink.h"

#include <gtest/gtest.h>

#include <string>

using brimlark::platform::FakeLinkOpener;
using brimlark::platform::isOpenableWebLink;

TEST(WebLink, OnlyHttpsOrLoopbackHttpIsOpenable) {
    const struct {
        std::string text;
        bool openable;
    } cases[] = {
        {"https://brimlark.example/s/abc", true},
        {"HTTPS://Brimlark.Example/", true},
        {"  https://brimlark.example/dashboard#branding  ", true},
        {"http://localhost:8765/device", true},
        {"http://127.0.0.1:8765/", true},
        {"http://[::1]:8765/", true},
        {"http://brimlark.example/", false},
        {"http://127.0.0.2/", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"brimlark://open", false},
        {"https:///no-host", false},
        {"//brimlark.example/relative", false},
        {"not a link", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOpenableWebLink(c.text), c.openable) << c.text;
}

TEST(WebLink, FakeOpenerRecordsOnlyCheckedLinks) {
    FakeLinkOpener opener;
    EXPECT_TRUE(opener.open(QUrl("https://brimlark.example/")));
    EXPECT_FALSE(opener.open(QUrl("file:///etc/passwd")));
    // A link that passes the check is recorded even when opening is set to fail, so opened ends
    // with two entries and refused counts the file link alone.
    opener.succeeds = false;
    EXPECT_FALSE(opener.open(QUrl("http://localhost/")));
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.refused, 1);
}
