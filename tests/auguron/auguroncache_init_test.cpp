// Opening a school's Auguron database: creation, the per-build reset, school years, settings.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "auguron/cachefamilies.h"
#include "auguron/datedextracts.h"
#include "auguron/extracttables.h"
#include "auguron/retiredupdates.h"
#include "tests/auguron/auguron_fixture.h"

namespace {

const char* const kCreateStatements[] = {
    "create table dbinfo (table_name varchar(100) primary key, db_version varchar(100), created "
    "varchar(10), create_app varchar(100))",
    "create table settings (key varchar(50), value varchar(50))",
    "create table auguron (auguron_key varchar(200), admin_key varchar(200), type_key integer, "
    "title varchar(200), details varchar(200), data_before varchar(200), data_after varchar(300), "
    "date_created varchar(10), priority integer, filter_value varchar(200))",
    "create table augr_type (type_key varchar(20) primary key, name varchar(50), desc "
    "varchar(1000), category varchar(30), colour varchar(50), text_colour varchar(50), sort_order "
    "integer, severity integer, filterable integer)",
    "create table grading_period_cache (bin_key varchar(50), bin_name varchar(200), bin_start_date "
    "varchar(8), bin_end_date varchar(8), processed_date varchar(8), updated integer)",
    "create table locker_cache (admin_key varchar(50), locker_num varchar(30), updated integer)",
    "create table student_cache (admin_key varchar(50), first_name varchar(30), last_name "
    "varchar(30), goes_by_name varchar(30), calendar_key varchar(30), grade_level varchar(50), "
    "date_created varchar(8), enter_date varchar(8), updated integer)",
    "create table address_cache (admin_key varchar(50), address_type varchar(30), address1 "
    "varchar(100), address2 varchar(100), updated integer)",
    "create table license_plate_cache (admin_key varchar(50), license_plate varchar(30), updated "
    "integer)",
    "create table parking_spot_cache (admin_key varchar(50), parking_spot varchar(30), updated "
    "integer)",
    "create table medical_condition_cache (admin_key varchar(50), type varchar(50), severity "
    "integer, note varchar(100), updated integer)",
    "create table medical_history_cache (admin_key varchar(50), hist_key varchar(50), type "
    "varchar(200), note varchar(500), updated integer)",
    "create table note_cache (admin_key varchar(50), note_key varchar(50), title varchar(200), "
    "content varchar(500), updated integer)",
    "create table conduct_incident_cache (admin_key varchar(50), incident_key varchar(50), name "
    "varchar(200), role varchar(30), positive integer, updated integer)",
    "create table student_schedule_cache (admin_key varchar(50), sec_key varchar(50), name "
    "varchar(200), updated integer)",
    "create table student_contact_cache (admin_key varchar(50), con_key varchar(50), name "
    "varchar(200), pickup varchar(1), lives_with varchar(1), custody varchar(1), emergency "
    "varchar(1), updated integer)",
    "create table student_grades_cache (admin_key varchar(50), sec_key varchar(50), sec_name "
    "varchar(200), bin_key varchar(50), grade_name varchar(200), grade_value varchar(50), updated "
    "integer, created_date varchar(8))",
    "create table daily_attendance_cache (admin_key varchar(50), time_frame varchar(100), "
    "attendance_code varchar(100), attendance_date varchar(8), absent varchar(1), tardy "
    "varchar(1), excused varchar(1), updated integer)",
    "create table period_attendance_cache (admin_key varchar(50), period_code varchar(100), "
    "period_position varchar(100), attendance_code varchar(100), attendance_date varchar(8), "
    "absent varchar(1), tardy varchar(1), excused varchar(1), calendar_key varchar(50), updated "
    "integer)",
    "create table calendar_date_cache (calendar_key varchar(50), name varchar(200), calendar_date "
    "varchar(8), rot_day varchar(50), bell_sched varchar(50), tumble_key varchar(50), att_value "
    "varchar(50), updated integer)",
    "create table tumble_cache (tumble_key varchar(50), name varchar(200), period varchar(50), "
    "period_order varchar(50), updated integer)",
    "create table timeframe_cache (timeframe_key varchar(50), name varchar(200), timeframe_order "
    "varchar(50), calendar_key varchar(50), updated integer)",
};

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every start row count, in the order of the reset tables.
std::vector<int> StartRows(const AuguronCache& c) {
    return {c.LockerStartRows,          c.StudentStartRows,
            c.AddressStartRows,         c.LicensePlateStartRows,
            c.ParkingSpotStartRows,     c.MedicalConditionStartRows,
            c.MedicalHistoryStartRows,  c.NoteStartRows,
            c.ConductIncidentStartRows, c.StudentScheduleStartRows,
            c.StudentContactStartRows,  c.StudentGradesStartRows,
            c.DailyAttendanceStartRows, c.PeriodAttendanceStartRows,
            c.CalendarDateStartRows,    c.TumbleStartRows,
            c.TimeframeStartRows};
}

// One value in each of the 17 reset tables (two lockers), as a first build leaves them.
void FillResetTables(AuguronCache& c) {
    EXPECT_TRUE(c.PutLocker("S1", "L1"));
    EXPECT_TRUE(c.PutLocker("S1", "L2"));
    EXPECT_TRUE(c.PutStudent("S1", "Ann", "Lee", "", "C1", "09", "20140825"));
    EXPECT_TRUE(c.PutAddress("S1", "Home", "1 Main St", ""));
    EXPECT_TRUE(c.PutLicensePlate("S1", "ABC 123"));
    EXPECT_TRUE(c.PutParkingSpot("S1", "P7"));
    EXPECT_TRUE(c.PutMedicalCondition("S1", "Asthma", "2", "Inhaler"));
    EXPECT_TRUE(c.PutMedicalHistory("S1", "H1", "Exam", "Fine"));
    EXPECT_TRUE(c.PutNote("S1", "N1", "Title", "Text"));
    EXPECT_TRUE(c.PutConductIncident("S1", "I1", "Fight", "Perpetrator", false));
    EXPECT_TRUE(c.PutStudentSchedule("S1", "SEC1", "Math 9"));
    EXPECT_TRUE(c.PutStudentContact("S1", "K1", "Bo Lee", "Y", "Y", "N", "Y"));
    EXPECT_TRUE(c.PutStudentGrades("S1", "SEC1", "Math 9", "Q1", "Final", "87"));
    EXPECT_TRUE(c.PutDailyAttendance("S1", "AM", "A", "20150529", 1.0f, 0.0f, 0));
    EXPECT_TRUE(c.PutPeriodAttendance("S1", "P1", "1", "A", "20150529", 1.0f, 0.0f, 0, "C1"));
    EXPECT_TRUE(c.PutCalendarDate("C1", "Main", "20150529", "A", "B1", "T1", "1"));
    EXPECT_TRUE(c.PutTumble("T1", "Normal", "P1", "1"));
    EXPECT_TRUE(c.PutTimeFrame("TF1", "Morning", "1", "C1"));
}

// The columns of the one index the engine made on a table, in order.
QStringList IndexColumns(const QString& table) {
    return QueryRows(
        "SELECT i.name FROM sqlite_master m, pragma_index_info(m.name) i WHERE m.type='index' "
        "AND m.sql IS NOT NULL AND m.tbl_name='" +
        table + "' ORDER BY i.seqno");
}

const char* const kResetTables[] = {"locker_cache",           "student_cache",
                                    "address_cache",          "license_plate_cache",
                                    "parking_spot_cache",     "medical_condition_cache",
                                    "medical_history_cache",  "note_cache",
                                    "conduct_incident_cache", "student_schedule_cache",
                                    "student_contact_cache",  "student_grades_cache",
                                    "daily_attendance_cache", "period_attendance_cache",
                                    "calendar_date_cache",    "tumble_cache",
                                    "timeframe_cache"};

}  // namespace

TEST_F(AuguronTest, FirstBuildCreatesTheWholeDatabase) {
    ASSERT_TRUE(Begin("2015"));
    EXPECT_TRUE(QFileInfo(dir_.path() + "/Augurons").isDir());
    EXPECT_TRUE(cache().TablesCreated);
    EXPECT_EQ(StartRows(cache()), std::vector<int>(17, 0));
    EXPECT_EQ(cache().Sequence, 0);
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(QFileInfo::exists(DatabaseFile()));

    QStringList expected;
    // SQLite keeps the statement as given, with its leading keywords in capitals.
    for (const char* statement : kCreateStatements) {
        expected << QString(statement).replace("create table", "CREATE TABLE");
    }
    EXPECT_EQ(QueryRows("SELECT sql FROM sqlite_master WHERE type='table' ORDER BY rowid"),
              expected);

    // Only the indexes the engine needs, beside the two primary keys' own.
    QStringList indexes = QueryRows(
        "SELECT m.tbl_name, group_concat(i.name, ', ') FROM sqlite_master m, "
        "pragma_index_info(m.name) i WHERE m.type='index' AND m.sql IS NOT NULL GROUP BY m.name");
    indexes.sort();
    EXPECT_EQ(indexes, QStringList({
                           "address_cache|admin_key",
                           "auguron|admin_key",
                           "calendar_date_cache|calendar_key, calendar_date",
                           "conduct_incident_cache|admin_key, incident_key, role",
                           "daily_attendance_cache|admin_key, time_frame, attendance_date",
                           "grading_period_cache|bin_key",
                           "license_plate_cache|admin_key",
                           "locker_cache|admin_key",
                           "medical_condition_cache|admin_key, type",
                           "medical_history_cache|admin_key, hist_key",
                           "note_cache|admin_key, note_key",
                           "parking_spot_cache|admin_key",
                           "period_attendance_cache|admin_key, period_code, attendance_date",
                           "student_cache|admin_key",
                           "student_contact_cache|admin_key, con_key",
                           "student_grades_cache|admin_key, sec_key, bin_key, grade_name",
                           "student_schedule_cache|admin_key, sec_key",
                           "timeframe_cache|timeframe_key",
                           "tumble_cache|tumble_key, period_order",
                       }));
    EXPECT_EQ(QueryRows("SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NULL"),
              QStringList({"2"}));

    const QStringList dbinfo = QueryRows("SELECT * FROM dbinfo ORDER BY rowid");
    ASSERT_EQ(dbinfo.size(), 22);
    EXPECT_EQ(dbinfo[0], "dbinfo|1.0.0.0|20150601|Augurons Builder 1.00.0042");
    EXPECT_EQ(dbinfo[21], "timeframe_cache|1.0.0.0|20150601|Augurons Builder 1.00.0042");

    QStringList settings = QueryRows("SELECT key, value FROM settings");
    settings.sort();
    EXPECT_EQ(settings,
              QStringList({"GENERATE_START_SCHOOL_AUGURONS-|", "GRADE_TIMER|",
                           "LAST_SAVED_NIGHT|20150601", "SCHOOL_YEAR|2015", "SEQUENCE|0"}));
}

// Put finds a cached row by its key; were the key not the leading columns of the table's index,
// in order, each lookup would read every row that shares the index's first columns.
TEST_F(AuguronTest, EveryCacheKeyLeadsTheIndexOfItsTable) {
    ASSERT_TRUE(Begin());
    for (int id = 0; id < auguron::kCacheFamilyCount; ++id) {
        const AuguronCache::CacheFamily& family = auguron::CacheFamilyAt(id);
        SCOPED_TRACE(family.operation);
        const QStringList index = IndexColumns(family.table);
        ASSERT_FALSE(index.isEmpty());
        QStringList columns;
        for (int i = 0; i < family.columnCount; ++i) columns << family.columns[i];
        QStringList key;
        for (int k = 0; k < family.keyCount; ++k) key << family.columns[family.keys[k]];
        if (key.isEmpty()) {
            // Found by all its columns: the index's are among them.
            for (const QString& column : index)
                EXPECT_TRUE(columns.contains(column)) << column.toStdString();
        } else {
            EXPECT_EQ(index.mid(0, key.size()).join(", "), key.join(", "));
        }
    }
}

// A database kept from an earlier version holds the index its key had then: the next build makes
// the index of today's key, and every cached row stays and is found by it.
TEST_F(AuguronTest, AnIndexOfAnEarlierKeyIsMadeAgainWithTheRowsKept) {
    ASSERT_TRUE(Begin());
    FillResetTables(cache());
    ASSERT_TRUE(Finish());
    QStringList fresh;
    for (const char* table : kResetTables) fresh << IndexColumns(table).join(", ");
    {
        QSqlQuery query(QSqlDatabase::database());
        ASSERT_TRUE(query.exec("DROP INDEX student_grades_cache_idx"));
        ASSERT_TRUE(
            query.exec("CREATE INDEX student_grades_cache_idx ON student_grades_cache "
                       "(admin_key, sec_key, sec_name, bin_key, grade_name)"));
        ASSERT_TRUE(query.exec("DROP INDEX tumble_cache_idx"));
        ASSERT_TRUE(query.exec("CREATE INDEX tumble_cache_idx ON tumble_cache (period_order)"));
    }

    ASSERT_TRUE(Begin());
    EXPECT_EQ(StartRows(cache()),
              std::vector<int>({2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // The section was renamed: its grade is the one cached, seen again.
    EXPECT_TRUE(cache().PutStudentGrades("S1", "SEC1", "Math 9 Honours", "Q1", "Final", "87"));
    EXPECT_TRUE(cache().PutTumble("T1", "Normal", "P1", "1"));
    ASSERT_TRUE(Finish());
    QStringList after;
    for (const char* table : kResetTables) after << IndexColumns(table).join(", ");
    EXPECT_EQ(after.join("; "), fresh.join("; "));
    EXPECT_EQ(Table("student_grades_cache"),
              QStringList({"S1|SEC1|Math 9 Honours|Q1|Final|87|1|20150601"}));
    EXPECT_EQ(Table("tumble_cache"), QStringList({"T1|Normal|P1|1|1"}));
    EXPECT_EQ(
        QueryRows("SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
        QStringList({"19"}));
}

TEST_F(AuguronTest, SecondBuildResetsMarksCountsRowsAndContinuesTheSequence) {
    ASSERT_TRUE(Begin());
    FillResetTables(cache());
    EXPECT_TRUE(cache().CreateNewAuguron("S1", "note", "t", "d", "", "", 2, ""));
    EXPECT_TRUE(cache().CreateNewAuguron("S1", "note", "t", "d", "", "", 2, ""));
    ASSERT_TRUE(Finish());

    ASSERT_TRUE(Begin());
    EXPECT_FALSE(cache().TablesCreated);
    std::vector<int> expected(17, 1);
    expected[0] = 2;  // two lockers
    EXPECT_EQ(StartRows(cache()), expected);
    for (const char* table : kResetTables) {
        EXPECT_EQ(QueryRows(QString("SELECT DISTINCT updated FROM ") + table), QStringList({"0"}))
            << table;
    }
    EXPECT_EQ(cache().Sequence, 2);
    EXPECT_TRUE(cache().CreateNewAuguron("S1", "note", "t", "d", "", "", 2, ""));
    ASSERT_TRUE(Finish());
    EXPECT_EQ(QueryRows("SELECT auguron_key FROM auguron ORDER BY rowid").last(),
              "20150601-note-2");
    EXPECT_EQ(QueryRows("SELECT value FROM settings WHERE key='SEQUENCE'"), QStringList({"3"}));
    EXPECT_EQ(QueryRows("SELECT count(*) FROM dbinfo"), QStringList({"22"}));
    EXPECT_EQ(QueryRows("SELECT count(*) FROM settings"), QStringList({"5"}));
}

TEST_F(AuguronTest, SchoolYears) {
    const QString notLater =
        "School year '%2' is not later than the stored school year %1, the "
        "Auguron database is kept.";
    const QString notYet =
        "The stored school year %1 begins after today; the Auguron database "
        "is emptied for the school year %2.";
    struct Case {
        const char* stored;
        const char* given;
        bool emptied;
        const char* yearAfter;
        const QString* warning;  // the level-4 line, null for none
        QDate today;
    } const cases[] = {
        {"2014", "2015", true, "2015", nullptr, QDate(2015, 6, 1)},
        {"", "2015", false, "2015", nullptr, QDate(2015, 6, 1)},
        {"2014", "", false, "2014", &notLater, QDate(2015, 6, 1)},
        {"2014", "2013", false, "2014", &notLater, QDate(2015, 6, 1)},
        {"2014", "2014", false, "2014", nullptr, QDate(2015, 6, 1)},
        {"", "", false, "", nullptr, QDate(2015, 6, 1)},
        // A year that has not begun cannot be right: the next correct year starts afresh.
        {"2104", "2015", true, "2015", &notYet, QDate(2015, 9, 30)},
        {"2104", "", false, "2104", &notLater, QDate(2015, 9, 30)},
        {"2015", "2014", false, "2015", &notLater, QDate(2015, 9, 30)},
        {"2016", "2015", false, "2016", &notLater, QDate(2016, 1, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " -> " + c.given);
        platform::SetFixedNowForTesting(QDateTime(c.today, QTime(9, 30)));
        QTemporaryDir folder;
        ASSERT_TRUE(BeginIn(InternalFolder(folder.path()), c.stored));
        EXPECT_TRUE(cache().PutAddress("S1", "Home", "1 Main St", ""));
        EXPECT_TRUE(cache().CreateNewAuguron("S1", "address", "t", "d", "", "", 2, ""));
        ASSERT_TRUE(Finish());

        ASSERT_TRUE(BeginIn(InternalFolder(folder.path()), c.given));
        EXPECT_EQ(cache().AddressStartRows, c.emptied ? 0 : 1);
        EXPECT_EQ(cache().Sequence, c.emptied ? 0 : 1);
        EXPECT_EQ(cache().GetSettingValue("SCHOOL_YEAR"), c.yearAfter);
        EXPECT_EQ(LogTexts(4),
                  c.warning ? QStringList{c.warning->arg(c.stored, c.given)} : QStringList());
        ASSERT_TRUE(Finish());
        EXPECT_EQ(QueryRows("SELECT count(*) FROM auguron"), QStringList({c.emptied ? "0" : "1"}));
        // A new year does not write the first-build settings again.
        EXPECT_EQ(QueryRows("SELECT count(*) FROM settings WHERE key='GRADE_TIMER'"),
                  QStringList({c.emptied ? "0" : "1"}));
        EXPECT_EQ(QueryRows("SELECT count(*) FROM dbinfo"), QStringList({"22"}));
    }
}

// A table its dbinfo row says was made, and that is gone, took the rows and the changes they
// stood for with it: the build is refused and the database left as it is.
TEST_F(AuguronTest, DroppedTableWithItsDbinfoRowIsDamageAndNothingIsTouched) {
    ASSERT_TRUE(Begin());
    FillResetTables(cache());
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database()).exec("DROP TABLE note_cache"));
    const QByteArray before = FileBytes(DatabaseFile());

    EXPECT_FALSE(Begin());
    EXPECT_EQ(cache().unusableReason(), "The Auguron database " + DatabaseFile() +
                                            " is damaged: its table note_cache is missing.");
    EXPECT_FALSE(cache().isBuildOpen());
    EXPECT_FALSE(cache().PutNote("S1", "N1", "Title", "Text"));
    EXPECT_FALSE(cache().finishBuild());
    cache_.reset();
    EXPECT_EQ(FileBytes(DatabaseFile()), before);
    EXPECT_EQ(QueryRows("SELECT updated FROM conduct_incident_cache"), QStringList({"2"}));
}

// That is how an older database gains a table a later version added.
TEST_F(AuguronTest, ATableWithoutItsDbinfoRowIsMade) {
    ASSERT_TRUE(Begin());
    FillResetTables(cache());
    ASSERT_TRUE(Finish());
    QSqlQuery query(QSqlDatabase::database());
    ASSERT_TRUE(query.exec("DROP TABLE note_cache"));
    ASSERT_TRUE(query.exec("DELETE FROM dbinfo WHERE table_name='note_cache'"));

    ASSERT_TRUE(Begin());
    EXPECT_EQ(cache().NoteStartRows, 0);
    EXPECT_EQ(cache().MedicalHistoryStartRows, 1);
    EXPECT_TRUE(cache().PutNote("S1", "N1", "Title", "Text"));
    EXPECT_TRUE(Finish());
    EXPECT_EQ(Table("note_cache"), QStringList({"S1|N1|Title|Text|2"}));
    EXPECT_EQ(QueryRows("SELECT count(*) FROM dbinfo"), QStringList({"22"}));
}

// Ours only when dbinfo has our columns and a row this program wrote; any other database with
// tables is another program's, not to be filled or emptied.
TEST_F(AuguronTest, DatabasesOfAnotherProgramAreLeftAsTheyWere) {
    const QString ourDbinfo = kCreateStatements[0];
    const struct {
        const char* name;
        QStringList statements;
    } kCases[] = {
        {"a dbinfo table of its own",
         {"CREATE TABLE dbinfo (a)", "INSERT INTO dbinfo VALUES ('settings')",
          "CREATE TABLE customers (id, name)"}},
        {"our dbinfo columns, rows of another program",
         {ourDbinfo, "INSERT INTO dbinfo VALUES ('customers', '2.0', '20150101', 'Ledger 2.0')",
          "CREATE TABLE customers (id, name)"}},
        {"our dbinfo columns and no row", {ourDbinfo}},
        {"tables and no dbinfo", {"CREATE TABLE ledger (entry text)"}},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString folder = dir_.path() + "/school" + QString::number(++n);
        const QString file = folder + "/Augurons/Augurons.db";
        ASSERT_TRUE(QDir().mkpath(folder + "/Augurons"));
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other_program");
            other.setDatabaseName(file);
            ASSERT_TRUE(other.open());
            QSqlQuery query(other);
            for (const QString& statement : c.statements)
                ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
        }
        QSqlDatabase::removeDatabase("other_program");
        const QByteArray before = FileBytes(file);

        EXPECT_FALSE(BeginIn(InternalFolder(folder), "2015"));
        EXPECT_EQ(cache().unusableReason(),
                  "The Auguron database " + file +
                      " is not an Auguron database: it holds tables of another program.");
        EXPECT_FALSE(cache().isBuildOpen());
        cache_.reset();
        EXPECT_EQ(FileBytes(file), before);
    }
}

// Whatever step of the preparation fails, the build ends before it began: here the emptying at a
// new school year, which an earlier build would have left half done and committed.
TEST_F(AuguronTest, AFailureWhilePreparingTheBuildKeepsTheDatabaseAsItWas) {
    ASSERT_TRUE(Begin("2014"));
    FillResetTables(cache());
    ASSERT_TRUE(cache().CreateNewAuguron("S1", "address", "Address Changed", "d", "", "", 2, ""));
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database())
                    .exec("CREATE TRIGGER keep BEFORE DELETE ON auguron BEGIN SELECT "
                          "RAISE(ABORT, 'kept by a trigger'); END"));
    const QByteArray before = FileBytes(DatabaseFile());

    EXPECT_FALSE(Begin("2015"));
    EXPECT_TRUE(cache().unusableReason().startsWith(
        "The Auguron database " + DatabaseFile() +
        " could not be prepared for the build: kept by a trigger"))
        << cache().unusableReason().toStdString();
    EXPECT_FALSE(cache().isBuildOpen());
    cache_.reset();
    EXPECT_EQ(FileBytes(DatabaseFile()), before);
    EXPECT_EQ(QueryRows("SELECT value FROM settings WHERE key='SCHOOL_YEAR'"),
              QStringList({"2014"}));
}

// SQLite opens the files beside the database too: its check for a hot journal waits for ever
// on a pipe. Each must be a regular file, never a link, or nothing is opened.
TEST_F(AuguronTest, SpecialFilesOfTheDatabaseAreRefusedUntouched) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString target = elsewhere.path() + "/journal";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not a journal") == 13);
    }
    const struct {
        const char* suffix;
        bool link;
        bool built;
    } kCases[] = {
        {"-journal", false, true}, {"-wal", false, true}, {"-shm", false, true},
        {"-journal", true, true},  {"", false, false},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.suffix) + (c.link ? " link" : " pipe"));
        const QString folder = dir_.path() + "/school" + QString::number(++n);
        const QString file = folder + "/Augurons/Augurons.db";
        ASSERT_TRUE(QDir().mkpath(folder + "/Augurons"));
        if (c.built) {
            ASSERT_TRUE(BeginIn(InternalFolder(folder), "2015"));
            ASSERT_TRUE(Finish());
        }
        const QString special = file + c.suffix;
        if (c.link) {
            ASSERT_TRUE(QFile::link(target, special));
        } else {
            ASSERT_EQ(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
        }
        const QByteArray before = c.built ? FileBytes(file) : QByteArray();

        EXPECT_FALSE(BeginIn(InternalFolder(folder), "2015"));
        EXPECT_EQ(cache().unusableReason(), "The Auguron database " + file +
                                                " could not be opened: " + special +
                                                " is not a regular file.");
        cache_.reset();
        if (c.built) {
            EXPECT_EQ(FileBytes(file), before);
        }
        EXPECT_EQ(FileBytes(target), "not a journal");
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(special).constData(), &st), 0);
        EXPECT_EQ(c.link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode), true);
    }
}

// A database that stops taking writes in the middle of a build (SQLite's "readonly") takes no
// write after it either: the build ends with the reason instead of running on for nothing.
TEST_F(AuguronTest, ADatabaseThatRefusesWritesEndsTheBuild) {
    ASSERT_TRUE(Begin());
    FillResetTables(cache());
    ASSERT_TRUE(Finish());
    const QByteArray before = FileBytes(DatabaseFile());
    ASSERT_TRUE(Begin());
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database()).exec("PRAGMA query_only = 1"));
    QString reason;
    try {
        EXPECT_TRUE(cache().PutLocker("S2", "L9"));
    } catch (const AuguronBuildFailure& e) {
        reason = QString::fromLatin1(e.what());
    }
    EXPECT_EQ(reason, "The Auguron build failed: attempt to write a readonly database");
    EXPECT_FALSE(cache().isBuildOpen());
    EXPECT_FALSE(cache().finishBuild());
    cache_.reset();
    EXPECT_EQ(FileBytes(DatabaseFile()), before);
}

TEST_F(AuguronTest, SequenceThatIsNotANumberStartsAtZero) {
    ASSERT_TRUE(Begin());
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(QSqlQuery(QSqlDatabase::database())
                    .exec("UPDATE settings SET value='12x' WHERE key='SEQUENCE'"));
    ASSERT_TRUE(Begin());
    EXPECT_EQ(cache().Sequence, 0);
    EXPECT_TRUE(Finish());
    EXPECT_EQ(QueryRows("SELECT value FROM settings WHERE key='SEQUENCE'"), QStringList({"0"}));
}

TEST_F(AuguronTest, SettingsAreReadAndReplaced) {
    ASSERT_TRUE(Begin());
    EXPECT_EQ(cache().GetSettingValue("GRADE_TIMER"), "");
    EXPECT_EQ(cache().GetSettingValue("NO_SUCH_KEY"), "");
    EXPECT_TRUE(cache().PutSettingValue("GRADE_TIMER", "20150515"));
    EXPECT_TRUE(cache().PutSettingValue("GENERATE_START_SCHOOL_AUGURONS-C1", "x"));
    EXPECT_EQ(cache().GetSettingValue("GRADE_TIMER"), "20150515");
    EXPECT_EQ(cache().GetSettingValue("GENERATE_START_SCHOOL_AUGURONS-C1"), "x");
    EXPECT_EQ(QueryRows("SELECT count(*) FROM settings WHERE key='GRADE_TIMER'"),
              QStringList({"1"}));
}

// Retired updates are settings rows of their own: written in a build, replaced as a whole, kept
// over a new year's reset when written after it, and read back without a build.
TEST_F(AuguronTest, RetiredUpdatesAreRememberedInTheSettings) {
    RetiredUpdate first;
    first.Name = "u1.kxu";
    first.Stamp = "20151002170000";
    first.Size = 123;
    first.Modified = "20151002170102345";
    RetiredUpdate second = first;
    second.Name = "caf\xE9 2.KXU";
    second.Stamp = "20151003170000";
    // A file of the data folder itself, of the same name as one of "Updates", with its hash.
    RetiredUpdate here = first;
    here.InDataFolder = true;
    here.Hash = std::string(64, 'a');
    EXPECT_EQ(auguron::ReadRetiredUpdates(dir_.path()).size(), 0u) << "no database yet";
    EXPECT_EQ(auguron::ReadRetiredUpdates(QString()).size(), 0u);

    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutSettingValue("GRADE_TIMER", "20150515"));
    EXPECT_TRUE(cache().PutRetiredUpdates({first, second, here}));
    ASSERT_TRUE(Finish());
    EXPECT_EQ(QueryRows("SELECT key, value FROM settings WHERE key LIKE 'RETIRED%' ORDER BY key"),
              QStringList({"RETIRED_DATA_UPDATE-u1.kxu|20151002170000 123 20151002170102345 " +
                               QString(64, 'a') + " ",
                           "RETIRED_UPDATE-caf\u00e9 2.KXU|20151003170000 123 "
                           "20151002170102345 ",
                           "RETIRED_UPDATE-u1.kxu|20151002170000 123 20151002170102345 "}));
    std::vector<RetiredUpdate> read = auguron::ReadRetiredUpdates(dir_.path());
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].Name, here.Name);
    EXPECT_TRUE(read[0].InDataFolder);
    EXPECT_EQ(read[0].Hash, here.Hash);
    EXPECT_EQ(read[1].Name, second.Name);
    EXPECT_EQ(read[1].Stamp, second.Stamp);
    EXPECT_FALSE(read[1].InDataFolder);
    EXPECT_EQ(read[2].Name, first.Name);
    EXPECT_EQ(read[2].Size, 123);
    EXPECT_EQ(read[2].Modified, first.Modified);
    EXPECT_EQ(read[2].Hash, "");

    // A new year empties the settings; what the build writes after that stays.
    ASSERT_TRUE(Begin("2016"));
    EXPECT_TRUE(cache().PutRetiredUpdates({second}));
    ASSERT_TRUE(Finish());
    read = auguron::ReadRetiredUpdates(dir_.path());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].Name, second.Name);

    // A build that is not finished remembers nothing.
    ASSERT_TRUE(Begin("2016"));
    EXPECT_TRUE(cache().PutRetiredUpdates({}));
    cache_.reset();
    EXPECT_EQ(auguron::ReadRetiredUpdates(dir_.path()).size(), 1u);

    // Rows that are not readable are passed over.
    RetiredUpdate parsed;
    EXPECT_FALSE(auguron::ParseRetiredUpdate("RETIRED_UPDATE-a.kxu", "2015 1 2 ", &parsed));
    EXPECT_FALSE(auguron::ParseRetiredUpdate("RETIRED_UPDATE-", "20151002170000 1 2 ", &parsed));
    EXPECT_FALSE(auguron::ParseRetiredUpdate("GRADE_TIMER", "20151002170000 1 2 ", &parsed));
    EXPECT_FALSE(
        auguron::ParseRetiredUpdate("RETIRED_UPDATE-a.kxu", "20151002170000 x 2 ", &parsed));
    EXPECT_TRUE(
        auguron::ParseRetiredUpdate("RETIRED_UPDATE-a.kxu", "20151002170000 1 2 ", &parsed));
    EXPECT_FALSE(auguron::ParseRetiredUpdate("RETIRED_DATA_UPDATE-a.kxu",
                                             "20151002170000 1 2 not-a-hash ", &parsed));
    EXPECT_FALSE(
        auguron::ParseRetiredUpdate("RETIRED_DATA_UPDATE-", "20151002170000 1 2 ", &parsed));
    // A hash keyed by the school's salt says so; a plain one is of an earlier version.
    const QString hash(64, 'b');
    ASSERT_TRUE(auguron::ParseRetiredUpdate("RETIRED_UPDATE-a.kxu",
                                            "20151002170000 1 2 " + hash + " keyed ", &parsed));
    EXPECT_TRUE(parsed.Keyed);
    EXPECT_EQ(auguron::RetiredUpdateValue(parsed), "20151002170000 1 2 " + hash + " keyed ");
    ASSERT_TRUE(auguron::ParseRetiredUpdate("RETIRED_UPDATE-a.kxu",
                                            "20151002170000 1 2 " + hash + " ", &parsed));
    EXPECT_FALSE(parsed.Keyed);
    EXPECT_FALSE(auguron::ParseRetiredUpdate("RETIRED_UPDATE-a.kxu",
                                             "20151002170000 1 2 " + hash + " salted ", &parsed));
    // One read before it was retired remembers the columns it held; a row without them, none.
    EXPECT_FALSE(parsed.HeldKnown);
    const QString held = "20151002170000 1 2 " + hash +
                         " keyed held=NoteStdRef:NoteContent,NoteKey;StdKey:StdAddress1,StdCity ";
    ASSERT_TRUE(auguron::ParseRetiredUpdate("RETIRED_UPDATE-a.kxu", held, &parsed));
    EXPECT_TRUE(parsed.HeldKnown && parsed.Keyed);
    EXPECT_EQ(parsed.Held, (TableColumns{{"NoteStdRef", {"NoteContent", "NoteKey"}},
                                         {"StdKey", {"StdAddress1", "StdCity"}}}));
    EXPECT_EQ(auguron::RetiredUpdateValue(parsed), held);
    EXPECT_FALSE(auguron::ParseRetiredUpdate("RETIRED_UPDATE-a.kxu",
                                             "20151002170000 1 2 held=StdAddress1 ", &parsed));
}

TEST_F(AuguronTest, RetiredUpdatesAreNotReadThroughALink) {
    ASSERT_TRUE(Begin());
    RetiredUpdate update;
    update.Name = "u1.kxu";
    update.Stamp = "20151002170000";
    update.Modified = "1";
    EXPECT_TRUE(cache().PutRetiredUpdates({update}));
    ASSERT_TRUE(Finish());
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    ASSERT_TRUE(QFile::link(dir_.path() + "/Augurons", other.path() + "/Augurons"));
    EXPECT_EQ(auguron::ReadRetiredUpdates(other.path()).size(), 0u);
    ASSERT_TRUE(QDir(other.path()).mkdir("real"));
    ASSERT_TRUE(QDir(other.path() + "/real").mkdir("Augurons"));
    ASSERT_TRUE(QFile::link(DatabaseFile(), other.path() + "/real/Augurons/Augurons.db"));
    EXPECT_EQ(auguron::ReadRetiredUpdates(other.path() + "/real").size(), 0u);
    EXPECT_EQ(auguron::ReadRetiredUpdates(dir_.path()).size(), 1u);
}

// The tables of the full extracts are settings rows of their own, one an extract: written in a
// build, replaced as a whole, and read back without a build; none are remembered before a build
// kept them.
TEST_F(AuguronTest, ExtractTablesAreRememberedInTheSettings) {
    bool remembered = true;
    EXPECT_TRUE(auguron::ReadExtractTables(dir_.path(), &remembered).empty());
    EXPECT_FALSE(remembered) << "no database yet";

    ASSERT_TRUE(Begin());
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(auguron::ReadExtractTables(dir_.path(), &remembered).empty());
    EXPECT_FALSE(remembered) << "a build that kept none";

    const ExtractTables tables = {
        {"caf\u00e9 students.kxe",
         {{"StdKey", {"StdAddress1", "StdKey", "StdLastName"}}, {"NoteStdRef", {}}}},
        {"contacts.kxe", {{"ConStdRef", {"ConStdRef"}}}}};
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutExtractTables({{"old.kxe", {{"TchKey", {}}}}}));
    EXPECT_TRUE(cache().PutExtractTables(tables));
    ASSERT_TRUE(Finish());
    EXPECT_EQ(QueryRows("SELECT key, value FROM settings WHERE key LIKE 'EXTRACT_TABLES-%' "
                        "ORDER BY key"),
              QStringList({"EXTRACT_TABLES-caf\u00e9 students.kxe|NoteStdRef "
                           "StdKey:StdAddress1,StdKey,StdLastName ",
                           "EXTRACT_TABLES-contacts.kxe|ConStdRef:ConStdRef "}));
    EXPECT_EQ(auguron::ReadExtractTables(dir_.path(), &remembered), tables);
    EXPECT_TRUE(remembered);
    // A build that remembered key columns alone, once a table, stands for any table of them.
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutSettingValue("EXTRACT_TABLES-a.kxe", "StdKey StdKey NoteStdRef "));
    ASSERT_TRUE(Finish());
    EXPECT_EQ(auguron::ReadExtractTables(dir_.path(), &remembered).at("a.kxe"),
              (TableColumns{{"NoteStdRef", {}}, {"StdKey", {}}}));
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutExtractTables(tables));
    ASSERT_TRUE(Finish());

    // Two tables of one key in one extract are written table by table, and read back so; a
    // reader that does not tell them apart joins them.
    const ExtractTables marks = {
        {"marks.kxe", {{"AttStdRef", {"AttAbs", "AttDate", "AttPerRef", "AttStdRef"}}}}};
    const ExtractShapes byTable = {{"marks.kxe",
                                    {{"AttStdRef",
                                      {{{"AttAbs", "AttDate", "AttStdRef"}, 1},
                                       {{"AttDate", "AttPerRef", "AttStdRef"}, 2}}}}}};
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutExtractTables(marks, &byTable));
    ASSERT_TRUE(Finish());
    EXPECT_EQ(QueryRows("SELECT value FROM settings WHERE key = 'EXTRACT_TABLES-marks.kxe'"),
              QStringList({"AttStdRef:AttAbs,AttDate,AttStdRef "
                           "AttStdRef:AttDate,AttPerRef,AttStdRef "
                           "AttStdRef:AttDate,AttPerRef,AttStdRef "}));
    ExtractShapes read;
    EXPECT_EQ(auguron::ReadExtractTables(dir_.path(), &remembered, &read), marks);
    EXPECT_EQ(read, byTable);
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutExtractTables(tables));
    ASSERT_TRUE(Finish());

    // A build that is not finished remembers nothing new.
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutExtractTables({}));
    cache_.reset();
    EXPECT_EQ(auguron::ReadExtractTables(dir_.path(), &remembered), tables);
}

// The bytes of each undated extract are remembered with the time they stand for and the file they
// were last seen as (a name with blanks included), and read back as written; a row of an earlier
// form, that knows no file, is read too; rows that are not readable are passed over.
TEST_F(AuguronTest, DatedExtractsAreRememberedWithTheirFile) {
    DatedExtract seen;
    seen.Hash = std::string(64, 'a');
    seen.Dated = "20151002180000";
    seen.Name = "caf\xe9 students.kxe";
    seen.Size = 5120;
    seen.Modified = "20151002180000123";
    DatedExtract unknownFile;
    unknownFile.Hash = std::string(64, 'b');
    unknownFile.Dated = "20150901180000";
    DatedExtract declared = seen;
    declared.Hash = std::string(64, 'c');
    declared.Declared = true;
    const std::string salt = auguron::NewDatedExtractSalt();
    EXPECT_TRUE(auguron::IsDatedExtractSalt(QString::fromStdString(salt)));
    EXPECT_NE(auguron::NewDatedExtractSalt(), salt);
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutDatedExtracts({seen, unknownFile, declared}, salt));
    ASSERT_TRUE(Finish());
    const auguron::SavedDatedExtracts saved = auguron::ReadDatedExtracts(dir_.path());
    EXPECT_EQ(saved.Salt, salt);
    const std::vector<DatedExtract>& read = saved.Extracts;
    ASSERT_EQ(read.size(), 3u);
    EXPECT_FALSE(read[0].Declared);
    EXPECT_EQ(read[2].Name, seen.Name);
    EXPECT_TRUE(read[2].Declared);
    EXPECT_EQ(read[0].Hash, seen.Hash);
    EXPECT_EQ(read[0].Dated, seen.Dated);
    EXPECT_EQ(read[0].Name, seen.Name);
    EXPECT_EQ(read[0].Size, seen.Size);
    EXPECT_EQ(read[0].Modified, seen.Modified);
    EXPECT_EQ(read[1].Dated, unknownFile.Dated);
    EXPECT_TRUE(read[1].Name.empty());
    EXPECT_EQ(read[1].Size, -1);

    const QString key = "DATED_EXTRACT-" + QString(64, 'd');
    DatedExtract parsed;
    for (const char* value : {"2015 ", "20151002180000", "20151002180000 12 20151002180000123 ",
                              "20151002180000 x 20151002180000123 a.kxe",
                              "20151002180000 12 2015 a.kxe", "20151002180000 12"})
        EXPECT_FALSE(auguron::ParseDatedExtract(key, value, &parsed)) << value;
    EXPECT_FALSE(auguron::ParseDatedExtract("DATED_EXTRACT-abc", "20151002180000 ", &parsed));
}

// The school's word on what it no longer sends is read from a file of its own, never through a
// link, and removed without following one.
TEST_F(AuguronTest, StoppedTablesAreReadFromTheirOwnFile) {
    QString text;
    QString why;
    QByteArray read;
    EXPECT_FALSE(auguron::ReadStoppedTables(dir_.path(), &text, &why, &read));
    ASSERT_TRUE(QDir(dir_.path()).mkpath("Augurons"));
    const QString path = dir_.path() + "/Augurons/StoppedTables.txt";
    EXPECT_EQ(auguron::StoppedTablesPath(dir_.path()), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("contacts.kxe\r\nstudents.kxe NoteStdRef\r\n");
    file.close();
    EXPECT_TRUE(auguron::ReadStoppedTables(dir_.path(), &text, &why, &read));
    EXPECT_EQ(text, "contacts.kxe\r\nstudents.kxe NoteStdRef\r\n");
    EXPECT_EQ(why, "");
    EXPECT_EQ(read, "contacts.kxe\r\nstudents.kxe NoteStdRef\r\n");
    // Written anew after it was read, it stays for the next night.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("notes.kxe\r\n");
    file.close();
    EXPECT_EQ(auguron::RemoveStoppedTables(dir_.path(), read), auguron::RemovedStopped::Changed);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(auguron::ReadStoppedTables(dir_.path(), &text, &why, &read));
    EXPECT_EQ(auguron::RemoveStoppedTables(dir_.path(), read), auguron::RemovedStopped::Removed);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(auguron::RemoveStoppedTables(dir_.path(), read), auguron::RemovedStopped::Removed)
        << "nothing left to remove";

    // A link is not followed, and only the link goes.
    QTemporaryDir other;
    const QString target = other.path() + "/list.txt";
    QFile outside(target);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("contacts.kxe\r\n");
    outside.close();
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_TRUE(auguron::ReadStoppedTables(dir_.path(), &text, &why, &read));
    EXPECT_EQ(text, "");
    EXPECT_EQ(why, "it is not a regular file");
    EXPECT_EQ(auguron::RemoveStoppedTables(dir_.path(), read), auguron::RemovedStopped::Removed);
    EXPECT_TRUE(QFileInfo::exists(target));

    // A file larger than such a list could be is not read.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64 * 1024 + 1, 'x'));
    file.close();
    EXPECT_TRUE(auguron::ReadStoppedTables(dir_.path(), &text, &why, &read));
    EXPECT_EQ(text, "");
    EXPECT_EQ(why, "it is larger than such a list can be");
}

// The list is read in what a Windows editor or shell writes: UTF-16 after its byte-order mark
// (PowerShell), UTF-8, or Windows-1252.
TEST_F(AuguronTest, StoppedTablesAreReadInEachEncoding) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath("Augurons"));
    const QString path = dir_.path() + "/Augurons/StoppedTables.txt";
    const QString name = QString::fromUtf8("Sch\u00fcler-Kontakte.kxe\r\n");
    const QByteArray utf16le =
        QByteArray("\xFF\xFE", 2) +
        QByteArray(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
    QByteArray utf16be("\xFE\xFF", 2);
    for (const QChar c : name) {
        utf16be.append(static_cast<char>(c.unicode() >> 8));
        utf16be.append(static_cast<char>(c.unicode() & 0xFF));
    }
    for (const QByteArray& bytes :
         {utf16le, utf16be, name.toUtf8(), QByteArray("\xEF\xBB\xBF") + name.toUtf8(),
          QByteArray("Sch\xFCler-Kontakte.kxe\r\n")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QString text;
        QString why;
        QByteArray read;
        EXPECT_TRUE(auguron::ReadStoppedTables(dir_.path(), &text, &why, &read));
        EXPECT_EQ(text.remove(QChar(0xFEFF)), name) << bytes.toHex().toStdString();
        EXPECT_EQ(read, bytes);
    }
}

TEST_F(AuguronTest, DatabaseThatCannotBeOpenedRunsNothing) {
    // "Augurons" is a file, so the database cannot be created below it.
    QFile blocker(dir_.path() + "/Augurons");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_FALSE(Begin());
    const QString message =
        "The auguron database could not be opened.  Please check your permissions for " +
        dir_.path() +
        "/Augurons/Augurons.db.  Please contact Harbrell Support for additional "
        "assistance.";
    EXPECT_EQ(errors_, QStringList({"Auguron Cache: " + message}));
    EXPECT_TRUE(Logged(3, message));
    EXPECT_FALSE(cache().isBuildOpen());
    EXPECT_FALSE(cache().PutAddress("S1", "Home", "1 Main St", ""));
    EXPECT_FALSE(cache().CreateNewAuguron("S1", "address", "t", "d", "", "", 2, ""));
    EXPECT_EQ(errors_.last(),
              "Auguron Cache: CreateNewAuguron: The Auguron database is not open "
              "for a build.");
    EXPECT_FALSE(cache().finishBuild());
}

TEST_F(AuguronTest, LinkedDatabaseFolderIsRefused) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir_.path() + "/Augurons"));
    EXPECT_FALSE(Begin());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_TRUE(Logged(8,
                       "Could not open database. The database folder or file is a symbolic "
                       "link."));
}

TEST_F(AuguronTest, CacheTablesNamedForDeletionOnly) {
    ASSERT_TRUE(Begin());
    FillResetTables(cache());
    ASSERT_TRUE(Finish());
    ASSERT_TRUE(Begin());
    EXPECT_TRUE(cache().PutLocker("S1", "L2"));
    EXPECT_TRUE(cache().DeleteUnseenRows("locker_cache"));
    EXPECT_EQ(Table("locker_cache"), QStringList({"S1|L2|1"}));
    EXPECT_FALSE(cache().DeleteUnseenRows("auguron"));
    EXPECT_FALSE(cache().DeleteUnseenRows("locker_cache; DROP TABLE auguron"));
    // A refused operation is a failure of the build: it is not saved.
    EXPECT_FALSE(Finish());
    EXPECT_EQ(QueryRows("SELECT count(*) FROM student_cache"), QStringList({"1"}));
    EXPECT_EQ(QueryRows("SELECT count(*) FROM auguron"), QStringList({"0"}));
}
