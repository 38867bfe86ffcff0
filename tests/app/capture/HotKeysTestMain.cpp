// GoogleTest main for the capture coordination tests: one QCoreApplication, so
// work posted to the main thread runs while a test waits.

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
