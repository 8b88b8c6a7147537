#pragma once
// The alert engine of one school build: the school's Auguron database ("Augurons\Augurons.db" in
// its data folder), the cache tables that keep last build's values with their change marks, the
// Auguron rows and the kinds.
//
// One build is one transaction. init opens the database, sets the pragma and begins the build
// with BEGIN IMMEDIATE; every statement of the build runs inside it, the new-year reset and the
// settings included. beginStep/endStep bracket a caching step as a savepoint. finishBuild stores
// "SEQUENCE" and commits; an object destroyed before that rolls the whole build back, so a killed
// or failed build leaves the database exactly as the previous build left it.
//
// Every failed statement is reported the same way: `log` at level 8 with the database's error
// text and the origin "AuguronCache::<operation>", then `errorMsg` with the title "Auguron Cache"
// and "<operation>: <error text>"; the operation returns false, -1 or empty text. A build in
// which a statement failed lacks what that statement was to write: it is never saved
// (finishBuild refuses it; EndBuildIfFailed and EndFailedBuild end it at once), and a result that
// says whether a write worked must be looked at. A failed statement that lost the build's
// transaction (SQLite rolls it back on a full disk, an I/O error or no memory, and a corrupt file
// spoils whatever follows), or a stop signal seen before a statement, ends the build at once: it
// is rolled back, no further statement runs, and AuguronBuildFailure is thrown with the reason.
// Every statement, the period merge's included, passes that check, and a statement about to begin
// finds any failure the check could not see (a walk's failed row): nothing of a build is ever
// committed in autocommit mode.
//
// Statements are prepared once a build and kept by their text (Run); a query that Run returns
// stays valid, positioned before its first row, until the same text is run again.
//
// The change marks of the cache tables (column `updated`):
//   0 there at build start and not seen yet; 1 seen (identical row, or same key for the
//   key-matching tables); 2 inserted as a new value; 3 inserted as the new version of a key that
//   already had a row (the old row keeps its own mark).
#include <QDate>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/xexception.h"
#include "framework/logtext.h"
#include "framework/schoolimportentry.h"
#include "framework/tableaccount.h"

struct sqlite3;
struct sqlite3_stmt;

// The build of the Auguron database ended before its end; what it did is rolled back. The text
// names the reason (SQLite's, or the stop signal).
class AuguronBuildFailure : public XException {
public:
    explicit AuguronBuildFailure(const QString& reason);
};

namespace auguron {

// The kinds of records only some students have, as the setting KINDS_SENT names them: a school
// may send none of a kind for months and start in the middle of a year. Several kinds may share
// a cache table, and each is held back on its own the first time it comes.
inline constexpr char kConductPerpetrators[] = "conduct_perpetrators";  // CndInPerpStdRef
inline constexpr char kConductVictims[] = "conduct_victims";            // CndInVictimStdRef
inline constexpr char kConductWitnesses[] = "conduct_witnesses";        // CndInWitnessStdRef
inline constexpr char kMedicalAlerts[] = "medical_alerts";              // StdMedAlert
inline constexpr char kMedicalConditions[] = "medical_conditions";      // MedConditStdRef
inline constexpr char kMedicalHistory[] = "medical_history";            // MedHistStdRef
inline constexpr char kNotes[] = "notes";                               // NoteStdRef
inline constexpr char kNoteColumns[] = "note_columns";                  // StdNote
inline constexpr char kLegalAlerts[] = "legal_alerts";                  // StdLegalAlert
inline constexpr char kLicensePlates[] = "license_plates";              // StdLicPlate
inline constexpr char kParkingSpots[] = "parking_spots";                // StdParkSpot
// The note keys the import gives the notes of the StdNote and StdLegalAlert columns
// (kvimportpersons.cpp); every other note comes from a table of notes.
inline constexpr char kColumnNoteKey[] = "EGLETQBEDJ_MEZMZATC_DMLA_UNL";
inline constexpr char kLegalAlertNoteKey[] = "KESTRAVANE_LEGAL_ALERT_ADMINKEY";

}  // namespace auguron

class AuguronCache : public QObject {
    Q_OBJECT

public:
    AuguronCache();
    // Rolls back a build that finishBuild has not ended; leaves the database registered.
    ~AuguronCache() override;
    AuguronCache(const AuguronCache&) = delete;
    AuguronCache& operator=(const AuguronCache&) = delete;

    // `folder` is an internal path that ends with a separator; the database is
    // folder + "Augurons\Augurons.db". Missing folders are created with their parents.
    static QString auguronDatabasePath(const QString& folder);

    // Opens or creates the school's database and begins this build. False when a step failed:
    // then no build is open, the file is as it was, and unusableReason() says why. Refused are a
    // database or one of SQLite's files beside it that is a link or no regular file, a database
    // the user may not write (nor its folder), one of another program (tables, but no dbinfo of
    // ours: our columns and a row this program wrote) and a damaged one (a table its dbinfo row
    // names is missing). A table without a dbinfo row is made.
    [[nodiscard]] bool init(const QString& folder, const QString& schoolYear);
    // A failure is reported; the build runs with SQLite's own settings, which lose nothing.
    bool SetupDBPragmas();
    // -1 on failure, else the number of rows the table held (0 for a table created now).
    [[nodiscard]] int MakeTable(const QString& tableName, const QString& createStatement,
                                const QString& resetStatement);
    QString GetSettingValue(const QString& key);
    [[nodiscard]] bool PutSettingValue(const QString& key, const QString& value);
    // The setting that remembers, with each build, whether every extract of the night ended its
    // last table with its "*" line: "1" or "0".
    static constexpr const char* kTablesEndedSetting = "EXTRACT_TABLES_ENDED";
    // The setting that remembers the updates of the data folder each build read whole or passed
    // over: "settled" and a line feed, then one line each, "size name" (the name's bytes as
    // Latin-1) and a line feed.
    static constexpr const char* kUpdatesSettledSetting = "UPDATES_SETTLED";
    // The setting that remembers the kinds of records only some students have (auguron::
    // kConductPerpetrators and the others) a saved build's extracts brought: "sent:" and the
    // kinds' names, each after one blank. A name of a cache table, as the version before kept
    // it, stands for every kind of the table.
    static constexpr const char* kKindsSentSetting = "KINDS_SENT";
    // The setting that remembers, with each build, what NoteAttendanceMark was told: "marks"
    // and a line feed, then one line per student, "yyyyMMdd key" (the date, a blank, the
    // student's key) and a line feed. A build that keeps the marks keeps the dates too: a mark
    // cached with no absence (an unknown code), or not cached, counts through them alone.
    static constexpr const char* kLastMarksSetting = "LAST_MARK_DATES";
    // The kinds of records only some students have that this build's extracts brought (a table
    // or column of the kind, even empty), remembered when the build is saved: of a kind no
    // saved build brought, the records dated before the last saved build are held back
    // (RecordHeldBack), whatever other kinds of their table were sent before. Without this call a
    // build leaves that memory as it was.
    void NoteKindsBrought(const QStringList& kinds);
    // The records of the kind are held back in this build: the first build of their table, or
    // one no saved build's extracts brought the kind before. False for a null kind.
    bool KindHeldBack(const char* kind) const;
    // The kinds of values this build keeps as the last saved build cached them because a table
    // that held them was left out: an evaluation made once on them waits for the table.
    void NoteKindsLeftOut(const std::vector<KeptValues>& kinds) { keptLeftOut_ = kinds; }
    bool KeptLeftOut(KeptValues kind) const {
        return std::find(keptLeftOut_.begin(), keptLeftOut_.end(), kind) != keptLeftOut_.end();
    }
    // The setting that remembers the day of the last saved build, "yyyyMMdd".
    static constexpr const char* kLastSavedNightSetting = "LAST_SAVED_NIGHT";
    // The date the input gives a record of a cache table (`table`, the student's key and the
    // record's key as the table holds them): "yyyyMMdd", or empty where it gives none.
    void NoteRecordDate(const char* table, const QString& admin_key, const QString& record_key,
                        const QString& date);
    // A record of a kind held back is news all the same unless the input dates it before the
    // last saved build: a kind first sent brings its history with it, but a school that writes
    // no header for an empty table first sends a kind with its first record. Where the day of
    // the last saved build is not known, every record of a kind held back is held.
    bool RecordHeldBack(const char* kind, const char* table, const QString& admin_key,
                        const QString& record_key) const;
    // Makes these the retired updates the database remembers (retiredupdates.h), in this build.
    [[nodiscard]] bool PutRetiredUpdates(const std::vector<RetiredUpdate>& updates);
    // Makes these the dated extracts the database remembers (datedextracts.h), with the salt of
    // their hashes (none written when empty), in this build.
    [[nodiscard]] bool PutDatedExtracts(const std::vector<DatedExtract>& extracts,
                                        const std::string& salt);
    // Makes these the tables of the full extracts the database remembers (extracttables.h), in
    // this build.
    [[nodiscard]] bool PutExtractTables(const ExtractTables& tables,
                                        const ExtractShapes* shapes = nullptr);
    // Makes these the texts of the tables no cache keeps that the database remembers
    // (extracttables.h), in this build.
    [[nodiscard]] bool PutTableTexts(const std::vector<TableText>& texts);
    [[nodiscard]] bool ResetTable(const QString& statement);
    // False when a table could not be emptied (every table is tried).
    [[nodiscard]] bool ResetAllTables();

    // Row-matching cache operations: an identical row is marked 1; otherwise a row is inserted
    // with 2, or 3 when the table has a key and a row of that key exists. An empty admin key or
    // one that begins with "~" writes nothing and gives true (not for the attendance pair).
    [[nodiscard]] bool PutAddress(const QString& admin_key, const QString& address_type,
                                  const QString& address1, const QString& address2);
    [[nodiscard]] bool PutLocker(const QString& admin_key, const QString& locker_num);
    [[nodiscard]] bool PutLicensePlate(const QString& admin_key, const QString& license_plate);
    [[nodiscard]] bool PutParkingSpot(const QString& admin_key, const QString& parking_spot);
    [[nodiscard]] bool PutMedicalCondition(const QString& admin_key, const QString& type,
                                           const QString& severity, const QString& note);
    [[nodiscard]] bool PutMedicalHistory(const QString& admin_key, const QString& hist_key,
                                         const QString& type, const QString& note);
    [[nodiscard]] bool PutNote(const QString& admin_key, const QString& note_key,
                               const QString& title, const QString& content);
    // Empty name, key and role become "NO INCIDENT NAME", "NO INCIDENT KEY", "NO INCIDENT ROLE".
    [[nodiscard]] bool PutConductIncident(const QString& admin_key, const QString& incident_key,
                                          const QString& name, const QString& role, bool positive);
    [[nodiscard]] bool PutStudentSchedule(const QString& admin_key, const QString& sec_key,
                                          const QString& name);
    [[nodiscard]] bool PutStudentContact(const QString& admin_key, const QString& con_key,
                                         const QString& name, const QString& pickup,
                                         const QString& lives_with, const QString& custody,
                                         const QString& emergency);
    // The pickup, lives-with, custody and emergency texts the previous build cached for a contact:
    // under its key, else (a contact whose key changed) under its name. False when there are
    // none, or the look-up failed (reported).
    bool LastContactStatuses(const QString& admin_key, const QString& con_key, const QString& name,
                             QString statuses[4]);
    // Entries 30 or more days old are not cached once the table had rows at build start.
    [[nodiscard]] bool PutDailyAttendance(const QString& admin_key, const QString& time_frame,
                                          const QString& attendance_code,
                                          const QString& attendance_date, float absent, float tardy,
                                          int excused);
    [[nodiscard]] bool PutPeriodAttendance(const QString& admin_key, const QString& period_code,
                                           const QString& period_position,
                                           const QString& attendance_code,
                                           const QString& attendance_date, float absent,
                                           float tardy, int excused, const QString& calendar_key);
    // The same for a caching step that hands over all its marks in a row, grouped by student as
    // the marks are stored: it leaves the rows and marks PutPeriodAttendance leaves, but compares
    // a student's marks with the student's cached rows in memory and writes only the rows and
    // marks that differ. The table is brought up to date by EndPeriodAttendance, and by anything
    // else that reads or writes it first. False when a statement failed (reported).
    [[nodiscard]] bool MergePeriodAttendance(const QString& admin_key, const QString& period_code,
                                             const QString& period_position,
                                             const QString& attendance_code,
                                             const QString& attendance_date, float absent,
                                             float tardy, int excused, const QString& calendar_key);
    void EndPeriodAttendance();
    // Before init: the build merges its period marks, so init leaves last build's period marks
    // for the merge (or for the first statement that uses the table) to reset.
    void DeferPeriodMarkReset() { deferPeriodReset_ = true; }

    // Key-matching cache operations: the rows of the key get this build's values and mark 1;
    // a missing key is inserted with mark 2.
    [[nodiscard]] bool PutStudent(const QString& admin_key, const QString& first_name,
                                  const QString& last_name, const QString& goes_by_name,
                                  const QString& calendar_key, const QString& grade_level,
                                  const QString& enter_date);
    // Keyed by student, section, period and column; a changed grade value gets mark 3 and today
    // as its created_date, like a new grade.
    [[nodiscard]] bool PutStudentGrades(const QString& admin_key, const QString& sec_key,
                                        const QString& sec_name, const QString& bin_key,
                                        const QString& grade_name, const QString& grade_value);
    [[nodiscard]] bool PutCalendarDate(const QString& calendar_key, const QString& name,
                                       const QString& calendar_date, const QString& rot_day,
                                       const QString& bell_sched, const QString& tumble_key,
                                       const QString& att_value);
    [[nodiscard]] bool PutTimeFrame(const QString& timeframe_key, const QString& name,
                                    const QString& timeframe_order, const QString& calendar_key);
    [[nodiscard]] bool PutTumble(const QString& tumble_key, const QString& name,
                                 const QString& period, const QString& period_order);
    // A known period keeps its processed_date: the day its grades were last evaluated.
    [[nodiscard]] bool PutGradingPeriod(const QString& bin_key, const QString& bin_name,
                                        const QString& bin_start_date, const QString& bin_end_date);

    [[nodiscard]] bool PutAuguronType(const QString& type_key, const QString& name,
                                      const QString& desc, const QString& category,
                                      const QString& colour, const QString& text_colour,
                                      int sort_order, int severity, bool filterable);
    // Dates are XDate day numbers. No SQL.
    void PutCalendarInfo(const QString& calendarKey, int startDate, int endDate, int timeSlotCount,
                         bool flag);
    // The day (an XDate day number) from which the calendar's students are counted as present
    // all year: its first day that takes attendance where every weekday before it is listed
    // without attendance, else its start. No SQL.
    void PutCalendarSpanStart(const QString& calendarKey, int day);
    // A mark of the school's extract with an absence or tardy amount ("yyyyMMdd"), whether or not
    // it found a place in the attendance caches: perfect and good attendance never speak over
    // it. Keeps the latest date per student. No SQL.
    void NoteAttendanceMark(const QString& admin_key, const QString& date);

    // Auguron rows. Every create builds the key "yyyyMMdd-<type_key>-<Sequence>" first and
    // advances Sequence, whether or not the row is then written.
    [[nodiscard]] bool CreateNewAuguron(const QString& admin_key, const QString& type_key,
                                        const QString& title, const QString& details,
                                        const QString& data_before, const QString& data_after,
                                        int priority, const QString& filter_value);
    // Writes nothing and returns false when an Auguron of that title and kind exists.
    [[nodiscard]] bool CreateNewAuguronIfNoOtherTitle(const QString& admin_key,
                                                      const QString& type_key, const QString& title,
                                                      const QString& details,
                                                      const QString& data_before,
                                                      const QString& data_after, int priority,
                                                      const QString& filter_value);
    // Replaces the student's Augurons of the kind; " (Updated)" when one was removed.
    [[nodiscard]] bool CreateReplaceAllAuguron(const QString& admin_key, const QString& type_key,
                                               const QString& title, const QString& details,
                                               const QString& data_before,
                                               const QString& data_after, int priority,
                                               const QString& filter_value);
    // Replaces every student's Augurons of that title and kind; empty details only remove.
    [[nodiscard]] bool CreateReplaceTitleAuguron(const QString& admin_key, const QString& type_key,
                                                 const QString& title, const QString& details,
                                                 const QString& data_before,
                                                 const QString& data_after, int priority,
                                                 const QString& filter_value);
    [[nodiscard]] bool RemoveAuguronsByTitle(const QString& type_key, const QString& title);
    // *has: whether an Auguron of that title and kind stands. False when the statement failed.
    [[nodiscard]] bool HasAuguronTitle(const QString& type_key, const QString& title, bool* has);
    [[nodiscard]] bool RemoveInactiveStudentAugurons(const QStringList& admin_keys);
    // Logs the number of Augurons per kind at level 7.
    void ReportSummary();
    // "1" (far from the mean) to "5"; "5" for a quotient that is not finite or not an int.
    static QString CalculatePriority(float spread, float distance);
    bool isNewStudent(const QString& admin_key);
    QString GetStudentName(const QString& admin_key);

    // Change generators. Each walks the change marks of its cache table, writes at most one
    // Auguron a record and kind (none for the values of a student new in this build), and then
    // deletes the rows this build did not see, so that a removal is reported once. A generator
    // writes and deletes nothing in the school's first build of its values, where every one would
    // be new: for the values every student has (students, addresses, contacts, classes), while
    // the table was empty when the build began (its start row count is 0: a school sends none
    // until it sends them all); for the records only some students have (conduct incidents,
    // medical conditions and history, notes, vehicles), only in the build that made the table or
    // began the school year (FirstBuildOf), so that the first of them in a year is told, and, of
    // each kind of them, in the first build that brings the kind, the records the input dates
    // before the last saved build (RecordHeldBack): the kinds of a table sent before are told as
    // ever. False after a failed select or delete; a failed create
    // is reported and the walk goes on.
    [[nodiscard]] bool GenerateNewStudentAugurons();
    [[nodiscard]] bool GenerateAddressAugurons();
    // No first-build gate: only students who lost a locker are looked at.
    [[nodiscard]] bool GenerateLockerAugurons();
    // Licence plates, then parking spots, each under its own table's gate.
    [[nodiscard]] bool GenerateVehicleAugurons();
    [[nodiscard]] bool GenerateStudentContactsAugurons();
    // The name the student goes by (goes_by_name, else first_name, trimmed); empty when unknown.
    QString GetStudentFirstName(const QString& admin_key);
    [[nodiscard]] bool GenerateMedicalConditionAugurons();
    [[nodiscard]] bool GenerateMedicalHistoryAugurons();
    [[nodiscard]] bool GenerateNoteAugurons();
    // Unlike the others it reports the incidents of a student new in this build too.
    [[nodiscard]] bool GenerateConductIncidentAugurons();
    [[nodiscard]] bool GenerateSectionAugurons();

    // The "Student Issues" notice of students without a usable name.
    [[nodiscard]] bool GenerateDataIssueAugurons();
    [[nodiscard]] bool GenerateDataIssueAuguron();

    // Grades. New grades start a two-week wait (setting "GRADE_TIMER", notice "Grades Received");
    // the first build after it evaluates the periods not yet processed and marks them processed.
    // A build that keeps the grades of a table left out does not evaluate them: the evaluation
    // waits (setting "GRADE_EVALUATION_WAITING") and is made the first night the grades come
    // again, whatever they bring.
    [[nodiscard]] bool GenerateStudentGradesAugurons();
    // Fills GradeMeans and GradeStandardDeviations for every grade level with cached grades.
    void CalculateStandardDeviationForGrades();
    // Group key -> the level's mean (fractions dropped), and -> its standard deviation.
    QMap<QString, float> GetGradeMeans(const QString& gradeLevel);
    QMap<QString, float> GetGradeStandardDeviations(const QString& gradeLevel,
                                                    const QMap<QString, float>& means);

    // Attendance: the step runs the checks below in their order, each student by every mark the
    // student has: a day is missed when a period or a daily mark says so. A student with daily
    // absences among them is counted in days, one with period absences alone in classes.
    [[nodiscard]] bool GenerateStudentAttendanceAugurons();
    // The start-of-year gate: true once the school is at least four weeks into its year.
    [[nodiscard]] bool GenerateStartOfYearAugurons();
    // "Attendance Bad Start" for the calendar's students, then the calendar's setting "FALSE". It
    // waits while the marks of a table left out are kept.
    // periodMode: whether any student has period marks (its threshold is the one logged).
    [[nodiscard]] bool GenerateStartOfSchoolYearAugurons(const QString& calendarKey,
                                                         const QDate& thirtiethDay,
                                                         bool periodMode);
    // mode "period" or "daily"; any other word gives false. Either way every absence or tardy
    // mark of the student counts, period, daily or noted.
    [[nodiscard]] bool GeneratePerfectAttendanceAugurons(const QString& mode);
    // "Attendance Problems" and "Chronic Attendance Problems" of the past two weeks.
    [[nodiscard]] bool GenerateAttendanceInfractionAugurons();
    // Empty when no title is due: none for the count of days, or one of the past days or months
    // of at least that priority (a chronic title is written over a lesser one all the same).
    QString GetAttendanceInfractionTitle(const QString& admin_key, int count, int days, int months);
    bool shouldGenerateAttendanceAuguron(const QString& admin_key, const QString& title, int days,
                                         int months);
    // The 31st school day of the calendar; a null date when it cannot be told.
    QDate Get30thDayOfSchool(const QString& calendarKey);
    // From today, lowered to every recorded start date; hasStartDate when one calendar has one.
    QDate GetEarliestCalendarStartDate(bool& hasStartDate);
    QDate GetLatestCalendarEndDate();
    QStringList GetCalendarKeys() const;
    static QDate GetThirdSaturdayOfSeptember();
    // Slots of a school day: periods of one tumble the calendar uses, or its time frames.
    int GetTimeslotsCount(const QString& calendarKey);
    int GetTimeframeSlotsCount(const QString& calendarKey);

    // For the build driver: a caching step as a savepoint of the build's transaction.
    [[nodiscard]] bool beginStep();
    [[nodiscard]] bool endStep();
    // Stores "SEQUENCE" and commits the build. A build in which a statement failed, and a
    // refused commit, are rolled back, logged at level 3 and give false. Nothing runs on the
    // database after it.
    [[nodiscard]] bool finishBuild();
    bool isBuildOpen() const { return buildOpen_; }
    // Why init could not begin a build, or why the last build was not saved; names the file.
    QString unusableReason() const { return unusable_; }
    // Throws AuguronBuildFailure (after rolling the build back) once a stop signal has come.
    void CheckStop();
    // The first statement of the open build that failed, as "<operation>: <error text>" (the
    // text's values marked); empty while none has.
    const QString& failedStatement() const { return failedStatement_; }
    // Throws AuguronBuildFailure (after rolling the build back) once a statement of the build
    // has failed: the build lacks what it was to write.
    void EndBuildIfFailed();
    // The same after a result that says a write of the build did not happen, whether or not a
    // failed statement was reported for it.
    [[noreturn]] void EndFailedBuild();
#ifdef AUGURONS_TEST_HOOKS
    // How long a build waits for other programs that hold the database (readers at the commit),
    // in milliseconds; 0 restores the default. For tests.
    static void SetLockWaitForTesting(int milliseconds);
#endif
    // Names the part of the build whose statements follow (a caching step, a generator, the
    // commit), for the test hook below. `site` must outlive its use.
    static void SetStatementSite(const char* site);
    // How the statement the test hook aims at fails: as on a full disk, as a statement the
    // database refuses (a trigger's or a constraint's refusal, the build's transaction kept), or,
    // before it runs, with the exception a memory allocation or a record file that cannot be read
    // would raise there.
    enum class TestFailure { DiskFull, Refused, OutOfMemory, FileError };
    // The test hook of the statement sites: from now on the statements of every site are
    // counted afresh, and the n-th statement of `site` fails as `how` says (a full disk: SQLite's
    // words, and the transaction rolled back); n 0 fails none. For tests.
#ifdef AUGURONS_TEST_HOOKS
    static void FailStatementForTesting(const QString& site, int n,
                                        TestFailure how = TestFailure::DiskFull);
    static void EndStatementHookForTesting();
    // How many statements began under each site since the hook was set.
    static QMap<QString, int> StatementCountsForTesting();
    // Runs the cache operations' statements through QtSql, as for a driver that gives no SQLite
    // statement of its own; false restores the direct run. For tests.
    static void SetQtSqlPutsForTesting(bool on);
#endif
    // The values of the kind the last build cached and this build's caching did not see are
    // marked seen as they are, unless this build gave their record a new row: no full extract
    // brought the kind tonight, and a table left out is no value removed. False when a
    // statement failed (reported). `inPart`: tonight's rows of the kind come from updates that
    // bring its records only in part, and a record the last build cached keeps its cached row
    // in place of tonight's. `beside`: another table of the kind came tonight, and of tonight's
    // rows only those of the records NoteBroughtByUpdates named give way.
    [[nodiscard]] bool KeepValues(KeptValues kind, bool inPart = false, bool beside = false);
    // The records of the kind the last build cached and this build's caching did not see are
    // deleted without an Auguron, unless this build gave their record a new row: a table the
    // school said it no longer sends held them, and a stopped table is forgotten silently while
    // another table brings the kind. False when a statement failed (reported).
    [[nodiscard]] bool ForgetValues(KeptValues kind);
    // A record of a kind kept beside its table left out that no full extract brought tonight,
    // only updates: `record` is the student's key, then the values of the columns that tell his
    // records of the kind apart, in the order the kind's cache rows name them. Of the parking
    // spots, a student an update gave one (an empty one too), by his key alone: kept, his
    // spot is the update's.
    void NoteBroughtByUpdates(KeptValues kind, const QStringList& record);
    // Deletes the rows still marked 0 of one of the reset cache tables (any other name fails).
    [[nodiscard]] bool DeleteUnseenRows(const QString& table);
    // The students cached before whom this build's caching did not see (none of the school's
    // lines names them any more, or they are hidden): their rows of the student tables, but for
    // attendance, are marked seen as they are, so that nothing of theirs is reported removed and
    // they are no new students should they come back. Their keys, in the cache's order.
    QStringList KeepStudentsWhoLeft();
    // The keys of the students the last saved night cached, in the cache's order.
    QStringList CachedStudentKeys();
    // The names the students the last saved night cached go by, by key, where one is not the
    // first name (the import gives a student without one his first name).
    QHash<QString, QString> CachedGoesByNames();

    // Runs `sql` (prepared once a build) with `values` bound in the order of its placeholders; a
    // null text is bound as ''. On failure reports under `operation` and returns null.
    QSqlQuery* Run(const QString& operation, const QString& sql,
                   std::initializer_list<QVariant> values = {});
    // The engine's failure report: level 8 `errorText`, then errorMsg "<operation>: <errorText>".
    void Report(const QString& operation, const QString& errorText);
    // The same with the origin, the logged text and the errorMsg text given separately.
    void Report(const QString& operation, const LogMessage& logText, const QString& message);
    // Today as "yyyyMMdd".
    static QString Today();

signals:
    void log(int logLevel, const LogMessage& message, const QString& method);
    void errorMsg(const QString& title, const QString& message);
    void progress(const QString& progress_type, int progress_total = -1);
    void progressIncrement(const QString& progress_message = QString());
    void progressWarning(const QString& progress_message = QString());

public:
    QString DatabasePath;
    bool TablesCreated = false;
    int LockerStartRows = 0;
    int StudentStartRows = 0;
    int AddressStartRows = 0;
    int LicensePlateStartRows = 0;
    int ParkingSpotStartRows = 0;
    int MedicalConditionStartRows = 0;
    int MedicalHistoryStartRows = 0;
    int NoteStartRows = 0;
    int ConductIncidentStartRows = 0;
    int StudentScheduleStartRows = 0;
    int StudentContactStartRows = 0;
    int StudentGradesStartRows = 0;
    int DailyAttendanceStartRows = 0;
    int PeriodAttendanceStartRows = 0;
    int CalendarDateStartRows = 0;
    int TumbleStartRows = 0;
    int TimeframeStartRows = 0;
    QMap<QString, int> CalendarStartDates;
    QMap<QString, int> CalendarEndDates;
    QMap<QString, int> CalendarTimeSlotCounts;
    QMap<QString, bool> CalendarFlags;
    QMap<QString, int> CalendarSpanStarts;
    // Per student the latest date NoteAttendanceMark was given.
    QMap<QString, QString> LastMarkDates;
    int Sequence = 0;
    // Per grade level: group key ("<bin_key>,<grade_name>") -> mean, and -> standard deviation.
    QMap<QString, QMap<QString, float>> GradeMeans;
    QMap<QString, QMap<QString, float>> GradeStandardDeviations;

    // The rows of a family of cache operations, as the table in auguroncache_put.cpp describes.
    struct CacheFamily;
    struct CacheFamilyState;
    struct PeriodMergeState;

private:
    // A student's unexcused absences over a span of days (attendanceaugurons.cpp).
    struct Absences;
    // The unexcused absences of both attendance tables, by student, from the first day through
    // the last ("yyyyMMdd"); with a calendar key, of its students, each from his entry on.
    // False with `error` set when a statement failed.
    [[nodiscard]] bool ReadAbsences(const QString& first, const QString& last,
                                    const QString& calendarKey, std::map<QString, Absences>& out,
                                    QString* error);
    // Run without the report: the error text goes to `error`.
    QSqlQuery* Execute(const QString& sql, std::initializer_list<QVariant> values, QString* error);
    // The build's prepared query of `sql`, prepared on first use; null with `error` set.
    QSqlQuery* Prepare(const QString& sql, QString* error);
    // Binds `count` values in placeholder order and runs a query that Prepare gave.
    QSqlQuery* ExecPrepared(QSqlQuery* query, const QVariant* values, int count, QString* error);
    // Runs one unprepared statement on the open connection, inside a build or not; reports under
    // `operation` unless it is empty.
    [[nodiscard]] bool RunDirect(const QString& operation, const QString& sql, QString* error);
    void EndStatements();
    QString NextAuguronKey(const QString& type_key, QString* date);
    [[nodiscard]] bool InsertAuguron(const QString& operation, const QString& key,
                                     const QString& date, const QString& admin_key,
                                     const QString& type_key, const QString& title,
                                     const QString& details, const QString& data_before,
                                     const QString& data_after, int priority,
                                     const QString& filter_value);
    [[nodiscard]] bool Put(int family, QVariant* values);
    // The period marks are reset lazily: init counts the rows, and the marks of last build are
    // set to 0 (or to what a merge leaves) only before the table is next used.
    void SettlePeriodMarks();
    [[nodiscard]] bool MergeStudent();
    [[nodiscard]] bool LoadStudent(const QString& admin_key);
    // The day of the build as "yyyyMMdd", read when the build began.
    QString BuildDay() const;
    QString AttendanceCutOff() const;
    // Runs one of Put's prepared statements with `count` values: on the driver's own SQLite
    // statement when it has one, else through QtSql, with the same values, types and error
    // texts. `textParams`: which placeholders stand for text columns of table `table` (found on
    // the first run). `rows`: for a select 1 when it found a row, else the rows changed.
    [[nodiscard]] bool RunPrepared(QSqlQuery* query, const QVariant* const* values, int count,
                                   bool select, int table, std::int64_t* textParams, int* rows,
                                   QString* error);
    CacheFamilyState& FamilyState(int family);
    // After a failed statement: when it lost the build's transaction, or failed for a reason that
    // leaves nothing after it sound, rolls back and throws.
    void EndBuildIfLost(const QString& error);
    // Before every statement of an open build: a stop signal, a transaction SQLite has ended, or
    // a failure no check saw that leaves nothing sound, ends the build; nothing runs in
    // autocommit mode.
    void BeforeStatement();
    // One step of a statement the engine runs on SQLite directly, through the same checks as
    // every other statement: BeforeStatement when it begins, EndBuildIfLost when it fails.
    [[nodiscard]] bool StepChecked(sqlite3_stmt* statement, bool* row, QString* error);
    [[noreturn]] void AbandonBuild(const QString& reason);
    // Ends a build that init began and found it must not run; nothing is thrown.
    void AbandonOpening(const QString& reason);
    // The steps of init once the build has begun; false (with the reason, when they give one)
    // ends it.
    [[nodiscard]] bool RecogniseDatabase(QString* reason);
    [[nodiscard]] bool ProbeWrite(QString* reason);
    [[nodiscard]] bool PrepareTables(const QString& schoolYear);
    // Makes the index "<table>_idx" on the columns (joined by ", ") unless it is there on them.
    [[nodiscard]] bool MakeIndex(const QString& tableName, const QString& columns);
    static int WaitForLock(void* cache, int count);

    bool connected_ = false;
    sqlite3* db_ = nullptr;
    bool waitReported_ = false;
    int waitedMs_ = 0;
    QString unusable_;
    // Failures reported so far, and the error text of the first since init began.
    int failures_ = 0;
    QString firstFailure_;
    QString failedStatement_;
    // Keeps the first failure of the open build.
    void NoteFailedStatement(const QString& operation, const LogMessage& text);
    bool buildOpen_ = false;
    // Tables that held no rows when this build began (MakeTable gave 0 after running): in them
    // every row is one this build inserted, which lets new keys skip the lookups.
    std::vector<bool> emptyAtStart_;
    // Tables this build made, or emptied because it begins a school year: the school's first
    // build of their values.
    std::vector<bool> firstBuild_;
    // The kinds of records only some students have (auguron::kConductPerpetrators and the
    // others) a saved build's extracts brought, as the setting kKindsSentSetting remembers them
    // across school years; remembered: a build of a version that keeps them was saved.
    QStringList kindsSent_;
    bool kindsRemembered_ = false;
    // The kinds no saved build brought, held back in this build (KindHeldBack).
    QStringList kindsHeld_;
    // The day of the last saved build, "yyyyMMdd" (empty where none said it), and of each cache
    // table the records the input dates before it (NoteRecordDate), by student and record key.
    QString lastSavedNight_;
    std::vector<KeptValues> keptLeftOut_;
    std::map<std::string, std::set<std::pair<QString, QString>>> datedBefore_;
    // The kinds this build's extracts brought (NoteKindsBrought).
    QStringList kindsBrought_;
    bool kindsNoted_ = false;
    // The dates of the marks the last saved build noted, joined to this build's once.
    bool lastMarksKept_ = false;
    // Of each kind kept beside its table left out, the records only updates brought tonight.
    std::map<KeptValues, std::vector<QStringList>> broughtByUpdates_;
    // The latest date of each student's marks of the setting kLastMarksSetting, joined to
    // LastMarkDates. A setting that could not be read fails the build, as any statement does.
    void KeepLastMarkDates();
    // Fills the temporary table brought_by_updates (admin_key, value1 to value3) with the records
    // NoteBroughtByUpdates named of the kind, of as many record columns as `record` lists.
    [[nodiscard]] bool NameBroughtByUpdates(KeptValues kind, const char* record);
    // Saves LastMarkDates as the setting kLastMarksSetting, in this build.
    [[nodiscard]] bool PutLastMarkDates();
    // Adds the kinds this build's extracts brought to the setting, in this build; nothing when
    // the build was not told them.
    [[nodiscard]] bool PutKindsSent();
    // The table the last MakeTable call made (it was not there).
    bool madeTable_ = false;
    // The first build of the school's values in the table (kTables), see firstBuild_.
    bool FirstBuildOf(const char* table) const;
    std::map<QString, std::unique_ptr<QSqlQuery>> statements_;
    std::vector<std::unique_ptr<CacheFamilyState>> families_;
    QString buildDay_;
    QString cutOff_;
    // The period marks still hold last build's values; they count as 0.
    bool periodMarksStale_ = false;
    bool deferPeriodReset_ = false;
    std::unique_ptr<PeriodMergeState> periodMerge_;
    // The contacts' statuses the previous build cached, read at the build's first
    // LastContactStatuses: by student and key, and by student and name, the row's index.
    struct LastContacts {
        std::map<std::pair<QString, QString>, std::size_t> byKey;
        std::map<std::pair<QString, QString>, std::size_t> byName;
        std::vector<std::array<QString, 4>> statuses;
    };
    std::unique_ptr<LastContacts> lastContacts_;
};
