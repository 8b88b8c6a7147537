/*
 * Checks the conversion between POSIX paths in UTF-8 and the internal form, which uses backslashes
 * and Windows-1252 bytes. Table rows go through both directions, and further tests cover
 * command-line paths, paths that cannot be converted without loss, and a null pointer.
 */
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
        {"/tmp/caf\xc3\xa9", "\\tmp\\caf\xe9"},  // UTF-8 on disk, Windows-1252 inside
        {"/tmp/\xe2\x82\xacuro", "\\tmp\\\x80uro"},
        {"", ""},
    };
    // Each row must convert both ways, so a loss in one direction cannot hide behind the other.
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
    // The root keeps its only slash, since dropping it would leave an empty path.
    EXPECT_EQ(platform::FromCommandLinePath("/"), "\\");
}

// A path is unfaithful if a character has no Windows-1252 byte, or if it already holds a
// backslash, which would come back as a slash.
TEST(PathConversion, AFaithfulPathIsOneTheInternalFormCarriesOneForOne) {
    const struct {
        const char* os;
        bool faithful;
    } cases[] = {
        {"/srv/data", true},
        {"/srv/caf\xc3\xa9", true},
        {"/srv/\xe2\x82\xacuro \xe2\x80\x99", true},  // euro sign, curly quote
        {"/srv/Szko\xc5\x82"
         "a",
         false},
        {"/srv/a\\b", false},  // a separator inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os);
        EXPECT_EQ(platform::IsFaithfulPath(QString::fromUtf8(c.os)), c.faithful);
    }
}

TEST(PathConversion, NullInternalPathIsEmpty) {
    EXPECT_TRUE(platform::ToOsPath(nullptr).isEmpty());
}

}  // namespace
