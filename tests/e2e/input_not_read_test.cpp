// Input not read: the night saves nothing. Three nights of the example school (its contacts read
// through an include): the first whole; the second with one input the run cannot read whole (an
// include, a staged update, an update's stamp, an extract or update cut short, an extract
// replaced or removed under the run, the data folder itself) or a build that cannot finish; the
// third over the first night's files again. The second night ends "Failed" with a line naming
// what was not read, and the Auguron database stays as the first night left it; the third
// succeeds. The forms the format allows (an update stamped through "#set", words between runs
// of blanks or TABs, a ".." step that stays in the folder) are read; a support run whose package
// cannot be made says that the night's Augurons were saved.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/app/test_files.h"
#include "tests/database_dump.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

const QString kExample = QString::fromUtf8(AUGURONS_EXAMPLE);
constexpr char kNight1[] = "2015-06-01 14:00:00";
constexpr char kNight2[] = "2015-06-01 15:00:00";
constexpr char kNight3[] = "2015-06-01 16:00:00";
// The progress steps right after the data folder was listed and right after every file was read.
constexpr char kAfterListing[] = "Augurons School Settings loaded...";
constexpr char kAfterReading[] = "Optimizing Tables...";

enum class Outcome {
    Failed,               // "Failed", the database as the first night left it
    Read,                 // "Succeeded", the input read
    SavedWithoutPackage,  // the support run saved its build and made no package
    StatusUnwritable,     // the status file cannot be replaced: said on standard error
};

class InputNotReadTest;

struct NightCase {
    std::string name;
    // Applied to the data folder after the first night's files were written; may be empty.
    std::function<void(InputNotReadTest&)> nightOne;
    // Applied to the data folder between the first night and the second.
    std::function<void(InputNotReadTest&)> fault;
    Outcome outcome;
    // Failed: a piece of the level-3 or "error" line that names what was not read ({D}: the
    // data folder). Read and SavedWithoutPackage: a student key the second night must hold.
    QString named;
    // The fault needs a user the permissions apply to.
    bool asAnotherUser = false;
    // A test hook of the second night: "NAME=value" ({D}: the data folder).
    QString hook = QString();
    bool support = false;
    // A file of the data folder the second night must not leave behind.
    QString absentAfter = QString();
    // Failed: the status file's message word for word ({D}: the data folder; [ and ] stand for
    // the invisible isolates around a value); when empty, the night's first error line as the
    // log gave it.
    QString status = QString();
};

void PrintTo(const NightCase& c, std::ostream* os) {
    *os << c.name;
}

// The lines of one dump the other lacks, a few of each.
QString Differences(const QStringList& before, const QStringList& after) {
    QString text;
    for (const auto& [from, to, sign] :
         {std::make_tuple(&before, &after, "- "), std::make_tuple(&after, &before, "+ ")}) {
        int shown = 0;
        for (const QString& line : *from) {
            if (to->contains(line) || ++shown > 8) continue;
            text += sign + line + "\n";
        }
    }
    return text;
}

class InputNotReadTest : public E2eTest, public ::testing::WithParamInterface<NightCase> {
public:
    using E2eTest::Root;
    QString D(const QString& name) const { return Data() + "/" + name; }
    static QByteArray Example(const QString& name) { return Read(kExample + "/" + name); }
    void Put(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(filetest::WriteFile(D(name), bytes));
    }
    void Remove(const QString& name) { ASSERT_TRUE(QFile::remove(D(name))); }
    void Mode(const QString& name, unsigned mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(D(name)).constData(), mode), 0);
    }
    // Another program holds the file locked until the second night has ended.
    void HoldLocked(const QString& name) {
        const int fd = ::open(QFile::encodeName(D(name)).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        locks_.push_back(fd);
    }
    // The example's first update, its stamp line replaced (removed when `line` is empty).
    void PutUpdateStampedBy(const QByteArray& line) {
        QByteArray update = Example("Updates/20150601.kxu");
        const QByteArray stamp = "#pragma update 20150601120000\r\n";
        ASSERT_TRUE(update.contains(stamp));
        update.replace(stamp, line.isEmpty() ? QByteArray() : line + "\r\n");
        Put("Updates/20150601.kxu", update);
    }
    // The file cut inside the line that begins with `line`, after `keep` bytes of it.
    void CutInside(const QString& name, const QByteArray& line, int keep) {
        const QByteArray bytes = Read(D(name));
        const int at = bytes.indexOf("\n" + line);
        ASSERT_GT(at, 0);
        Put(name, bytes.left(at + 1 + keep));
    }

protected:
    void TearDown() override {
        ReleaseLocks();
        E2eTest::TearDown();
    }
    void ReleaseLocks() {
        for (const int fd : locks_) ::close(fd);
        locks_.clear();
    }

    // The example's full extracts, its contacts read through an include.
    void WriteNightOne() {
        const QDir example(kExample);
        for (const QString& name : example.entryList({"*.kxe"}, QDir::Files))
            ASSERT_TRUE(filetest::WriteFile(D(name), Example(name)));
        ASSERT_TRUE(filetest::WriteFile(D("contacts.txt"), Example("contacts.kxe")));
        ASSERT_TRUE(filetest::WriteFile(D("contacts.kxe"), "#include \"contacts.txt\"\r\n"));
        if (GetParam().nightOne) GetParam().nightOne(*this);
    }
    // Everything but the Auguron database and the log goes, and the first night's files return.
    void RestoreNightOne() {
        ::chmod(QFile::encodeName(Data()).constData(), 0755);
        QDir data(Data());
        for (const QString& name :
             data.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (name == "Augurons" || name.endsWith(".log")) continue;
            const QString path = data.filePath(name);
            if (QFileInfo(path).isDir()) {
                ::chmod(QFile::encodeName(path).constData(), 0755);
                ASSERT_TRUE(QDir(path).removeRecursively()) << name.toStdString();
            } else {
                ASSERT_TRUE(QFile::remove(path)) << name.toStdString();
            }
        }
        WriteNightOne();
    }
    QStringList Dump() const { return dbdump::DumpDatabase(D("Augurons/Augurons.db")); }
    // The status line after its time ("Succeeded" TAB "Succeeded", or "Failed" TAB the message),
    // once the marker file says the command finished.
    QString Status() const {
        EXPECT_EQ(Read(D("finished_builder.tmp")), "finished\r\n");
        return QString::fromUtf8(Read(D("BuilderStatus.tmp"))).section('\t', 1).chopped(2);
    }
    QStringList Students() const { return AuguronRows("SELECT admin_key FROM student_cache"); }

    std::vector<int> locks_;
};

TEST_P(InputNotReadTest, TheNightSavesNothing) {
    const NightCase& c = GetParam();
    if (c.asAnotherUser && ::geteuid() == 0) {
        const std::string unprivileged = RunAsAnotherUser(true);
        if (!unprivileged.empty()) GTEST_SKIP() << unprivileged;
    }
    ASSERT_NO_FATAL_FAILURE(WriteNightOne());
    SetClock(kNight1);
    const e2e::Result night1 = Run({"run", "--path={D}"});
    ASSERT_EQ(night1.err, QStringList());
    ASSERT_EQ(Status(), "Succeeded\tSucceeded");
    const QStringList before = Dump();
    const QStringList studentsBefore = Students();
    ASSERT_EQ(studentsBefore.size(), 5);
    const QByteArray statusBefore = Read(D("BuilderStatus.tmp"));
    const int logBefore = LogFileLines().size();

    ASSERT_NO_FATAL_FAILURE(c.fault(*this));
    const QString hookName = c.hook.section('=', 0, 0);
    if (!c.hook.isEmpty()) qputenv(hookName.toLatin1(), Expand(c.hook.section('=', 1)).toUtf8());
    SetClock(kNight2);
    const e2e::Result night2 = Run({c.support ? "support" : "run", "--path={D}"});
    if (!c.hook.isEmpty()) qunsetenv(hookName.toLatin1());
    ReleaseLocks();
    ::chmod(QFile::encodeName(Data()).constData(), 0755);

    const QStringList errors =
        night2.out.filter(QRegularExpression("^log\tError")) + night2.err.filter("error\t");
    switch (c.outcome) {
        case Outcome::Failed: {
            // The status carries the night's first reason, as the log gave it.
            QString status = Expand(c.status);
            status.replace('[', QChar(0x2068)).replace(']', QChar(0x2069));
            EXPECT_EQ(Status(),
                      "Failed\t" + (c.status.isEmpty() ? FirstError(logBefore, night2) : status));
            EXPECT_NE(Status(), "Failed\tBuilder Failed.");
            EXPECT_FALSE(night2.out.contains("inc_progress\tAugurons Generated."));
            EXPECT_FALSE(errors.filter(Expand(c.named)).isEmpty())
                << "no line names " << Expand(c.named).toStdString() << ":\n"
                << errors.join("\n").toStdString();
            EXPECT_TRUE(Dump() == before) << Differences(before, Dump()).toStdString();
            if (!c.absentAfter.isEmpty()) {
                EXPECT_FALSE(QFileInfo::exists(D(c.absentAfter))) << c.absentAfter.toStdString();
            }
            break;
        }
        case Outcome::Read: {
            EXPECT_EQ(night2.err, QStringList());
            EXPECT_EQ(Status(), "Succeeded\tSucceeded");
            EXPECT_EQ(errors, QStringList());
            const QStringList students = Students();
            EXPECT_TRUE(students.contains(c.named)) << students.join(", ").toStdString();
            for (const QString& student : studentsBefore)
                EXPECT_TRUE(students.contains(student)) << student.toStdString();
            break;
        }
        case Outcome::SavedWithoutPackage:
            EXPECT_EQ(Status(),
                      "Failed\tThe Augurons were saved; the support package was not made.");
            EXPECT_TRUE(Students().contains(c.named)) << Students().join(", ").toStdString();
            break;
        case Outcome::StatusUnwritable:
            EXPECT_EQ(Read(D("BuilderStatus.tmp")), statusBefore);
            EXPECT_TRUE(night2.err.contains(
                Expand("error\tStatus\tCould not write BuilderStatus.tmp in {D}")))
                << night2.err.join("\n").toStdString();
            EXPECT_EQ(night2.err.filter("in use by another command"), QStringList());
            EXPECT_FALSE(errors.filter(Expand(c.named)).isEmpty())
                << "no line names " << Expand(c.named).toStdString() << ":\n"
                << errors.join("\n").toStdString();
            EXPECT_TRUE(Dump() == before) << Differences(before, Dump()).toStdString();
            break;
    }
    ExpectNoTemporaryFolderLeft();

    // Once the files are whole again, the night succeeds.
    ASSERT_NO_FATAL_FAILURE(RestoreNightOne());
    SetClock(kNight3);
    const e2e::Result night3 = Run({"run", "--path={D}"});
    EXPECT_EQ(night3.err, QStringList());
    EXPECT_EQ(Status(), "Succeeded\tSucceeded");
}

std::vector<NightCase> Cases() {
    using T = InputNotReadTest;
    std::vector<NightCase> cases = {
        // ---- an include not read ----
        {"include missing", nullptr, [](T& t) { t.Remove("contacts.txt"); }, Outcome::Failed,
         "contacts.txt"},
        {"include locked", nullptr, [](T& t) { t.HoldLocked("contacts.txt"); }, Outcome::Failed,
         "contacts.txt"},
        {"include outside the data folder", nullptr,
         [](T& t) {
             ASSERT_TRUE(filetest::WriteFile(t.Root() + "/common/contacts.txt",
                                             T::Example("contacts.kxe")));
             t.Put("contacts.kxe", "#include \"../common/contacts.txt\"\r\n");
         },
         Outcome::Failed, "../common/contacts.txt"},
        {"include in a folder the run may not enter", nullptr,
         [](T& t) {
             t.Put("private/contacts.txt", T::Example("contacts.kxe"));
             t.Put("contacts.kxe", "#include \"private/contacts.txt\"\r\n");
             t.Mode("private", 0);
         },
         Outcome::Failed, "private/contacts.txt", true},
        {"include past the most a run follows", nullptr,
         [](T& t) {
             t.Put("nothing.txt", "// nothing\r\n");
             QByteArray extract;
             for (int i = 0; i < 10000; ++i) extract += "#include \"nothing.txt\"\r\n";
             t.Put("contacts.kxe", extract + "#include \"contacts.txt\"\r\n");
         },
         Outcome::Failed, "contacts.txt"},
        {"include through a step up that stays in the folder", nullptr,
         [](T& t) {
             t.Put("shared/students.txt", T::Example("students.kxe"));
             t.Put("parts/level1.txt", "#include \"../shared/students.txt\"\r\n");
             t.Put("students.kxe", "#include \"parts/level1.txt\"\r\n");
         },
         Outcome::Read, "20455"},
        // ---- a staged update held locked ----
        {"staged update locked", nullptr,
         [](T& t) {
             t.Put("20150601.kxu", T::Example("Updates/20150601.kxu"));
             t.HoldLocked("20150601.kxu");
         },
         Outcome::Failed, "20150601.kxu"},
        // ---- an update's stamp line ----
        {"update stamped through set", nullptr,
         [](T& t) { t.PutUpdateStampedBy("#set update 20150601120000"); }, Outcome::Read, "20456"},
        {"update stamp words between TABs", nullptr,
         [](T& t) { t.PutUpdateStampedBy("#pragma\tupdate\t20150601120000"); }, Outcome::Read,
         "20456"},
        {"update stamp words between runs of blanks", nullptr,
         [](T& t) { t.PutUpdateStampedBy("#pragma  update \t 20150601120000"); }, Outcome::Read,
         "20456"},
        {"update stamp words in capitals", nullptr,
         [](T& t) { t.PutUpdateStampedBy("#PRAGMA Update 20150601120000"); }, Outcome::Read,
         "20456"},
        {"update without a stamp line", nullptr, [](T& t) { t.PutUpdateStampedBy(""); },
         Outcome::Failed, "20150601.kxu"},
        // ---- a table refused, an extract gone ----
        {"update table without its key column", nullptr,
         [](T& t) {
             QByteArray update = T::Example("Updates/20150601.kxu");
             ASSERT_TRUE(update.contains("\nConStdRef\t"));
             update.replace("\nConStdRef\t", "\nConStudent\t");
             t.Put("Updates/20150601.kxu", update);
         },
         Outcome::Failed, "20150601.kxu", false, QString(), false, QString(),
         "[20150601.kxu], 9:  Header does not contain a key field; its table is not read."},
        {"full extract gone", nullptr, [](T& t) { t.Remove("medical.kxe"); }, Outcome::Failed,
         "medical.kxe", false, QString(), false, QString(),
         "The file '[medical.kxe]' is missing: the last saved night read its tables of "
         "MedConditStdRef, MedConditTypeKey. If the school no longer sends them, write the line "
         "'[medical.kxe]' into Augurons/StoppedTables.txt in the data folder."},
    };
    for (const char* stamp : {"2015061612", "99999999999999", "00000000000000", "20151332250000"}) {
        cases.push_back(
            {std::string("update stamped ") + stamp, nullptr,
             [stamp](T& t) { t.PutUpdateStampedBy(QByteArray("#pragma update ") + stamp); },
             Outcome::Failed, "20150601.kxu"});
    }
    const std::vector<NightCase> more = {
        // ---- an exception in the Auguron build ----
        {"build out of memory in a caching step", nullptr, [](T&) {}, Outcome::Failed,
         "Not enough memory to run the command.", false,
         "AUGURONS_TEST_FAIL_STATEMENT=CacheStudentRecords\t1\tmemory", false, QString(),
         "Not enough memory to run the command."},
        {"build meets an unreadable record file in a caching step", nullptr, [](T&) {},
         Outcome::Failed, "Error reading from file", false,
         "AUGURONS_TEST_FAIL_STATEMENT=CacheAddressRecords\t1\tfile"},
        // ---- a statement of the Auguron build the database refuses ----
        {"build statement refused in a caching step", nullptr, [](T&) {}, Outcome::Failed,
         "The Auguron build failed: PutStudent: constraint failed", false,
         "AUGURONS_TEST_FAIL_STATEMENT=CacheStudentRecords\t2\trefused"},
        {"build insert of an Auguron refused", nullptr,
         [](T& t) { t.Put("Updates/20150601.kxu", T::Example("Updates/20150601.kxu")); },
         Outcome::Failed, "The Auguron build failed: CreateNewAuguron: constraint failed", false,
         "AUGURONS_TEST_FAIL_STATEMENT=GenerateNewStudentAugurons\t2\trefused"},
        {"build write of its settings refused", nullptr, [](T&) {}, Outcome::Failed,
         "The Auguron build failed: PutSettingValue: constraint failed", false,
         "AUGURONS_TEST_FAIL_STATEMENT=BuildSettings\t1\trefused"},
        // ---- memory that runs out, wherever it does ----
        {"command out of memory before its first line", nullptr, [](T&) {}, Outcome::Failed,
         "Not enough memory to run the command.", false, "AUGURONS_TEST_NO_MEMORY=1"},
        {"import out of memory reading an extract", nullptr, [](T&) {}, Outcome::Failed,
         "Not enough memory to run the command.", false,
         "AUGURONS_TEST_NO_MEMORY_READING=students.kxe", false, QString(),
         "Not enough memory to run the command."},
        {"import out of memory reading an include", nullptr, [](T&) {}, Outcome::Failed,
         "Not enough memory to run the command.", false,
         "AUGURONS_TEST_NO_MEMORY_READING=contacts.txt", false, QString(),
         "Not enough memory to run the command."},
        {"support out of memory reading an extract", nullptr, [](T&) {}, Outcome::Failed,
         "Not enough memory to run the command.", false,
         "AUGURONS_TEST_NO_MEMORY_READING=students.kxe", true, QString(),
         "Not enough memory to run the command."},
        // ---- an extract or update cut short ----
        {"full extract cut inside a line", nullptr,
         [](T& t) { t.CutInside("students.kxe", "20453\t310", 9); }, Outcome::Failed,
         "students.kxe"},
        // The status stays one line whatever the reason quotes.
        {"new extract with line breaks in its name cut inside a line", nullptr,
         [](T& t) {
             t.Put(QString::fromUtf8("cut\nshort\r.kxe"), "StdKey\tStdFullName\r\n20451\tAbb");
         },
         Outcome::Failed, "short", false, QString(), false, QString(),
         QString::fromUtf8("The file '{D}/[cut short .kxe]' ends without a line end: it may have "
                           "been cut short.")},
        {"update cut inside a line", nullptr,
         [](T& t) {
             t.Put("Updates/20150601.kxu", T::Example("Updates/20150601.kxu"));
             t.CutInside("Updates/20150601.kxu", "20452\t9 Harbor", 12);
         },
         Outcome::Failed, "20150601.kxu"},
        {"full extract ending inside a table the school always ends", nullptr,
         [](T& t) {
             QByteArray students = T::Example("students.kxe");
             students.chop(3);  // "*\r\n"
             t.Put("students.kxe", students);
         },
         Outcome::Failed, "students.kxe"},
        {"update ending inside a table the school always ends", nullptr,
         [](T& t) {
             QByteArray update = T::Example("Updates/20150601.kxu");
             update.chop(2);  // "*\n"
             t.Put("Updates/20150601.kxu", update);
         },
         Outcome::Failed, "20150601.kxu"},
        {"school whose export never ends its last table",
         [](T& t) {
             QByteArray students = T::Example("students.kxe");
             students.chop(3);  // "*\r\n"
             t.Put("students.kxe", students);
         },
         [](T& t) { t.Put("Updates/20150601.kxu", T::Example("Updates/20150601.kxu")); },
         Outcome::Read, "20456"},
        // ---- reading creates nothing; a file renamed over another is another file ----
        {"extract removed during the run", nullptr, [](T&) {}, Outcome::Failed, "students.kxe",
         false, QString("AUGURONS_TEST_CHANGE_AT=") + kAfterListing + "\tremove\t{D}/students.kxe",
         false, "students.kxe"},
        {"extract renamed over with the same size and time", nullptr, [](T&) {}, Outcome::Failed,
         "students.kxe", false,
         QString("AUGURONS_TEST_CHANGE_AT=") + kAfterReading + "\trename\t{D}/students.kxe"},
        // ---- a support run whose anonymised copy fails ----
        {"support whose anonymised copy cannot be made", nullptr,
         [](T& t) {
             t.Put("Updates/20150601.kxu", T::Example("Updates/20150601.kxu"));
             t.Put("Augurons/Augurons_Scrambled.db/keep.txt", "keep");
         },
         Outcome::SavedWithoutPackage, "20456", false, QString(), true},
        // ---- a data folder the run cannot read ----
        {"updates folder it may list but not enter", nullptr,
         [](T& t) {
             t.Put("Updates/20150601.kxu", T::Example("Updates/20150601.kxu"));
             t.Mode("Updates", 0644);
         },
         Outcome::Failed, "The folder {D}/Updates cannot be read (error 5): the updates in it",
         true},
        {"data folder it may write but not read", nullptr, [](T& t) { t.Mode("", 0355); },
         Outcome::Failed, "cannot be read (error 5): {D}", true},
        {"data folder it may neither read nor write", nullptr, [](T& t) { t.Mode("", 0); },
         Outcome::StatusUnwritable, "cannot be read (error 5): {D}", true},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Night, InputNotReadTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<NightCase>& info) {
                             std::string name;
                             for (const char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
