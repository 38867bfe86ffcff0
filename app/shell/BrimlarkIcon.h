#pragma once
// The application's icon: the desktop theme's "brimlark" when installed, else
// the picture built into the program.

#include <QIcon>

namespace brimlark {
QIcon brimlarkIcon();
}
