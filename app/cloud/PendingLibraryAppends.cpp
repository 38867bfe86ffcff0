/*
 * Keeps the waiting library items in one JSON file, an array of objects that each pair an endpoint
 * with an item. The public calls take the file's lock and then use read and write, which take none
 * themselves, so a new caller must hold the lock first. read sorts out entries it cannot use and
 * may move the file aside and rewrite it. Its result carries a writable flag that write obeys, so
 * content that could not be moved aside is not overwritten.
 */
#include "PendingLibraryAppends.h"

#include "CloudReplyReading.h"

#include "app/core/SharedUtilities.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileLock.h"

#include <QDebug>

#include <algorithm>
#include <set>

namespace brimlark {

namespace {
// Read and write for the owner alone; an item may carry a shareKey.
constexpr mode_t kOwnerOnly = 0600;
constexpr const char* kLogLabel = "Pending library appends";

// An item as libraryItem writes it: each member it holds has its type, and the ones this store
// and its reader go by are there. Other members are the library's business and go along as they are.
bool isReadableItem(const json::Json& item) {
    if (!item.is_object()) return false;
    static constexpr const char* kTexts[] = {"shareId",   "shareKey",    "shareUrl",  "ownerAccountKey",
                                             "fileName",  "kind",        "contentType", "createdAt",
                                             "uploadedAt", "visibility", "teamId",    "remoteKey"};
    // A missing member passes here; only one that is present with another type than text fails the
    // item.
    for (const char* key : kTexts)
        if (const auto member = item.find(key); member != item.end() && !member->is_string()) return false;
    // A size of 12 passes, while 12.5 or the text "12" makes the item unreadable.
    if (const auto size = item.find("size"); size != item.end() && !size->is_number_integer()) return false;
    // The share id must also be non-empty, because add and remove find entries by it.
    return item.contains("ownerAccountKey") && item.contains("fileName") &&
           !cloud_reply::text(item, "shareId").empty();
}
} // namespace

std::string PendingLibraryAppends::Pending::shareId() const { return cloud_reply::text(item, "shareId"); }
std::string PendingLibraryAppends::Pending::fileName() const { return cloud_reply::text(item, "fileName"); }
std::string PendingLibraryAppends::Pending::ownerAccountKey() const { return cloud_reply::text(item, "ownerAccountKey"); }

PendingLibraryAppends::PendingLibraryAppends(const std::filesystem::path& dataFolder)
    : file_(dataFolder / kFileName) {}

// Call it with the lock held, as it may move and rewrite the file. Entries that can be read are
// returned even when others cannot.
PendingLibraryAppends::Read PendingLibraryAppends::read() const {
    Read result;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_, ec)) return result;
    // Content that is not ours goes aside before anything writes over it; when it cannot be
    // moved, nothing may write the file.
    const auto setAside = [&](const std::string& reason) {
        // Moving the file aside decides whether it may be written: no result from the move means
        // writable is false.
        result.writable = setAsideInvalidFile(file_, kLogLabel, reason).has_value();
    };
    const auto document = readStoreDocument(file_, setAside);
    if (!document) return result;
    if (!document->is_array()) {
        setAside("does not hold a list of library entries");
        return result;
    }
    std::size_t unreadable = 0;
    for (const json::Json& entry : *document) {
        const auto endpoint = entry.is_object() ? entry.find("endpoint") : entry.end();
        const auto item = entry.is_object() ? entry.find("item") : entry.end();
        // The order matters: each test makes the next one valid, so the endpoint is read as text
        // only once it is known to exist and be a string.
        if (!entry.is_object() || endpoint == entry.end() || !endpoint->is_string() ||
            endpoint->get<std::string>().empty() || item == entry.end() || !isReadableItem(*item)) {
            ++unreadable;
            continue;
        }
        result.pending.push_back({endpoint->get<std::string>(), *item});
    }
    if (unreadable == 0) return result;
    // The whole file goes aside, so the entries that could not be read are kept as they were;
    // the others are written back at once, or the next start would not find them.
    setAside(std::to_string(unreadable) + " of its " + std::to_string(document->size()) +
             " entries could not be read; the others are kept");
    // The file is still in place with its unreadable entries, so the good ones are returned
    // without being written back.
    if (!result.writable) return result;
    try {
        // With one bad entry among five, the old file goes aside with all five and a new one gets
        // the other four. A failure is only logged, so the caller still receives those four.
        write(result);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("%1: %2 could not be written again: %3")
                                    .arg(kLogLabel, QString::fromStdString(file_.string()), QString::fromUtf8(error.what()));
    }
    return result;
}

void PendingLibraryAppends::write(const Read& read) const {
    // Throwing here makes add and remove fail rather than replace entries that exist nowhere else.
    if (!read.writable)
        throw Error("Brimlark.PendingLibraryAppends", EEXIST,
                    file_.string() + " holds entries that could not be read or moved aside; it is left as it is.");
    // An empty list is stored as no file at all, which lets all and remove return early without
    // taking the lock.
    if (read.pending.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
        return;
    }
    json::Json document = json::Json::array();
    for (const Pending& one : read.pending) document.push_back({{"endpoint", one.endpoint}, {"item", one.item}});
    writeJsonFileAtomically(file_, document, JsonStyle::pretty, kOwnerOnly, ModeRule::required);
}

void PendingLibraryAppends::add(const std::string& endpoint, const json::Json& item) {
    std::filesystem::create_directories(file_.parent_path());
    // Held from the read to the write, so that a change made by another holder of the lock in
    // between cannot be lost.
    const FileLock lock(lockFileFor(file_));
    Read kept = read();
    const Pending added{endpoint, item};
    // Adding a share again replaces its entry, whatever endpoint the old one had, and puts the new
    // one last.
    std::erase_if(kept.pending, [&](const Pending& one) { return one.shareId() == added.shareId(); });
    kept.pending.push_back(added);
    write(kept);
}

void PendingLibraryAppends::remove(const std::string& shareId) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    const FileLock lock(lockFileFor(file_));
    Read kept = read();
    // The file is rewritten only when an entry was really struck.
    if (std::erase_if(kept.pending, [&](const Pending& one) { return one.shareId() == shareId; }) > 0) write(kept);
}

// Compares endpoint and item in full, not just the share id: an entry that add replaced while its
// older form was being sent differs in text and stays in the list.
void PendingLibraryAppends::remove(const std::vector<Pending>& appended) {
    std::error_code ec;
    if (appended.empty() || !std::filesystem::exists(file_, ec)) return;
    const FileLock lock(lockFileFor(file_));
    Read kept = read();
    // By their text, so that forgetting thousands at once stays one pass.
    const auto key = [](const Pending& one) { return one.endpoint + '\n' + json::dumpCompact(one.item); };
    std::set<std::string> gone;
    for (const Pending& one : appended) gone.insert(key(one));
    if (std::erase_if(kept.pending, [&](const Pending& one) { return gone.count(key(one)) > 0; }) > 0) write(kept);
}

std::vector<PendingLibraryAppends::Pending> PendingLibraryAppends::all() const {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return {};
    // Reading needs the lock too, since read may rewrite the file.
    const FileLock lock(lockFileFor(file_));
    return read().pending;
}

} // namespace brimlark
