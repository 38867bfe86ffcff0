/*
 * Builds a player item from either a file or a composition with its video composition, filling it
 * while mutable and returning it as shared const.
 */
#include "PlayerBackend.h"

namespace brimlark {

std::shared_ptr<const PlayerItem> PlayerItem::forFile(std::filesystem::path file) {
    auto item = std::make_shared<PlayerItem>();
    item->file = std::move(file);
    return item;
}

std::shared_ptr<const PlayerItem> PlayerItem::forComposition(Composition composition, VideoComposition video) {
    auto item = std::make_shared<PlayerItem>();
    item->composition = std::move(composition);
    item->videoComposition = std::move(video);
    return item;
}

} // namespace brimlark
