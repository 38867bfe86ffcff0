/*
 * Keeps content metadata by capture path in a map that is filled from a JSON file once, on
 * construction, and written back whole after each change. Lookups are answered from memory alone.
 * If a bad file could not be moved aside, loading sets a flag that turns every later save into a
 * no-op.
 */
#include "CaptureContentMetadataStore.h"

#include "SharedUtilities.h"
#include "UserFolders.h"
#include "platform/foundation/AtomicFile.h"

#include <QDebug>
#include <QString>

#include <system_error>

namespace brimlark {

namespace {
constexpr const char* kMetadataLogLabel = "Content metadata";
constexpr const char* kFileName = "capture-metadata.json";
} // namespace

CaptureContentMetadataStore& CaptureContentMetadataStore::shared() {
    // The folder is looked up on the first call only and stays fixed for the life of the process.
    static CaptureContentMetadataStore store(UserFolders::current().applicationDataFolder());
    return store;
}

CaptureContentMetadataStore::CaptureContentMetadataStore(const std::filesystem::path& folder)
    : url_(folder / kFileName) {
    // A failure here does not stop construction; the store still works from memory.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    load();
}

void CaptureContentMetadataStore::load() {
    const auto setAside = [this](const std::string& reason) {
        // No result means the bad file is still in place, so saving is switched off.
        keepOffDisk_ = !setAsideInvalidFile(url_, kMetadataLogLabel, reason).has_value();
    };
    const auto document = readStoreDocument(url_, setAside);
    if (!document) return;
    if (!document->is_object()) {
        setAside("does not hold an object of capture paths");
        return;
    }
    int dropped = 0;
    for (const auto& [path, record] : document->items()) {
        try {
            cache_.emplace(path, json::decode<CaptureContentMetadata>(record));
        } catch (const json::DecodeError&) {
            // Counted, so that many bad records give one warning.
            ++dropped;
        }
    }
    if (dropped > 0)
        qWarning().noquote() << QStringLiteral("%1: %2 record(s) in %3 could not be read and were dropped")
                                    .arg(kMetadataLogLabel)
                                    .arg(dropped)
                                    .arg(QString::fromStdString(url_.string()));
}

CaptureContentMetadata CaptureContentMetadataStore::metadata(const std::string& capturePath) const {
    const auto found = cache_.find(capturePath);
    return found == cache_.end() ? CaptureContentMetadata{} : found->second;
}

void CaptureContentMetadataStore::setMetadata(const CaptureContentMetadata& metadata, const std::string& capturePath) {
    cache_.insert_or_assign(capturePath, metadata);
    save();
}

void CaptureContentMetadataStore::save() const {
    if (keepOffDisk_) return;
    try {
        // Built completely before writing starts, so a record that fails to encode leaves the
        // existing file untouched.
        json::Json document = json::Json::object();
        for (const auto& [path, record] : cache_) document[path] = json::encodeValue(record);
        writeJsonFileAtomically(url_, document, JsonStyle::pretty);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("%1: could not save %2: %3")
                                    .arg(kMetadataLogLabel, QString::fromStdString(url_.string()), QString::fromUtf8(e.what()));
    }
}

} // namespace brimlark
