#pragma once
// A fake cloud service on a free loopback port for each test, a usable session
// for it, and a transport whose time-out suits tests of stalled replies.

#include "app/cloud/CloudClient.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace brimlark::testing {

inline CloudAuthSession usableSession(std::string token = "token-for-tests") {
    return {.token = std::move(token),
            .userId = "user-1",
            .accountKey = "acct-1",
            .email = "sam@brimlark.test",
            .displayName = "Sam",
            .provider = CloudAuthProvider::github,
            .expiresAt = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() +
                                                                      std::chrono::hours(1))};
}

// Serves the main thread's events until `condition` holds; the limit only keeps a broken test
// from hanging the suite.
inline bool serveEventsUntil(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Runs `call` and returns the cloud error it threw (none when it threw none).
template <class Call>
std::optional<CloudClientError> cloudErrorOf(Call call) {
    try {
        call();
    } catch (const CloudClientError& error) {
        return error;
    }
    return std::nullopt;
}

class FakeCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        service.start();
        endpoint = service.baseURL();
    }

    fakecloud::ReceivedRequest lastRequest() const {
        const auto requests = service.requests();
        if (requests.empty()) throw std::runtime_error("The fake service received nothing.");
        return requests.back();
    }

    fakecloud::FakeCloudService service;
    std::string endpoint;
    CloudAuthSession session = usableSession();
    // Long enough for a reply of several MiB on a loaded machine; the tests of a stalled or
    // endless reply make a quick session of their own.
    HTTPSession httpSession{.timeoutSeconds = 30};
    CloudClient client{httpSession};
};

} // namespace brimlark::testing
