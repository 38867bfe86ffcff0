#pragma once
// A test that owns the application object, so it has a main thread with an
// event loop to deliver posted results on.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace brimlark::testing {

class MainThreadTest : public ::testing::Test {
protected:
    // Serves the main thread's events until `condition` holds. The limit only
    // keeps a broken test from hanging the suite.
    static bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
        QTimer wake;  // wakes the wait below now and then, so the limit is looked at
        wake.start(50);
        const QDeadlineTimer deadline(limit);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

private:
    int argc_ = 1;
    char name_[5] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

// The same wait for a test that owns its application some other way.
struct MainThreadWait : MainThreadTest {
    using MainThreadTest::waitUntil;
};

} // namespace brimlark::testing
