/*
 * Turns lists of audio devices and cameras into combo box rows and reads the chosen row back as an
 * id. Row numbers match entry indexes because the pop-up is emptied and then filled in entry
 * order, so an index found in the entries can select a row directly. The id travels as the row's
 * user data, which lets the selection be read without the entries at hand.
 */
#include "DeviceEntries.h"

#include "app/controls/SymbolIcons.h"
#include "app/recorder-client/RecordingInputDevices.h"

#include <QComboBox>
#include <QIcon>

namespace brimlark {

std::vector<DeviceEntry> microphoneEntries(const std::vector<AudioDevice>& devices, const QString& firstTitle) {
    std::vector<DeviceEntry> entries{{firstTitle, QString::fromLatin1(kDefaultDeviceID), QStringLiteral("mic.fill")}};
    for (const auto& device : devices)
        entries.push_back({QString::fromStdString(device.name), QString::fromStdString(device.id), microphoneSymbol(device)});
    return entries;
}

std::vector<DeviceEntry> cameraEntries(const std::vector<CameraChoice>& cameras, const QString& firstTitle) {
    std::vector<DeviceEntry> entries{{firstTitle, QString::fromLatin1(kDefaultDeviceID), {}}};
    for (const auto& camera : cameras)
        entries.push_back({QString::fromStdString(camera.name), QString::fromStdString(camera.id), {}});
    return entries;
}

// A stored id whose device is gone lands on row 0: with the entries "default" and "cam1", a stored
// "cam2" gives 0. The stored id itself is not changed here.
int selectedDeviceEntry(const std::vector<DeviceEntry>& entries, const std::string& storedID) {
    if (storedID.empty() || storedID == kDefaultDeviceID) return 0;
    const QString id = QString::fromStdString(storedID);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id) return int(i);
    return 0;
}

void fillDevicePopup(QComboBox& popup, const std::vector<DeviceEntry>& entries, const std::string& storedID,
                     const QColor& tint) {
    // Emptying, filling and selecting can all emit currentIndexChanged, so a caller that saves the
    // choice on that signal has to block it around this call.
    popup.clear();
    // In pixels, as every row title beside it: 11 points here read 15 px, larger than the rows.
    QFont font = popup.font();
    font.setPixelSize(11);
    popup.setFont(font);
    for (const auto& entry : entries) {
        QPixmap image;
        if (!entry.symbol.isEmpty()) {
            image = symbolPixmap(entry.symbol, QSize(13, 13), tint, 2.0);
            // A symbol this machine cannot draw falls back to the microphone, then to none.
            if (image.isNull()) image = symbolPixmap(QStringLiteral("mic.fill"), QSize(13, 13), tint, 2.0);
        }
        // Plain text: a combo box never reads its items as markup.
        popup.addItem(image.isNull() ? QIcon() : QIcon(image), entry.title, entry.id);
        popup.setItemData(popup.count() - 1, entry.title, Qt::AccessibleTextRole);
    }
    popup.setCurrentIndex(selectedDeviceEntry(entries, storedID));
}

std::string selectedDeviceID(const QComboBox& popup) {
    const QVariant id = popup.currentData();
    if (popup.currentIndex() < 0 || id.typeId() != QMetaType::QString) return kDefaultDeviceID;
    return id.toString().toStdString();
}

} // namespace brimlark
