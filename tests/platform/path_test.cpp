#include <gtest/gtest.h>

#include "platform/path.h"

namespace {

struct PathCase {
    const char* os;
    const char* internal;
};

TEST(PathConversion, RoundTripsBetweenPosixAndBackslashForm) {
    const PathCase cases[] = {
        {"/srv/x", "\\srv\\x"},
        {"/srv/data/", "\\srv\\data\\"},
        {"/", "\\"},
        {"relative/name.kxe", "relative\\name.kxe"},
        {"/tmp/caf\xc3\xa9", "\\tmp\\caf\xe9"},  // UTF-8 on disk, Latin-1 inside
        {"", ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.os);
        EXPECT_EQ(platform::FromOsPathBytes(QByteArray(c.os)), c.internal);
        EXPECT_EQ(platform::ToOsPath(c.internal), QByteArray(c.os));
    }
}

TEST(PathConversion, CommandLinePathDropsTrailingSlashes) {
    EXPECT_EQ(platform::FromCommandLinePath("/srv/data/"), "\\srv\\data");
    EXPECT_EQ(platform::FromCommandLinePath("/srv/data//"), "\\srv\\data");
    EXPECT_EQ(platform::FromCommandLinePath("/srv/data"), "\\srv\\data");
    EXPECT_EQ(platform::FromCommandLinePath("/"), "\\");
}

TEST(PathConversion, NullInternalPathIsEmpty) {
    EXPECT_TRUE(platform::ToOsPath(nullptr).isEmpty());
}

}  // namespace
