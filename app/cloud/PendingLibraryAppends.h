#pragma once
// Library items whose upload has its link but whose append to the cloud library has not happened
// yet: "pending-library-appends.json" in the data folder. An item is kept from the moment the
// service gives the link until its append has succeeded or the service has refused it for good,
// so one that a quit, a crash or a network that was down cut short is appended later
// (PendingLibraryAppender), or said.
//
// Written under "<file>.lock" and replaced atomically; owner-only, since each item carries its
// share's key. Content that cannot be read (not a list, an entry or item field of another type)
// is moved aside as "<file>.invalid-<time>" and said before anything writes the file again; the
// entries that could be read stay. Any thread.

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
        bool operator==(const Pending&) const = default;
    };

    explicit PendingLibraryAppends(const std::filesystem::path& dataFolder);

    // Keeps the item (replacing one of the same share id). Throws brimlark::Error when the file
    // cannot be written, or holds content that could not be moved aside.
    void add(const std::string& endpoint, const json::Json& item);
    // Forgets the item of this share id; nothing when there is none. Throws as add does.
    void remove(const std::string& shareId);
    // Forgets these entries as they are; an entry of the same share id that was replaced since
    // (a newer upload of the share) stays. Throws as add does.
    void remove(const std::vector<Pending>& appended);
    // What is kept, oldest first; empty when there is no file.
    std::vector<Pending> all() const;

private:
    struct Read {
        std::vector<Pending> pending;
        bool writable = true;  // false: the file holds content that could not be moved aside
    };
    Read read() const;
    void write(const Read& read) const;

    std::filesystem::path file_;
};

} // namespace brimlark
