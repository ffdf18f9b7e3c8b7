// GoogleTest with a QCoreApplication: the session needs an event loop for
// its posted messages and timers, and nothing of Qt's windows.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
