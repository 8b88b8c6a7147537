// The program on data folders that someone with write access to them has prepared against it:
// links to files and folders outside, pipes, include chains that never end or multiply, folder
// names the program's paths cannot carry, a path that is a file, a folder another command holds.
// None may crash or hang the program, read or change anything outside the data folder, or end
// "Succeeded" after an error line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>

#include <functional>

#include "tests/app/zip_reader.h"
#include "tests/e2e/e2e_support.h"

namespace {

// One student: extracts without a data line build nothing.
const char kStudent[] = "StdKey\tStdLastName\r\n1\tA\r\n";

using e2e::E2eTest;

constexpr char kSecret[] = "SECRET of another account";

// The status of a failed night: its first error, as the log file gave it.
constexpr char kFirstError[] = "the night's first error";

struct HostileCase {
    const char* name;
    const char* command;
    // Prepares the fresh folder: R is the fresh folder, D the data folder.
    std::function<void(const QString& root, const QString& data)> prepare;
    // The folder given as --path ("{D}" when empty).
    const char* path;
    // Standard error, exactly ({D} and {R} stand for the folders).
    QStringList err;
    // Lines standard output must hold, in this order, among others.
    QStringList outHolds;
    // The status line's outcome in the --path folder: "Succeeded", the failure message,
    // kFirstError, or "" for no status and marker file at all.
    const char* status;
    // What else must hold afterwards.
    std::function<void(const QString& root, const QString& data)> check;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

bool Write(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every regular file below folder (links not followed) and every entry of every zip there.
QList<QByteArray> ContentsBelow(const QString& folder) {
    QList<QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Links are not followed; a pipe would block the read.
        if (it.fileInfo().isSymLink() || !it.fileInfo().isFile()) continue;
        contents.append(ReadBytes(path));
        if (path.endsWith(".zip")) {
            const ziptest::Archive zip = ziptest::ReadZip(path);
            for (const QString& name : zip.Names()) contents.append(zip.Data(name));
        }
    }
    return contents;
}

QString CountWarning(const QString& path) {
    return "log\tWarning      \t14:03:07\tGetNumberOfImportFilesFromKXE\tFailed to open " + path +
           ", cannot correctly calculate import size";
}

const char kBuildFailed[] = "error\tcommandRun\tThe update of the school's Augurons failed.";
const char kLink[] = "it is a symbolic link, and the program reads nothing through a link.";
// The line of an input the run's listing of the folder cannot hold.
QString Unreadable(const QString& path, const QString& why) {
    return "log\tError        \t14:03:07\tKVUniversalImport::ImportUpdateSchools\tThe file " +
           path + " cannot be read: " + why;
}

class HostileFolderTest : public E2eTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFolderTest, EndsWithTheseLinesAndTouchesNothingOutside) {
    const HostileCase& c = GetParam();
    // A file of another account, and another school's folder, beside the data folder.
    ASSERT_TRUE(Write(Root() + "/outside/secret.txt", kSecret));
    ASSERT_TRUE(Write(Root() + "/other/Augurons/Augurons.db", "the other school's database"));
    ASSERT_TRUE(Write(Root() + "/other/Augurons/Augurons/Augurons/kept.txt", "kept"));
    ASSERT_TRUE(Write(Data() + "/school.kxe", kStudent));
    c.prepare(Root(), Data());

    const QString path = QString(c.path).isEmpty() ? QString("{D}") : QString(c.path);
    const int logBefore = LogFileLines().size();
    const e2e::Result result = Run({c.command, "--path=" + path});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, Expand(c.err));
    int from = 0;
    for (const QString& line : Expand(c.outHolds)) {
        const int at = result.out.indexOf(line, from);
        EXPECT_GE(at, 0) << "missing or out of order: " << line.toStdString();
        if (at >= 0) from = at + 1;
    }
    if (QLatin1String(c.status) == QLatin1String(kFirstError)) {
        EXPECT_NE(FirstError(logBefore, result), "");
        ExpectStatus(path, FirstError(logBefore, result));
    } else {
        ExpectStatus(path, c.status);
    }
    ExpectNoTemporaryFolderLeft();

    // Nothing outside was changed, nothing of it was copied in.
    EXPECT_EQ(ReadBytes(Root() + "/outside/secret.txt"), kSecret);
    EXPECT_EQ(ReadBytes(Root() + "/other/Augurons/Augurons.db"), "the other school's database");
    EXPECT_EQ(ReadBytes(Root() + "/other/Augurons/Augurons/Augurons/kept.txt"), "kept");
    for (const QByteArray& content : ContentsBelow(Data()))
        EXPECT_FALSE(content.contains(kSecret)) << "a copy of the outside file is in the folder";
    if (c.check) c.check(Root(), Data());
}

// The entries of the fresh folder, sorted by code point whatever the locale.
QStringList RootEntries(const QString& root) {
    QStringList entries = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    entries.sort();
    return entries;
}

void Link(const QString& target, const QString& link) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

const HostileCase kCases[] = {
    {"support with the package's files linked to a file outside",
     "support",
     [](const QString& r, const QString& d) {
         for (const char* name :
              {"Siteig.xml", "Lakeside RunLog.txt", "z.log", "Augurons/Augurons_Scrambled.db"})
             Link(r + "/outside/secret.txt", d + "/" + name);
     },
     "",
     {},
     // The linked stale copy is removed, not written through, and a copy of the school's own
     // database takes its place.
     {"log\tInformational\t14:03:07\tKVUniversalImport::ScrambleAuguronsDB\tProcessing Augurons "
      "database at: {D}/Augurons/Augurons_Scrambled.db",
      "inc_progress\tDiagnostic file generated in: {D}/Augurons/Augurons/Augurons/Augurons.zip",
      "builder_complete"},
     "Succeeded",
     [](const QString&, const QString& d) {
         const QString school = d + "/Augurons/Augurons/Augurons";
         const ziptest::Archive zip = ziptest::ReadZip(school + "/Augurons.zip");
         ASSERT_TRUE(zip.ok);
         EXPECT_EQ(zip.Names(), QStringList({"Augurons-2015-06-01.log", "Augurons.kxi",
                                             "Augurons_Scrambled.db"}));
         // What the package road writes is its user's alone.
         for (const char* name : {"Augurons.zip", "Augurons-2015-06-01.log"}) {
             struct stat st {};
             ASSERT_EQ(::stat(QFile::encodeName(school + "/" + name).constData(), &st), 0);
             EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
         }
     }},
    {"support with the Augurons folder linked to another school's",
     "support",
     [](const QString& r, const QString& d) { Link(r + "/other/Augurons", d + "/Augurons"); },
     "",
     // The build refuses the linked database, and the package that follows the failed run
     // refuses the linked folder.
     {"error\tcommandRun\tThe update of the school's Augurons failed.",
      "error\tcommandRun\tNot a folder of the data folder's own: {D}/Augurons"},
     {"log\tError        \t14:03:07\tKVUniversalImport::ImportUpdateSchools\t The Auguron "
      "database {D}/Augurons/Augurons.db could not be opened: The database folder or file is a "
      "symbolic link."},
     "The Auguron database {D}/\u2068Augurons/Augurons.db could not be opened: The database "
     "folder or file is a symbolic link.\u2069",
     [](const QString& r, const QString&) {
         EXPECT_EQ(QDir(r + "/other/Augurons").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                   QStringList({"Augurons", "Augurons.db"}));
     }},
    // What the school put in Updates cannot all be read: the night is not built without it.
    {"run with a pipe, links and a good file in Updates",
     "run",
     [](const QString& r, const QString& d) {
         ASSERT_TRUE(Write(d + "/Updates/good.kxu", "D\t2\r\n"));
         ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/Updates/pipe.kxu").constData(), 0600), 0);
         Link(r + "/outside/secret.txt", d + "/Updates/secret.kxu");
     },
     "",
     {kBuildFailed},
     {"start_progress\t36", Unreadable("{D}/Updates/pipe.kxu", "it is not a regular file."),
      Unreadable("{D}/Updates/secret.kxu", kLink)},
     kFirstError,
     [](const QString&, const QString& d) {
         EXPECT_EQ(QDir(d).entryList({"*.kxu"}, QDir::AllEntries | QDir::System),
                   QStringList({"good.kxu"}));
         EXPECT_EQ(ReadBytes(d + "/good.kxu"), "D\t2\r\n");
     }},
    {"run with an extract linked to a file outside",
     "run",
     [](const QString& r, const QString& d) {
         ASSERT_TRUE(Write(r + "/outside/big.kxe", "#include \"a.kxe\"\r\n#include \"b.kxe\"\r\n"));
         Link(r + "/outside/big.kxe", d + "/linked.kxe");
     },
     "",
     {kBuildFailed},
     {CountWarning("{D}/linked.kxe"), "start_progress\t37", Unreadable("{D}/linked.kxe", kLink)},
     kFirstError,
     nullptr},
    {"run with 10,000 nested includes",
     "run",
     [](const QString&, const QString& d) {
         ASSERT_TRUE(Write(d + "/school.kxe", QByteArray("#include \"inc1.txt\"\r\n") + kStudent));
         for (int i = 1; i <= 10000; ++i) {
             ASSERT_TRUE(Write(d + "/inc" + QString::number(i) + ".txt",
                               "#include \"inc" + QByteArray::number(i + 1) + ".txt\"\r\n"));
         }
     },
     "",
     {kBuildFailed},
     // The file and 64 levels of includes, then the one too deep is not read: the night is not
     // built without it.
     {CountWarning("{D}/inc65.txt"), "start_progress\t101",
      "log\tError        \t14:03:07\tKVUniversalImport::ProcessInclude\tFile \"inc65.txt\" is "
      "nested too deep in includes and is not read."},
     kFirstError,
     nullptr},
    {"run with five small files that include each other over and over",
     "run",
     [](const QString&, const QString& d) {
         ASSERT_TRUE(Write(d + "/school.kxe", QByteArray("#include \"f1.txt\"\r\n") + kStudent));
         for (int i = 1; i <= 5; ++i) {
             QByteArray text;
             for (int j = 0; j < 40; ++j)
                 text += "#include \"f" + QByteArray::number((i + j % 4) % 5 + 1) + ".txt\"\r\n";
             ASSERT_TRUE(Write(d + "/f" + QString::number(i) + ".txt", text));
         }
     },
     "",
     {kBuildFailed},
     // The run follows 10,000 includes at most; the night is not built without the others.
     {"log\tError        \t14:03:07\tKVUniversalImport::ProcessInclude\tThe run has followed "
      "10000 includes, the most it follows: \"f4.txt\" and the includes after it are not read."},
     // The account's first reason: the budget, the line the run stops on.
     "The run has followed 10000 includes, the most it follows: \"\u2068f4.txt\u2069\" and the "
     "includes after it are not read.",
     nullptr},
    {"run on a folder named in Polish",
     "run",
     [](const QString& r, const QString&) {
         ASSERT_TRUE(Write(r + "/Szkoła Łódź/school.kxe", "D\t1\r\n"));
     },
     "{R}/Szkoła Łódź",
     {"error\tBuilder Problem\tThe path cannot be used, its name has characters outside "
      "Windows-1252: {R}/Szkoła Łódź"},
     {},
     "",
     [](const QString& r, const QString&) {
         QStringList entries = QDir(r).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
         entries.sort();  // by code point, whatever the locale
         EXPECT_EQ(entries,
                   QStringList({"Szkoła Łódź", "data", "home", "other", "outside", "tmp"}));
         EXPECT_EQ(QDir(r + "/Szkoła Łódź").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                   QStringList({"school.kxe"}));
     }},
    {"run on a folder named in Chinese",
     "run",
     [](const QString& r, const QString&) {
         ASSERT_TRUE(Write(r + "/学校/school.kxe", "D\t1\r\n"));
     },
     "{R}/学校",
     {"error\tBuilder Problem\tThe path cannot be used, its name has characters outside "
      "Windows-1252: {R}/学校"},
     {},
     "",
     [](const QString& r, const QString&) {
         EXPECT_EQ(QDir(r + "/学校").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                   QStringList({"school.kxe"}));
     }},
    // A backslash is a separator inside, and a double quote is read as one: either would
    // build in a new folder b inside a, with nothing of the folder that holds the extracts.
    {"run on a folder whose name holds a backslash",
     "run",
     [](const QString& r, const QString&) {
         ASSERT_TRUE(Write(r + "/a\\b/school.kxe", "D\t1\r\n"));
     },
     "{R}/a\\b",
     {"error\tBuilder Problem\tThe path cannot be used, a backslash or a double quote in its "
      "name would be read as a folder separator: {R}/a\\b"},
     {},
     "",
     [](const QString& r, const QString&) {
         EXPECT_EQ(RootEntries(r),
                   QStringList({"a\\b", "data", "home", "other", "outside", "tmp"}));
         EXPECT_EQ(QDir(r + "/a\\b").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                   QStringList({"school.kxe"}));
     }},
    {"run on a folder whose name holds a double quote",
     "run",
     [](const QString& r, const QString&) {
         ASSERT_TRUE(Write(r + "/q\"uote/school.kxe", "D\t1\r\n"));
     },
     "{R}/q\"uote",
     {"error\tBuilder Problem\tThe path cannot be used, a backslash or a double quote in its "
      "name would be read as a folder separator: {R}/q\"uote"},
     {},
     "",
     [](const QString& r, const QString&) {
         EXPECT_EQ(RootEntries(r),
                   QStringList({"data", "home", "other", "outside", "q\"uote", "tmp"}));
         EXPECT_EQ(QDir(r + "/q\"uote").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                   QStringList({"school.kxe"}));
     }},
    // Every character of Windows-1252 is carried, the euro sign of 0x80 too.
    {"run on a folder named with the euro sign",
     "run",
     [](const QString& r, const QString&) { ASSERT_TRUE(Write(r + "/€uro/school.kxe", kStudent)); },
     "{R}/€uro",
     {},
     {"builder_complete"},
     "Succeeded",
     [](const QString& r, const QString&) {
         EXPECT_EQ(RootEntries(r),
                   QStringList({"data", "home", "other", "outside", "tmp", "€uro"}));
         EXPECT_TRUE(QFileInfo::exists(r + "/€uro/" + e2e::kLogFileName));
         EXPECT_TRUE(QFileInfo::exists(r + "/€uro/Augurons/Augurons.db"));
     }},
    // The log file's name is cleaned, never its folder: the log is written in the data folder
    // itself, not in a folder of the cleaned name, made for it or already there.
    {"run on a folder whose name the log file name would not allow",
     "run",
     [](const QString& r, const QString&) {
         ASSERT_TRUE(Write(r + "/École (North)/school.kxe", kStudent));
         ASSERT_TRUE(Write(r + "/_cole _North_/kept.txt", "kept"));
     },
     "{R}/École (North)",
     {},
     {"builder_complete"},
     "Succeeded",
     [](const QString& r, const QString&) {
         EXPECT_EQ(RootEntries(r), QStringList({"_cole _North_", "data", "home", "other", "outside",
                                                "tmp", "École (North)"}));
         EXPECT_TRUE(QFileInfo::exists(r + "/École (North)/" + e2e::kLogFileName));
         EXPECT_EQ(QDir(r + "/_cole _North_").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                   QStringList({"kept.txt"}));
     }},
    // When "hrb" is not the user's own folder, a run works in a folder beside it; the one a
    // killed run left there is removed like those in "hrb", a running command's is not.
    {"run beside a foreign hrb where a killed run left its folder",
     "run",
     [](const QString& r, const QString&) {
         ASSERT_TRUE(Write(r + "/tmp/hrb", "not a folder"));
         for (const QString& name :
              {QString("augr.data.010101000.2147483647.Ab3dEf"),
               "augr.data.010101000." + QString::number(::getpid()) + ".Gh5jKl"}) {
             ASSERT_TRUE(Write(r + "/tmp/" + name + "/localDB/local.db", "stale"));
             ASSERT_EQ(::chmod(QFile::encodeName(r + "/tmp/" + name).constData(), 0700), 0);
         }
     },
     "",
     {},
     {"builder_complete"},
     "Succeeded",
     [](const QString& r, const QString&) {
         EXPECT_EQ(QDir(r + "/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                   QStringList(
                       {"augr.data.010101000." + QString::number(::getpid()) + ".Gh5jKl", "hrb"}));
     }},
    {"run on a path that is a file",
     "run",
     [](const QString& r, const QString&) { ASSERT_TRUE(Write(r + "/file.txt", "a file")); },
     "{R}/file.txt",
     {"error\tBuilder Problem\tThe data folder is not a folder: {R}/file.txt",
      "error\tStatus\tCould not write BuilderStatus.tmp in {R}/file.txt",
      "error\tStatus\tCould not write finished_builder.tmp in {R}/file.txt"},
     {},
     "",
     [](const QString& r, const QString&) { EXPECT_EQ(ReadBytes(r + "/file.txt"), "a file"); }},
};
INSTANTIATE_TEST_SUITE_P(Folders, HostileFolderTest, ::testing::ValuesIn(kCases));

// A second command on a folder that one holds waits a bounded time, then fails. The holder
// stands for a run still building, which has removed the last status files: the command that
// gave up writes no status, marker or log into the folder (a front end would read "Failed"
// while the run goes on) and removes nothing of it.
TEST_F(E2eTest, ACommandOnAFolderInUseFailsAfterABoundedWaitAndLeavesTheFolderAlone) {
    const int fd = ::open(QFile::encodeName(Data()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ASSERT_TRUE(Write(Data() + "/school.kxe", "H\tStudentID\r\nD\t1\r\n"));
    for (const char* command : {"run", "support"}) {
        SCOPED_TRACE(command);
        const e2e::Result result = Run({command, "--path={D}"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, Expand(QStringList{"error\tBuilder Problem\tThe data folder is in "
                                                 "use by another command: {D}"}));
        ExpectStatus("{D}", "");
        EXPECT_EQ(QDir(Data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList({"school.kxe"}));
        ExpectNoTemporaryFolderLeft();
    }
    ::close(fd);
}

}  // namespace
