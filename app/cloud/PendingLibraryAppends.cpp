#include "PendingLibraryAppends.h"

#include "CloudReplyReading.h"

#include "app/core/SharedUtilities.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileLock.h"

#include <algorithm>

namespace brimlark {

namespace {
constexpr mode_t kOwnerOnly = 0600;
} // namespace

std::string PendingLibraryAppends::Pending::shareId() const { return cloud_reply::text(item, "shareId"); }
std::string PendingLibraryAppends::Pending::fileName() const { return cloud_reply::text(item, "fileName"); }
std::string PendingLibraryAppends::Pending::ownerAccountKey() const { return cloud_reply::text(item, "ownerAccountKey"); }

PendingLibraryAppends::PendingLibraryAppends(const std::filesystem::path& dataFolder)
    : file_(dataFolder / kFileName) {}

std::vector<PendingLibraryAppends::Pending> PendingLibraryAppends::read() const {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_, ec)) return {};
    // A file that is not ours goes aside before anything writes over it.
    const auto document = readStoreDocument(file_, [this](const std::string& reason) {
        setAsideInvalidFile(file_, "Pending library appends", reason);
    });
    std::vector<Pending> pending;
    if (!document || !document->is_array()) return pending;
    for (const json::Json& entry : *document) {
        if (!entry.is_object()) continue;
        const auto item = entry.find("item");
        Pending one{cloud_reply::text(entry, "endpoint"), item != entry.end() ? *item : json::Json()};
        if (!one.endpoint.empty() && one.item.is_object() && !one.shareId().empty()) pending.push_back(std::move(one));
    }
    return pending;
}

void PendingLibraryAppends::write(const std::vector<Pending>& pending) const {
    if (pending.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        return;
    }
    json::Json document = json::Json::array();
    for (const Pending& one : pending) document.push_back({{"endpoint", one.endpoint}, {"item", one.item}});
    writeJsonFileAtomically(file_, document, JsonStyle::pretty, kOwnerOnly);
}

void PendingLibraryAppends::add(const std::string& endpoint, const json::Json& item) {
    std::filesystem::create_directories(file_.parent_path());
    const FileLock lock(lockFileFor(file_));
    std::vector<Pending> pending = read();
    const Pending added{endpoint, item};
    std::erase_if(pending, [&](const Pending& one) { return one.shareId() == added.shareId(); });
    pending.push_back(added);
    write(pending);
}

void PendingLibraryAppends::remove(const std::string& shareId) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    const FileLock lock(lockFileFor(file_));
    std::vector<Pending> pending = read();
    if (std::erase_if(pending, [&](const Pending& one) { return one.shareId() == shareId; }) > 0) write(pending);
}

std::vector<PendingLibraryAppends::Pending> PendingLibraryAppends::all() const {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return {};
    const FileLock lock(lockFileFor(file_));
    return read();
}

} // namespace brimlark
