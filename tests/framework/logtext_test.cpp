// The text of a log line: each kind of argument as the line shows it, with the marks that the
// log file turns into isolates and the copy that leaves the school scrambles.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/xfilespec.h"
#include "framework/logmanager.h"
#include "framework/logtext.h"

namespace {

// A message's text with "[" and "]" for its marks, so that a case reads as the copy would scramble.
std::string Shown(const LogMessage& message) {
    // The marks are the control characters 2 and 3, which would be invisible in a failure report.
    // Brackets that belong to the text itself would look the same, so the cases do without them.
    QString text = message.text();
    text.replace(QChar('\x02'), "[").replace(QChar('\x03'), "]");
    return text.toStdString();
}

class LogTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(dir_.path() + "/real/school"));
        // The link gives one folder two spellings, link/school and real/school. Only the first is
        // set as data folder, but the cases expect both to be recognised.
        ASSERT_TRUE(QFile::link(dir_.path() + "/real", dir_.path() + "/link"));
        logtext::SetDataFolder(Folder());
    }
    // The data folder is a setting outside the fixture, and it must not go on naming a directory
    // that is removed with dir_.
    void TearDown() override { logtext::SetDataFolder(QString()); }
    // The data folder as the user named it, through a linked parent.
    QString Folder() const { return dir_.path() + "/link/school"; }
    QString Real() const { return dir_.path() + "/real/school"; }

    QTemporaryDir dir_;
};

TEST_F(LogTextTest, EachKindOfArgumentIsShownAsItsKindAsks) {
    const QString d = Folder();
    // Cases on paths turn on where a mark begins and ends. The data folder counts only as a whole
    // name: with "2" added directly to it, the path is marked from its start. In a failure's text
    // an unquoted path has no certain end, since names may hold spaces, so the mark runs on to the
    // next data folder path, the next mark or the end of the text, taking " to " with it; a quoted
    // path ends at its quote.
    const struct {
        const char* name;
        // Built inside the test and not in a static table, because the paths come from the
        // temporary folder, which exists only once the fixture does.
        LogMessage message;
        QString shown;  // "[" and "]" for the marks, {D} the data folder, {R} its real path
    } kCases[] = {
        {"a literal alone", LogMessage("Post Processing School Records "),
         "Post Processing School Records "},
        {"values, keys and header texts are marked",
         LogMessage("%1 %2 %3", logtext::Value("Roe"), logtext::Key(XString("S1")),
                    logtext::Header(QString("TchHobby"))),
         "[Roe] [S1] [TchHobby]"},
        {"a value cannot close its own mark",
         LogMessage("x %1", logtext::Value(QString("a\x03"
                                                   "b\x02"
                                                   "c\u2069d"))),
         "x [a b c d]"},
        {"the program's text and numbers stand as they are",
         LogMessage("%1 of %2, %3", logtext::Program("STUD"), 12, static_cast<qint64>(-3)),
         "STUD of 12, -3"},
        {"a code of the school's structure stands as it is",
         LogMessage("Term %1", logtext::Code("Q1")), "Term Q1"},
        {"an argument twice, and a percent sign that is no argument",
         LogMessage("%1 to %2 is %1 10%", logtext::Value("a"), logtext::Value("b")),
         "[a] to [b] is [a] 10%"},
        {"keys listed", LogMessage("keys: %1", logtext::Keys(QStringList{"S1", "S2"})),
         "keys: [S1], [S2]"},
        {"a file below the data folder: the folder as it is, the rest marked",
         LogMessage("The file '%1' is empty", logtext::File(d + "/sub/a.kxe")),
         "The file '{D}/[sub/a.kxe]' is empty"},
        {"the data folder's resolved spelling too",
         LogMessage("at %1", logtext::File(Real() + "/a.kxe")), "at {R}/[a.kxe]"},
        {"the data folder itself", LogMessage("path=%1", logtext::File(d)), "path={D}"},
        {"a folder that only begins with the data folder's name is another",
         LogMessage("%1", logtext::File(d + "2/a.kxe")), "[{D}2/a.kxe]"},
        {"a file of a name alone, or elsewhere, marked whole",
         LogMessage("%1 and %2", logtext::File("pupils.txt"), logtext::File("/srv/x//TOK")),
         "[pupils.txt] and [/srv/x//TOK]"},
        {"a file spec in the program's form",
         LogMessage("%1", logtext::File(XFileSpec(d + "/a b.kxe"))), "{D}/[a b.kxe]"},
        {"the position of an extract line",
         LogMessage("%1 Date value", logtext::Position("bad.kxe", 30)),
         "[bad.kxe], 30:  Date value"},
        {"a failure's text keeps its marks and marks the paths below the data folder",
         LogMessage("%1", logtext::Failure("Error copying " + d + "/TOK RunLog.txt to " + d +
                                           "/Augurons/x.txt; \x02S1\x03 kept")),
         "Error copying {D}/[TOK RunLog.txt to ]{D}/[Augurons/x.txt; ][S1] kept"},
        // The core's failures name paths in the program's form; a message shows the system's.
        {"a failure's path below the data folder in the program's form",
         LogMessage("%1", logtext::Failure(QString(d).replace('/', '\\') + "\\TOK.kxe")),
         "{D}/[TOK.kxe]"},
        {"a failure's path elsewhere in the program's form, marked whole",
         LogMessage("%1", logtext::Failure("Error writing to file: \\tmp\\jsmith\\hrb\\CALE.XML")),
         "Error writing to file: [/tmp/jsmith/hrb/CALE.XML]"},
        {"a failure's quoted path elsewhere ends at its quote",
         LogMessage("%1", logtext::Failure("Could not open '\\tmp\\j smith\\a.db': disk full")),
         "Could not open '[/tmp/j smith/a.db]': disk full"},
        {"a failure's backslash that begins no path is its text",
         LogMessage("%1", logtext::Failure("near \"\\\": syntax error in a\\b \\ c")),
         "near \"\\\": syntax error in a\\b \\ c"},
        {"a message in a message", LogMessage("a %1 c", LogMessage("b %1", logtext::Value("v"))),
         "a b [v] c"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QString expected = c.shown;
        // The temporary folder has another name on each run, so the expected texts carry
        // placeholders that are filled in here.
        expected.replace("{D}", d).replace("{R}", Real());
        EXPECT_EQ(Shown(c.message), expected.toStdString());
    }
}

TEST_F(LogTextTest, TheConsoleAndTheCopyShowAMessageAsTheyMust) {
    const LogMessage message("The file %1 failed for %2", logtext::File(Folder() + "/TOK.kxe"),
                             logtext::Value("Zebedee"));
    EXPECT_EQ(message.plain(), "The file " + Folder() + "/TOK.kxe failed for Zebedee");
    // The spellings are passed in so that the data folder can be replaced by a fixed phrase. The
    // slash after it survives, but the file's name and the value, both marked, must not remain
    // readable.
    const QByteArray copy = LogManager::scrubbedText(message, logtext::DataFolderSpellings());
    EXPECT_TRUE(copy.startsWith("The file <data folder>/")) << copy.constData();
    EXPECT_FALSE(copy.contains("TOK")) << copy.constData();
    EXPECT_FALSE(copy.contains("Zebedee")) << copy.constData();
    // Here the marks vanish without a trace, while marks inside a value become spaces. The literal
    // is split because b is a hex digit and would be read as part of the escape \x02.
    EXPECT_EQ(logtext::Unmarked("a \x02"
                                "b\x03 c"),
              "a b c");
    // Unmarking also turns a path from the program's backslash form into slashes, just as a
    // failure's text in a message does.
    EXPECT_EQ(logtext::Unmarked("Error writing to file: \\tmp\\hrb\\CALE.XML"),
              "Error writing to file: /tmp/hrb/CALE.XML");
}

}  // namespace
