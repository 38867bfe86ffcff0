#pragma once
// Keeps every top-level window's own picture for as long as it lives (Composite's automatic
// redirection of the root window's children), so a window that gets covered later — by the
// selection overlay, by the frame preview — still holds its pixels when a capture composes the
// screen without the windows on top. A capture that starts its own redirection only then would
// find the covered parts filled with whatever covered them until each program repaints.
//
// The X server keeps drawing the screen as before. Without an X display or Composite nothing is
// kept and the object does nothing. Any thread.

#include <memory>

namespace brimlark::platform {

class KeptWindowPictures {
public:
    KeptWindowPictures();
    ~KeptWindowPictures();  // the redirection ends with its connection
    KeptWindowPictures(const KeptWindowPictures&) = delete;
    KeptWindowPictures& operator=(const KeptWindowPictures&) = delete;

    bool isKeeping() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::platform
