#pragma once
// shell-demo seed-library and shell-demo home (SeedLibraryCommand.cpp, HomeCommand.cpp).

#include <QStringList>

int seedLibraryCommand(const QStringList& arguments);
int homeCommand(const QStringList& arguments);
// shell-demo home --open-first (HomeOpenFirstCommand.cpp).
int homeOpenFirstCommand(const QStringList& arguments);
