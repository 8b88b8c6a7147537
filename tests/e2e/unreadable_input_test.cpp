// A night whose run cannot read whole what the school sent saves nothing: for every way an input
// can be unreadable, and for every kind of input (a full extract, an include, a staged update, a
// file in Updates, the Updates folder itself), the run ends "Failed" with a line naming the file
// and the Auguron database stays exactly as the previous night left it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTextCodec>

#include <functional>
#include <vector>

#include "tests/database_dump.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

constexpr char kStudents[] =
    "StdKey\tStdFullName\r\n1001\tCarter, Emma\r\n1002\tNguyen, Bao\r\n*\r\n"
    "#include \"more.txt\"\r\n";
constexpr char kMore[] = "StdKey\tStdFullName\r\n1003\tSmith, Ann\r\n*\r\n";
// Two tables: an empty file of an extract of one table is that table left out, and no fault.
constexpr char kConduct[] =
    "CndInKey\tCndInPerpStdRef\r\nI1\t1001\r\n*\r\n"
    "NoteCndInRef\tNoteKey\tNoteTitle\r\nI1\tN1\tCalled home\r\n*\r\n";
constexpr char kUpdate[] =
    "#pragma update 20150601120000\r\nStdKey\tStdFullName\r\n1004\tLee, Kim\r\n*\r\n";

// Progress steps of the run: the first after the data folder was listed and counted, and one
// after every extract was read.
constexpr char kAfterListing[] = "Augurons School Settings loaded...";
constexpr char kAfterReading[] = "Optimizing Tables...";

bool Write(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray Utf16(const QByteArray& text, bool mark) {
    const QByteArray bytes =
        QTextCodec::codecForName("UTF-16LE")->fromUnicode(QString::fromLatin1(text));
    return mark ? QByteArray("\xFF\xFE") + bytes : bytes;
}

enum class Fault {
    Link,
    Pipe,
    Folder,
    UnreadableMode,
    Utf16,
    Utf16WithoutMark,
    Empty,
    NameOutsideCodePage,
    RemovedAfterListing,
    GrownAfterListing,
    ShrunkAfterListing,
    NoHeader,
    FolderUnreadable,
    FolderLinked,
};

struct UnreadableCase {
    std::string name;
    // The input, relative to the data folder.
    QString target;
    Fault fault;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<UnreadableCase> Cases() {
    const struct {
        const char* name;
        Fault fault;
    } faults[] = {
        {"a link", Fault::Link},
        {"a pipe", Fault::Pipe},
        {"a folder", Fault::Folder},
        {"unreadable", Fault::UnreadableMode},
        {"UTF-16", Fault::Utf16},
        {"UTF-16 without mark", Fault::Utf16WithoutMark},
        {"empty", Fault::Empty},
        {"named outside the code page", Fault::NameOutsideCodePage},
        {"removed after the listing", Fault::RemovedAfterListing},
        {"grown after the listing", Fault::GrownAfterListing},
        {"shrunk after the listing", Fault::ShrunkAfterListing},
        {"with no header recognised", Fault::NoHeader},
    };
    const struct {
        const char* name;
        const char* target;
    } inputs[] = {
        {"full extract", "02-conduct.kxe"},
        {"include", "more.txt"},
        {"staged update", "u1.kxu"},
        {"file in Updates", "Updates/u1.kxu"},
    };
    std::vector<UnreadableCase> cases;
    for (const auto& input : inputs) {
        for (const auto& fault : faults) {
            // The extract names its include: another name is an include that is not there.
            if (fault.fault == Fault::NameOutsideCodePage && QString(input.target) == "more.txt")
                continue;
            // An update without its pragma is no update: passed over with a warning.
            if (fault.fault == Fault::NoHeader && QString(input.target).endsWith(".kxu")) continue;
            cases.push_back(
                {std::string(input.name) + " " + fault.name, input.target, fault.fault});
        }
    }
    cases.push_back({"Updates unreadable", "Updates", Fault::FolderUnreadable});
    cases.push_back({"Updates a link", "Updates", Fault::FolderLinked});
    return cases;
}

class UnreadableInputTest : public E2eTest, public ::testing::WithParamInterface<UnreadableCase> {
protected:
    void WriteSchool() {
        ASSERT_TRUE(Write(Data() + "/01-students.kxe", kStudents));
        ASSERT_TRUE(Write(Data() + "/more.txt", kMore));
        ASSERT_TRUE(Write(Data() + "/02-conduct.kxe", kConduct));
        ASSERT_TRUE(Write(Data() + "/Updates/u1.kxu", kUpdate));
    }
    QStringList Dump() const { return dbdump::DumpDatabase(Data() + "/Augurons/Augurons.db"); }
};

TEST_P(UnreadableInputTest, FailsNamingTheFileAndKeepsThePreviousBuild) {
    const UnreadableCase& c = GetParam();
    // The super-user reads every file and lists every folder.
    const bool modes = c.fault == Fault::UnreadableMode || c.fault == Fault::FolderUnreadable;
    if (modes && ::geteuid() == 0) {
        const std::string unprivileged = RunAsAnotherUser(true);
        if (!unprivileged.empty()) GTEST_SKIP() << unprivileged;
    }
    WriteSchool();
    const e2e::Result night1 = Run({"run", "--path={D}"});
    ASSERT_EQ(night1.err, QStringList());
    ExpectStatus("{D}", "Succeeded");
    const QStringList before = Dump();
    ASSERT_GT(before.filter("conduct_incident_cache: ").size(), 0);
    const int logBefore = LogFileLines().size();

    const QString path = Data() + "/" + c.target;
    const QByteArray os = QFile::encodeName(path);
    QString named = QFileInfo(c.target).fileName();
    switch (c.fault) {
        case Fault::Link:
        case Fault::FolderLinked:
            ASSERT_TRUE(QDir().mkpath(Root() + "/share"));
            ASSERT_TRUE(QFile::rename(path, Root() + "/share/" + named) ||
                        QDir().rename(path, Root() + "/share/" + named));
            ASSERT_TRUE(QFile::link(Root() + "/share/" + named, path));
            break;
        case Fault::Pipe:
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_EQ(::mkfifo(os.constData(), 0600), 0);
            break;
        case Fault::Folder:
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        case Fault::UnreadableMode:
            ASSERT_EQ(::chmod(os.constData(), 0), 0);
            break;
        case Fault::FolderUnreadable:
            ASSERT_EQ(::chmod(os.constData(), 0), 0);
            break;
        case Fault::Utf16:
        case Fault::Utf16WithoutMark:
            ASSERT_TRUE(Write(path, Utf16(Read(path), c.fault == Fault::Utf16)));
            break;
        case Fault::Empty:
            ASSERT_TRUE(Write(path, ""));
            break;
        case Fault::NameOutsideCodePage: {
            const QByteArray renamed =
                os.left(os.lastIndexOf('.')) + "-\xC5\x81" + os.mid(os.lastIndexOf('.'));
            ASSERT_EQ(::rename(os.constData(), renamed.constData()), 0);
            named = QFileInfo(c.target).completeBaseName() + "-";
            break;
        }
        case Fault::NoHeader:
            // A picture saved under the extract's name: lines of bytes, not one of them a header.
            ASSERT_TRUE(Write(path, QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0\r\n"
                                               "\xE8\x3F\tp\xC3\x91\t\x7F\x80\r\n",
                                               33)));
            break;
        case Fault::RemovedAfterListing:
            qputenv("AUGURONS_TEST_CHANGE_AT", QByteArray(kAfterListing) + "\tremove\t" + os);
            break;
        case Fault::GrownAfterListing:
            qputenv("AUGURONS_TEST_CHANGE_AT", QByteArray(kAfterReading) + "\tgrow\t" + os);
            break;
        case Fault::ShrunkAfterListing:
            qputenv("AUGURONS_TEST_CHANGE_AT", QByteArray(kAfterReading) + "\tshrink\t" + os);
            break;
    }
    const e2e::Result night2 = Run({"run", "--path={D}"});
    qunsetenv("AUGURONS_TEST_CHANGE_AT");

    // The status carries the night's first reason, as the log gave it.
    // (A name outside the code page is quoted unmarked by the listing's line.)
    const QString status = FileLines(Data() + "/BuilderStatus.tmp").value(0).section('\t', 2);
    EXPECT_EQ(QString(status).remove(QChar(0x2068)).remove(QChar(0x2069)),
              FirstError(logBefore, night2).remove(QChar(0x2068)).remove(QChar(0x2069)));
    EXPECT_NE(FirstError(logBefore, night2), "");
    EXPECT_FALSE(night2.out.contains("inc_progress\tAugurons Generated."));
    EXPECT_EQ(night2.err.filter("error\t").isEmpty(), false);
    const QStringList errors =
        night2.out.filter(QRegularExpression("^log\tError")) + night2.err.filter("error\t");
    EXPECT_FALSE(errors.filter(named).isEmpty())
        << "no error names " << named.toStdString() << ":\n"
        << errors.join("\n").toStdString();
    EXPECT_EQ(Dump(), before);
    ExpectNoTemporaryFolderLeft();
    if (modes) ::chmod(os.constData(), 0700);
}

INSTANTIATE_TEST_SUITE_P(EveryInput, UnreadableInputTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<UnreadableCase>& info) {
                             std::string name;
                             for (const char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

class UnreadableNightTest : public E2eTest {
protected:
    QStringList Dump() const { return dbdump::DumpDatabase(Data() + "/Augurons/Augurons.db"); }
};

// A crashed export leaves its full extracts without data while the updates keep coming: built
// from the updates alone, every value of the last build would be reported as removed.
TEST_F(UnreadableNightTest, FullExtractsWithoutDataFailTheNightWhateverTheUpdatesHold) {
    ASSERT_TRUE(Write(Data() + "/01-students.kxe", kStudents));
    ASSERT_TRUE(Write(Data() + "/more.txt", kMore));
    ASSERT_TRUE(Write(Data() + "/02-conduct.kxe", kConduct));
    ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    const QStringList before = Dump();

    ASSERT_TRUE(Write(Data() + "/01-students.kxe", "StdKey\tStdFullName\r\n*\r\n"));
    ASSERT_TRUE(Write(Data() + "/02-conduct.kxe", "CndInKey\tCndInPerpStdRef\r\n*\r\n"));
    ASSERT_TRUE(Write(Data() + "/Updates/u1.kxu", kUpdate));
    const e2e::Result night2 = Run({"run", "--path={D}"});
    EXPECT_TRUE(night2.out.contains(
        "log\tError        \t14:03:07\tKVUNiversalImport::ImportSchool\tNo data found in import "
        "files."));
    ExpectStatus("{D}", "No data found in import files.");
    EXPECT_EQ(Dump(), before);
}

// On a school's first night a last table without its terminator is still read; the night's log
// names the extract, which the export may have cut short. (A line cut in two is never read as
// whole, nor, after a night whose extracts ended their tables, a table left open: both fail the
// night, see input_not_read_test.cpp.)
TEST_F(UnreadableNightTest, AnExtractThatEndsInsideATableIsReadAndNamed) {
    const struct {
        const char* file;
        const char* text;
        const char* warning;
    } cases[] = {
        {"open.kxe", "StdKey\tStdFullName\r\n1003\tSmith, Ann\r\n",
         "The file '{D}/open.kxe' ends inside a table, without its '*' line: it may have been "
         "cut short."},
        {"whole.kxe", "StdKey\tStdFullName\r\n1004\tLee, Kim\r\n*\r\n", nullptr},
    };
    for (const auto& c : cases) ASSERT_TRUE(Write(Data() + "/" + c.file, c.text));
    const e2e::Result result = Run({"run", "--path={D}"});
    ExpectStatus("{D}", "Succeeded");
    const QStringList warnings = result.out.filter(QRegularExpression("^log\tWarning"));
    for (const auto& c : cases) {
        const QStringList named = warnings.filter(QString("'") + Data() + "/" + c.file + "'");
        if (c.warning == nullptr) {
            EXPECT_EQ(named, QStringList());
        } else {
            EXPECT_EQ(named, QStringList("log\tWarning      \t14:03:07\tKVUniversalImport::"
                                         "ProcessImportFile\t" +
                                         Expand(c.warning)));
        }
    }
    EXPECT_EQ(AuguronRows("SELECT admin_key FROM student_cache"), QStringList({"1003", "1004"}));
}

// A stop that comes once the build is saved: the line says the Augurons were saved.
TEST_F(UnreadableNightTest, AStopAfterTheSaveSaysTheAuguronsWereSaved) {
    ASSERT_TRUE(Write(Data() + "/01-students.kxe", kStudents));
    ASSERT_TRUE(Write(Data() + "/more.txt", kMore));
    qputenv("AUGURONS_TEST_STOP_AT", "Finished Building Augurons");
    const e2e::Result result = Run({"run", "--path={D}"});
    qunsetenv("AUGURONS_TEST_STOP_AT");
    EXPECT_EQ(result.err, QStringList("error\tBuilder Problem\tStopped by signal 15 after the "
                                      "Augurons were saved."));
    ExpectStatus("{D}", "Stopped by signal 15 after the Augurons were saved.");
    EXPECT_EQ(AuguronRows("SELECT admin_key FROM student_cache"),
              QStringList({"1001", "1002", "1003"}));
}

// A failed run in a data folder it may not write leaves no status of an earlier run that looks
// current.
TEST_F(UnreadableNightTest, AStatusThatCannotBeReplacedIsOverwrittenOrSaidOnStandardError) {
    if (::geteuid() == 0) {
        const std::string unprivileged = RunAsAnotherUser(true);
        if (!unprivileged.empty()) GTEST_SKIP() << unprivileged;
    }
    ASSERT_TRUE(Write(Data() + "/01-students.kxe", kStudents));
    ASSERT_TRUE(Write(Data() + "/more.txt", kMore));
    ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    ExpectStatus("{D}", "Succeeded");
    // The status files stay the run's to write; the folder is not.
    const QByteArray data = QFile::encodeName(Data());
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(data.constData(), 0, 0), 0);
    else
        ASSERT_EQ(::chmod(data.constData(), 0555), 0);
    // And the night fails: its export left an extract empty.
    ASSERT_TRUE(Write(Data() + "/more.txt", ""));
    const e2e::Result result = Run({"run", "--path={D}"});
    ::chmod(data.constData(), 0755);
    const QString status = QString::fromUtf8(Read(Data() + "/BuilderStatus.tmp"));
    EXPECT_FALSE(status.contains("Succeeded")) << status.toStdString();
    EXPECT_TRUE(status.contains("\tFailed\t")) << status.toStdString();
}

}  // namespace
