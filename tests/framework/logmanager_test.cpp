/*
 * Drives a log manager against a temporary folder with a fixed clock, and compares the exact
 * console text and file bytes it produces. Most tests build the manager through the fixture, note
 * the file's size after set-up, log something, and look only at the bytes added since. The
 * marked-value tests go one step further and pass the file through the scrubbing that makes the
 * copy for others. Data folder, clock and process-wide manager outlive a single test, so whatever
 * a test sets there has to be undone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>
#include <set>

#include "framework/logmanager.h"
#include "platform/clock.h"

namespace {

// The rule drawn above and below the header's title and again at its end; the header tests compare
// it byte for byte.
const QString kSeparator(73, QLatin1Char('-'));

// A file that cannot be opened gives a text of its own, so that a comparison can tell it from an
// empty file.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The assertion sits in a helper, so a failure is recorded but returns from here only; the calling
// test runs on. Opening for writing empties a file that exists.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A manager of its own over a fresh folder, which is the data folder, the clock pinned at
// 2015-06-01 14:03:07.045, the console captured.
class LogManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        SetDate(QDate(2015, 6, 1));
        logtext::SetDataFolder(dir_.path());
    }
    // Both settings are made through free functions and would otherwise carry over into the next
    // test, with the data folder pointing at a directory that is gone.
    void TearDown() override {
        logtext::SetDataFolder(QString());
        platform::ClearFixedNowForTesting();
    }

    // Only the date varies. The time stays 14:03:07, which the expected lines spell out.
    static void SetDate(const QDate& date) {
        platform::SetFixedNowForTesting(QDateTime(date, QTime(14, 3, 7, 45)));
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // A manager named "Augurons" logging to base in folder (no file when either is empty).
    std::unique_ptr<LogManager> Make(const QString& base, const QString& folder) {
        auto manager = std::make_unique<LogManager>("Augurons", "", "");
        // The capture must be in place before folder and name are set, since naming the file
        // already reports on the console.
        manager->setConsoleStreamForTesting(&console_);
        manager->setLogFolder(folder);
        manager->setLogFileName(base);
        console_.flush();
        // Drops the set-up report, so a test sees only what it logs itself. The same report stays
        // in the file, which is why tests measure the file first.
        consoleText_.clear();
        return manager;
    }
    // The offset counts bytes, not characters, and comes from the file's size at an earlier
    // moment; this works because the manager appends.
    QByteArray FileTail(const LogManager& m, int from) const {
        return ReadAll(m.logFilePath()).mid(from);
    }

    QTemporaryDir dir_;
    QString consoleText_;
    // Declared after consoleText_ because it holds a pointer to it: members are destroyed in
    // reverse order, so the stream goes before its string.
    QTextStream console_{&consoleText_};
};

// Which levels reach which channel, for each logging style.
struct StyleCase {
    // The two sets hold the levels expected to arrive. A level that is in neither, such as -1 or
    // 10, has to be dropped by both channels.
    int style;
    std::set<int> console;
    std::set<int> file;
};

// GoogleTest finds this by argument-dependent lookup and names the failing style with it, instead
// of dumping the parameter's bytes.
void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << "style " << c.style;
}

class LogStyleTest : public LogManagerTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(LogStyleTest, LevelsReachTheChannelsTheStyleAllows) {
    auto m = Make("Aug", dir_.path());
    // Taken before anything is logged, so the set-up line, which does not end in a level number,
    // stays out of the parsing below.
    const int setupSize = ReadAll(m->logFilePath()).size();
    m->setLogStyle(GetParam().style);
    // Runs past both ends of the levels 0 to 9, so the cut-offs are tested as well. The level is
    // also the message's text, which lets the parsers recover it.
    for (int level = -2; level <= 10; ++level) m->log(level, LogMessage("m%1", level), "M");

    std::set<int> console;
    for (const QString& line : consoleText_.split('\n', Qt::SkipEmptyParts)) {
        QStringList fields = line.split('\t');
        // The fields are the word log, level name, time, method and message. Level 6 has an empty
        // name, but split keeps empty parts here, so its line still counts five. The assertion
        // also guards fields[4].
        ASSERT_EQ(fields.size(), 5) << line.toStdString();
        console.insert(fields[4].mid(1).toInt());
    }
    std::set<int> file;
    // Splitting at the line feed leaves the carriage return on each line and one empty piece after
    // the last; the first is checked and cut off, the second skipped.
    for (QByteArray line : FileTail(*m, setupSize).split('\n')) {
        if (line.isEmpty()) continue;
        ASSERT_TRUE(line.endsWith('\r'));
        line.chop(1);
        // Level 9 is written as Base64 after a clear prefix of 12 characters, so it must be
        // decoded before its number can be found.
        if (line.startsWith("proprietary:")) line = QByteArray::fromBase64(line.mid(12));
        // Skips the three characters of ": m": a line ending in "M: m7" gives 7.
        file.insert(line.mid(line.lastIndexOf(": m") + 3).toInt());
    }
    EXPECT_EQ(console, GetParam().console);
    EXPECT_EQ(file, GetParam().file);
}

// Levels 0 to 3 reach both channels in each row. The styles differ only in whether 4 to 7 are
// added on the console and 4 to 9 in the file; level 8 and 9 stay off the console throughout.
const StyleCase kStyleCases[] = {
    {-1, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {0, {0, 1, 2, 3}, {0, 1, 2, 3}},                     // "off"
    {-2, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // "consoleoff"
    {-3, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3}},        // "fileoff"
    {LogManager::kConsole, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3}},
    {LogManager::kFile, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
};
INSTANTIATE_TEST_SUITE_P(Styles, LogStyleTest, ::testing::ValuesIn(kStyleCases));

TEST_F(LogManagerTest, ConsoleLinesCarryThePaddedLevelName) {
    auto m = Make("", "");
    m->log(4, "Disk is slow", "KVUniversalImport::Import");
    m->log(6, "six", "M");
    // Tabs separate the fields, so a tab inside a method or message has to become a space or the
    // line would gain a field.
    m->log(7, "tab\there", "with\ttab");
    // Names are filled up to 13 characters: "Warning" gets six spaces, "Informational" none. Level
    // 6 has no name and is not padded, which leaves two tabs in a row.
    EXPECT_EQ(consoleText_,
              "log\tWarning      \t14:03:07\tKVUniversalImport::Import\tDisk is slow\n"
              "log\t\t14:03:07\tM\tsix\n"
              "log\tInformational\t14:03:07\twith tab\ttab here\n");
}

TEST_F(LogManagerTest, FileLinesAreUtf8WithCrLfAndLevelNineIsBase64) {
    auto m = Make("Aug", dir_.path());
    const int setupSize = ReadAll(m->logFilePath()).size();
    m->log(3, "Zo\u00eb failed", "KVLDBOptimTableBuilder::CacheStudentRecords");
    m->log(9, "abc", "M");
    // The whole line is encoded, time and level name included, but without its line end: the
    // carriage return and line feed follow the Base64 text in clear.
    const QByteArray plainNine = "Augurons:14:03:07: Proprietary   M: abc";
    const QByteArray expected =
        "Augurons:14:03:07: Error         KVLDBOptimTableBuilder::CacheStudentRecords: "
        "Zo\xc3\xab failed\r\n"
        "proprietary:" +
        plainNine.toBase64() + "\r\n";
    EXPECT_EQ(FileTail(*m, setupSize).toStdString(), expected.toStdString());
}

// A value quoted from the school's data: readable in the console and in the file, between the
// invisible isolates there, and scrambled in the copy that leaves the school. A value cannot end
// its own mark, and a narrow message carries the same marks.
TEST_F(LogManagerTest, MarkedValuesAreReadableHereAndScrambledInTheCopyThatLeaves) {
    const struct {
        const char* name;
        LogMessage message;
        QString value;  // as the school's own log shows it
    } kCases[] = {
        {"a value",
         LogMessage("Date value [%1] could not be", logtext::Value(QStringLiteral("03/11/2005"))),
         "03/11/2005"},
        {"narrow text", LogMessage("%1; end", logtext::Value("Zebedeeson20050102")),
         "Zebedeeson20050102"},
        {"a value that holds marks",
         LogMessage("x %1 y", logtext::Value(QStringLiteral("Quix\x03otic\x02Tok\u2069Lea"))),
         "Quix otic Tok Lea"},
        {"letters outside ASCII",
         LogMessage("n %1", logtext::Value(QStringLiteral("Zo\u00EB \u0141ukasz"))),
         QStringLiteral("Zo\u00EB \u0141ukasz")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto m = Make("Aug", dir_.path());
        const int setupSize = ReadAll(m->logFilePath()).size();
        m->log(loglevel::kWarning, c.message, "M");
        const QString shown = c.message.plain();
        EXPECT_TRUE(shown.contains(c.value)) << shown.toStdString();
        // The console gets the plain text without isolates; only the file carries them.
        EXPECT_TRUE(consoleText_.endsWith("\tM\t" + shown + "\n")) << consoleText_.toStdString();
        const QByteArray line = FileTail(*m, setupSize);
        // U+2068 and U+2069 are Unicode's first strong isolate and pop directional isolate. In the
        // file they take the place of the message's own marks around the value.
        EXPECT_TRUE(line.contains((QChar(0x2068) + c.value + QChar(0x2069)).toUtf8()))
            << line.constData();
        // With the isolates removed the line must equal the plain one, so they are the only
        // difference between the two.
        EXPECT_EQ(QString::fromUtf8(line).remove(QChar(0x2068)).remove(QChar(0x2069)),
                  "Augurons:14:03:07: Warning       M: " + shown + "\r\n");

        const QByteArray copy = LogManager::scrubbedCopy(ReadAll(m->logFilePath()));
        const QByteArray before = ReadAll(m->logFilePath()).left(setupSize);
        // The set-up part must come through unchanged; otherwise setupSize would not be the right
        // place to cut the copy.
        EXPECT_TRUE(copy.startsWith(before));
        const QString copied = QString::fromUtf8(copy.mid(setupSize));
        EXPECT_FALSE(copied.contains(QChar(0x2068)) || copied.contains(QChar(0x2069)));
        // Checked word by word, so a value scrambled only up to its first space, or only in part
        // of its words, is caught.
        for (const QString& word : c.value.split(' '))
            EXPECT_FALSE(copied.contains(word)) << copied.toStdString();
        // Scrambling replaces character by character: the ten of "03/11/2005" stay ten, and the
        // copy is shorter by just the two isolates.
        EXPECT_EQ(copied.size(), QString::fromUtf8(line).size() - 2) << copied.toStdString();
        consoleText_.clear();
        // The next case logs to the same name, and set-up appends; removing the file gives each
        // case a new one.
        QFile::remove(m->logFilePath());
    }
    // A mark left open runs to the end of its line only.
    EXPECT_EQ(LogManager::scrubbedCopy(QByteArray("a \xE2\x81\xA8") + "1234\r\nnext 56\r\n").mid(6),
              "\r\nnext 56\r\n");
}

// A value of the school's that holds a line break (a file named so) stays on its line in the log
// file: split over two, its second part would stand outside its marks and leave the school in
// clear with the support package's copy.
TEST_F(LogManagerTest, AValueWithLineBreaksStaysOnItsLineAndIsScrambledWhole) {
    auto m = Make("Aug", dir_.path());
    const int setupSize = ReadAll(m->logFilePath()).size();
    m->log(loglevel::kWarning,
           LogMessage("File %1 was skipped.",
                      logtext::File(QStringLiteral("Quix\notic\r\nTok\u2028Lea\u2029Zeb\tedee"))),
           "M");
    const QByteArray line = FileTail(*m, setupSize);
    // Each breaking character becomes one space, so the carriage return and line feed after "otic"
    // leave two, while the tab and the two Unicode separators leave one each.
    EXPECT_EQ(QString::fromUtf8(line).remove(QChar(0x2068)).remove(QChar(0x2069)),
              "Augurons:14:03:07: Warning       M: File Quix otic  Tok Lea Zeb edee was "
              "skipped.\r\n");
    const QString copied =
        QString::fromUtf8(LogManager::scrubbedCopy(ReadAll(m->logFilePath())).mid(setupSize));
    for (const char* word : {"Quix", "otic", "Tok", "Lea", "Zeb", "edee"})
        EXPECT_FALSE(copied.contains(QLatin1String(word))) << copied.toStdString();
}

TEST_F(LogManagerTest, SettingUpTheFileReportsItOnBothChannels) {
    // Built by hand, since Make would clear the very report this test reads.
    LogManager m("Augurons", "", "");
    m.setConsoleStreamForTesting(&console_);
    m.setLogFolder(dir_.path());
    EXPECT_EQ(consoleText_, "") << "the level-8 report reaches no existing channel";
    ASSERT_TRUE(m.setLogFileName("Augurons"));
    const QString path = Path("Augurons-2015-06-01.log");
    EXPECT_EQ(m.logFilePath(), path);
    EXPECT_EQ(consoleText_, "log\tInformational\t14:03:07\tLogManager::setupLogFile\tLog file " +
                                path + " setup.\n");
    // The report is the first thing in the new file: the file is opened before the line announcing
    // it is logged.
    EXPECT_EQ(ReadAll(path),
              ("Augurons:14:03:07: Informational LogManager::setupLogFile: Log file " + path +
               " setup.\r\n")
                  .toUtf8());
}

TEST_F(LogManagerTest, ALaterSetupAppendsToTheDaysFile) {
    // The name has to match base and pinned date exactly, or set-up would start another file
    // beside it.
    WriteFile(Path("Aug-2015-06-01.log"), "earlier\r\n");
    auto m = Make("Aug", dir_.path());
    EXPECT_TRUE(ReadAll(m->logFilePath()).startsWith("earlier\r\nAugurons:"));
}

TEST_F(LogManagerTest, FolderInProgramFormIsCreatedWithItsParents) {
    QString folder = Path("a/b/logs");
    // Off Windows a backslash is an ordinary character in a file name, so without conversion the
    // path would not lead to the nested folders a/b/logs.
    folder.replace('/', '\\');
    auto m = Make("Aug", folder);
    EXPECT_EQ(m->logFilePath(), Path("a/b/logs/Aug-2015-06-01.log"));
    EXPECT_TRUE(QFile::exists(m->logFilePath()));
}

TEST_F(LogManagerTest, WithoutFolderOrBaseThereIsNoFile) {
    LogManager m("Augurons", "", "");
    m.setConsoleStreamForTesting(&console_);
    // Setting up with neither folder nor base is a failure, whereas an empty base name, just
    // below, is a request for nothing and succeeds.
    EXPECT_FALSE(m.setupLogFile());
    EXPECT_TRUE(m.setLogFileName("")) << "an empty base changes nothing";
    m.setLogFolder("");
    EXPECT_EQ(m.logFilePath(), "");
    m.log(3, "nowhere to go but the console", "M");
    EXPECT_EQ(consoleText_, "log\tError        \t14:03:07\tM\tnowhere to go but the console\n");
    // The level 3 line would reach a file in any style, so an empty folder shows that none was
    // made.
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(LogManagerTest, AFileWhereTheFolderShouldBeFailsWithAnErrorLine) {
    WriteFile(Path("logs"), "not a folder");
    LogManager m("Augurons", "", "");
    m.setConsoleStreamForTesting(&console_);
    // Style 0 lets only levels 0 to 3 through; the failure is reported as an error, level 3, and
    // so still appears.
    m.setLogStyle(0);
    m.setLogFolder(Path("logs"));
    EXPECT_FALSE(m.setLogFileName("Augurons"));
    const QString path = Path("logs/Augurons-2015-06-01.log");
    EXPECT_EQ(m.logFilePath(), path) << "the manager keeps the new path";
    EXPECT_EQ(consoleText_, "log\tError        \t14:03:07\tLogManager::setupLogFile\tLog file " +
                                path + " cannot be opened.\n");
    consoleText_.clear();
    m.log(2, "still logging", "M");  // the file channel drops it quietly
    EXPECT_EQ(consoleText_, "log\tCritical     \t14:03:07\tM\tstill logging\n");
    EXPECT_EQ(ReadAll(Path("logs")), "not a folder");
}

// The log folder can lie where others may write: a link planted in the day's file's place must not
// make the program append to whatever it points at.
TEST_F(LogManagerTest, ALinkInTheLogsPlaceIsNeverWrittenThrough) {
    WriteFile(Path("victim.txt"), "keep");
    // QFile::link takes the target first and the link's name second, and the name is the one the
    // manager will want for the pinned day.
    ASSERT_TRUE(QFile::link(Path("victim.txt"), Path("Augurons-2015-06-01.log")));
    LogManager m("Augurons", "", "");
    m.setConsoleStreamForTesting(&console_);
    m.setLogStyle(0);
    m.setLogFolder(dir_.path());
    EXPECT_FALSE(m.setLogFileName("Augurons"));
    // A second chance to write through the link: the path is kept after a failed set-up, so a
    // later line must be refused as well.
    m.log(2, "secret line", "M");
    EXPECT_EQ(ReadAll(Path("victim.txt")), "keep");
    EXPECT_TRUE(consoleText_.contains("cannot be opened."));
}

TEST_F(LogManagerTest, LinesToADeletedFileAreDropped) {
    auto m = Make("Aug", dir_.path());
    ASSERT_TRUE(QFile::remove(m->logFilePath()));
    // Level 3 passes in any style, so the file's absence is not due to filtering. Logging a line
    // does not create the file; set-up does.
    m->log(3, "gone", "M");
    EXPECT_FALSE(QFile::exists(m->logFilePath()));
}

TEST_F(LogManagerTest, HeaderBlockIsExact) {
    auto m = Make("Aug", dir_.path());
    m->setLogStyle(0);
    const int before = ReadAll(m->logFilePath()).size();
    // Style 0 would hold back an ordinary level 7 line, yet both the file block and the "started"
    // line are expected here.
    m->writeHeader("Augurons", "1.00.0042", "Jun  1 2015 19:22:17");
    // The build date is passed through as given, with its double space, while the time of writing
    // is formatted from the clock: 14:03:07 becomes 02:03:07 PM and the day gets a leading zero.
    const QString expected = "\r\n" + kSeparator + "\r\n" +
                             "Augurons File\r\n"
                             "Harbrell Software, Copyright (c) 2015\r\n"
                             "www.harbrell.example\r\n" +
                             kSeparator + "\r\n\r\n" +
                             "Built on       : Jun  1 2015 19:22:17\r\n"
                             "Generated on   : Jun 01 2015 02:03:07 PM\r\n"
                             "Version        : 1.00.0042\r\n"
                             "               : " +
                             LogManager::osName() + "\r\n" + kSeparator + "\r\n\r\n";
    EXPECT_EQ(FileTail(*m, before), expected.toUtf8());
    EXPECT_EQ(consoleText_, "log\tInformational\t14:03:07\t\tAugurons started.\n")
        << "written whatever the style";
}

TEST_F(LogManagerTest, HeaderWithoutTitleVersionOrBuildDate) {
    auto m = Make("Aug", dir_.path());
    const int before = ReadAll(m->logFilePath()).size();
    // Without a title the heading falls back to "Log File" and the console line is left out.
    // Missing version and build date drop their lines, but the line with the system's name stays.
    m->writeHeader("", "", "");
    const QString expected = "\r\n" + kSeparator + "\r\n" +
                             "Log File\r\n"
                             "Harbrell Software, Copyright (c) 2015\r\n"
                             "www.harbrell.example\r\n" +
                             kSeparator + "\r\n\r\n" +
                             "Generated on   : Jun 01 2015 02:03:07 PM\r\n"
                             "               : " +
                             LogManager::osName() + "\r\n" + kSeparator + "\r\n\r\n";
    EXPECT_EQ(FileTail(*m, before), expected.toUtf8());
    EXPECT_EQ(consoleText_, "");
}

TEST_F(LogManagerTest, HeaderWithoutFileWritesOnlyTheConsoleLine) {
    auto m = Make("", "");
    m->writeHeader("Augurons", "1.00.0042", "");
    EXPECT_EQ(consoleText_, "log\tInformational\t14:03:07\t\tAugurons started.\n");
}

// Old dated files of the base: the newest seven stay.
struct RetentionCase {
    // The day on which the manager is set up, which decides whether its own file is already there
    // or is one more.
    QDate today;
    QStringList kept;
};

class LogRetentionTest : public LogManagerTest,
                         public ::testing::WithParamInterface<RetentionCase> {};

TEST_P(LogRetentionTest, KeepsSevenDatedFilesOfTheBaseAndNothingElseIsTouched) {
    // Near misses, each failing the name pattern in its own way: wrong separator, no date, a
    // longer base, a letter in the day, a further ending, an unrelated name.
    const QStringList others = {"Aug_backup.log",          "Aug-notes.log",
                                "Augurons-2015-05-01.log", "Aug-2015-05-2x.log",
                                "Aug-2015-05-20.log.bak",  "readme.txt"};
    // This is the oldest of the dated files and must go in both cases, which proves that it was
    // recognised in capitals.
    QStringList dated = {"AUG-2015-05-25.LOG"};  // the case of the name does not matter
    for (int day = 26; day <= 31; ++day) dated << QString("Aug-2015-05-%1.log").arg(day);
    dated << "Aug-2015-06-01.log";
    for (const QString& name : dated + others) WriteFile(Path(name), "x");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("Aug-2015-01-01.log"));  // files only

    // The date comes before Make, because set-up both names the day's file and clears out old
    // ones; the files above must exist by then.
    SetDate(GetParam().today);
    auto m = Make("Aug", dir_.path());

    QStringList expected = GetParam().kept + others;
    // The folder bears the oldest date of all, yet it is neither removed nor counted among the
    // seven.
    expected << "Aug-2015-01-01.log";
    expected.sort();
    QStringList actual =
        QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name);
    actual.sort();
    EXPECT_EQ(actual, expected);
}

// Eight dated files are laid out, 25 May to 1 June. On 1 June the day's file is one of them and
// one is removed; on 2 June a ninth is created and two go, 25 and 26 May.
const RetentionCase kRetentionCases[] = {
    {QDate(2015, 6, 1),
     {"Aug-2015-05-26.log", "Aug-2015-05-27.log", "Aug-2015-05-28.log", "Aug-2015-05-29.log",
      "Aug-2015-05-30.log", "Aug-2015-05-31.log", "Aug-2015-06-01.log"}},
    {QDate(2015, 6, 2),
     {"Aug-2015-05-27.log", "Aug-2015-05-28.log", "Aug-2015-05-29.log", "Aug-2015-05-30.log",
      "Aug-2015-05-31.log", "Aug-2015-06-01.log", "Aug-2015-06-02.log"}},
};
INSTANTIATE_TEST_SUITE_P(Days, LogRetentionTest, ::testing::ValuesIn(kRetentionCases));

TEST_F(LogManagerTest, StatusLineReplacesTheFileWithOneLine) {
    const QString folder = Path("data/sub");
    ASSERT_TRUE(LogManager::writeStatusLine(folder, "BuilderStatus.tmp", "first line"));
    // The first call had to create the folder; the second finds the file and must replace its
    // content, not append to it.
    ASSERT_TRUE(LogManager::writeStatusLine(folder, "BuilderStatus.tmp", "2nd \u00eb"));
    EXPECT_EQ(ReadAll(Path("data/sub/BuilderStatus.tmp")), "2nd \xc3\xab\r\n");
}

TEST_F(LogManagerTest, StatusLineThatCannotBeOpenedWritesNothing) {
    // A plain file where the folder should be makes creating the folder fail; the call returns
    // false and leaves that file as it was.
    WriteFile(Path("data"), "a file");
    EXPECT_FALSE(LogManager::writeStatusLine(Path("data"), "BuilderStatus.tmp", "x"));
    EXPECT_EQ(ReadAll(Path("data")), "a file");
}

TEST_F(LogManagerTest, LevelNamesArePaddedToThirteen) {
    LogManager m("Augurons", "", "");
    // The width keeps the file's columns aligned. It holds for -1 as well, while 6 and 10 give an
    // empty name without padding.
    for (int level : {-1, 0, 1, 2, 3, 4, 5, 7, 8, 9}) EXPECT_EQ(m.levelName(level).size(), 13);
    EXPECT_EQ(m.levelName(6), "");
    EXPECT_EQ(m.levelName(10), "");
}

TEST_F(LogManagerTest, EveryRequestForTheProcessManagerWritesAHeader) {
    // Asks with empty arguments just to get hold of the manager, so its console is captured before
    // the next call sets folder and file.
    LogManager::instance("", "", "", "", "", "")->setConsoleStreamForTesting(&console_);
    LogManager* m = LogManager::instance("Augurons", "Aug", dir_.path(), "", "", "");
    // The title is passed empty, so each header carries the fallback heading, and counting that
    // heading counts the headers.
    auto headers = [&] { return ReadAll(m->logFilePath()).count("\r\nLog File\r\n"); };
    const int before = headers();
    EXPECT_GE(before, 1);
    // Empty arguments return the same manager and leave its file in place: the extra header turns
    // up in the file being counted.
    EXPECT_EQ(LogManager::instance("", "", "", "", "", ""), m);
    EXPECT_EQ(headers(), before + 1);
    // The process-wide manager outlives this test, while console_ is destroyed with the fixture; a
    // pointer left behind would dangle.
    m->setConsoleStreamForTesting(nullptr);
}

}  // namespace
