#pragma once
// Long work that the quit path ends. A session manager kills a program that takes long to quit, so
// no work may keep the process after a quit. An export or a transcription stops at once: its result
// is a file the user can make again, and its temporaries go on the way out. An upload gets a short
// grace first: once the service has given the share link, its last steps (poster, library entry) are
// worth a few seconds; after the grace its transfers stop too.
//
//     StopAtQuit::Entry entry = StopAtQuit::shared().enlist(StopAtQuit::Kind::atOnce);
//     request.stop = entry.token();   // held by the work until it has ended
//
// Thread-safe: entries are made and dropped on any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

namespace brimlark {

class StopAtQuit {
public:
    enum class Kind { atOnce, afterGrace };

    // The application's registry.
    static StopAtQuit& shared();

    // One piece of work while it runs: listed from enlist() until the entry is destroyed.
    class Entry {
    public:
        Entry() = default;
        ~Entry();
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&& other) noexcept;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        // Asked to stop when the quit path stops this entry's kind; never for an empty entry.
        std::stop_token token() const { return source_.get_token(); }

    private:
        friend class StopAtQuit;
        Entry(StopAtQuit* owner, std::uint64_t id, std::stop_source source)
            : owner_(owner), id_(id), source_(std::move(source)) {}
        void leave() noexcept;
        StopAtQuit* owner_ = nullptr;
        std::uint64_t id_ = 0;
        std::stop_source source_{std::nostopstate};
    };

    Entry enlist(Kind kind);
    // Asks every listed entry of the kind to stop; work listed later is not affected.
    void stop(Kind kind);
    // How many entries of the kind are listed now.
    std::size_t running(Kind kind) const;
    // `changed` runs, on whichever thread dropped it, after each entry leaves the list; empty: none.
    void setOnLeave(std::function<void()> changed);

private:
    struct Listed {
        Kind kind;
        std::stop_source source;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Listed> listed_;
    std::uint64_t nextId_ = 1;
    std::shared_ptr<const std::function<void()>> onLeave_;
};

} // namespace brimlark
