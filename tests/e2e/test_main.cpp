#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    // QProcess wants an application object; no event loop is ever entered.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
