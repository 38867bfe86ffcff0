/*
 * Chains two asynchronous lookups, starting the second only from the first one's callback, so a
 * request reaches `completion` by one path or the other, not both.
 */
#include "app/shell/AudioInputChoices.h"

#include "app/core/WorkerPool.h"
#include "app/recorder-client/RecorderHelper.h"

namespace brimlark {

void currentAudioInputDevices(const RecorderHelper& helper, Guard guard,
                              std::function<void(std::vector<AudioDevice>)> completion) {
    helper.audioDevices(guard, [guard, completion](std::vector<AudioDevice> fromHelper) {
        auto visible = visibleAudioDevices(fromHelper);
        // The test is on the filtered list: a helper that reports just a phone still leads to the
        // fallback.
        if (!visible.empty()) return completion(std::move(visible));
        WorkerPool::shared().runThen(guard, [] { return systemMicrophones(); },
                                     [completion](Outcome<std::vector<AudioDevice>> system) {
                                         // A failed lookup becomes an empty list, so callers
                                         // cannot tell it from having no microphones.
                                         completion(system.succeeded() ? system.get() : std::vector<AudioDevice>());
                                     });
    });
}

} // namespace brimlark
