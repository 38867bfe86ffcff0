#include "app/shell/AudioInputChoices.h"

#include "app/core/WorkerPool.h"
#include "app/recorder-client/RecorderHelper.h"
#include "platform/audio/AudioDevices.h"

#include <QString>

#include <algorithm>

namespace brimlark {

namespace {

QString folded(const std::string& text) {
    const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_KD);
    QString out;
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    }
    return out.toCaseFolded().toLower();
}

} // namespace

std::vector<AudioDevice> visibleAudioDevices(const std::vector<AudioDevice>& devices) {
    static const char* const hidden[] = {"iphone", "ipad", "ipod", "continuity"};
    std::vector<AudioDevice> out;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(out), [](const AudioDevice& device) {
        const QString text = folded(device.name + " " + device.id);
        return std::none_of(std::begin(hidden), std::end(hidden), [&](const char* word) { return text.contains(word); });
    });
    return out;
}

void currentAudioInputDevices(const RecorderHelper& helper, Guard guard,
                              std::function<void(std::vector<AudioDevice>)> completion) {
    helper.audioDevices(guard, [guard, completion](std::vector<AudioDevice> fromHelper) {
        auto visible = visibleAudioDevices(fromHelper);
        if (!visible.empty()) return completion(std::move(visible));
        WorkerPool::shared().runThen(
            guard,
            [] {
                const auto list = platform::listAudioInputDevices();
                std::vector<AudioDevice> devices;
                for (const auto& device : list.devices) {
                    devices.push_back({.id = device.id, .name = device.name, .isDefault = device.id == list.defaultId});
                }
                return devices;
            },
            [completion](Outcome<std::vector<AudioDevice>> system) {
                std::vector<AudioDevice> devices;
                try {
                    devices = visibleAudioDevices(system.get());
                } catch (const std::exception&) {
                    // No sound server: the menu shows its empty state.
                }
                completion(std::move(devices));
            });
    });
}

} // namespace brimlark
