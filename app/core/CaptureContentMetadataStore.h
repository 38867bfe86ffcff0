#pragma once
// The one store of content metadata: a record per capture path, kept in memory and in
// "capture-metadata.json" in the application's data folder (one JSON object, capture
// path → record, pretty-printed with sorted keys). Main thread only.

#include "ContentMetadata.h"

#include <filesystem>
#include <map>
#include <string>

namespace brimlark {

class CaptureContentMetadataStore {
public:
    // The process's store, over UserFolders::current().applicationDataFolder(); made on first use.
    static CaptureContentMetadataStore& shared();

    // Reads "<folder>/capture-metadata.json", creating the folder when missing. A file that
    // cannot be read or is not a JSON object is set aside first, so no save writes over it;
    // a member that does not decode as a record is dropped and the others kept.
    explicit CaptureContentMetadataStore(const std::filesystem::path& folder);
    CaptureContentMetadataStore(const CaptureContentMetadataStore&) = delete;
    CaptureContentMetadataStore& operator=(const CaptureContentMetadataStore&) = delete;

    const std::filesystem::path& url() const { return url_; }

    // The record for exactly this path string (letter case counts), or the empty record.
    CaptureContentMetadata metadata(const std::string& capturePath) const;

    // Replaces the path's record, then writes the whole store atomically. A failed write
    // is logged and otherwise ignored: the record stays in memory.
    void setMetadata(const CaptureContentMetadata& metadata, const std::string& capturePath);

private:
    void load();
    void save() const;

    std::filesystem::path url_;
    std::map<std::string, CaptureContentMetadata> cache_;
    // A bad file that could not be moved aside: saving would destroy it, so nothing is written.
    bool keepOffDisk_ = false;
};

} // namespace brimlark
