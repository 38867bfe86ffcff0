#pragma once
// The recording-complete card as the real flow leaves it on screen, pictured from the X server.

#include <QString>

#include <string>

namespace brimlark {

// Waits (up to `timeLimitSeconds`) for the open complete card with its poster and duration, then
// writes the screen under the card, with a margin, into `path`. Empty when it worked; otherwise
// why not.
std::string saveCompleteCardPicture(const QString& path, int timeLimitSeconds);

} // namespace brimlark
