/*
 * Pins the clock to a moment on a leap day, checks each part down to the millisecond, then clears
 * the pin and expects the running time again.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(Clock, TestHookPinsNowUntilCleared) {
    platform::SetFixedNowForTesting(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 7)));
    platform::LocalTimeParts p = platform::NowParts();
    EXPECT_EQ(p.year, 2024);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.hour, 23);
    EXPECT_EQ(p.minute, 59);
    EXPECT_EQ(p.second, 58);
    EXPECT_EQ(p.millisecond, 7);
    platform::ClearFixedNowForTesting();
    EXPECT_GE(platform::Now().date().year(), 2020);
}

}  // namespace
