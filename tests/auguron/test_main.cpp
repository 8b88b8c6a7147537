/*
 * Runs all tests under a Qt application object and the classic locale.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/sysinfo.h"

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    platform::UseClassicLocale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
