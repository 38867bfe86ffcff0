#include "app/shell/DesktopActions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <filesystem>

namespace brimlark {

void openFolder(const std::string& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

void revealInFolder(const std::string& path) {
    auto message = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                  "org.freedesktop.FileManager1", "ShowItems");
    message << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()} << QString();
    const auto reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    openFolder(std::filesystem::path(path).parent_path().string());
}

namespace {

// GNOME is the one desktop here with a privacy page to send the user to.
QString privacySettingsProgram() { return QStandardPaths::findExecutable("gnome-control-center"); }

} // namespace

bool hasPrivacySettings() { return !privacySettingsProgram().isEmpty(); }

bool openPrivacySettings() {
    const auto found = privacySettingsProgram();
    return !found.isEmpty() && QProcess::startDetached(found, {"privacy"});
}

} // namespace brimlark
