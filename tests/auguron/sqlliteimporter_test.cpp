// The anonymised copy of the Auguron database, made from small databases that a build writes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "auguron/sqlliteimporter.h"
#include "core/xpseudonyms.h"
#include "tests/auguron/auguron_fixture.h"

namespace {

// This name is handed to MakeScrambledCopy and must come back on the log lines that function
// writes itself. Lines from the importer underneath carry the importer's own method names, which
// is how the tests tell the two apart.
const char kMethod[] = "KVUniversalImport::ScrambleAuguronsDB";

// Rows of a query on the database file at `path`, through a connection of its own.
QStringList FileRows(const QString& path, const QString& sql) {
    QStringList rows;
    {
        // The inner block ends the life of the handle before removeDatabase is called. Qt warns
        // about a connection that is still in use when it is removed, and queries on it stop
        // working. The connection name is fixed, so calls to this helper must not overlap.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(path);
        // EXPECT is used because ASSERT cannot return from a function that has a result. A failed
        // open is recorded and the helper goes on.
        EXPECT_TRUE(db.open()) << path.toStdString();
        // Each row comes back as one string with its columns joined by "|", a form the comparisons
        // below depend on.
        rows = QueryRows(sql, "inspect");
        db.close();
    }
    QSqlDatabase::removeDatabase("inspect");
    return rows;
}

// Runs statements on the database file at `path` outside any build.
void Exec(const QString& path, const QStringList& statements) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "change");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString& sql : statements) {
            // A new query for each statement is destroyed before the connection closes, so no
            // statement is left open on it.
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(sql))
                << sql.toStdString() << ": " << query.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("change");
}

// A file that cannot be opened gives the same empty array as an empty file. Tests that would pass
// wrongly on empty bytes therefore check for that first.
QByteArray Bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// One Auguron as the build writes it, followed by the three texts its row must hold in the copy.
struct AuguronCase {
    const char* adminKey;  // one row per case, found by its key
    const char* typeKey;
    const char* title;
    const char* details;
    const char* before;
    const char* after;
    const char* wantDetails;  // null: the details stay
    // A value that may be personal becomes the fixed word "Before" or "After", while an empty one
    // stays empty. The grade and class kinds keep their values, as K12 does with "B+" and "A".
    const char* wantBefore;
    const char* wantAfter;
};

// Rows with the same type and title differ in what their details say, since the replacement
// depends on it: K03 has "is now", K04 "no longer" and K05 neither, and each gets its own
// sentence. Other kinds keep the end of the text, so "Ann Vole has dropped Math" in K14 becomes
// "Student has dropped Math". K06 and K07 word the same event differently and must give the same
// sentence.
const AuguronCase kAuguronCases[] = {
    {"K01", "note", "Note Changed", "Ann Vole's note changed", "old", "new",
     "Student has a note that changed.", "Before", "After"},
    {"K02", "custody", "Contact has Changed Status", "Bo Vole changed custody and pickup", "", "",
     "Student changed multiple custody flags", "", ""},
    {"K03", "contact", "Contact has Changed Emergency Status",
     "Cy Vole is now an emergency contact", "N", "Y", "Student has a new emergency contact.",
     "Before", "After"},
    {"K04", "contact", "Contact has Changed Emergency Status",
     "Cy Vole is no longer an emergency contact", "Y", "N",
     "Student had an emergency contact removed.", "Before", "After"},
    {"K05", "contact", "Contact has Changed Emergency Status", "Cy Vole changed", "", "",
     "Student emergency contact changed.", "", ""},
    {"K06", "vehicle", "Parking Spot Removed", "Ann removed a parking spot", "P-12", "",
     "Student has removed a parking spot.", "Before", ""},
    {"K07", "vehicle", "Parking Spot Removed", "Removed parking spot: P-12", "P-12", "",
     "Student has removed a parking spot.", "Before", ""},
    {"K08", "student", "New Student", "Ann Vole joined", "", "",
     "K08 is a new student in your school.", "", ""},
    {"K09", "greatatt", "Perfect Attendance All Year", "Perfect attendance the whole school year!",
     "", "", nullptr, "", ""},
    // Details without the phrase stay whole, and get no "Student " in front.
    {"K10", "attinfraction", "Chronic Absence", "Chronic attendance problem: 12%", "", "", nullptr,
     "", ""},
    {"K11", "attinfraction", "Chronic Absence", "Ann Vole has a chronic absence", "", "",
     "Student has a chronic absence", "", ""},
    {"K12", "highavggrade", "High Average", "Ann Vole has high grades", "B+", "A",
     "Student has high grades", "B+", "A"},
    {"K13", "lowclassgrade", "Low Grade in Class", "Ann Vole has only 40 in Math", "55", "40",
     "Student has only 40 in Math", "55", "40"},
    {"K14", "class", "Dropped Class", "Ann Vole has dropped Math", "Math", "",
     "Student has dropped Math", "Math", ""},
    {"K15", "tenpercentatt", "Attendance Bad Start", "Ann Vole missed", "", "",
     "Student missed 10% of classes in the first 30 days of school.", "", ""},
    {"K16", "address", "Address Changed", "Ann Vole moved", "1 Old Rd", "2 New Rd",
     "Student has a new address", "Before", "After"},
    {"K17", "medhistory", "Medical History Removed", "Ann Vole: asthma", "asthma", "",
     "Student removed a Medical History record.", "Before", ""},
    {"K18", "locker", "Locker Changed", "Ann Vole locker 12", "12", "13",
     "Student has a new locker.", "Before", "After"},
    {"K19", "posconduct", "New Conduct Incident", "Ann Vole has a new award", "x", "y",
     "Student has a new award", "Before", "After"},
};

// A test fills a database between Begin and Finish, calls Scramble, and then reads the copy
// through a separate connection. Rows in the copy are found by pseudonym, which P works out from
// the same run of XPseudonyms that the copy uses.
class ScrambledCopyTest : public AuguronTest {
protected:
    void SetUp() override {
        AuguronTest::SetUp();
        // The run has to begin before any call of P or Scramble, because the expected keys and the
        // copied keys must come from the same one.
        XPseudonyms::Run().BeginForTesting("copy test");
    }
    // The pseudonym the copy gives a key of the school's.
    static QString P(const QString& key) {
        // The key passes through Latin-1, so test keys should stay within that character set;
        // others would be lost before the pseudonym is made.
        return QString::fromLatin1(
            XPseudonyms::Run().Key(XString(key.toLatin1().constData())).CStr());
    }
    QString Source() const { return DatabaseFile(); }
    // The copy lies in the Augurons folder below the temporary directory, which is why a test that
    // runs no build has to create that folder itself.
    QString Copy() const { return dir_.path() + "/Augurons/Augurons_Scrambled.db"; }

    bool Scramble() {
        // Clearing first makes the indexes and counts in a test refer to this call alone.
        lines_.clear();
        return auguron::MakeScrambledCopy(
            Source(), Copy(), kMethod,
            [this](int level, const LogMessage& message, const QString& method) {
                lines_.push_back({level, message.plain(), method});
            });
    }

    // A database with one row in every table the copy rewrites.
    void BuildSmallDatabase() {
        ASSERT_TRUE(Begin());
        EXPECT_TRUE(cache().PutAddress("S1", "home", "12 Elm Road", "Flat 3"));
        EXPECT_TRUE(cache().PutAddress("S2", "home", "", ""));
        EXPECT_TRUE(cache().PutLocker("S1", "L-778"));
        EXPECT_TRUE(cache().PutLicensePlate("S1", "ZZ TOP 1"));
        // Finish has to come before the file is read or changed from outside, so that the tests
        // start from a completed build.
        ASSERT_TRUE(Finish());
    }

    // Log lines of the latest Scramble in the order they arrived, with messages in their plain
    // form.
    std::vector<LogLine> lines_;
};

// Two things are checked on one copy: the Auguron texts, case by case, and the replaced address,
// locker and plate values, by pattern.
TEST_F(ScrambledCopyTest, RewritesValuesBeforeAfterAndDetailsOfEveryKind) {
    ASSERT_TRUE(Begin());
    for (const AuguronCase& c : kAuguronCases) {
        ASSERT_TRUE(cache().CreateNewAuguron(c.adminKey, c.typeKey, c.title, c.details, c.before,
                                             c.after, 1, ""));
    }
    EXPECT_TRUE(cache().PutAddress("S0", "home", "", ""));
    // S0 has neither address line and S1 only the second. They show that an empty line stays empty
    // while a filled one is replaced.
    EXPECT_TRUE(cache().PutAddress("S1", "mail", "", "Flat 3"));
    for (int i = 0; i < 100; ++i) {
        // The keys run from S10 to S109, so they never meet S0 or S1, which the queries below
        // treat separately.
        const QString key = QString("S%1").arg(i + 10);
        EXPECT_TRUE(cache().PutAddress(key, "home", "12 Elm Road", ""));
        EXPECT_TRUE(cache().PutLocker(key, "L-778"));
        EXPECT_TRUE(cache().PutLicensePlate(key, "ZZ TOP 1"));
    }
    ASSERT_TRUE(Finish());

    ASSERT_TRUE(Scramble());
    // Only the copy's line and the importer's driver line: no statement failed.
    ASSERT_EQ(lines_.size(), 2u);
    // The copy step announces itself at level 7 before the importer reports its driver at level 8,
    // so the order of the two lines is checked as well.
    EXPECT_EQ(lines_[0].level, 7);
    EXPECT_EQ(lines_[0].message, "Processing Augurons database at: " + Copy());
    EXPECT_EQ(lines_[0].method, kMethod);
    EXPECT_EQ(lines_[1].level, 8);
    EXPECT_TRUE(lines_[1].message.startsWith("Checking for driver in:: "));

    for (const AuguronCase& c : kAuguronCases) {
        SCOPED_TRACE(c.adminKey);
        // The admin key is itself replaced in the copy, so the row can only be found by its
        // pseudonym.
        const QStringList rows =
            FileRows(Copy(), QString("SELECT details, data_before, data_after FROM auguron WHERE "
                                     "admin_key='%1'")
                                 .arg(P(c.adminKey)));
        // A key the details quote is the copy's pseudonym of it.
        const QString details = QString(c.wantDetails ? c.wantDetails : c.details)
                                    .replace(QString(c.adminKey), P(c.adminKey));
        // Joining the rows checks their number too: a missing row gives an empty string and a
        // second one adds a line. K01 must read "Student has a note that changed.|Before|After".
        EXPECT_EQ(rows.join("\n").toStdString(),
                  (details + "|" + c.wantBefore + "|" + c.wantAfter).toStdString());
    }

    // The marks {S0} and {S1} stand for pseudonyms that are filled in just before each query runs.
    // The patterns describe the shape of a replacement, not its value, because that is random: a
    // locker runs from 000 to 199, and a plate is three capitals, a hyphen and four digits.
    const struct {
        const char* sql;
        const char* pattern;
    } kValues[] = {
        {"SELECT address1 FROM address_cache WHERE admin_key NOT IN ('{S0}', '{S1}')",
         "^[0-9]{1,4} Morwick St\\.$"},
        {"SELECT address1 || address2 FROM address_cache WHERE admin_key='{S0}'", "^$"},
        {"SELECT address1 FROM address_cache WHERE admin_key='{S1}'", "^$"},
        {"SELECT address2 FROM address_cache WHERE admin_key='{S1}'", "^Apt\\. [0-9]{1,3}$"},
        {"SELECT address2 FROM address_cache WHERE admin_key NOT IN ('{S0}', '{S1}')", "^$"},
        {"SELECT locker_num FROM locker_cache", "^[01][0-9]{2}$"},
        {"SELECT license_plate FROM license_plate_cache", "^[A-Z]{3}-[0-9]{4}$"},
    };
    for (const auto& value : kValues) {
        SCOPED_TRACE(value.sql);
        const QRegularExpression pattern(value.pattern);
        const QStringList rows =
            FileRows(Copy(), QString(value.sql).replace("{S0}", P("S0")).replace("{S1}", P("S1")));
        // Without this check a query that finds nothing would pass, since the loop after it would
        // have no row to test.
        EXPECT_FALSE(rows.isEmpty());
        for (const QString& row : rows)
            EXPECT_TRUE(pattern.match(row).hasMatch()) << row.toStdString();
    }
    // The database's random() gives each row its own value.
    EXPECT_GT(FileRows(Copy(), "SELECT DISTINCT license_plate FROM license_plate_cache").size(),
              50);
}

// The school's names are replaced where the generators put them, never in the program's own
// wording: a title is never touched, and a name that is also a word of a text's wording ("Only",
// "High", "June", "Note") stays there while the same name in a value's place goes.
TEST_F(ScrambledCopyTest, TheProgramsWordsStayWhateverTheSchoolsNamesAre) {
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutStudent("S1", "June", "High", "", "C1", "9", "20150101"));
    EXPECT_TRUE(cache().PutStudent("S2", "Low", "Attendance", "", "C1", "9", "20150101"));
    EXPECT_TRUE(cache().PutNote("S1", "N1", "Note", "content"));
    // "Only" is now a section name as well as the first word of the low-grade wording, so one text
    // can hold it in both roles.
    EXPECT_TRUE(cache().PutStudentSchedule("S1", "SEC1", "Only"));
    // This name contains " in ", which the low-grade wording also uses between the mark and the
    // class. "Only 45 in Art in History (Only)" must become "Only 45 in Section (Section)", with
    // nothing of the name left over.
    EXPECT_TRUE(cache().PutStudentSchedule("S2", "SEC2", "Art in History"));
    // A null wantDetails means the details are expected unchanged, apart from the note, which is
    // handled in the checking loop. In "High High average grades of 95% (Only)" the first "High"
    // is wording and stays; the second stands where a value goes and, being a last name here,
    // becomes "Last".
    const struct {
        const char* typeKey;
        const char* title;
        const char* details;
        const char* after;
        const char* wantDetails;
        const char* wantAfter;
    } kTexts[] = {
        {"note", "Note Changed", "Note changed from: Note to: Note", "", nullptr, ""},
        {"greatatt", "Perfect Attendance All Year", "Perfect attendance the whole school year!", "",
         nullptr, ""},
        {"class", "Class Dropped", "Dropped: Only", "", "Dropped: Section", ""},
        {"lowclassgrade", "Low Grade in Class", "Only 45 in Art in History (Only)", "",
         "Only 45 in Section (Section)", ""},
        {"highavggrade", "High Average Grades",
         "High High average grades of 95% (Only) in their classes", "",
         "High Last average grades of 95% (Section) in their classes", ""},
        {"system", "Grades Received", "New grades were received", "Monday June 15, 2015", nullptr,
         "Monday June 15, 2015"},
        // A wording no pattern knows is searched whole: no name stays in clear.
        {"class", "Class Dropped", "Gone: June High", "", "Gone: First Last", ""},
    };
    int n = 0;
    for (const auto& t : kTexts)
        ASSERT_TRUE(cache().CreateNewAuguron(QString("K%1").arg(n++), t.typeKey, t.title, t.details,
                                             "", t.after, 1, ""));
    ASSERT_TRUE(Finish());

    ASSERT_TRUE(Scramble());
    // The second loop has to count from zero again, since K0, K1 and so on link each text to its
    // row only by position.
    n = 0;
    for (const auto& t : kTexts) {
        const QString key = QString("K%1").arg(n++);
        SCOPED_TRACE(key.toStdString());
        // The title is read along with the texts so that a replacement inside it would show up.
        const QStringList rows = FileRows(
            Copy(), QString("SELECT title, details, data_after FROM auguron WHERE admin_key='%1'")
                        .arg(P(key)));
        // The note's details are the rewrite's sentence whatever they said.
        const QString details = QString(t.typeKey) == "note"
                                    ? QString("Student has a note that changed.")
                                    : QString(t.wantDetails ? t.wantDetails : t.details);
        EXPECT_EQ(rows.join("\n").toStdString(),
                  (QString(t.title) + "|" + details + "|" + t.wantAfter).toStdString());
    }
}

TEST_F(ScrambledCopyTest, NoSourceDatabaseIsOneLineAndNoCopy) {
    // The folder exists, so the missing source is the only reason left for the copy to fail.
    QDir().mkpath(dir_.path() + "/Augurons");
    EXPECT_FALSE(Scramble());
    // A single line also shows that the importer never got as far as its driver check, which would
    // have added another.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0].level, 3);
    EXPECT_EQ(lines_[0].message, "Unable to create: " + Copy());
    EXPECT_EQ(lines_[0].method, kMethod);
    EXPECT_FALSE(QFile::exists(Copy()));
}

TEST_F(ScrambledCopyTest, SourceThroughALinkIsNotCopied) {
    BuildSmallDatabase();
    // The database stays whole and readable under its new name. Only the path to it has become a
    // link, so the refusal can have no other cause.
    ASSERT_TRUE(QFile::rename(Source(), dir_.path() + "/elsewhere.db"));
    ASSERT_TRUE(QFile::link(dir_.path() + "/elsewhere.db", Source()));
    EXPECT_FALSE(Scramble());
    ASSERT_EQ(lines_.size(), 1u);
    // The log gives the same message as for a missing source; it does not mention the link.
    EXPECT_EQ(lines_[0].message, "Unable to create: " + Copy());
    EXPECT_FALSE(QFile::exists(Copy()));
}

TEST_F(ScrambledCopyTest, FailedStatementLeavesNoCopyAndTheSourceUnchanged) {
    BuildSmallDatabase();
    // Dropping one table the copy rewrites makes one statement fail while the other tables can
    // still be processed.
    Exec(Source(), {"DROP TABLE license_plate_cache"});
    // The bytes are taken after the table is dropped, so the comparison at the end covers only
    // what Scramble does.
    const QByteArray before = Bytes(Source());
    ASSERT_FALSE(before.isEmpty());

    EXPECT_FALSE(Scramble());
    QStringList failures;
    // The failure line is searched for, not expected at a fixed index, because other lines may
    // stand around it. The count afterwards makes sure there was exactly one.
    for (const LogLine& line : lines_) {
        if (line.message.startsWith("Problem randomizing table: ")) {
            EXPECT_EQ(line.level, 8);
            EXPECT_EQ(line.method, "SQLliteImporter::scrambleAuguronsTable");
            EXPECT_TRUE(line.message.contains("license_plate_cache")) << line.message.toStdString();
            failures << line.message;
        }
    }
    EXPECT_EQ(failures.size(), 1);
    ASSERT_FALSE(lines_.empty());
    // The summary comes last, at level 4 and under the caller's method name, after the importer's
    // own line at level 8.
    EXPECT_EQ(lines_.back().level, 4);
    EXPECT_EQ(lines_.back().message,
              "Problems encountered scrambling Augurons database: " + Copy());
    EXPECT_EQ(lines_.back().method, kMethod);
    // The other tables may have been rewritten by then, but a partly anonymised copy must not stay
    // on disk.
    EXPECT_FALSE(QFile::exists(Copy()));
    EXPECT_EQ(Bytes(Source()), before);
}

TEST_F(ScrambledCopyTest, AStaleCopyAndItsJournalAreReplaced) {
    BuildSmallDatabase();
    QFile stale(Copy());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("not a database");
    stale.close();
    // SQLite looks for a journal by the database's name with "-journal" added. One left from an
    // earlier copy would be taken to belong to the new file, so it has to go along with the stale
    // copy.
    QFile journal(Copy() + "-journal");
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write(QByteArray(4096, 'j'));
    journal.close();

    ASSERT_TRUE(Scramble());
    // When it finds no fault, integrity_check returns the single row "ok", so this compares the
    // whole result.
    EXPECT_EQ(FileRows(Copy(), "PRAGMA integrity_check"), QStringList("ok"));
    // The small database holds one locker, so a count of one shows that the content came from the
    // source and not from the stale file.
    EXPECT_EQ(FileRows(Copy(), "SELECT count(*) FROM locker_cache"), QStringList("1"));
}

// A build killed in the middle of its commit leaves a hot journal beside a half-written file; the
// copy is the last committed build, whole, and anonymised like any other.
TEST_F(ScrambledCopyTest, AKilledBuildIsCopiedAsItsLastCommittedState) {
    BuildSmallDatabase();
    QStringList committed;
    // The keys are collected before the helper runs and stored as pseudonyms, the form in which
    // the copy will show them. Only S1 has a locker at this point; the helper adds one for S2,
    // which must not appear later.
    for (const QString& key : FileRows(Source(), "SELECT admin_key FROM locker_cache"))
        committed << P(key);
    const QByteArray before = Bytes(Source());
    QProcess helper;
    // The argument "spill" shrinks the helper's page cache so that changed pages reach the
    // database file before the kill. Without it the file might still hold the old bytes, and the
    // checks below would fail.
    helper.start(AUGURON_KILL_HELPER, {Folder(), "2015", "spill"});
    ASSERT_TRUE(helper.waitForFinished(120000));
    // The helper ends every failure of its own with a return code, which counts as a normal exit.
    // CrashExit therefore shows that it reached the kill after writing its rows.
    ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit)
        << helper.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::exists(Source() + "-journal"));
    // The killed build had written into the file itself: only its journal says what was there.
    ASSERT_NE(Bytes(Source()), before);

    ASSERT_TRUE(Scramble());
    EXPECT_EQ(FileRows(Copy(), "PRAGMA integrity_check"), QStringList("ok"));
    EXPECT_EQ(FileRows(Copy(), "SELECT admin_key FROM locker_cache"), committed);
    // The helper created an Auguron and wrote attendance rows before it died. Both counts have to
    // be zero, because the last committed build had neither.
    EXPECT_EQ(FileRows(Copy(), "SELECT count(*) FROM auguron"), QStringList("0"));
    EXPECT_EQ(FileRows(Copy(), "SELECT count(*) FROM period_attendance_cache"), QStringList("0"));
    const QRegularExpression locker("^[01][0-9]{2}$");
    for (const QString& row : FileRows(Copy(), "SELECT locker_num FROM locker_cache"))
        EXPECT_TRUE(locker.match(row).hasMatch()) << row.toStdString();
}

TEST(SQLliteImporterTest, OpenFailureIsThreeLinesAtLevelEight) {
    QTemporaryDir dir;
    // SQLite can create a database file but not the folder it belongs in, so opening this path
    // fails.
    const QString path = dir.path() + "/missing/Augurons_Scrambled.db";
    std::vector<LogLine> lines;
    SQLliteImporter importer;
    // The slot writes into a local vector by reference. The vector is declared before the importer
    // and so outlives it.
    QObject::connect(&importer, &SQLliteImporter::log,
                     [&lines](int level, const LogMessage& message, const QString& method) {
                         lines.push_back({level, message.plain(), method});
                     });
    EXPECT_FALSE(importer.init(path));
    // The driver check is logged first, and the three lines about the failed open follow it.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].message.startsWith("Checking for driver in:: "));
    EXPECT_TRUE(lines[1].message.startsWith("Could not open database. "));
    EXPECT_TRUE(lines[2].message.startsWith("Drivers are : "));
    EXPECT_TRUE(lines[2].message.contains("QSQLITE"));
    EXPECT_EQ(lines[3].message,
              "The import database could not be opened.  Please check your permissions for " +
                  path + ".  Please contact Harbrell Support for additional assistance.");
    for (const LogLine& line : lines) {
        EXPECT_EQ(line.level, 8);
        EXPECT_EQ(line.method, "SQLliteImporter::init");
    }
}

// Each personal value is a token that starts with "Tok" and ends with "xq", so one search over the
// raw bytes finds whatever is left, in a row or in free space, and the token itself tells which
// field it came from.
TEST_F(ScrambledCopyTest, NoPersonalValueSurvivesInTheCopysBytes) {
    // Distinctive tokens, one per personal value; none may be found in the copy.
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutAddress("S1", "home", "Tokaddronexq", "Tokaddrtwoxq"));
    EXPECT_TRUE(cache().PutLocker("S1", "Toklockerxq"));
    EXPECT_TRUE(cache().PutLicensePlate("S1", "Tokplatexq"));
    EXPECT_TRUE(cache().PutParkingSpot("S1", "Tokparkingxq"));
    EXPECT_TRUE(
        cache().PutStudent("S1", "Tokfirstxq", "Toklastxq", "Tokgoesbyxq", "C1", "9", "20150101"));
    // This student has no name: the last name is the mark "~" followed by the key. The key in it
    // has to be replaced along with the key column.
    EXPECT_TRUE(cache().PutStudent("1234", "", "~1234", "", "C1", "9", "20150101"));
    // A name that merely begins with the no-name mark is a name; a key can be any text.
    EXPECT_TRUE(cache().PutStudent("Tokstudentkeyxq", "~Tokmarkedxq", "Tokroexq", "", "C1", "9",
                                   "20150101"));
    // Details that embed the school's names and keys in the generators' own wordings.
    EXPECT_TRUE(cache().CreateNewAuguron("S1", "class", "Dropped Class", "Dropped: Toksecnamexq",
                                         "", "", 1, ""));
    EXPECT_TRUE(cache().CreateNewAuguron("S1", "highavggrade", "High Average",
                                         "High Tokbinxq average grades for Tokfirstxq Toklastxq",
                                         "", "", 1, ""));
    EXPECT_TRUE(cache().CreateNewAuguron("Tokstudentkeyxq", "posconduct", "New Award",
                                         "Associated with a good conduct record! (Tokincidentxq)",
                                         "", "", 1, "Tokstudentkeyxq"));
    EXPECT_TRUE(cache().PutStudentContact("S1", "C1", "Tokcontactxq", "Y", "Y", "N", "Y"));
    EXPECT_TRUE(cache().PutNote("S1", "N1", "Toknotetitlexq", "Toknotecontentxq"));
    EXPECT_TRUE(cache().PutMedicalCondition("S1", "Tokcondtypexq", "2", "Tokcondnotexq"));
    EXPECT_TRUE(cache().PutMedicalHistory("S1", "H1", "Tokhisttypexq", "Tokhistnotexq"));
    EXPECT_TRUE(cache().CreateNewAuguron("S1", "contact", "New Contact",
                                         "Tokdetailxq is a new contact", "Tokbeforexq",
                                         "Tokafterxq", 1, ""));
    EXPECT_TRUE(cache().CreateNewAuguron("S1", "vehicle", "New Vehicle",
                                         "Tokvehiclexq has a new vehicle", "", "Tokplatetwoxq", 1,
                                         ""));
    // The build remembers the students' latest marks by their keys.
    cache().NoteAttendanceMark("Tokstudentkeyxq", "20150102");
    // Two students get different dates, so the stored list can show that each date stays with its
    // own student.
    cache().NoteAttendanceMark("S1", "20150101");
    // The text of a table the night may read again holds the school's values as sent, in Base64.
    TableText sent;
    sent.extract = "Tokextractxq.kxe";
    sent.key = "CalKey";
    sent.columns = {"CalKey", "CalName"};
    sent.text = "CalKey\tCalName\r\nC1\tTokcalsentxq\r\n*\r\n";
    ASSERT_TRUE(cache().PutTableTexts({sent}));
    ASSERT_TRUE(Finish());
    // The school's own names, and a homeroom's section keyed by its name.
    Exec(Source(),
         {"INSERT INTO student_schedule_cache VALUES ('S1', 'Tokhomeroomxq--', 'Toksecnamexq', 1)",
          "INSERT INTO student_grades_cache VALUES ('S1', 'Tokhomeroomxq--', 'Toksecnametwoxq', "
          "'B1', 'Tokgradenamexq', 'A', 1, '20150101')",
          "INSERT INTO grading_period_cache VALUES ('B1', 'Tokbinxq', '', '', NULL, 1)",
          "INSERT INTO timeframe_cache VALUES ('F1', 'Toktimeframexq', '1', 'C1', 1)",
          "INSERT INTO calendar_date_cache VALUES ('C1', 'Tokcalendarxq', '20150101', '', '', '', "
          "'1', 1)",
          "INSERT INTO tumble_cache VALUES ('T1', 'Toktumblexq', 'P1', '1', 1)",
          "INSERT INTO conduct_incident_cache VALUES ('S1', 'I1', 'Tokincidentxq', 'perp', 0, 1)"});
    // Rows deleted without secure_delete leave their bytes in free space.
    Exec(Source(), {"PRAGMA secure_delete = OFF",
                    "INSERT INTO note_cache VALUES ('S9', 'N9', 'Tokdeletedxq', "
                    "'Tokdeletedcontentxq', 1)",
                    "INSERT INTO auguron (admin_key, type_key, title, details) VALUES ('S9', "
                    "'note', 'x', 'Tokdeleteddetailxq')",
                    "DELETE FROM note_cache WHERE admin_key='S9'",
                    "DELETE FROM auguron WHERE admin_key='S9'"});
    ASSERT_TRUE(Bytes(Source()).toLower().contains("tokdeletedxq"))
        << "the fixture left no deleted bytes to find";

    // Table names are read from the source itself, so a table added to the database later is
    // counted without a change here.
    const QStringList tables =
        FileRows(Source(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    // Every row stays but the table texts, which go.
    const auto count = [](const QString& file, const QString& table) {
        // In LIKE an underscore matches any character, so it is escaped to keep the prefix
        // literal. The table texts are left out here because the copy drops those rows on purpose.
        return FileRows(file, "SELECT count(*) FROM " + table +
                                  (table == "settings" ? " WHERE key NOT LIKE 'TABLE\\_TEXT-%' "
                                                         "ESCAPE '\\'"
                                                       : ""))
            .join("");
    };
    const QString texts =
        "SELECT count(*) FROM settings WHERE key LIKE 'TABLE\\_TEXT-%' ESCAPE '\\'";
    // The source must hold the stored text, or finding none in the copy would prove nothing.
    ASSERT_EQ(FileRows(Source(), texts), QStringList("1"));
    QStringList counts;
    for (const QString& table : tables) counts << count(Source(), table);

    ASSERT_TRUE(Scramble());
    // Lower case on both sides also catches a token whose case was changed on the way.
    const QByteArray copy = Bytes(Copy()).toLower();
    ASSERT_FALSE(copy.isEmpty());
    int position = 0;
    while ((position = copy.indexOf("tok", position)) >= 0) {
        const int end = copy.indexOf("xq", position);
        // The message shows the token up to and including its "xq". For "toklockerxq" found at 100
        // the end is at 109, so 109 + 2 - 100 = 11 characters are printed. If no end is found, 20
        // bytes are shown.
        ADD_FAILURE() << "left in the copy: "
                      << copy.mid(position, end < 0 ? 20 : end + 2 - position).toStdString();
        // Moving past "tok" stops the search from finding the same place again, and the loop goes
        // on to report every remaining token.
        position += 3;
    }
    EXPECT_EQ(FileRows(Copy(), "PRAGMA integrity_check"), QStringList("ok"));
    QStringList copyCounts;
    for (const QString& table : tables) copyCounts << count(Copy(), table);
    EXPECT_EQ(copyCounts, counts);
    EXPECT_EQ(FileRows(Copy(), texts), QStringList("0"));
    // Base64 hides the tokens from the search above, so the encoded text is looked for separately.
    EXPECT_FALSE(Bytes(Copy()).contains(sent.text.toBase64()));
    EXPECT_EQ(FileRows(Copy(),
                       "SELECT count(*) FROM student_schedule_cache s JOIN "
                       "student_grades_cache g ON s.sec_key = g.sec_key"),
              QStringList("1"));
    // Keys go out under their pseudonyms, the no-name mark with them; all-digit keys stay digits.
    QStringList students = FileRows(Copy(),
                                    "SELECT admin_key, first_name, last_name, goes_by_name FROM "
                                    "student_cache");
    // The order of the rows depends on pseudonyms not known in advance, so both lists are sorted
    // before they are compared.
    students.sort();
    // The columns are key, first name, last name and the name the student goes by. The student
    // without a name gives an empty first name and "~" with the pseudonym as last name, while
    // "~Tokmarkedxq" counts as a real name and becomes "First".
    QStringList expected({P("1234") + "||~" + P("1234") + "|", P("S1") + "|First|Last|GoesBy",
                          P("Tokstudentkeyxq") + "|First|Last|"});
    expected.sort();
    EXPECT_EQ(students, expected);
    EXPECT_TRUE(QRegularExpression("^[0-9]{4}$").match(P("1234")).hasMatch());
    // The marks are kept as one setting with a line for each student, so the value is split before
    // sorting. The expected list includes the heading "marks" and one empty piece from the split.
    QStringList marks = FileRows(Copy(), "SELECT value FROM settings WHERE key='LAST_MARK_DATES'")
                            .join("")
                            .split('\n');
    marks.sort();
    QStringList expectedMarks(
        {"", "marks", "20150101 " + P("S1"), "20150102 " + P("Tokstudentkeyxq")});
    expectedMarks.sort();
    EXPECT_EQ(marks, expectedMarks);
}

}  // namespace
