#pragma once
// brimlark-cloudctl upload FILE [--visibility V] [--team-id T] [--fake-413] [--fake-part-failure N]
//     uploads a capture file with the stored session to cloudEndpoint(): prints how it went
//     (one POST or parts), the share link and id, the poster and the library entry. The
//     --fake-… flags first script the fake service (a loopback endpoint only).
// brimlark-cloudctl library
//     the cloud library's items, decrypted with this computer's library key, newest first
// brimlark-cloudctl launch-check --origin URL [--outdated] [--png FILE]
//     the launch check against URL (never the built-in origin by default): the ping, the
//     configuration, and the alert when outdated (--outdated scripts a loopback fake so;
//     --png pictures the alert and closes it)

#include <optional>
#include <string>
#include <vector>

namespace brimlark::cloudctl {

extern const char* const kUploadCommandsUsage;

// The exit status; none when arguments[0] is not one of these commands.
std::optional<int> runUploadCommand(int argc, char** argv);

} // namespace brimlark::cloudctl
