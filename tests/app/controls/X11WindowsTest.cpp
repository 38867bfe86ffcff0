/*
 * Checks what widgets leave on a real X server: the property that marks a window as excluded from
 * capture, and the mask that rounds a window's corners. The property is read back over a separate
 * XCB connection, so the server's copy is tested and not the application's own record. On other
 * platforms the tests skip themselves, and a running compositor changes what is expected of the
 * masks. The menu tests share a fixture that opens a popover through the presenter and closes it
 * again, so no menu is left open for the next test.
 */
#include "ControlsTestSupport.h"
#include "app/controls/CaptureExclusion.h"
#include "app/controls/HUDPopover.h"
#include "app/controls/WindowShape.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <gtest/gtest.h>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

using namespace brimlark;

namespace {

// The capture-exclusion property of an X window as the capture layer would read it, from its own
// connection.
std::optional<std::uint32_t> exclusionProperty(std::uint32_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, and that object must still be
    // released. The caller gets the same empty result as for a missing property.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    const std::string name = CaptureExclusion::propertyName;
    // The flag 1 asks for an existing atom without creating one, so a name nobody has interned
    // yields XCB_ATOM_NONE. XCB replies are allocated with malloc and belong to the caller, hence
    // std::free.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()),
                              nullptr),
        &std::free);
    std::optional<std::uint32_t> value;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                                   nullptr),
            &std::free);
        // A missing property comes back with format 0, and one of another type with no value
        // bytes, so both are rejected before the value is read as 32 bits.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4)
            value = *static_cast<std::uint32_t*>(xcb_get_property_value(reply.get()));
    }
    xcb_disconnect(connection);
    return value;
}

} // namespace

TEST(CaptureExclusionX11, MarksTheWindowAndListsItWhileItLives) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (scripts/test-env.sh)";
    // Allocated on the heap because the test deletes it midway to see its id leave the list.
    auto* window = new QWidget;
    window->resize(50, 50);
    CaptureExclusion::exclude(window);
    CaptureExclusion::exclude(window); // once is enough
    const auto id = static_cast<std::uint32_t>(window->winId());
    EXPECT_EQ(exclusionProperty(id), 1u);
    EXPECT_EQ(CaptureExclusion::excludedWindowIds(), std::vector<std::uint32_t>{id});

    QWidget plain;
    // Asking for the id forces a native window to exist without showing it; this one is the
    // unmarked counterpart.
    plain.winId();
    EXPECT_EQ(exclusionProperty(static_cast<std::uint32_t>(plain.winId())), std::nullopt);

    delete window;
    // A destroyed window's id can be reused by the X server, so a stale entry could end up naming
    // an unrelated window.
    EXPECT_TRUE(CaptureExclusion::excludedWindowIds().empty());
}

// An open one-row menu on the X server, closed again afterwards.
class X11MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also skips the test body, but TearDown still runs and must cope with no
        // menu having been opened.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (scripts/test-env.sh)";
        anchor.show();
        HUDPopoverPresenter::show({HUDPopoverEntry::section("Camera")}, &anchor, 200);
        menu = HUDPopoverPresenter::current();
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override {
        HUDPopoverPresenter::close();
        // Lets pending events from closing run before the next test opens its own menu.
        test::drainEvents();
    }

    QPushButton anchor{"Anchor"};
    // Borrowed from the presenter; not to be used once the popover has been closed.
    QWidget* menu = nullptr;
};

TEST_F(X11MenuTest, TheOpenMenuIsLeftOutOfCapture) {
    EXPECT_EQ(exclusionProperty(static_cast<std::uint32_t>(menu->winId())), 1u);
}

TEST_F(X11MenuTest, WithoutACompositorTheMenuIsCutToItsRoundedOutline) {
    if (compositorRunning()) {
        // QWidget::mask() returns an empty region when no mask is set.
        EXPECT_TRUE(menu->mask().isEmpty()) << "a compositor blends the rounded corners";
        return;
    }
    const QRegion outline = menu->mask();
    EXPECT_TRUE(outline.contains(QPoint(100, 22)));
    EXPECT_FALSE(outline.contains(QPoint(0, 0))) << "the corner is cut away";
    // This is the bottom-right pixel of a menu 200 wide and 44 high, so the point has to move if
    // the row height changes.
    EXPECT_FALSE(outline.contains(QPoint(199, 43)));
}

// The window draws its own rounded corners antialiased; unblended, a corner pixel the outline only
// partly covers would show as a dark speck, so the shape keeps none of them.
TEST(WindowShapeX11, KeepsOnlyPixelsTheRoundedOutlineCoversFully) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display (scripts/test-env.sh)";
    if (compositorRunning()) GTEST_SKIP() << "a compositor blends the corners; nothing is shaped";
    for (const double radius : {12.0, 18.0}) {
        QWidget card(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        card.setFixedSize(200, 120);
        shapeRoundedWindow(&card, radius);
        // Serves as the reference: the same rounded rectangle painted antialiased on transparency,
        // where an alpha below 255 marks a pixel the outline covers in part.
        QImage drawn(card.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(card.rect()), radius, radius);
        painter.end();
        const QRegion shape = card.mask();
        int specks = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (shape.contains(QPoint(x, y)) && qAlpha(drawn.pixel(x, y)) < 255) ++specks;
        EXPECT_EQ(specks, 0) << "radius " << radius;
        // An empty or overly shrunken mask would also have no specks, so points on the straight
        // top and left edges must remain inside.
        EXPECT_TRUE(shape.contains(QPoint(100, 0))) << "the straight edges stay whole";
        EXPECT_TRUE(shape.contains(QPoint(0, 60)));
    }
}
