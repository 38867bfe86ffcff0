#pragma once
// surfaces-demo complete-card MOVIE [--status STATUS] [--warnings N] [--png FILE]
// surfaces-demo preview-card FILE [--hover] [--png FILE]

#include <QStringList>

// Runs `complete-card` or `preview-card` with the program's arguments; the exit status.
int runCardCommand(const QStringList& arguments);
