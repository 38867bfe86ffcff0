#pragma once
// shell-demo seed-library and shell-demo home (SeedLibraryCommand.cpp, HomeCommand.cpp).

#include <QStringList>

int seedLibraryCommand(const QStringList& arguments);
int homeCommand(const QStringList& arguments);
