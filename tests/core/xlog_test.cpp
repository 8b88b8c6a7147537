/*
 * Follows a message through XLogFile: the minimum level filters it, the started file or standard
 * output receives it, and from the throw level up it is also raised as an XException after being
 * written. Console tests capture standard output around the calls. File tests work in a temporary
 * folder with a fixed clock, so that headers and dated file names can be compared exactly.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTime>
#include <string>

#include "core/xdate.h"
#include "core/xlog.h"
#include "core/xosversion.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "tests/core/test_helpers.h"

namespace {

TEST(XLogLevelTest, Names) {
    const struct {
        int level;
        const char* name;
    } cases[] = {
        {0, "Proprietary"}, {1, "Verbose"},  {2, "Debug"},    {3, "Time"},  {4, "Info"},
        {5, "Progress"},    {6, "Note"},     {7, "Warning"},  {8, "Error"}, {9, "Fatal"},
        {10, "None"},       {11, "Unknown"}, {-1, "Unknown"},
    };
    // The cast lets 11 and -1 through as levels, and both must give "Unknown" instead of reading
    // outside the names.
    for (const auto& c : cases)
        EXPECT_STREQ(ILogLevelName(static_cast<XLogLevel>(c.level)), c.name) << c.level;
}

// ---- standard output ----

struct ConsoleCase {
    XLogLevel level;
    // Written with the single byte E9, which the loop turns into C3 A9 before comparing. Empty
    // when nothing may be printed.
    const char* output;
    bool throws;
};

TEST(XLogConsoleTest, LevelsFormatsAndThrows) {
    // The rows rest on the default levels. Names are padded to seven characters, so "Info" gets
    // three spaces, while "Progress" has eight and isn't cut. A note has no prefix.
    const ConsoleCase cases[] = {
        {XLogLevel::kTime, "", false},  // below the minimum level
        {XLogLevel::kInfo, "[Info   ] text \xE9\n", false},
        {XLogLevel::kProgress, "[Progress] text \xE9\n", false},
        {XLogLevel::kNote, "text \xE9\n", false},
        {XLogLevel::kError, "[Error  ] text \xE9\n", false},
        {XLogLevel::kFatal, "[Fatal  ] text \xE9\n", true},
        {XLogLevel::kNone, "[None   ] text \xE9\n", true},
    };
    // One logger serves all rows, so it must still work after the throw of the kFatal row.
    XLogFile log;
    for (const ConsoleCase& c : cases) {
        ::testing::internal::CaptureStdout();
        const char* text = "text \xE9";
        const char* returned = nullptr;
        bool threw = false;
        try {
            returned = log.Log(c.level, text);
        } catch (const XException& e) {
            threw = true;
            EXPECT_STREQ(e.what(), text);
            EXPECT_EQ(e.OsError(), 0);
        }
        std::string output = ::testing::internal::GetCapturedStdout();
        // Narrow text reaches standard output as UTF-8.
        std::string expected = c.output;
        const std::size_t e9 = expected.find('\xE9');
        // The kTime row expects no output and so has no E9. Replacing at npos would throw.
        if (e9 != std::string::npos) expected.replace(e9, 1, "\xC3\xA9");
        EXPECT_EQ(output, expected) << ILogLevelName(c.level);
        EXPECT_EQ(threw, c.throws) << ILogLevelName(c.level);
        if (!c.throws) {
            // Compares pointers, not text: Log hands back its own argument, even for the kTime
            // message it filters out.
            EXPECT_EQ(returned, text);
        }
    }
}

TEST(XLogConsoleTest, LevelsCanBeMovedAndTheLogDisabled) {
    XLogFile log;
    log.SetMinimumLevel(XLogLevel::kProprietary);
    log.SetThrowLevel(XLogLevel::kWarning);
    ::testing::internal::CaptureStdout();
    log.Log(XLogLevel::kProprietary, "p");
    EXPECT_THROW(log.Log(XLogLevel::kWarning, "w"), XException);
    log.SetDisabled(true);
    // Info lies between the two levels, so while disabled it leaves neither a line nor an
    // exception.
    log.Log(XLogLevel::kInfo, "gone");
    // Disabled still throws: the message is an error of the caller, not a line to write.
    EXPECT_THROW(log.Log(XLogLevel::kFatal, "f"), XException);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Proprietary] p\n[Warning] w\n");
}

TEST(XLogConsoleTest, FormattedTextIsCutAt2048Characters) {
    XLogFile log;
    const std::string long3000(3000, 'x');
    ::testing::internal::CaptureStdout();
    const char* text = log.LogFormat(XLogLevel::kNote, "%s", long3000.c_str());
    EXPECT_EQ(std::string(text), std::string(2048, 'x'));
    // The previous result may be an argument of the next.
    text = log.LogFormat(XLogLevel::kNote, "%.3s+%d", text, 7);
    // "%.3s" takes three x from the earlier result and "%d" adds the 7. Formatting over that text
    // before it is read would spoil this.
    EXPECT_STREQ(text, "xxx+7");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(2048, 'x') + "\nxxx+7\n");
}

// ---- the file ----

class XLogFileTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Monday 1 June 2015, 14:05:09.
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(14, 5, 9)));
    }
    // The fixed time isn't held by the fixture, so without this later tests in the same process
    // would still see it.
    void TearDown() override { platform::ClearFixedNowForTesting(); }

    std::string Header(const std::string& title) const {
        // The fixed 14:05:09 is written as 2:05:09 PM, without a leading zero. File lines end in
        // "\r\n", console lines in "\n". The OS name is asked for at run time, so the test doesn't
        // depend on the machine.
        return title + "\r\nMon, Jun 01, 2015: 2:05:09 PM\r\nOS: " + XGetOSVersionName() +
               "\r\n\r\n";
    }
};

TEST_F(XLogFileTest, StartWritesTheHeaderAndLinesFollowIt) {
    XLogFile log;
    log.SetFileSpec(At("Run.txt"));
    log.SetTitle("Core Log");
    // Already true before Start: setting the file spec is enough.
    EXPECT_TRUE(log.HasFile());
    log.Start();
    ::testing::internal::CaptureStdout();
    log.Log(XLogLevel::kInfo, "first");
    log.Log(XLogLevel::kNote, "second \xE9");  // the file keeps the narrow bytes
    EXPECT_THROW(log.Log(XLogLevel::kFatal, "last"), XException);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Read before Close, so lines must reach the file as they are logged. They have no level
    // prefix here, and the line that throws is written too.
    EXPECT_EQ(Get("Run.txt"), Header("Core Log") + "first\r\nsecond \xE9\r\nlast\r\n");

    // A new start replaces the content; after Close lines go to standard output again.
    log.Start();
    EXPECT_EQ(Get("Run.txt"), Header("Core Log"));
    log.Close();
    ::testing::internal::CaptureStdout();
    log.Log(XLogLevel::kInfo, "out");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Info   ] out\n");
    EXPECT_EQ(Get("Run.txt"), Header("Core Log"));
}

TEST_F(XLogFileTest, ALockedFileMovesToItsDatedVariant) {
    const std::string held = root_ + "Run.txt";
    // The exclusive lock makes the open in Start fail. It must be held until the line is logged,
    // and CreateAlways leaves the file empty.
    int fd =
        platform::OpenFile(held.c_str(), platform::FileAccess::Write,
                           platform::FileCreation::CreateAlways, platform::FileLock::Exclusive);
    ASSERT_GE(fd, 0);
    XLogFile log;
    log.SetFileSpec(At("Run.txt"));
    log.Start();
    log.Log(XLogLevel::kWarning, "line");
    platform::CloseFile(fd);

    const std::string dated = Get("Run_20150601140509.txt");
    ASSERT_NE(dated, "<missing>");
    // With position 0, rfind tests only whether the text starts with this prefix. The rest of the
    // message is left open.
    EXPECT_EQ(dated.rfind("XLogFile::Start(): Could not open file ( 32 ): ", 0), 0u) << dated;
    // The message about the failed open is the first line, so the normal header starts just after
    // its line end.
    const std::size_t header = dated.find("\r\n") + 2;
    EXPECT_EQ(dated.substr(header), Header("") + "line\r\n");
    // The log takes over the new name, built from the fixed time: 2015-06-01 14:05:09 becomes
    // 20150601140509.
    EXPECT_STREQ(log.FileSpec().Name(), "Run_20150601140509.txt");
    EXPECT_EQ(Get("Run.txt"), "");
}

TEST_F(XLogFileTest, WithoutAFileStartKeepsStandardOutput) {
    XLogFile log;
    EXPECT_FALSE(log.HasFile());
    log.Start();
    ::testing::internal::CaptureStdout();
    log.Log(XLogLevel::kWarning, "still here");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Warning] still here\n");
}

TEST(XLogGlobalTest, InitBuildsADefaultLogger) {
    XLogInitGlobal();
    XLogFile* log = XLogGlobal();
    ASSERT_NE(log, nullptr);
    // Moves settings away from their defaults, so that the second init has something to undo.
    log->SetMinimumLevel(XLogLevel::kDebug);
    log->SetDisabled(true);
    XLogInitGlobal();
    // Fetched again, since the init may have put another logger in place of the first.
    log = XLogGlobal();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->MinimumLevel(), XLogLevel::kInfo);
    EXPECT_EQ(log->ThrowLevel(), XLogLevel::kFatal);
    EXPECT_FALSE(log->IsDisabled());
    EXPECT_FALSE(log->HasFile());
    EXPECT_EQ(Text(log->Title()), "");
}

}  // namespace
