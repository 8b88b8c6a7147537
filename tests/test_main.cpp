// The main of every test program that runs under an application object, as the program does:
// the framework's objects, QProcess and the application base want one. No event loop is ever
// entered; every signal of the program is delivered directly.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/sysinfo.h"

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    platform::UseClassicLocale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
