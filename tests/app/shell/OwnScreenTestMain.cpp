// GoogleTest main for tests that change the screen's size under the application: the application
// runs on an X server of the run's own (Xvfb 1920x1080 with RandR), started before the QApplication
// connects to it and stopped, by its own process id, after that has gone. Listing the tests starts
// no server.

#include "support/PrivateXServer.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <iostream>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    brimlark::testing::PrivateXServer server("1920x1080x24");
    if (server.name().empty()) {
        std::cerr << "Xvfb did not start\n";
        return 1;
    }
    // The recorder helper and the tests' own X connections inherit it too.
    qputenv("DISPLAY", server.name().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 1;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
