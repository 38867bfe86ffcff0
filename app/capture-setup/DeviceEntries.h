#pragma once
// The entries of a device pop-up: "Default" first (carrying the id "default"), then one per device
// in list order. Microphones carry a symbol: a phone, tablet or Continuity device lent as a
// microphone shows as a phone, every other one as a microphone. One rule for the recording
// configuration sidebar and the recording controls island. Main thread.

#include "RecordingCore/RecorderQueries.h"
#include "app/recorder-client/RecordingInputDevices.h"  // microphoneSymbol

#include <QColor>
#include <QString>

#include <string>
#include <vector>

class QComboBox;

namespace brimlark {

struct DeviceEntry {
    QString title;   // outside text: shown plain
    QString id;
    QString symbol;  // empty: no image
    bool operator==(const DeviceEntry&) const = default;
};

inline constexpr const char* kDefaultDeviceID = "default";

// `firstTitle` is "Default", or the empty state's "No microphone available".
std::vector<DeviceEntry> microphoneEntries(const std::vector<AudioDevice>& devices, const QString& firstTitle);

struct CameraChoice {
    std::string id;
    std::string name;
    bool operator==(const CameraChoice&) const = default;
};
std::vector<DeviceEntry> cameraEntries(const std::vector<CameraChoice>& cameras, const QString& firstTitle);

// The entry a stored id selects: the first for "default" or empty, else the first carrying the
// id, else the first.
int selectedDeviceEntry(const std::vector<DeviceEntry>& entries, const std::string& storedID);

// Empties the pop-up, sets it to 11 points, adds the entries (symbols in `tint`, 13 points) and
// selects the stored id's entry.
void fillDevicePopup(QComboBox& popup, const std::vector<DeviceEntry>& entries, const std::string& storedID,
                     const QColor& tint);

// The id the selected entry carries; "default" when none is selected or it carries no text.
std::string selectedDeviceID(const QComboBox& popup);

} // namespace brimlark
