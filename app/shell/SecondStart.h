#pragma once
// Starting Brimlark while it already runs on the same data folder hands over to the running one:
// the later start asks it to show itself (its Dashboard, or its Settings for --show-settings),
// says so in one line and ends. Two copies on one set of files would each load the stores once and
// write them whole, and fight over the shortcut keys.

#include "app/shell/ShellLogic.h"
#include "platform/system/SingleInstance.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace brimlark {

// The one-line requests a later start sends, by the switch it was given.
inline constexpr const char* kShowRequest = "show";
inline constexpr const char* kShowSettingsRequest = "show-settings";
inline constexpr const char* kShownReply = "shown";

// Whether a start with this switch is the one running copy (false: the checks that end on their
// own, which run beside a running instance).
bool takesTheInstanceLock(const LaunchSwitch& chosen);

struct SecondStartOutcome {
    // Set when this start ends here: the running copy answered (0) or never did (1).
    std::optional<int> exitStatus;
    std::string line;  // what the start says, one line ending in a break
    // This start is the running copy: keep it alive as long as the application runs.
    std::optional<platform::SingleInstance> instance;
};

// Takes the data folder's lock, or asks the copy that holds it to show itself. Keeps trying for
// `patience`, since the running copy may be between taking the lock and listening, or ending (then
// this start takes over). A lock that cannot be had at all (a data folder that cannot be made) lets
// this start run alone, with a line saying why.
SecondStartOutcome claimOrHandOver(const std::filesystem::path& dataFolder, const LaunchSwitch& chosen,
                                   std::chrono::milliseconds patience = std::chrono::milliseconds(1500));

// The running copy's side: answers each later start's request on the main thread.
class SecondStartListener : public QObject {
public:
    // `handle` gets the request line ("show", "show-settings"); its answer is the reply line.
    SecondStartListener(platform::SingleInstance instance, std::function<std::string(const std::string&)> handle,
                        QObject* parent = nullptr);
    ~SecondStartListener() override;

private:
    void serveWaiting();

    platform::SingleInstance instance_;
    std::function<std::string(const std::string&)> handle_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace brimlark
