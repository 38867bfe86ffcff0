#pragma once
// The titles, descriptions and tags typed in review windows, per capture path, for the rest of the
// process: a window opened again for the same recording shows them, and the application reads the
// tags when it pushes them to a shared copy. Memory only; main thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

class ReviewMetadataStore {
public:
    static ReviewMetadataStore& shared();

    std::optional<std::string> title(const std::string& path) const;
    std::optional<std::string> description(const std::string& path) const;
    std::optional<std::vector<std::string>> tags(const std::string& path) const;

    // Carries the entries of `from` over to `to` after the recording was renamed, so what the user
    // typed stays with the file; entries of `to` without a counterpart stay.
    void moveEntries(const std::string& from, const std::string& to);

    // Written directly by the review window, always under its capture's current path.
    std::map<std::string, std::string> titles;
    std::map<std::string, std::string> descriptions;
    std::map<std::string, std::vector<std::string>> tagsByPath;
};

} // namespace brimlark
