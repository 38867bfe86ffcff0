/*
 * Draws one picture into a rounded, click-through X11 window in software. State lives in three
 * places: frame_ and radius_ give the geometry, picture_ keeps the last picture, and canvas_ is
 * rebuilt from them at every draw. Opening, moving, a new picture and an exposure all end in
 * redraw, which also flushes the queued requests. A change of geometry has to be stored first,
 * then applied to the shape, then drawn, because both later steps read the stored values.
 */
#include "FloatingPictureWindow.h"

#include "platform/foundation/Error.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brimlark::platform {

namespace {

constexpr int kBorderWidth = 2;
// The share of white in a border pixel: a channel of 100 becomes 100 * 0.15 + 255 * 0.85, rounded
// to 232.
constexpr double kBorderAlpha = 0.85;

// A distance from the rounded outline, negative inside: the border is drawn
// where it is within kBorderWidth of the edge.
double outlineDistance(double px, double py, double width, double height, double radius) {
    // The nearest corner's centre. std::clamp needs radius to be at most half of either side,
    // which redraw ensures. In a 200 by 100 frame with radius 20, the point (5.5, 5.5) has the
    // centre (20, 20) and lies 20.5 away from it, so the result is about 0.5: just outside.
    const double cx = std::clamp(px, radius, width - radius), cy = std::clamp(py, radius, height - radius);
    if (px >= radius && px <= width - radius) return -std::min(py, height - py);
    if (py >= radius && py <= height - radius) return -std::min(px, width - px);
    return std::hypot(px - cx, py - cy) - radius;
}

} // namespace

WindowFrame clampedToScreens(WindowFrame frame, const ScreenPixels& screens) {
    // Without this return an upper bound of 0 would fall below the lower bound of 1, which
    // std::clamp does not allow.
    if (screens.width <= 0 || screens.height <= 0) return frame;
    frame.width = std::clamp(frame.width, 1, screens.width);
    frame.height = std::clamp(frame.height, 1, screens.height);
    // The size is cut before the place, so the upper bound here is never below the lower one. On a
    // screen 1920 wide, a frame 200 wide at x = 1900 moves to 1720.
    frame.x = std::clamp(frame.x, screens.x, screens.x + screens.width - frame.width);
    frame.y = std::clamp(frame.y, screens.y, screens.y + screens.height - frame.height);
    return frame;
}

int roundedRowInset(int width, int height, double radius, int row) {
    const double r = std::clamp(radius, 0.0, std::min(width, height) / 2.0);
    // Measured at the row's middle. For a 200 by 200 circle of radius 100, row 0 has y = 0.5 and
    // dy = 99.5, the half chord is sqrt(10000 - 9900.25), about 10, and the inset is 90: a span of
    // 20 pixels.
    const double y = row + 0.5;
    double dy = 0;
    if (y < r) dy = r - y;
    else if (y > height - r) dy = y - (height - r);
    if (dy <= 0) return 0;
    return static_cast<int>(std::lround(r - std::sqrt(std::max(0.0, r * r - dy * dy))));
}

std::unique_ptr<FloatingPictureWindow> FloatingPictureWindow::open(WindowFrame frame, double cornerRadius) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        throw Error("Brimlark.Display", 1, "Could not open the X display.");
    }
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // $DISPLAY may name a screen other than the first, so step to the one xcb_connect reported.
    for (int i = 0; i < screenNumber && iterator.rem; ++i) xcb_screen_next(&iterator);
    const xcb_screen_t* screen = iterator.data;

    std::unique_ptr<FloatingPictureWindow> window(new FloatingPictureWindow());
    // From here on the window owns the connection, and its destructor closes it if a later step
    // throws.
    window->connection_ = connection;
    window->root_ = screen->root;
    // The window takes its depth from the root, and xcb_put_image must name the same depth as its
    // target.
    window->depth_ = screen->root_depth;
    // Needs connection_ and root_, so it comes after both are set.
    frame = window->onScreens(frame);
    window->frame_ = frame;
    window->radius_ = cornerRadius;
    window->window_ = xcb_generate_id(connection);
    // Override-redirect: no window manager frames, moves or stacks it; it stays above.
    const std::uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
    // X pairs the values with the mask's bits from the lowest up: back pixel, override-redirect,
    // event mask. A new attribute has to go in at its bit's place.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window->window_, screen->root,
                      static_cast<std::int16_t>(frame.x), static_cast<std::int16_t>(frame.y),
                      static_cast<std::uint16_t>(frame.width), static_cast<std::uint16_t>(frame.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    window->gc_ = xcb_generate_id(connection);
    xcb_create_gc(connection, window->gc_, window->window_, 0, nullptr);
    // An empty input region: the pointer goes to the windows below.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         window->window_, 0, 0, 0, nullptr);
    // Shaped before it is mapped, so the window never appears as a plain rectangle.
    window->applyShape();
    xcb_map_window(connection, window->window_);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, window->window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    window->redraw();
    return window;
}

FloatingPictureWindow::~FloatingPictureWindow() {
    if (!connection_) return;
    // The graphics context needs no call of its own: the server frees a client's resources when
    // its connection closes.
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

// The descriptor stays xcb's own: wait on it, then call processEvents, but do not close it.
int FloatingPictureWindow::connectionFd() const { return xcb_get_file_descriptor(connection_); }

bool FloatingPictureWindow::isConnected() const { return xcb_connection_has_error(connection_) == 0; }

WindowFrame FloatingPictureWindow::onScreens(WindowFrame frame) const {
    // The root's geometry now (it follows the screens), not the connection's setup.
    xcb_get_geometry_reply_t* root = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr);
    // No reply, as on a broken connection, leaves the frame unclamped.
    if (!root) return frame;
    const ScreenPixels screens{root->width, root->height};
    std::free(root);
    return clampedToScreens(frame, screens);
}

void FloatingPictureWindow::setFrame(WindowFrame frame, double cornerRadius) {
    frame = onScreens(frame);
    frame_ = frame;
    radius_ = cornerRadius;
    // In the order of the mask's bits again, with the stacking mode last; each move also raises
    // the window.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(frame.x), static_cast<std::uint32_t>(frame.y),
                                    static_cast<std::uint32_t>(frame.width),
                                    static_cast<std::uint32_t>(frame.height), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection_, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    applyShape();
    redraw();
}

void FloatingPictureWindow::applyShape() {
    std::vector<xcb_rectangle_t> rows;
    rows.reserve(static_cast<std::size_t>(frame_.height));
    for (int y = 0; y < frame_.height; ++y) {
        const int inset = roundedRowInset(frame_.width, frame_.height, radius_, y);
        // A negative width would wrap in the unsigned cast below, -2 becoming 65534.
        if (frame_.width - 2 * inset <= 0) continue;
        rows.push_back({static_cast<std::int16_t>(inset), static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(frame_.width - 2 * inset), 1});
    }
    // The banded ordering is a promise to the server that the rectangles are sorted by y, then x,
    // which the loop keeps by adding at most one a row from the top down.
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, window_,
                         0, 0, static_cast<std::uint32_t>(rows.size()), rows.data());
}

// Copies the pixels, so the caller's buffer is free again on return. The stride is in bytes and
// may be larger than width * 4; the padding is left out of the copy.
void FloatingPictureWindow::showPicture(const std::uint8_t* bgra, int width, int height, int stride) {
    if (!bgra || width <= 0 || height <= 0) {
        picture_.clear();
        pictureWidth_ = pictureHeight_ = 0;
    } else {
        picture_.resize(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            std::copy_n(bgra + static_cast<std::ptrdiff_t>(y) * stride, width * 4,
                        picture_.begin() + static_cast<std::ptrdiff_t>(y) * width * 4);
        pictureWidth_ = width;
        pictureHeight_ = height;
    }
    redraw();
}

void FloatingPictureWindow::processEvents() {
    bool exposed = false;
    // Empties the queue before drawing, so a burst of exposures costs one redraw. Each event was
    // allocated by xcb and is freed here.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit only marks an event sent by another client, so it is masked off before
        // comparing.
        if ((event->response_type & 0x7f) == XCB_EXPOSE) exposed = true;
        std::free(event);
    }
    if (exposed) redraw();
}

// Keeps the connection and the picture. Only open maps the window, so it stays hidden through
// later frames and pictures.
void FloatingPictureWindow::hide() {
    xcb_unmap_window(connection_, window_);
    xcb_flush(connection_);
}

void FloatingPictureWindow::redraw() {
    const int w = frame_.width, h = frame_.height;
    canvas_.assign(static_cast<std::size_t>(w) * h * 4, 0);
    if (pictureWidth_ > 0) {
        // Aspect fill: the picture covers the window, centred, its overflow cut.
        const double scale = std::max(static_cast<double>(w) / pictureWidth_, static_cast<double>(h) / pictureHeight_);
        // A 640 by 480 picture in a 200 by 200 window has the scale max(0.3125, 0.4167), so it is
        // about 267 wide and offsetX is 33.3. Column 0 then reads source column 80, and 80 columns
        // are cut on either side.
        const double offsetX = (pictureWidth_ * scale - w) / 2, offsetY = (pictureHeight_ * scale - h) / 2;
        for (int y = 0; y < h; ++y) {
            // Takes the nearest source row without blending; the clamp keeps rounding from
            // stepping past the last one.
            const int sy = std::clamp(static_cast<int>((y + offsetY) / scale), 0, pictureHeight_ - 1);
            const std::uint8_t* source = picture_.data() + static_cast<std::size_t>(sy) * pictureWidth_ * 4;
            std::uint8_t* out = canvas_.data() + static_cast<std::size_t>(y) * w * 4;
            for (int x = 0; x < w; ++x) {
                const int sx = std::clamp(static_cast<int>((x + offsetX) / scale), 0, pictureWidth_ - 1);
                std::copy_n(source + sx * 4, 4, out + x * 4);
            }
        }
    }
    // Limited the same way as in roundedRowInset, so the border follows the window's shape.
    const double r = std::clamp(radius_, 0.0, std::min(w, h) / 2.0);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* out = canvas_.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const double inside = -outlineDistance(x + 0.5, y + 0.5, w, h, r);
            // Pixels outside the outline have a negative value and are painted as well; the
            // bounding shape hides them, so no dark gap shows between border and edge.
            if (inside >= kBorderWidth) continue;
            for (int c = 0; c < 3; ++c)
                out[x * 4 + c] = static_cast<std::uint8_t>(std::lround(out[x * 4 + c] * (1 - kBorderAlpha) + 255 * kBorderAlpha));
        }
    }
    // Rows in pieces small enough for a request without BIG-REQUESTS.
    const std::uint32_t maximumBytes = xcb_get_maximum_request_length(connection_) * 4u - 64u;
    // The server's limit counts units of 4 bytes, and 64 bytes are kept back for the request's
    // header. With a limit of 65535 units, 262076 bytes remain, which is 327 rows of a window 200
    // wide. At least one row is sent, so the loop always advances.
    const int rowsPerRequest = std::max(1, static_cast<int>(maximumBytes / (static_cast<std::uint32_t>(w) * 4u)));
    for (int y = 0; y < h; y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, h - y);
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<std::uint16_t>(w),
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth_,
                      static_cast<std::uint32_t>(rows) * w * 4, canvas_.data() + static_cast<std::size_t>(y) * w * 4);
    }
    xcb_flush(connection_);
}

} // namespace brimlark::platform
