/*
 * Hands folders, files and the privacy page over to the desktop's own programs. Each action
 * reports success as a bool, and revealing a file falls back to opening its folder.
 */
#include "app/shell/DesktopActions.h"

#include "platform/desktop/OpenerProgram.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <filesystem>

namespace brimlark {

bool openFolder(const std::string& folder) {
    return platform::runOpenerProgram(QStringLiteral("xdg-open"),
                                      {QUrl::fromLocalFile(QString::fromStdString(folder)).toString(QUrl::FullyEncoded)});
}

bool revealInFolder(const std::string& path) {
    auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
    message << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()} << QString();
    // Blocks the caller for up to three seconds. An error reply, including a timeout, leads to the
    // fallback: for "/v/clip.mp4" the folder "/v" is opened.
    const auto reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    return openFolder(std::filesystem::path(path).parent_path().string());
}

namespace {

// GNOME is the one desktop here with a privacy page to send the user to.
QString privacySettingsProgram() { return QStandardPaths::findExecutable("gnome-control-center"); }

} // namespace

bool hasPrivacySettings() { return !privacySettingsProgram().isEmpty(); }

bool openPrivacySettings() {
    const auto found = privacySettingsProgram();
    // True means the program was started, not that its page appeared.
    return !found.isEmpty() && QProcess::startDetached(found, {"privacy"});
}

} // namespace brimlark
