#pragma once
// A small window of its own X connection that floats above every other
// window, lets the pointer through to the windows below, is cut to a rounded
// outline (a circle when the radius is half the shorter side) and shows one
// picture scaled to fill it (cropped, never letterboxed) on black, inside a
// white border. The helper's webcam preview is its one user.
//
//     auto window = FloatingPictureWindow::open({100, 100, 200, 200}, 100);
//     window->showPicture(pixels.data(), 640, 480, 640 * 4);
//
// Frames are in the root window's pixels, top-left origin, y downwards, and are
// held to the screens (clampedToScreens). One thread uses a window.

#include "platform/display/PrimaryScreen.h"

#include <cstdint>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace brimlark::platform {

struct WindowFrame {
    int x = 0, y = 0, width = 1, height = 1;
    bool operator==(const WindowFrame&) const = default;
};

class FloatingPictureWindow {
public:
    // Maps the window. Throws brimlark::Error when no X display can be opened.
    static std::unique_ptr<FloatingPictureWindow> open(WindowFrame frame, double cornerRadius);
    ~FloatingPictureWindow();
    FloatingPictureWindow(const FloatingPictureWindow&) = delete;
    FloatingPictureWindow& operator=(const FloatingPictureWindow&) = delete;

    void setFrame(WindowFrame frame, double cornerRadius);
    // BGRA pixels; null shows black.
    void showPicture(const std::uint8_t* bgra, int width, int height, int stride);
    // Reads and drops what the server sent; redraws after an exposure.
    void processEvents();
    void hide();

    // The X connection's descriptor, readable when the server sent something.
    int connectionFd() const;
    // False once the connection to the X server is broken (the server went away).
    bool isConnected() const;

private:
    FloatingPictureWindow() = default;
    void applyShape();
    void redraw();
    WindowFrame onScreens(WindowFrame frame) const;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
    std::uint8_t depth_ = 24;
    WindowFrame frame_;
    double radius_ = 0;
    std::vector<std::uint8_t> picture_;  // the last picture, tightly packed BGRA
    int pictureWidth_ = 0, pictureHeight_ = 0;
    std::vector<std::uint8_t> canvas_;
};

// The frame moved and cut to lie on the screens: no side longer than theirs, at
// least one pixel, the whole window on them. Every draw fills the whole window,
// so a frame beyond the screens only costs: a rectangle of a billion points made a
// 32767-pixel square, 4 GiB a draw. Screens of no size leave the frame as it is.
WindowFrame clampedToScreens(WindowFrame frame, const ScreenPixels& screens);

// The horizontal spans of a rounded rectangle, one a row: how far in from
// either side row y starts. Used for the window's outline and its border.
int roundedRowInset(int width, int height, double radius, int row);

} // namespace brimlark::platform
