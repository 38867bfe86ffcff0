/*
 * Builds the folder paths under which captures and application data are kept, from three base
 * folders the caller can replace. An empty pictures or data folder falls back to a path below
 * home; nothing here creates a folder.
 */
#include "UserFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace brimlark {

std::string joinPath(const std::string& folder, const std::string& name) {
    // An empty folder gets no special case: it gives "/" plus the name, a path at the root.
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

UserFolders UserFolders::current() {
    return UserFolders{
        .home = QDir::homePath().toStdString(),
        .pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString(),
        .data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString(),
    };
}

std::string UserFolders::captureFolder(const char* name) const {
    const std::string picturesFolder = pictures.empty() ? joinPath(home, "Pictures") : pictures;
    return joinPath(joinPath(picturesFolder, "Brimlark"), name);
}

std::string UserFolders::applicationDataFolder() const {
    return joinPath(data.empty() ? joinPath(home, ".local/share") : data, "brimlark");
}

} // namespace brimlark
