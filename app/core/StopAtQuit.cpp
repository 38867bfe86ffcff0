/*
 * Keeps a locked list of running work and passes a stop request to the listed entries of one kind.
 * enlist() stores a stop source under a new id and returns an Entry holding a copy with the same
 * stop state, so a request made through the list reaches the work's token. Dropping the Entry
 * takes the id off the list and then runs the leave callback.
 */
#include "StopAtQuit.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace brimlark {

StopAtQuit& StopAtQuit::shared() {
    // Never destroyed: workers may drop their entries while the process ends.
    static auto* registry = new StopAtQuit;
    return *registry;
}

StopAtQuit::Entry StopAtQuit::enlist(Kind kind) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    std::stop_source source;
    listed_.emplace(id, Listed{kind, source});
    return Entry(this, id, std::move(source));
}

void StopAtQuit::stop(Kind kind) {
    std::vector<std::stop_source> stopping;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, listed] : listed_)
            if (listed.kind == kind) stopping.push_back(listed.source);
    }
    // Outside the lock: a stop callback may drop its own entry.
    for (std::stop_source& source : stopping) source.request_stop();
}

std::size_t StopAtQuit::running(Kind kind) const {
    const std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(listed_.begin(), listed_.end(), [kind](const auto& entry) { return entry.second.kind == kind; }));
}

void StopAtQuit::setOnLeave(std::function<void()> changed) {
    const std::lock_guard lock(mutex_);
    onLeave_ = changed ? std::make_shared<const std::function<void()>>(std::move(changed)) : nullptr;
}

StopAtQuit::Entry::~Entry() { leave(); }

StopAtQuit::Entry::Entry(Entry&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(other.id_), source_(std::move(other.source_)) {}

StopAtQuit::Entry& StopAtQuit::Entry::operator=(Entry&& other) noexcept {
    if (this != &other) {
        // The work this entry stood for leaves the list first; otherwise its id would be
        // overwritten and stay listed for good.
        leave();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = other.id_;
        source_ = std::move(other.source_);
    }
    return *this;
}

void StopAtQuit::Entry::leave() noexcept {
    // Clearing owner_ first makes a second call, or one on a moved-from entry, do nothing.
    StopAtQuit* owner = std::exchange(owner_, nullptr);
    if (!owner) return;
    std::shared_ptr<const std::function<void()>> onLeave;
    {
        const std::lock_guard lock(owner->mutex_);
        owner->listed_.erase(id_);
        // The shared copy keeps the function alive if setOnLeave replaces it meanwhile. It runs
        // after the erase and without the lock, so it may call running(), which no longer counts
        // this entry.
        onLeave = owner->onLeave_;
    }
    if (onLeave) (*onLeave)();
}

} // namespace brimlark
