#pragma once
// Library items whose upload has its link but whose append to the cloud library has not happened
// yet: "pending-library-appends.json" in the data folder. An item is kept from the moment the
// service gives the link until its append has ended, so one that a quit cut short (the link is
// in the index, the library never heard of it) is appended at the next start, or said there.
//
// Written under "<file>.lock" and replaced atomically; owner-only, since each item carries its
// share's key. Any thread.

#include "platform/foundation/Json.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brimlark {

class PendingLibraryAppends {
public:
    static constexpr const char* kFileName = "pending-library-appends.json";

    struct Pending {
        std::string endpoint;
        json::Json item;  // libraryItem's form

        std::string shareId() const;
        std::string fileName() const;
        std::string ownerAccountKey() const;
    };

    explicit PendingLibraryAppends(const std::filesystem::path& dataFolder);

    // Keeps the item (replacing one of the same share id). Throws brimlark::Error when the file
    // cannot be written.
    void add(const std::string& endpoint, const json::Json& item);
    // Forgets the item of this share id; nothing when there is none. Throws as add does.
    void remove(const std::string& shareId);
    // What is kept, oldest first; empty when there is no file or it is not ours (it is left as it is).
    std::vector<Pending> all() const;

private:
    std::vector<Pending> read() const;
    void write(const std::vector<Pending>& pending) const;

    std::filesystem::path file_;
};

} // namespace brimlark
