/*
 * Runs short queries on a ServerSession made for one call: its constructor returns once the server
 * has answered, and the callbacks fill a local result while await() drives the loop on the calling
 * thread.
 */
#include "AudioDevices.h"

#include "PulseSession.h"

namespace brimlark::platform {

using detail::ServerSession;

AudioInputList listAudioInputDevices(std::chrono::milliseconds timeout) {
    ServerSession session(timeout);
    AudioInputList list;

    session.await(pa_context_get_server_info(
        session.context(),
        [](pa_context*, const pa_server_info* info, void* user) {
            if (info && info->default_source_name)
                static_cast<AudioInputList*>(user)->defaultId = info->default_source_name;
        },
        &list));

    // Shares one deadline with the query above: if 4 of 5 seconds are gone, 1 is left here.
    session.await(pa_context_get_source_info_list(
        session.context(),
        [](pa_context*, const pa_source_info* info, int last, void* user) {
            // A nonzero last closes the list, positive at its end and negative on failure; info
            // then describes no source.
            if (last || !info) return;
            if (info->monitor_of_sink != PA_INVALID_INDEX) return;  // an output's monitor, not an input
            const std::string id = info->name ? info->name : "";
            const std::string name = info->description && *info->description ? info->description : id;
            static_cast<AudioInputList*>(user)->devices.push_back({id, name});
        },
        &list));
    return list;
}

bool audioServerAnswers(std::chrono::milliseconds timeout) {
    try {
        ServerSession session(timeout);
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace brimlark::platform
