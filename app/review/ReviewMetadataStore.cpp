/*
 * Looks up and re-keys the typed texts and tags of a capture path in the store's maps, where a
 * missing entry gives nullopt and so differs from an entry that holds empty text.
 */
#include "ReviewMetadataStore.h"

namespace brimlark {

namespace {
template <class Map>
std::optional<typename Map::mapped_type> lookUp(const Map& map, const std::string& path) {
    const auto found = map.find(path);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

template <class Map>
void move(Map& map, const std::string& from, const std::string& to) {
    // Taking the node out first tells a missing source apart: the function then returns before
    // `to` is touched, while a source that exists overwrites whatever `to` held.
    auto entry = map.extract(from);
    if (entry.empty()) return;
    map.insert_or_assign(to, std::move(entry.mapped()));
}
} // namespace

ReviewMetadataStore& ReviewMetadataStore::shared() {
    static ReviewMetadataStore store;
    return store;
}

std::optional<std::string> ReviewMetadataStore::title(const std::string& path) const { return lookUp(titles, path); }

std::optional<std::string> ReviewMetadataStore::description(const std::string& path) const {
    return lookUp(descriptions, path);
}

std::optional<std::vector<std::string>> ReviewMetadataStore::tags(const std::string& path) const {
    return lookUp(tagsByPath, path);
}

void ReviewMetadataStore::moveEntries(const std::string& from, const std::string& to) {
    if (from == to) return;
    move(titles, from, to);
    move(descriptions, from, to);
    move(tagsByPath, from, to);
}

} // namespace brimlark
