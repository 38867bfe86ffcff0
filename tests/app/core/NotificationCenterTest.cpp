/*
 * Checks that a posted notification reaches observers of its name, on the main thread, for as long
 * as their context object lives. The test posts from the main thread and from a worker, and looks
 * at what arrived before and after the event loop runs.
 */
#include "app/core/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using brimlark::Notification;
using brimlark::NotificationCenter;

TEST(NotificationCenter, DeliversByNameOnTheMainThreadUntilTheContextGoes) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    // Qt allows one application object at a time. It keeps references to argc and argv, so those
    // are declared first and outlive it.
    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, argv);

    NotificationCenter center;
    auto context = std::make_unique<QObject>();
    std::vector<std::string> seen;
    std::vector<bool> onMain;
    center.addObserver("BrimlarkTranscriptDidUpdate", context.get(), [&](const Notification& n) {
        seen.push_back(n.userInfo.value("captureID").toString().toStdString());
        onMain.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });

    center.post("BrimlarkTranscriptDidUpdate", {{"captureID", "a"}});
    center.post("BrimlarkCaptureManagerDidUpdate");  // another name: not delivered
    std::thread worker([&] { center.post("BrimlarkTranscriptDidUpdate", {{"captureID", "b"}}); });
    // After the join the worker's post has surely been made, so its absence from the list is due
    // to queuing and not to timing.
    worker.join();
    EXPECT_EQ(seen, std::vector<std::string>{"a"});  // the worker's post waits for the event loop
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));

    context.reset();
    center.post("BrimlarkTranscriptDidUpdate", {{"captureID", "c"}});
    EXPECT_EQ(seen.size(), 2u);
}
