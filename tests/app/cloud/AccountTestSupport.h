#pragma once
// What the cloud account runs on, as tests drive it: a clock whose waits pass
// when the test says (or at once), and a session store in memory.

#include "app/cloud/CloudAccount.h"

#include <QCoreApplication>

#include <functional>
#include <optional>
#include <vector>

namespace brimlark::testing {

class FakeSignInClock final : public SignInClock {
public:
    explicit FakeSignInClock(Date start) : current(start) {}

    Date now() const override { return current; }
    std::shared_ptr<void> after(std::chrono::milliseconds delay, std::function<void()> work) override {
        auto handle = std::make_shared<int>(0);
        ++waits;
        if (passAtOnce) {
            // The wait passes as soon as the loop gets to it: the clock moves on by its length.
            postToMain(QCoreApplication::instance(), [this, delay, work, alive = std::weak_ptr<int>(handle)] {
                if (alive.expired()) return;
                current += delay;
                work();
            });
        } else {
            pending.push_back({delay, std::move(work), handle});
        }
        return handle;
    }
    // Lets every held wait pass (a dropped one does nothing); the number that ran.
    int passWaits() {
        auto held = std::move(pending);
        pending.clear();
        int ran = 0;
        for (auto& wait : held) {
            if (wait.alive.expired()) continue;
            current += wait.delay;
            wait.work();
            ++ran;
        }
        return ran;
    }
    bool hasLiveWait() const {
        for (const auto& wait : pending)
            if (!wait.alive.expired()) return true;
        return false;
    }

    Date current;
    bool passAtOnce = false;
    int waits = 0;

private:
    struct Held {
        std::chrono::milliseconds delay;
        std::function<void()> work;
        std::weak_ptr<int> alive;
    };
    std::vector<Held> pending;
};

// The secret store's item in memory; deleting or writing can be made to fail as the store's would.
class MemorySessionStorage final : public CloudSessionStorage {
public:
    std::optional<CloudAuthSession> load() const override { return stored; }
    void save(const CloudAuthSession& session) const override {
        if (failSaving) throw Error("Brimlark.SecretStore", 2, "The keyring is locked.");
        stored = session;
    }
    void remove() const override {
        ++removals;
        if (failRemoving) throw Error("Brimlark.SecretStore", 3, "The keyring refused to delete the item.");
        stored.reset();
    }

    mutable std::optional<CloudAuthSession> stored;
    mutable int removals = 0;
    bool failSaving = false;
    bool failRemoving = false;
};

} // namespace brimlark::testing
