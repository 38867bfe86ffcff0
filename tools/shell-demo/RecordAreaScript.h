#pragma once
// Records an area the way a user does, through the running application object: Record → Area in
// the status menu's model, a drag over the overlay and clicks on the HUD made with XTest, a wait of
// the given length, then the stop. Shared by shell-demo and the end-to-end test.

#include "app/shell/BrimlarkApp.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace brimlark {

struct RecordAreaScript {
    int fromX = 100, fromY = 100, toX = 740, toY = 460;  // the drag, in screen pixels
    int seconds = 3;                                     // how long to record
    QString hudPicture;                                  // a PNG of the HUD while recording; empty: none
    int timeLimitSeconds = 90;                           // for each wait
    std::function<void()> whileRecording;                // run once the recording has started; none: nothing
};

struct RecordAreaResult {
    std::optional<std::string> moviePath;  // the new recording, as the capture index holds it
    std::string failure;                   // why there is none
    bool hudGone = false;
};

// Runs the event loop until `condition` holds; false when the time limit passed first.
bool waitUntil(const std::function<bool()>& condition, int seconds);

// Parses "X1,Y1:X2,Y2"; false when the text is not four whole numbers of that shape.
bool parseDrag(const std::string& text, RecordAreaScript& script);

// A Stop click that leaves the recording running (it missed the button) is a failure; the
// recording is then stopped as the menu's Stop does, so its movie is still saved.
RecordAreaResult recordAreaThroughMenu(BrimlarkApp& app, const RecordAreaScript& script);

// Record → Window in the menu's model, an XTest click on the first card once every card shows its
// thumbnail, then in the configuration window a click on the Webcam switch when `webcam` (it stays
// off without a camera), a click on Start recording once the preview shows and the bubble has
// settled (its camera's picture, or the placeholder for good), a wait of `seconds`, then the stop.
// `pickerPicture`: a PNG of the picker before the click; `configPicture`: a PNG of the
// configuration window before Start.
struct RecordWindowScript {
    int seconds = 3;
    QString pickerPicture;
    bool webcam = false;
    QString configPicture;
    int timeLimitSeconds = 90;
};
RecordAreaResult recordWindowThroughMenu(BrimlarkApp& app, const RecordWindowScript& script);

} // namespace brimlark
