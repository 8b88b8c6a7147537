/*
 * Checks how a dotted version string is packed into one 32-bit word, printed back and compared,
 * and how the operating system is classed and named. Parsing, the part getters, Format and
 * IsGreater all rest on the same word, so its bit layout is what these tests pin down.
 */
#include "core/xversion.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/xosversion.h"
#include "core/xstring.h"
#include "platform/sysinfo.h"
#include "test_helpers.h"

TEST(XVersionTest, ParsePacksFourPartsIntoTheirFields) {
    struct Case {
        const char* text;
        int major, minor, build, revision;
        std::uint32_t word;
    } const cases[] = {
        {"1.1.0.1", 1, 1, 0, 1, 0x08400001u},
        {"8.02.0000", 8, 2, 0, 0, 0x40800000u},
        {"1.2", 1, 2, 0, 0, 0x08800000u},
        {"32.1", 0, 1, 0, 0, 0x00400000u},
        {"33.32.64.65536", 1, 0, 0, 0, 0x08000000u},
        {"31.31.63.65535", 31, 31, 63, 65535, 0xFFFFFFFFu},
        {"-1", 31, 0, 0, 0, 0xF8000000u},
        {"1.2.3.4.5", 1, 2, 3, 4, 0x08830004u},
        {"abc.7", 0, 7, 0, 0, 0x01C00000u},
        {"", 0, 0, 0, 0, 0u},
        {nullptr, 0, 0, 0, 0, 0u},
    };
    for (const Case& c : cases) {
        const char* shown = c.text ? c.text : "(null)";
        EXPECT_EQ(XVersionParse(c.text), c.word) << shown;
        const XVersion v(c.text);
        EXPECT_EQ(v.Word(), c.word) << shown;
        EXPECT_EQ(v.Major(), c.major) << shown;
        EXPECT_EQ(v.Minor(), c.minor) << shown;
        EXPECT_EQ(v.Build(), c.build) << shown;
        EXPECT_EQ(v.Revision(), c.revision) << shown;
    }
    EXPECT_EQ(XVersion().Word(), 0u);
}

// The count is held to the range 0 to 4, so -3 prints nothing and 5 prints four parts. Leading
// zeros are lost in parsing: 02 prints as 2.
TEST(XVersionTest, FormatPrintsTheFirstParts) {
    struct Case {
        const char* text;
        int count;
        const char* expected;
    } const cases[] = {
        {"1.1.0.1", 4, "1.1.0.1"},   {"1.1.0.1", 2, "1.1"},
        {"8.02.0000", 4, "8.2.0.0"}, {"8.02.0000", 1, "8"},
        {"8.02.0000", 0, ""},        {"8.02.0000", -3, ""},
        {"8.02.0000", 5, "8.2.0.0"}, {"31.31.63.65535", 4, "31.31.63.65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(XVersion(c.text).Format(c.count)), c.expected) << c.text << " " << c.count;
}

TEST(XVersionTest, IsGreaterComparesTheWordsUnsigned) {
    struct Case {
        const char* left;
        const char* right;
        bool greater;
    } const cases[] = {
        {"8.02.0000", "8.1.99.9999", true},
        {"8.1.99.9999", "8.02.0000", false},
        {"8.2", "8.2.0.0", false},
        {"31.0", "1.0", true},  // the top bit set must not read as negative
        {"1.0.0.1", "1.0.0.0", true},
        {"32.0", "1.0", false},  // 32 is cut to 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(XVersion(c.left).IsGreater(XVersion(c.right)), c.greater)
            << c.left << " > " << c.right;
}

// Numbers on either side of the table, -1 and 10, must give the same name as class 0.
TEST(XOSVersionTest, ClassNamesFollowTheTable) {
    struct Case {
        int versionClass;
        const char* name;
    } const cases[] = {
        {0, "Unknown"},    {1, "Windows"},       {2, "Windows 95"},   {3, "Windows 98"},
        {4, "Windows NT"}, {5, "Windows 2000"},  {6, "Windows 2003"}, {7, "Windows ME"},
        {8, "Windows XP"}, {9, "Windows Vista"}, {10, "Unknown"},     {-1, "Unknown"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(XOSVersionClassName(c.versionClass), c.name) << c.versionClass;
}

TEST(XOSVersionTest, RunningSystemIsAnUnlistedClassNamedByThePlatform) {
    EXPECT_EQ(XGetOSVersion(), 1);
    const char* name = XGetOSVersionName();
    EXPECT_EQ(std::string(name), platform::OsName());
    // Compares pointers, not text: both calls must return the same stored string.
    EXPECT_EQ(XGetOSVersionName(), name);
}
