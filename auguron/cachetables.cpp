/*
 * Defines the database's tables as data and answers two questions about them: where a table stands
 * in the list, and whether one of its columns has text affinity. The position TableIndex returns
 * is the table number HasTextAffinity expects, and its -1 is accepted there too. Affinity is read
 * out of the create statement itself, so there is no second list of column types to keep in step,
 * but the statements must stay in a form that the simple parser here understands.
 */
#include "auguron/cachetables.h"

#include <QStringList>

namespace auguron {

// Order matters: locker_cache has to stay at index 5, kFirstResetTable, because from there on each
// row names a start row count, while the five before it hold null. Each counter must belong to its
// own table: GenerateSectionAugurons does nothing when StudentScheduleStartRows is 0. The
// statements have no "if not exists", so running one on an existing table fails. SQLite does not
// enforce the varchar lengths, so they cut nothing. The nine columns before updated in
// period_attendance_cache are the ones kPeriodColumns counts.
const TableInfo kTables[kTableCount] = {
    {"dbinfo",
     "create table dbinfo (table_name varchar(100) primary key, db_version varchar(100), created "
     "varchar(10), create_app varchar(100))",
     nullptr, nullptr},
    {"settings", "create table settings (key varchar(50), value varchar(50))", nullptr, nullptr},
    {"auguron",
     "create table auguron (auguron_key varchar(200), admin_key varchar(200), type_key integer, "
     "title varchar(200), details varchar(200), data_before varchar(200), data_after "
     "varchar(300), date_created varchar(10), priority integer, filter_value varchar(200))",
     "admin_key", nullptr},
    {"augr_type",
     "create table augr_type (type_key varchar(20) primary key, name varchar(50), desc "
     "varchar(1000), category varchar(30), colour varchar(50), text_colour varchar(50), "
     "sort_order integer, severity integer, filterable integer)",
     nullptr, nullptr},
    {"grading_period_cache",
     "create table grading_period_cache (bin_key varchar(50), bin_name varchar(200), "
     "bin_start_date varchar(8), bin_end_date varchar(8), processed_date varchar(8), updated "
     "integer)",
     "bin_key", nullptr},
    {"locker_cache",
     "create table locker_cache (admin_key varchar(50), locker_num varchar(30), updated integer)",
     "admin_key", &AuguronCache::LockerStartRows},
    {"student_cache",
     "create table student_cache (admin_key varchar(50), first_name varchar(30), last_name "
     "varchar(30), goes_by_name varchar(30), calendar_key varchar(30), grade_level varchar(50), "
     "date_created varchar(8), enter_date varchar(8), updated integer)",
     nullptr, &AuguronCache::StudentStartRows},
    {"address_cache",
     "create table address_cache (admin_key varchar(50), address_type varchar(30), address1 "
     "varchar(100), address2 varchar(100), updated integer)",
     "admin_key", &AuguronCache::AddressStartRows},
    {"license_plate_cache",
     "create table license_plate_cache (admin_key varchar(50), license_plate varchar(30), "
     "updated integer)",
     "admin_key", &AuguronCache::LicensePlateStartRows},
    {"parking_spot_cache",
     "create table parking_spot_cache (admin_key varchar(50), parking_spot varchar(30), updated "
     "integer)",
     "admin_key", &AuguronCache::ParkingSpotStartRows},
    {"medical_condition_cache",
     "create table medical_condition_cache (admin_key varchar(50), type varchar(50), severity "
     "integer, note varchar(100), updated integer)",
     nullptr, &AuguronCache::MedicalConditionStartRows},
    {"medical_history_cache",
     "create table medical_history_cache (admin_key varchar(50), hist_key varchar(50), type "
     "varchar(200), note varchar(500), updated integer)",
     nullptr, &AuguronCache::MedicalHistoryStartRows},
    {"note_cache",
     "create table note_cache (admin_key varchar(50), note_key varchar(50), title varchar(200), "
     "content varchar(500), updated integer)",
     nullptr, &AuguronCache::NoteStartRows},
    {"conduct_incident_cache",
     "create table conduct_incident_cache (admin_key varchar(50), incident_key varchar(50), name "
     "varchar(200), role varchar(30), positive integer, updated integer)",
     nullptr, &AuguronCache::ConductIncidentStartRows},
    {"student_schedule_cache",
     "create table student_schedule_cache (admin_key varchar(50), sec_key varchar(50), name "
     "varchar(200), updated integer)",
     nullptr, &AuguronCache::StudentScheduleStartRows},
    {"student_contact_cache",
     "create table student_contact_cache (admin_key varchar(50), con_key varchar(50), name "
     "varchar(200), pickup varchar(1), lives_with varchar(1), custody varchar(1), emergency "
     "varchar(1), updated integer)",
     nullptr, &AuguronCache::StudentContactStartRows},
    {"student_grades_cache",
     "create table student_grades_cache (admin_key varchar(50), sec_key varchar(50), sec_name "
     "varchar(200), bin_key varchar(50), grade_name varchar(200), grade_value varchar(50), "
     "updated integer, created_date varchar(8))",
     nullptr, &AuguronCache::StudentGradesStartRows},
    {"daily_attendance_cache",
     "create table daily_attendance_cache (admin_key varchar(50), time_frame varchar(100), "
     "attendance_code varchar(100), attendance_date varchar(8), absent varchar(1), tardy "
     "varchar(1), excused varchar(1), updated integer)",
     nullptr, &AuguronCache::DailyAttendanceStartRows},
    {"period_attendance_cache",
     "create table period_attendance_cache (admin_key varchar(50), period_code varchar(100), "
     "period_position varchar(100), attendance_code varchar(100), attendance_date varchar(8), "
     "absent varchar(1), tardy varchar(1), excused varchar(1), calendar_key varchar(50), updated "
     "integer)",
     nullptr, &AuguronCache::PeriodAttendanceStartRows},
    {"calendar_date_cache",
     "create table calendar_date_cache (calendar_key varchar(50), name varchar(200), "
     "calendar_date varchar(8), rot_day varchar(50), bell_sched varchar(50), tumble_key "
     "varchar(50), att_value varchar(50), updated integer)",
     nullptr, &AuguronCache::CalendarDateStartRows},
    {"tumble_cache",
     "create table tumble_cache (tumble_key varchar(50), name varchar(200), period varchar(50), "
     "period_order varchar(50), updated integer)",
     nullptr, &AuguronCache::TumbleStartRows},
    {"timeframe_cache",
     "create table timeframe_cache (timeframe_key varchar(50), name varchar(200), "
     "timeframe_order varchar(50), calendar_key varchar(50), updated integer)",
     nullptr, &AuguronCache::TimeframeStartRows},
};

// The comparison is exact and case-sensitive, although SQLite itself ignores case in table names:
// "locker_cache" gives 5, "Locker_Cache" gives -1.
int TableIndex(const QString& name) {
    for (int i = 0; i < kTableCount; ++i) {
        if (name == QLatin1String(kTables[i].name)) return i;
    }
    return -1;
}

// Parses the create statement on each call. False covers both a column of another affinity and a
// question that has no answer, such as an unknown table or column, so a caller cannot tell these
// apart.
bool HasTextAffinity(int table, const QString& column) {
    // Lets the -1 of TableIndex through as a plain false and keeps the array access below in
    // range.
    if (table < 0 || table >= kTableCount) return false;
    const QString create = QString::fromLatin1(kTables[table].create);
    const int open = create.indexOf('(');
    // The last parenthesis is needed because the types contain some of their own. For settings,
    // the list opens at 22 and closes at 57, which leaves 34 characters holding both columns; the
    // first closing one, at 37, would end the list inside the key column.
    const int close = create.lastIndexOf(')');
    if (open < 0 || close < open) return false;
    // Each definition is "<column> <type>[ constraint]"; no type holds a comma.
    for (const QString& definition : create.mid(open + 1, close - open - 1).split(',')) {
        // Splitting at commas leaves a blank in front of each definition but the first. Untrimmed,
        // its first space would be at 0 and the column name would come out empty.
        const QString trimmed = definition.trimmed();
        const int space = trimmed.indexOf(' ');
        // Compares the whole name, so "name" does not match first_name. A definition without a
        // type is passed over, which ends in false.
        if (space < 0 || trimmed.left(space) != column) continue;
        // SQLite's rule: INT first, then CHAR, CLOB or TEXT.
        const QString type = trimmed.mid(space + 1).toUpper();
        // The type text still includes any constraint, as in "VARCHAR(20) PRIMARY KEY" for
        // type_key of augr_type. A constraint containing the letters INT would therefore make a
        // varchar column count as an integer one.
        if (type.contains("INT")) return false;
        // Upper case was needed for these tests, since the statements spell their types in lower
        // case: "varchar(50)" matches CHAR only as "VARCHAR(50)".
        return type.contains("CHAR") || type.contains("CLOB") || type.contains("TEXT");
    }
    // Also the answer for rowid, which the create statements do not declare.
    return false;
}

}  // namespace auguron
