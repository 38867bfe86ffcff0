/*
 * Turns device arrivals and removals into notices, and tidies microphone lists and stored choices.
 * Two watchers post to a notification centre; an observer on that centre answers each notice by
 * posting its callback to the main thread. The centre is held by reference throughout, so it must
 * outlive both the watchers and the observers. The remaining functions keep no state: they
 * recognise lent phones by name, filter them out and check a stored choice against the ids that
 * exist.
 */
#include "RecordingInputDevices.h"

#include "app/core/MainThread.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioInputWatcher.h"
#include "platform/camera/DeviceNodeWatcher.h"
#include "platform/foundation/Error.h"

#include <QDebug>

#include <algorithm>
#include <mutex>

namespace brimlark {

namespace {
QVariantMap device(const char* kind, const std::string& id) {
    return {{QStringLiteral("kind"), QString::fromUtf8(kind)}, {QStringLiteral("id"), QString::fromStdString(id)}};
}

// Compatibility decomposition without the combining marks, then case folded: "Ïpad" reads "ipad".
QString folded(const std::string& text) {
    // Decomposing splits "Ï" into a plain "I" and a separate mark, which the loop then drops. The
    // compatibility form also turns full-width letters into ordinary ones.
    const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_KD);
    QString out;
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    }
    return out.toCaseFolded().toLower();
}
} // namespace

CaptureDeviceNotices::CaptureDeviceNotices(NotificationCenter& center, Sources sources) {
    using platform::AudioInputWatcher;
    using platform::DeviceNodeWatcher;
    // Each watcher has its own try block, so a failure to watch cameras still leaves microphones
    // watched. The pointer of a failed watcher stays null.
    try {
        cameras_ = std::make_unique<DeviceNodeWatcher>(
            [&center](DeviceNodeWatcher::Change change, const std::filesystem::path& node) {
                center.post(change == DeviceNodeWatcher::Change::added ? kCaptureDeviceWasConnected
                                                                       : kCaptureDeviceWasDisconnected,
                            device("camera", node.string()));
            },
            sources.videoNodeFolder);
    } catch (const Error& e) {
        qWarning().noquote() << "Cameras coming and going are not noticed:" << QString::fromStdString(e.describe());
    }
    if (!sources.audioInputs) return;
    try {
        microphones_ = std::make_unique<AudioInputWatcher>([&center](AudioInputWatcher::Change change,
                                                                     const std::string& id) {
            center.post(change == AudioInputWatcher::Change::added ? kCaptureDeviceWasConnected
                                                                   : kCaptureDeviceWasDisconnected,
                        device("microphone", id));
        });
    } catch (const Error& e) {
        qWarning().noquote() << "Microphones coming and going are not noticed:" << QString::fromStdString(e.describe());
    }
}

// The watchers stop (and join their threads) before the centre can go.
CaptureDeviceNotices::~CaptureDeviceNotices() = default;

void CaptureDeviceNotices::startShared() {
    static std::once_flag once;
    // Callers arriving together wait for the first to finish. If the construction throws, the flag
    // stays unset and the next call tries again.
    std::call_once(once, [] {
        // Made after the centre, so it is destroyed before it at exit.
        auto& center = NotificationCenter::shared();
        static CaptureDeviceNotices notices(center, Sources{});
    });
}

RecordingInputDeviceObserver::RecordingInputDeviceObserver(NotificationCenter& center, std::function<void()> onChange)
    : center_(center), context_(std::make_unique<QObject>()) {
    // Compared by address: an observer on a centre of its own starts no system watchers and sees
    // just what is posted there.
    if (&center == &NotificationCenter::shared()) CaptureDeviceNotices::startShared();
    // The handler keeps a bare pointer to the context, which is valid because the destructor
    // removes the observers before the context is destroyed. Each notice posts its own copy of the
    // callback.
    auto handler = [context = context_.get(), onChange = std::move(onChange)](const Notification&) {
        postToMain(context, onChange);  // never inside the notice's delivery
    };
    tokens_.push_back(center_.addObserver(kCaptureDeviceWasConnected, context_.get(), handler));
    tokens_.push_back(center_.addObserver(kCaptureDeviceWasDisconnected, context_.get(), handler));
}

RecordingInputDeviceObserver::~RecordingInputDeviceObserver() {
    // This body runs before the members are destroyed, so no handler is left registered when the
    // context goes and takes its pending callbacks with it.
    for (auto token : tokens_) center_.removeObserver(token);
}

RecordingInputSelection::RecordingInputSelection(const std::string& storedID, bool storedEnabled,
                                                 const std::vector<std::string>& availableIDs) {
    // An empty id and "default" both mean no particular device, so they need just one device of
    // any id to exist.
    const bool specific = !storedID.empty() && storedID != "default";
    const bool possible = !availableIDs.empty() &&
                          (!specific || std::find(availableIDs.begin(), availableIDs.end(), storedID) != availableIDs.end());
    // With "a" and "b" available, a stored "b" switched on stays as it is, while "c" becomes
    // "default" and off. With none available, even "default" is switched off.
    deviceID = possible ? storedID : "default";
    enabled = possible && storedEnabled;
}

bool isLentPhoneMicrophone(const AudioDevice& device) {
    // Must be lower case without accents, since they are compared with folded text.
    static const char* const words[] = {"iphone", "ipad", "ipod", "continuity"};
    // The space keeps the end of the name and the start of the id from forming a listed word
    // together.
    const QString text = folded(device.name + " " + device.id);
    return std::any_of(std::begin(words), std::end(words), [&](const char* word) { return text.contains(QLatin1String(word)); });
}

QString microphoneSymbol(const AudioDevice& device) {
    return isLentPhoneMicrophone(device) ? QStringLiteral("iphone") : QStringLiteral("mic.fill");
}

std::vector<AudioDevice> visibleAudioDevices(const std::vector<AudioDevice>& devices) {
    std::vector<AudioDevice> out;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(out),
                 [](const AudioDevice& device) { return !isLentPhoneMicrophone(device); });
    return out;
}

std::vector<AudioDevice> systemMicrophones() {
    try {
        const auto list = platform::listAudioInputDevices();
        std::vector<AudioDevice> devices;
        for (const auto& device : list.devices)
            devices.push_back({.id = device.id, .name = device.name, .isDefault = device.id == list.defaultId});
        // The default is marked before filtering, so when it is a lent phone the returned list has
        // no default at all.
        return visibleAudioDevices(devices);
    } catch (const std::exception&) {
        return {};  // no sound server: the empty state, with its help text
    }
}

} // namespace brimlark
