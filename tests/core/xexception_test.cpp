/*
 * Checks that XThrowError formats and cuts its message, and that XException keeps the text and the
 * system error code.
 */
#include "core/xexception.h"

#include <string>

#include <gtest/gtest.h>

#include "test_helpers.h"

TEST(XThrowErrorTest, CutsLongMessagesTo1024Characters) {
    const std::string longText(2000, 'x');
    const XException e = ThrownBy([&] { XThrowError(0, "%s", longText.c_str()); });
    EXPECT_EQ(std::string(e.what()), longText.substr(0, kXMaxErrorText));
}

TEST(XThrowErrorTest, FormatsTheMessageAndCarriesTheOsError) {
    const XException e =
        ThrownBy([] { XThrowError(32, "Could not open file ( %d ): %s", 2, "a.kxe"); });
    // The 2 in the text is only a format argument; the code carried is the first one, 32.
    EXPECT_STREQ(e.what(), "Could not open file ( 2 ): a.kxe");
    EXPECT_EQ(e.OsError(), 32);

    // ThrownBy also returns a copy, so text and code must survive copying.
    const XException copy(e);
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_EQ(copy.OsError(), 32);
}

TEST(XThrowErrorTest, OutsideTextPassedThroughPercentSIsNotInterpreted) {
    // Passed as an argument, never as the format, so its percent signs stay text.
    const XException e = ThrownBy([] { XThrowError(0, "%s", "%n%s%d"); });
    EXPECT_STREQ(e.what(), "%n%s%d");
    EXPECT_EQ(e.OsError(), 0);
}

TEST(XThrowErrorTest, IsCaughtAsAStandardException) {
    EXPECT_THROW(XThrowError(0, "%s", "x"), std::exception);
}

TEST(XExceptionTest, NullMessageIsEmpty) {
    EXPECT_STREQ(XException(nullptr, 3).what(), "");
}
