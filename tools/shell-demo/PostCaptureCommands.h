#pragma once
// shell-demo post-capture and shell-demo review (PostCaptureCommand.cpp, ReviewCommand.cpp).

#include <QStringList>

int postCaptureCommand(const QStringList& arguments);
int reviewCommand(const QStringList& arguments);
