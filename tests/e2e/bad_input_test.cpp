// augurons run on extracts that are broken, hostile or cannot be read: each run finishes with a
// status of its own ("Failed" only after an error line) and exactly the problem lines of the
// table, and every line it writes keeps the message protocol's form.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>
#include <random>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

constexpr char kGood[] = "StdKey\tStdFullName\r\n1001\tCarter, Emma\r\n*\r\n";

// The status of a failed night: its first error, as the log file gave it.
constexpr char kFirstError[] = "the night's first error";

struct BadInputCase {
    const char* name;
    // Fills the data folder; descriptors put into held stay open until the run has ended.
    std::function<void(const QString& data, std::vector<int>& held)> prepare;
    // The "log" lines of level Error and Warning on standard output, in order ({D} the data
    // folder); exactly these unless holds is set, then at least these.
    QStringList problems;
    bool holds;
    // Standard error, exactly.
    QStringList err;
    // "Succeeded", the failure message, or kFirstError.
    const char* status;
    // The students of the Auguron database (key and last name), or {} when the school stopped
    // before its build.
    QStringList students;
    bool needsUnprivilegedUser;
    // Seconds the run may take; reading a line of 100 MB takes its time on a busy machine.
    int timeout;
    // Built once from a good extract (good.kxe) before prepare: there is a previous build.
    bool builtBefore = false;
    // The command line; {D} the data folder, {R} the fresh folder.
    QStringList arguments = {"run", "--path={D}"};
    // Further checks of the fresh folder after the run.
    std::function<void(const QString& root)> check = nullptr;
};

void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.name;
}

bool Write(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file whose name is the file system's bytes as they stand, whatever they encode.
void WriteNamed(const QString& folder, const QByteArray& name, const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(folder) + "/" + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    ::close(fd);
}

// Removes the files of folder whose names Qt cannot name, which the fixture could not.
void RemoveUnnamable(const QString& folder) {
    const QByteArray os = QFile::encodeName(folder);
    DIR* dir = ::opendir(os.constData());
    if (dir == nullptr) return;
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (QFile::encodeName(QFile::decodeName(name)) != name) names.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : names) ::unlink((os + "/" + name).constData());
}

QByteArray Includes(const char* name, int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i) text += QByteArray("#include \"") + name + "\"\r\n";
    return text;
}

QByteArray Garbage(unsigned seed) {
    std::mt19937 random(seed);
    QByteArray bytes(64 * 1024, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

void MakePipe(const QString& path) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

void ChangeMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// What a folder holds, below it too: each entry's name, its kind and mode, and a file's bytes.
// Nothing is opened but regular files: a pipe would block the reader.
QStringList Snapshot(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    QStringList all{QString::number(st.st_mode, 8)};
    if (S_ISREG(st.st_mode)) {
        QFile file(path);
        all.append(file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().toHex())
                                                  : QString("<unreadable>"));
    } else if (S_ISDIR(st.st_mode)) {
        for (const QString& name : QDir(path).entryList(
                 QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                 QDir::Name)) {
            all.append(name);
            all += Snapshot(path + "/" + name);
        }
    }
    return all;
}

// Runs SQL on the database file with a connection of the test's own.
void Sql(const QString& file, const QStringList& statements) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bad_input_sql");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const QString& statement : statements)
            ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    }
    QSqlDatabase::removeDatabase("bad_input_sql");
}

// The fields a line of each tag has; -1 for a tag that has either none or one.
int FieldsOf(const QString& tag, bool standardError) {
    if (standardError) return tag == "error" || tag == "missing" ? 2 : -2;
    if (tag == "log") return 4;
    if (tag == "start_progress" || tag == "warn_progress") return 1;
    if (tag == "inc_progress") return -1;
    if (tag == "end_progress" || tag == "builder_complete") return 0;
    if (tag == "warning") return 2;
    return -2;
}

void ExpectProtocolForm(const QStringList& lines, bool standardError) {
    for (const QString& line : lines) {
        const QStringList fields = line.split('\t');
        const int expected = FieldsOf(fields.first(), standardError);
        EXPECT_NE(expected, -2) << "unknown tag: " << line.toStdString();
        if (expected == -1) {
            EXPECT_LE(fields.size(), 2) << line.toStdString();
        } else if (expected >= 0) {
            EXPECT_EQ(fields.size(), expected + 1) << line.toStdString();
        }
        for (const QChar c : line) {
            if (c != '\t' && c.category() == QChar::Other_Control) {
                ADD_FAILURE() << "control character " << c.unicode() << " in "
                              << line.toStdString();
                break;
            }
        }
    }
}

class BadInputTest : public E2eTest, public ::testing::WithParamInterface<BadInputCase> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        // The program inherits it: descriptors must not be what ends a chain of includes.
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        limit.rlim_cur = limit.rlim_max;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }

    QStringList Students() const {
        QStringList rows;
        const QString path = Data() + "/Augurons/Augurons.db";
        if (!QFileInfo::exists(path)) return rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bad_input");
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec("SELECT admin_key, last_name FROM student_cache"));
            while (query.next())
                rows.append(query.value(0).toString() + " " + query.value(1).toString());
        }
        QSqlDatabase::removeDatabase("bad_input");
        rows.sort();
        return rows;
    }
};

TEST_P(BadInputTest, FinishesWithTheseLinesOnly) {
    const BadInputCase& c = GetParam();
    // The super-user reads every file: such a row runs as another user.
    if (c.needsUnprivilegedUser && ::geteuid() == 0) {
        const std::string unprivileged = RunAsAnotherUser(true);
        if (!unprivileged.empty()) GTEST_SKIP() << unprivileged;
    }
    if (c.builtBefore) {
        ASSERT_TRUE(Write(Data() + "/good.kxe", kGood));
        const e2e::Result first = Run({"run", "--path={D}"});
        ASSERT_EQ(first.err, QStringList());
        ASSERT_TRUE(first.out.contains("inc_progress\tAugurons Generated."));
    }
    std::vector<int> held;
    c.prepare(Data(), held);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList augurons = Snapshot(Data() + "/Augurons");
    const int logBefore = LogFileLines().size();
    const e2e::Result result = Run(c.arguments, c.timeout * 1000);
    for (const int fd : held) ::close(fd);

    EXPECT_EQ(result.exitCode, 0);
    ExpectProtocolForm(result.out, false);
    ExpectProtocolForm(result.err, true);

    const QStringList expected = Expand(c.problems);
    QStringList problems;
    for (const QString& line : result.out)
        if (line.startsWith("log\tError") || line.startsWith("log\tWarning")) problems.append(line);
    if (c.holds) {
        for (const QString& line : expected)
            EXPECT_TRUE(problems.contains(line)) << "missing: " << line.toStdString();
    } else {
        EXPECT_EQ(problems, expected) << problems.join("\n").toStdString();
    }
    // Each of them reaches the log file too, as the same text.
    // The values a line quotes stand between the invisible isolates that mark them.
    const QString log = QString::fromUtf8(Read(Data() + "/" + e2e::kLogFileName))
                            .remove(QChar(0x2068))
                            .remove(QChar(0x2069));
    for (const QString& line : expected)
        EXPECT_TRUE(log.contains(line.section('\t', 4)))
            << "not in the log: " << line.toStdString();
    EXPECT_EQ(result.err, Expand(c.err)) << result.err.join("\n").toStdString();
    if (QLatin1String(c.status) == QLatin1String(kFirstError)) {
        EXPECT_NE(FirstError(logBefore, result), "");
        ExpectStatus("{D}", FirstError(logBefore, result));
    } else {
        ExpectStatus("{D}", c.status);
    }
    ExpectNoTemporaryFolderLeft();
    const bool built = result.out.contains("inc_progress\tAugurons Generated.");
    EXPECT_EQ(built, !c.students.isEmpty());
    if (built) {
        EXPECT_EQ(Students(), c.students);
    } else {
        // A run that builds nothing leaves the Auguron database, and its folder, as they were
        // (or not there at all).
        EXPECT_EQ(Snapshot(Data() + "/Augurons"), augurons);
    }
    if (c.check) c.check(Root());
    RemoveUnnamable(Data());
    RemoveUnnamable(Data() + "/Updates");
}

QString Line(const char* level, const char* method, const QString& message) {
    return QString("log\t") + level + "\t14:03:07\t" + method + "\t" + message;
}
const char kError[] = "Error        ";
const char kWarning[] = "Warning      ";

QString CountWarning(const QString& path) {
    return Line(kWarning, "GetNumberOfImportFilesFromKXE",
                "Failed to open " + path + ", cannot correctly calculate import size");
}
QString NotThere(const QString& name) {
    return Line(kError, "KVUniversalImport::ProcessInclude",
                "File \"" + name + "\" does not exist in Import Folder.");
}
QString NotAnUpdate(const QString& path) {
    return Line(kError, "KVUniversalImport::OrderUpdateFile",
                "The file " + path +
                    " is not a valid update file: none of its first 200 lines is a \"#pragma "
                    "update\" line with its time stamp.");
}
QString TooDeep(const QString& name) {
    return Line(kError, "KVUniversalImport::ProcessInclude",
                "File \"" + name + "\" is nested too deep in includes and is not read.");
}
QString NoData() {
    return Line(kError, "KVUNiversalImport::ImportSchool", "No data found in import files.");
}
// The line of a run that refused the Auguron database.
QString Unusable(const QString& why) {
    return Line(kError, "KVUniversalImport::ImportUpdateSchools",
                " The Auguron database {D}/Augurons/Augurons.db " + why);
}
const char kBuildFailed[] = "error\tcommandRun\tThe update of the school's Augurons failed.";
// The line of an input the run's listing of the folder cannot hold.
QString Unreadable(const QString& path, const QString& why) {
    return Line(kError, "KVUniversalImport::ImportUpdateSchools",
                "The file " + path + " cannot be read: " + why);
}
const char kLink[] = "it is a symbolic link, and the program reads nothing through a link.";
const char kNotRegular[] = "it is not a regular file.";
// A line cut in two, or a table left open by a school that ends its tables, fails the night.
QString CutShort(const QString& path, bool insideLine, const char* level = kWarning) {
    return Line(insideLine ? kError : level, "KVUniversalImport::ProcessImportFile",
                "The file '" + path +
                    (insideLine ? "' ends without a line end: it may have been cut short."
                                : "' ends inside a table, without its '*' line: it may have been "
                                  "cut short."));
}
QString NoHeader(const QString& path) {
    return Line(kError, "KVUniversalImport::ProcessImportFile",
                "The file '" + path +
                    "' holds no table header this program recognises, and cannot be read.");
}
QString NoPerpetrator() {
    return Line(kWarning, "KVUniversalImport::ImportSchool",
                "Had conduct incidents with no perpetrator.");
}

// clang-format off
const BadInputCase kCases[] = {
    {"UTF-16 extracts with either byte order beside a good one",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(Write(d + "/le.kxe", QByteArray("\xFF\xFES\0t\0d\0K\0", 10)));
         ASSERT_TRUE(Write(d + "/be.kxe", QByteArray("\xFE\xFF\0S\0t\0d\0K", 10)));
     },
     {Line(kError, "KVUniversalImport::ProcessImportFile",
           "The file '{D}/be.kxe' is UTF-16 format, and cannot be read by this version of "
           "Vorsett."),
      Line(kError, "KVUniversalImport::ProcessImportFile",
           "The file '{D}/le.kxe' is UTF-16 format, and cannot be read by this version of "
           "Vorsett.")},
     false,
     // Built without them, the school would lose every value they hold.
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    {"64 KB of binary garbage as an extract and as an update",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(Write(d + "/garbage.kxe", Garbage(7)));
         ASSERT_TRUE(Write(d + "/Updates/garbage.kxu", Garbage(8)));
     },
     // Read as nothing, every value the extract held would be reported as removed.
     {NoHeader("{D}/garbage.kxe"), NotAnUpdate("{D}/garbage.kxu")},
     true,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    {"an extract cut inside a quoted field, an update cut before its pragma",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/cut.kxe",
                           "StdKey\tStdFullName\tStdSex\r\n1001\t\"Carter, Emma\"\tF\r\n"
                           "1002\t\"Nguyen, B"));
         ASSERT_TRUE(Write(d + "/Updates/cut.kxu", "// the day's changes\r\n#pra"));
     },
     // The quote the cut left open is named, and read as the character it is; the cut extract
     // and the update without its stamp are not read whole, and the school is not built without
     // them.
     {Line(kWarning, "KVUniversalImport::ProcessDataLine",
           "cut.kxe, 3:  A quote opened in column 6 (StdFullName) did not close before the line "
           "end; it was read as a character of the value."),
      CutShort("{D}/cut.kxe", true), NotAnUpdate("{D}/cut.kxu")},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    {"a header of 10,000 columns, two of them known",
     [](const QString& d, std::vector<int>&) {
         QList<QByteArray> header;
         for (int i = 0; i < 10000; ++i) header.append("Extra" + QByteArray::number(i));
         header[0] = "StdKey";
         header[9000] = "StdFullName";
         QByteArray text = header.join('\t') + "\r\n";
         for (int line = 0; line < 3; ++line) {
             QList<QByteArray> values;
             for (int i = 0; i < 10000; ++i) values.append("v" + QByteArray::number(i));
             values[0] = QByteArray::number(2001 + line);
             values[9000] = "Name" + QByteArray::number(line) + ", Given";
             text += values.join('\t') + "\r\n";
         }
         ASSERT_TRUE(Write(d + "/wide.kxe", text + "*\r\n"));
     },
     {},
     false,
     {},
     "Succeeded",
     {"2001 Name0", "2002 Name1", "2003 Name2"},
     false,
     60},
    {"a line of 100 MB in an ignored column",
     [](const QString& d, std::vector<int>&) {
         QFile file(d + "/big.kxe");
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         ASSERT_GT(file.write("StdKey\tExtra\tStdFullName\r\n3001\t"), 0);
         const QByteArray chunk(1024 * 1024, 'x');
         for (int i = 0; i < 100; ++i) ASSERT_EQ(file.write(chunk), chunk.size());
         ASSERT_GT(file.write("\tBig, Line\r\n*\r\n"), 0);
     },
     {},
     false,
     {},
     "Succeeded",
     {"3001 Big"},
     false,
     300},
    {"an include loop a.kxe, b.txt, a.kxe",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/a.kxe", QByteArray(kGood) + "#include \"b.txt\"\r\n"));
         ASSERT_TRUE(Write(d + "/b.txt",
                           "StdKey\tStdFullName\r\n1002\tNguyen, Bao\r\n*\r\n"
                           "#include \"a.kxe\"\r\n"));
     },
     {NotThere("a.kxe")},
     false,
     {},
     "Succeeded",
     {"1001 Carter", "1002 Nguyen"},
     false,
     60},
    {"a chain of 12,000 nested includes",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/school.kxe", QByteArray(kGood) + "#include \"inc1.txt\"\r\n"));
         for (int i = 1; i <= 12000; ++i)
             ASSERT_TRUE(Write(d + "/inc" + QString::number(i) + ".txt",
                               "#include \"inc" + QByteArray::number(i + 1) + ".txt\"\r\n"));
     },
     // The file and 64 levels below it are read; the next one is too deep, and the school is
     // not built without it.
     {CountWarning("{D}/inc65.txt"), TooDeep("inc65.txt")},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    {"an extract nobody may read",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(Write(d + "/closed.kxe", kGood));
         ASSERT_EQ(::chmod(QFile::encodeName(d + "/closed.kxe").constData(), 0), 0);
     },
     {CountWarning("{D}/closed.kxe"), Line(kError, "KVUniversalImport::ImportSchool",
                                           "Could not open file ( 5 ): {D}/closed.kxe")},
     false,
     {"error\trun\tCould not open file ( 5 ): {D}/closed.kxe",
      "error\tcommandRun\tThe update of the school's Augurons failed."},
     kFirstError,
     {},
     true,
     60},
    // Links are never read through: what the school put there cannot be read, and the school is
    // not built without it.
    {"an extract that is a dangling link",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(QFile::link(d + "/nowhere.kxe", d + "/dangling.kxe"));
     },
     {CountWarning("{D}/dangling.kxe"), Unreadable("{D}/dangling.kxe", kLink)},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    {"an extract locked by another program",
     [](const QString& d, std::vector<int>& held) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(Write(d + "/locked.kxe", kGood));
         const int fd = ::open(QFile::encodeName(d + "/locked.kxe").constData(), O_RDONLY);
         ASSERT_GE(fd, 0);
         held.push_back(fd);
         ASSERT_EQ(::flock(fd, LOCK_EX), 0);
     },
     {CountWarning("{D}/locked.kxe"), Line(kError, "KVUniversalImport::ImportSchool",
                                           "Could not open file ( 32 ): {D}/locked.kxe")},
     false,
     {"error\trun\tCould not open file ( 32 ): {D}/locked.kxe",
      "error\tcommandRun\tThe update of the school's Augurons failed."},
     kFirstError,
     {},
     false,
     60},
    // A pipe is no file: neither an extract, nor an include, nor an update; the school is not
    // built without what the school put there.
    {"named pipes as an extract, an include and an update",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", QByteArray(kGood) + "#include \"pipe.txt\"\r\n"));
         ASSERT_TRUE(QDir(d).mkdir("Updates"));
         MakePipe(d + "/pipe.kxe");
         MakePipe(d + "/pipe.txt");
         MakePipe(d + "/Updates/pipe.kxu");
     },
     {CountWarning("{D}/pipe.txt"), CountWarning("{D}/pipe.kxe"),
      Unreadable("{D}/pipe.kxe", kNotRegular), Unreadable("{D}/Updates/pipe.kxu", kNotRegular)},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    // A custom value of a link type names a record of a table its header's key does not
    // write: the header opens it, and the school is imported.
    {"a student's custom column of the incident type",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/students.kxe",
                           "#custombasicfield Inc \"incident ref\" INCIDENT\r\n"
                           "StdKey\tStdLastName\tStdInc\r\nS1\tOne\tI1\r\n"));
     },
     {CutShort("{D}/students.kxe", false)},
     false,
     {},
     "Succeeded",
     {"S1 One"},
     false,
     60},
    {"an incident's communication value of the section type",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(Write(d + "/conduct.kxe",
                           "CndInKey\tCndInKind\tCndInValue\tCndInValType\r\n"
                           "I1\tClass\tENG1\tSECTION\r\n"));
     },
     {CutShort("{D}/conduct.kxe", false), NoPerpetrator()},
     false,
     {},
     "Succeeded",
     {"1001 Carter"},
     false,
     60},
    {"an incident's custom column of the section type",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(Write(d + "/conduct.kxe",
                           "#customcndinfield Where \"where\" SECTION\r\n"
                           "CndInKey\tCndInWhere\r\nI1\tENG1\r\n"));
     },
     {CutShort("{D}/conduct.kxe", false), NoPerpetrator()},
     false,
     {},
     "Succeeded",
     {"1001 Carter"},
     false,
     60},
    // A value that names a student is the student's key, not a phone number; an empty owner
    // or incident reference names nothing and its line is refused aloud, so no student or
    // incident of the empty key is made up.
    {"a communication value naming a student and lines with empty references",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/school.kxe",
                           "StdKey\tStdFullName\r\n1001\tCarter, Emma\r\n5551234\tSeven, Sam\r\n"
                           "*\r\nStdKey\tStdComKind\tStdComValue\tStdComValType\r\n"
                           "1001\tFriend\t5551234\tSTUDENT\r\n*\r\n"
                           "CndInKey\tCndInPerpStdRef\r\nI1\t1001\r\n*\r\n"
                           "CndOutKey\tCndOutInRef\tCndOutTargetStdRef\r\nO1\tI1\t1001\r\n*\r\n"
                           "NoteCndOutRef\tNoteCndOutInRef\tNoteKey\tNoteContent\r\n"
                           "O1\t\tN1\thello\r\n*\r\n"
                           "ConStdRef\tConKey\tConLastName\r\n\tC1\tParent\r\n*\r\n"
                           "NoteStdRef\tNoteKey\tNoteContent\r\n\tN2\thello\r\n*\r\n"
                           "MedConditStdRef\tMedConditTypeRef\r\n\tASTHMA\r\n*\r\n"));
     },
     {Line(kWarning, "KVUniversalImport::StoreDataLine",
           "school.kxe, 15:  NoteCndOutInRef is empty: the line names no record to store it on "
           "and is not stored."),
      Line(kWarning, "KVUniversalImport::StoreDataLine",
           "school.kxe, 18:  ConStdRef is empty: the line names no record to store it on and is "
           "not stored."),
      Line(kWarning, "KVUniversalImport::StoreDataLine",
           "school.kxe, 21:  NoteStdRef is empty: the line names no record to store it on and "
           "is not stored."),
      Line(kWarning, "KVUniversalImport::StoreDataLine",
           "school.kxe, 24:  MedConditStdRef is empty: the line names no record to store it on "
           "and is not stored.")},
     false,
     {},
     "Succeeded",
     {"1001 Carter", "5551234 Seven"},
     false,
     60},
    // The program's paths cannot name them, so nothing of them could be read: said aloud, each
    // name's bytes as they are, and the run fails before anything is built.
    {"extracts whose names the program's paths cannot carry",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         const QByteArray other = "StdKey\tStdFullName\r\n1002\tNguyen, Bao\r\n*\r\n";
         WriteNamed(d,
                    "Uczniowie-\xC5\x81\xC3\xB3"
                    "d\xC5\xBA.kxe",
                    other);
         WriteNamed(d, "caf\xE9.kxe", other);
         WriteNamed(d, "x\xFF\xFE.KXE", other);
         ASSERT_TRUE(QDir(d).mkdir("Updates"));
         WriteNamed(d + "/Updates", "caf\xE9.kxu", "D\t2\r\n");
     },
     {},
     false,
     {"error\trun\tThe file cannot be read, its name has characters outside Windows-1252: "
      "{D}/Updates/caf\\xE9.kxu",
      "error\trun\tThe file cannot be read, its name has characters outside Windows-1252: "
      "{D}/Uczniowie-\\xC5\\x81\\xC3\\xB3"
      "d\\xC5\\xBA.kxe",
      "error\trun\tThe file cannot be read, its name has characters outside Windows-1252: "
      "{D}/caf\\xE9.kxe",
      "error\trun\tThe file cannot be read, its name has characters outside Windows-1252: "
      "{D}/x\\xFF\\xFE.KXE",
      kBuildFailed},
     "The file cannot be read, its name has characters outside Windows-1252: "
     "{D}/\u2068Updates/caf\\xE9.kxu\u2069",
     {},
     false,
     60},
    // Spreadsheet programs start UTF-8 text with a byte-order mark; a character Windows-1252
    // lacks becomes "?", with one line for the file.
    {"a UTF-8 extract that starts with its byte-order mark",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/bom.kxe",
                           "\xEF\xBB\xBFStdKey\tStdFullName\r\n"
                           "1001\tO\xE2\x80\x99"
                           "Brien, Zo\xC3\xAB\r\n"
                           "1002\t\xC5\x81ukasz, Jan\r\n*\r\n"));
     },
     {Line(kWarning, "KVUniversalImport::ProcessImportFile",
           "The file '{D}/bom.kxe' is UTF-8 text with characters outside Windows-1252; each was "
           "read as '?'.")},
     false,
     {},
     "Succeeded",
     {"1001 O\u2019Brien", "1002 ?ukasz"},
     false,
     60},
    // Narrow text is Windows-1252: its typographic characters of 0x80..0x9F reach the Auguron
    // database, the protocol lines and the log as themselves, not as control characters.
    {"names and an include holding the euro sign, a curly quote, a dash and an e acute",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/cp.kxe",
                           "StdKey\tStdFullName\r\n1001\tO\x92"
                           "Brien, Ann\r\n"
                           "1002\t\x80uro\x96Smith, Eva\r\n1003\tCaf\xE9, Lu\r\n*\r\n"
                           "#safeinclude \"\x80\x92\x96\xE9.txt\"\r\n"));
     },
     {Line(kWarning, "KVUniversalImport::ProcessInclude",
           "File \"\u20AC\u2019\u2013\u00E9.txt\" does not exist in Import Folder, skipping "
           "#safeinclude.")},
     false,
     {},
     "Succeeded",
     {"1001 O\u2019Brien", "1002 \u20ACuro\u2013Smith", "1003 Caf\u00E9"},
     false,
     60},
    // The budget of includes is the run's, not each extract's: two extracts that each stay
    // below it pass it together, the run says so once, and the school is not built without the
    // includes it did not read.
    {"two extracts whose includes together pass the run's budget",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/a.kxe", QByteArray(kGood) + Includes("e.txt", 6000)));
         ASSERT_TRUE(Write(d + "/b.kxe", "StdKey\tStdFullName\r\n1002\tNguyen, Bao\r\n*\r\n" +
                                             Includes("e.txt", 6000)));
         ASSERT_TRUE(Write(d + "/e.txt", "// nothing\r\n"));
     },
     {Line(kError, "KVUniversalImport::ProcessInclude",
           "The run has followed 10000 includes, the most it follows: \"e.txt\" and the "
           "includes after it are not read.")},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     120},
    // A night the school's export wrote nothing is no school without students: built from it,
    // every value of the last build would be reported as removed.
    {"extracts and an update without a data line, after a build",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(QFile::remove(d + "/good.kxe"));
         ASSERT_TRUE(Write(d + "/school.kxe", "StdKey\tStdFullName\r\n*\r\n"));
         ASSERT_TRUE(Write(d + "/Updates/v2.kxu",
                           "#pragma update 20150601120000\r\nStdKey\tStdFullName\r\n"));
     },
     {NoData(), CutShort("{D}/v2.kxu", false, kError)},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60,
     true},
    {"a data folder that does not exist",
     [](const QString& d, std::vector<int>&) { ASSERT_TRUE(QDir(d).removeRecursively()); },
     {NoData()},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60,
     false,
     {"run", "--path={D}"},
     [](const QString& r) { EXPECT_TRUE(QFileInfo(r + "/data").isDir()); }},
    // The super-user may write any file: these rows run as another user.
    {"an Auguron database the user may not write",
     [](const QString& d, std::vector<int>&) { ChangeMode(d + "/Augurons/Augurons.db", 0444); },
     {Unusable("cannot be written: the user the program runs as may not write it.")},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     true,
     60,
     true},
    {"an Augurons folder the user may not write",
     [](const QString& d, std::vector<int>&) { ChangeMode(d + "/Augurons", 0555); },
     {Unusable("cannot be written: attempt to write a readonly database")},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     true,
     60,
     true},
    {"another program's database with a dbinfo table of its own",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(QDir(d).mkdir("Augurons"));
         Sql(d + "/Augurons/Augurons.db",
             {"CREATE TABLE dbinfo (a)", "INSERT INTO dbinfo VALUES ('kept')",
              "CREATE TABLE customers (id, name)"});
     },
     {Unusable("is not an Auguron database: it holds tables of another program.")},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    {"an Auguron database that lost one of its tables",
     [](const QString& d, std::vector<int>&) {
         Sql(d + "/Augurons/Augurons.db", {"DROP TABLE note_cache"});
     },
     {Unusable("is damaged: its table note_cache is missing.")},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60,
     true},
    // SQLite's check for a hot journal would wait for ever on a pipe.
    {"pipes named as the Auguron database's journal and write-ahead log",
     [](const QString& d, std::vector<int>&) {
         MakePipe(d + "/Augurons/Augurons.db-journal");
         MakePipe(d + "/Augurons/Augurons.db-wal");
     },
     {Line(kError, "AuguronCache::init",
           "The auguron database could not be opened.  Please check your permissions for "
           "{D}/Augurons/Augurons.db.  Please contact Harbrell Support for additional "
           "assistance."),
      Unusable("could not be opened: {D}/Augurons/Augurons.db-journal is not a regular file.")},
     false,
     {kBuildFailed},
     "The Auguron database {D}/\u2068Augurons/Augurons.db could not be opened: "
     "\u2069{D}/\u2068Augurons/Augurons.db-journal is not a regular file.\u2069",
     {},
     false,
     60,
     true},
    {"a pipe with the name of an update to be staged",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(Write(d + "/Updates/v2.kxu",
                           "#pragma update 20150601120000\r\nStdKey\tStdFullName\r\n"
                           "1002\tNguyen, Bao\r\n*\r\n"));
         MakePipe(d + "/V2.KXU");
     },
     {Unreadable("{D}/V2.KXU", kNotRegular)},
     false,
     {"error\trun\tThe update {D}/Updates/v2.kxu cannot be read: {D}/V2.KXU, which has its "
      "name, is not a regular file.",
      kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    // Inside, a backslash separates folders: the log would go to a folder b inside a.
    {"a log folder whose name holds a backslash",
     [](const QString& d, std::vector<int>&) { ASSERT_TRUE(Write(d + "/good.kxe", kGood)); },
     {},
     false,
     {"error\tBuilder Problem\tThe log folder cannot be used, a backslash or a double quote in "
      "its name would be read as a folder separator: {R}/a\\b"},
     "",
     {},
     false,
     60,
     false,
     {"run", "--path={D}", "--logpath={R}/a\\b"},
     [](const QString& r) {
         EXPECT_FALSE(QFileInfo::exists(r + "/a"));
         EXPECT_FALSE(QFileInfo::exists(r + "/a\\b"));
     }},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Extracts, BadInputTest, ::testing::ValuesIn(kCases));

// Extracts whose text the reader must take as the school wrote it.
const BadInputCase kTextCases[] = {
    // A pragma that changes which tables a header writes, between its data lines and through an
    // include there: the lines after it are stored as it says, and the school is imported.
    {"pragmas between a header's data lines, directly and through an include",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", kGood));
         ASSERT_TRUE(Write(d + "/sections.kxe",
                           "SecKey\tSecName\tSecTermRef\r\nX1\tSec One\tQ1\r\n"
                           "#pragma termsarebins\r\nX2\tSec Two\tQ2\r\n*\r\n"));
         ASSERT_TRUE(Write(d + "/periods.kxe",
                           "SecKey\tSecName\tSecTermRef\r\nX3\tSec Three\tQ1\r\n"
                           "#include \"bins.txt\"\r\nX4\tSec Four\tQ2\r\n*\r\n"));
         ASSERT_TRUE(Write(d + "/bins.txt", "#pragma reppersarebins\r\n"));
         ASSERT_TRUE(Write(d + "/attendance.kxe",
                           "AttStdRef\tAttDate\tAttPerRef\tAttAbs\r\n1001\t20150504\t1\t1\r\n"
                           "#pragma periodattendancehasdaily DAY\r\n"
                           "1001\t20150505\tDAY\t1\r\n*\r\n"));
         ASSERT_TRUE(Write(d + "/daily.kxe",
                           "AttStdRef\tAttDate\tAttPerRef\tAttAbs\r\n1001\t20150506\t1\t1\r\n"
                           "#include \"daily.txt\"\r\n1001\t20150507\tDAY\t1\r\n*\r\n"));
         ASSERT_TRUE(Write(d + "/daily.txt", "#pragma periodattendancehasdaily DAY\r\n"));
     },
     {},
     true,
     {},
     "Succeeded",
     {"1001 Carter"},
     false,
     60},
    // A Mac (CR) extract with a field longer than 1,023 bytes, in an ignored column.
    {"a Mac extract with a field of 5,000 bytes",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/mac.kxe", "StdKey\tStdLastName\tExtra\rS1\tOne\t" +
                                               QByteArray(5000, 'N') + "\rS2\tCitro\x91n\r*\r"));
     },
     {},
     false,
     {},
     "Succeeded",
     {"S1 One", "S2 Citro\u00EBn"},
     false,
     60},
    // A Windows extract whose first CR LF straddles byte 1,023, and Windows-1252 letters that
    // are quotes in Mac Roman: every name as the school wrote it.
    {"a Windows extract whose first line end straddles byte 1,023",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/win.kxe", "//" + QByteArray(1020, 'c') +
                                               "\r\nStdKey\tStdLastName\tStdFirstName\r\n"
                                               "S1\tM\xFCller\tZo\xEB\r\n"
                                               "S2\tFran\xC7ois\tAnn\r\n"
                                               "A\xC7"
                                               "B\t\xD4rsted\tEva\r\n*\r\n"));
     },
     {},
     false,
     {},
     "Succeeded",
     {"A\u00C7B \u00D4rsted", "S1 M\u00FCller", "S2 Fran\u00C7ois"},
     false,
     60},
    // Fixed-width columns of a UTF-8 extract are read as its delimited columns are.
    {"fixed-width columns of a UTF-8 extract",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/fixed.kxe",
                           "\xEF\xBB\xBFStdKey:4\tStdLastName:10\tStdFirstName:6\r\n"
                           "S1  M\xC3\xBCller    Zo\xC3\xAB   \r\n*\r\n"
                           "StdKey\tStdLastName\r\nS2\tRen\xC3\xA9"
                           "e\r\n*\r\n"));
     },
     {},
     false,
     {},
     "Succeeded",
     {"S1 M\u00FCller",
      "S2 Ren\u00E9"
      "e"},
     false,
     60},
};
INSTANTIATE_TEST_SUITE_P(Text, BadInputTest, ::testing::ValuesIn(kTextCases));

// Extracts that include others: the including file reads on after each include as before it.
const BadInputCase kIncludeCases[] = {
    // A line after an include is the including file's own: a file that asks for a newer
    // program there is named at that line, and refused.
    {"a newer program asked for after an include",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/school.kxe",
                           "StdKey\tStdFullName\r\n1001\tCarter, Emma\r\n"
                           "#include \"a.txt\"\r\n#pragma minversion 9.1 1003\tEvans, Dan\r\n"
                           "1002\tNguyen, Bao\r\n*\r\n"));
         ASSERT_TRUE(Write(d + "/a.txt", "// first\r\n"));
     },
     {Line(kError, "KVUniversalImport::ProcessImportFile",
           "school.kxe, 4:  This import requires version 9.1.0.0 of Kestravane at a minimum; the "
           "file is not read.")},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    // An include that is a link or a pipe is named where a missing include is, in the log at
    // level 3, and the school is not built without it; the include after it is still read.
    {"includes that are a link and a pipe",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", QByteArray(kGood) + "#include \"linked.txt\"\r\n"
                                                                "#include \"pipe.txt\"\r\n"));
         ASSERT_TRUE(Write(d + "/real.txt", "// nothing\r\n"));
         ASSERT_TRUE(QFile::link(d + "/real.txt", d + "/linked.txt"));
         MakePipe(d + "/pipe.txt");
     },
     {CountWarning("{D}/linked.txt"), CountWarning("{D}/pipe.txt"),
      Line(kError, "KVUniversalImport::ProcessInclude",
           QString("The file {D}/linked.txt cannot be read: ") + kLink),
      Line(kError, "KVUniversalImport::ProcessInclude",
           QString("The file {D}/pipe.txt cannot be read: ") + kNotRegular)},
     false,
     {kBuildFailed},
     kFirstError,
     {},
     false,
     60},
    // An include nobody may read is named in the log too, not only on standard error.
    {"an include nobody may read",
     [](const QString& d, std::vector<int>&) {
         ASSERT_TRUE(Write(d + "/good.kxe", QByteArray(kGood) + "#include \"closed.txt\"\r\n"));
         ASSERT_TRUE(Write(d + "/closed.txt", kGood));
         ChangeMode(d + "/closed.txt", 0);
     },
     {CountWarning("{D}/closed.txt"),
      Line(kError, "KVUniversalImport::ImportSchool", "Could not open file ( 5 ): {D}/closed.txt")},
     false,
     {"error\trun\tCould not open file ( 5 ): {D}/closed.txt", kBuildFailed},
     kFirstError,
     {},
     true,
     60},
};
INSTANTIATE_TEST_SUITE_P(Includes, BadInputTest, ::testing::ValuesIn(kIncludeCases));

}  // namespace
