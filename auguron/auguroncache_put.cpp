// The cache operations: each Put hands its values to one routine that a table drives.
#include <QSqlError>

#include <charconv>
#include <cmath>

#include "auguron/auguroncache.h"
#include "auguron/cachefamilies.h"
#include "auguron/cachetables.h"
#include "platform/clock.h"

using Family = AuguronCache::CacheFamily;
using Match = Family::Match;
using Skip = Family::Skip;

namespace {

enum FamilyId {
    kAddress,
    kLocker,
    kLicensePlate,
    kParkingSpot,
    kMedicalCondition,
    kMedicalHistory,
    kNote,
    kConductIncident,
    kStudentSchedule,
    kStudentContact,
    kDailyAttendance,
    kPeriodAttendance,
    kStudent,
    kStudentGrades,
    kCalendarDate,
    kTimeFrame,
    kTumble,
    kFamilyCount
};

const Family kFamilies[kFamilyCount] = {
    {"PutAddress",
     "address_cache",
     Match::Row,
     Skip::AdminKey,
     4,
     {"admin_key", "address_type", "address1", "address2"},
     0,
     {},
     nullptr,
     -1},
    {"PutLocker",
     "locker_cache",
     Match::Row,
     Skip::AdminKey,
     2,
     {"admin_key", "locker_num"},
     0,
     {},
     nullptr,
     -1},
    {"PutLicensePlate",
     "license_plate_cache",
     Match::Row,
     Skip::AdminKey,
     2,
     {"admin_key", "license_plate"},
     0,
     {},
     nullptr,
     -1},
    {"PutParkingSpot",
     "parking_spot_cache",
     Match::Row,
     Skip::AdminKey,
     2,
     {"admin_key", "parking_spot"},
     0,
     {},
     nullptr,
     -1},
    {"PutMedicalCondition",
     "medical_condition_cache",
     Match::Row,
     Skip::AdminKey,
     4,
     {"admin_key", "type", "severity", "note"},
     2,
     {0, 1},
     nullptr,
     -1},
    {"PutMedicalHistory",
     "medical_history_cache",
     Match::Row,
     Skip::AdminKey,
     4,
     {"admin_key", "hist_key", "type", "note"},
     2,
     {0, 1},
     nullptr,
     -1},
    {"PutNote",
     "note_cache",
     Match::Row,
     Skip::AdminKey,
     4,
     {"admin_key", "note_key", "title", "content"},
     2,
     {0, 1},
     nullptr,
     -1},
    {"PutConductIncident",
     "conduct_incident_cache",
     Match::Row,
     Skip::AdminKey,
     5,
     {"admin_key", "incident_key", "name", "role", "positive"},
     3,
     {0, 1, 3},
     nullptr,
     -1},
    {"PutStudentSchedule",
     "student_schedule_cache",
     Match::Row,
     Skip::AdminKey,
     3,
     {"admin_key", "sec_key", "name"},
     2,
     {0, 1},
     nullptr,
     -1},
    {"PutStudentContact",
     "student_contact_cache",
     Match::Row,
     Skip::AdminKey,
     7,
     {"admin_key", "con_key", "name", "pickup", "lives_with", "custody", "emergency"},
     2,
     {0, 1},
     nullptr,
     -1},
    {"PutDailyAttendance",
     "daily_attendance_cache",
     Match::Row,
     Skip::DailyWindow,
     7,
     {"admin_key", "time_frame", "attendance_code", "attendance_date", "absent", "tardy",
      "excused"},
     3,
     {0, 1, 3},
     nullptr,
     3},
    {"PutPeriodAttendance",
     "period_attendance_cache",
     Match::Row,
     Skip::PeriodWindow,
     9,
     {"admin_key", "period_code", "period_position", "attendance_code", "attendance_date", "absent",
      "tardy", "excused", "calendar_key"},
     3,
     {0, 1, 4},
     nullptr,
     4},
    {"PutStudent",
     "student_cache",
     Match::Key,
     Skip::AdminKey,
     7,
     {"admin_key", "first_name", "last_name", "goes_by_name", "calendar_key", "grade_level",
      "enter_date"},
     1,
     {0},
     "date_created",
     -1},
    {"PutStudentGrades",
     "student_grades_cache",
     Match::Key,
     Skip::AdminKey,
     6,
     {"admin_key", "sec_key", "sec_name", "bin_key", "grade_name", "grade_value"},
     5,
     {0, 1, 2, 3, 4},
     "created_date",
     -1},
    {"PutCalendarDate",
     "calendar_date_cache",
     Match::Key,
     Skip::None,
     7,
     {"calendar_key", "name", "calendar_date", "rot_day", "bell_sched", "tumble_key", "att_value"},
     2,
     {0, 2},
     nullptr,
     -1},
    {"PutTimeFrame",
     "timeframe_cache",
     Match::Key,
     Skip::None,
     4,
     {"timeframe_key", "name", "timeframe_order", "calendar_key"},
     1,
     {0},
     nullptr,
     -1},
    {"PutTumble",
     "tumble_cache",
     Match::Key,
     Skip::None,
     4,
     {"tumble_key", "name", "period", "period_order"},
     2,
     {0, 3},
     nullptr,
     -1},
};

constexpr int kAllColumns[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

bool IsKey(const Family& family, int column) {
    for (int k = 0; k < family.keyCount; ++k) {
        if (family.keys[k] == column) return true;
    }
    return false;
}

QString Equalities(const Family& family, const int* columns, int count) {
    QStringList parts;
    for (int i = 0; i < count; ++i) {
        const QString column = family.columns[columns[i]];
        parts << column + "=:" + column;
    }
    return parts.join(" AND ");
}

// Today minus 30 days: entries dated on or before it are outside the attendance window.
QString AttendanceCutOff() {
    return platform::Now().date().addDays(-30).toString("yyyyMMdd");
}

// The shortest text that reads back as the same float ("0", "1", "0.5"): the attendance step
// compares these columns as text.
QString ShortestText(float value) {
    if (value == 0.0f) return QStringLiteral("0");
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

// Truncated toward zero; a value that is not finite or does not fit an int is stored as 0.
int TruncatedInt(float value) {
    const double wide = value;
    if (!(wide > -2147483649.0 && wide < 2147483648.0)) return 0;
    return static_cast<int>(wide);
}

bool Skipped(const QVariant& adminKey) {
    const QString key = adminKey.toString();
    return key.isEmpty() || key.startsWith('~');
}

}  // namespace

namespace auguron {

bool KeyHashSet::contains(std::uint64_t hash) const {
    if (slots_.empty()) return false;
    if (hash == 0) hash = 1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (slots_[i] == hash) return true;
        if (slots_[i] == 0) return false;
    }
}

void KeyHashSet::insert(std::uint64_t hash) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    if (hash == 0) hash = 1;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (slots_[i] == hash) return;
        if (slots_[i] == 0) {
            slots_[i] = hash;
            ++count_;
            return;
        }
    }
}

void KeyHashSet::grow() {
    std::vector<std::uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    count_ = 0;
    for (std::uint64_t hash : old) {
        if (hash != 0) insert(hash);
    }
}

std::uint64_t HashValues(const QVariant* values, const int* columns, int count) {
    std::uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < count; ++i) {
        const QVariant& value = values[columns[i]];
        const QString text = value.type() == QVariant::String
                                 ? *static_cast<const QString*>(value.constData())
                                 : value.toString();
        for (QChar c : text) {
            hash = (hash ^ c.unicode()) * 1099511628211ull;
        }
        // A separator that no UTF-16 unit equals, so "ab","c" and "a","bc" differ.
        hash = (hash ^ 0x10000u) * 1099511628211ull;
    }
    // Spread the low bits, which pick the slot.
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ull;
    hash ^= hash >> 32;
    return hash;
}

}  // namespace auguron

AuguronCache::CacheFamilyState& AuguronCache::FamilyState(int id) {
    if (families_.size() < static_cast<std::size_t>(kFamilyCount)) families_.resize(kFamilyCount);
    std::unique_ptr<CacheFamilyState>& state = families_[id];
    if (state) return *state;
    state = std::make_unique<CacheFamilyState>();
    const Family& family = kFamilies[id];
    const QString table = family.table;
    state->tableIndex = auguron::TableIndex(table);
    QStringList columns;
    QStringList placeholders;
    for (int i = 0; i < family.columnCount; ++i) {
        columns << family.columns[i];
        placeholders << QString(":") + family.columns[i];
    }
    if (family.match == Match::Row) {
        state->updateSql = "UPDATE " + table + " SET updated=1 WHERE " +
                           Equalities(family, kAllColumns, family.columnCount);
        if (family.keyCount > 0) {
            state->selectSql = "SELECT " + columns.join(", ") + ", updated FROM " + table +
                               " WHERE " + Equalities(family, family.keys, family.keyCount);
        }
    } else {
        QStringList sets;
        for (int i = 0; i < family.columnCount; ++i) {
            if (!IsKey(family, i)) sets << columns[i] + "=:" + columns[i];
        }
        state->updateSql = "UPDATE " + table + " SET " + sets.join(", ") +
                           ", updated=:updated WHERE " +
                           Equalities(family, family.keys, family.keyCount);
        if (family.createdColumn) {
            columns << family.createdColumn;
            placeholders << QString(":") + family.createdColumn;
        }
    }
    state->insertSql = "insert into " + table + "(" + columns.join(", ") + ", updated) values (" +
                       placeholders.join(", ") + ", :updated)";
    return *state;
}

bool AuguronCache::Put(int id, QVariant* values) {
    const Family& family = kFamilies[id];
    const int count = family.columnCount;
    if (family.skip == Skip::AdminKey && Skipped(values[0])) return true;
    if (family.skip == Skip::DailyWindow && DailyAttendanceStartRows != 0 &&
        AttendanceCutOff() >= values[family.dateColumn].toString()) {
        return true;
    }
    if (!buildOpen_) {
        Report(family.operation, auguron::kNotOpenText);
        return false;
    }
    CacheFamilyState& state = FamilyState(id);
    QString error;
    auto fail = [&]() {
        Report(family.operation, error);
        return false;
    };
    auto run = [&](QSqlQuery*& query, const QString& sql, const QVariant* bound, int n) {
        if (!query) query = Prepare(sql, &error);
        return query && ExecPrepared(query, bound, n, &error);
    };

    // A table that began the build empty holds only this build's rows, so a key it has not been
    // given yet cannot match: straight to the insert.
    const bool hashed = emptyAtStart_[state.tableIndex];
    std::uint64_t hash = 0;
    bool lookUp = true;
    if (hashed) {
        hash = family.keyCount > 0 ? auguron::HashValues(values, family.keys, family.keyCount)
                                   : auguron::HashValues(values, kAllColumns, count);
        lookUp = state.inserted.contains(hash);
    }

    QVariant bound[12];
    int mark = 2;
    if (lookUp) {
        if (family.match == Match::Row) {
            if (!run(state.update, state.updateSql, values, count)) return fail();
            if (state.update->numRowsAffected() > 0) return true;
            if (family.skip == Skip::PeriodWindow && PeriodAttendanceStartRows != 0 &&
                AttendanceCutOff() >= values[family.dateColumn].toString()) {
                return true;
            }
            if (family.keyCount > 0) {
                for (int k = 0; k < family.keyCount; ++k) bound[k] = values[family.keys[k]];
                if (!run(state.select, state.selectSql, bound, family.keyCount)) return fail();
                if (state.select->next()) mark = 3;
                state.select->finish();
            }
        } else {
            int n = 0;
            for (int i = 0; i < count; ++i) {
                if (!IsKey(family, i)) bound[n++] = values[i];
            }
            bound[n++] = 1;
            for (int k = 0; k < family.keyCount; ++k) bound[n++] = values[family.keys[k]];
            if (!run(state.update, state.updateSql, bound, n)) return fail();
            if (state.update->numRowsAffected() > 0) return true;
        }
    }

    int n = 0;
    for (int i = 0; i < count; ++i) bound[n++] = values[i];
    if (family.createdColumn) bound[n++] = Today();
    bound[n++] = mark;
    if (!run(state.insert, state.insertSql, bound, n)) return fail();
    if (hashed) state.inserted.insert(hash);
    return true;
}

bool AuguronCache::PutAddress(const QString& admin_key, const QString& address_type,
                              const QString& address1, const QString& address2) {
    QVariant values[] = {admin_key, address_type, address1, address2};
    return Put(kAddress, values);
}

bool AuguronCache::PutLocker(const QString& admin_key, const QString& locker_num) {
    QVariant values[] = {admin_key, locker_num};
    return Put(kLocker, values);
}

bool AuguronCache::PutLicensePlate(const QString& admin_key, const QString& license_plate) {
    QVariant values[] = {admin_key, license_plate};
    return Put(kLicensePlate, values);
}

bool AuguronCache::PutParkingSpot(const QString& admin_key, const QString& parking_spot) {
    QVariant values[] = {admin_key, parking_spot};
    return Put(kParkingSpot, values);
}

bool AuguronCache::PutMedicalCondition(const QString& admin_key, const QString& type,
                                       const QString& severity, const QString& note) {
    QVariant values[] = {admin_key, type, severity, note};
    return Put(kMedicalCondition, values);
}

bool AuguronCache::PutMedicalHistory(const QString& admin_key, const QString& hist_key,
                                     const QString& type, const QString& note) {
    QVariant values[] = {admin_key, hist_key, type, note};
    return Put(kMedicalHistory, values);
}

bool AuguronCache::PutNote(const QString& admin_key, const QString& note_key, const QString& title,
                           const QString& content) {
    QVariant values[] = {admin_key, note_key, title, content};
    return Put(kNote, values);
}

bool AuguronCache::PutConductIncident(const QString& admin_key, const QString& incident_key,
                                      const QString& name, const QString& role, bool positive) {
    QVariant values[] = {admin_key, incident_key.isEmpty() ? "NO INCIDENT KEY" : incident_key,
                         name.isEmpty() ? "NO INCIDENT NAME" : name,
                         role.isEmpty() ? "NO INCIDENT ROLE" : role, positive};
    return Put(kConductIncident, values);
}

bool AuguronCache::PutStudentSchedule(const QString& admin_key, const QString& sec_key,
                                      const QString& name) {
    QVariant values[] = {admin_key, sec_key, name};
    return Put(kStudentSchedule, values);
}

bool AuguronCache::PutStudentContact(const QString& admin_key, const QString& con_key,
                                     const QString& name, const QString& pickup,
                                     const QString& lives_with, const QString& custody,
                                     const QString& emergency) {
    QVariant values[] = {admin_key, con_key, name, pickup, lives_with, custody, emergency};
    return Put(kStudentContact, values);
}

bool AuguronCache::PutDailyAttendance(const QString& admin_key, const QString& time_frame,
                                      const QString& attendance_code,
                                      const QString& attendance_date, float absent, float tardy,
                                      int excused) {
    QVariant values[] = {admin_key,       time_frame,           attendance_code,
                         attendance_date, ShortestText(absent), ShortestText(tardy),
                         excused};
    return Put(kDailyAttendance, values);
}

bool AuguronCache::PutPeriodAttendance(const QString& admin_key, const QString& period_code,
                                       const QString& period_position,
                                       const QString& attendance_code,
                                       const QString& attendance_date, float absent, float tardy,
                                       int excused, const QString& calendar_key) {
    QVariant values[] = {admin_key,           period_code,     period_position,
                         attendance_code,     attendance_date, TruncatedInt(absent),
                         TruncatedInt(tardy), excused,         calendar_key};
    return Put(kPeriodAttendance, values);
}

bool AuguronCache::PutStudent(const QString& admin_key, const QString& first_name,
                              const QString& last_name, const QString& goes_by_name,
                              const QString& calendar_key, const QString& grade_level,
                              const QString& enter_date) {
    QVariant values[] = {admin_key,    first_name,  last_name, goes_by_name,
                         calendar_key, grade_level, enter_date};
    return Put(kStudent, values);
}

bool AuguronCache::PutStudentGrades(const QString& admin_key, const QString& sec_key,
                                    const QString& sec_name, const QString& bin_key,
                                    const QString& grade_name, const QString& grade_value) {
    QVariant values[] = {admin_key, sec_key, sec_name, bin_key, grade_name, grade_value};
    return Put(kStudentGrades, values);
}

bool AuguronCache::PutCalendarDate(const QString& calendar_key, const QString& name,
                                   const QString& calendar_date, const QString& rot_day,
                                   const QString& bell_sched, const QString& tumble_key,
                                   const QString& att_value) {
    QVariant values[] = {calendar_key, name,       calendar_date, rot_day,
                         bell_sched,   tumble_key, att_value};
    return Put(kCalendarDate, values);
}

bool AuguronCache::PutTimeFrame(const QString& timeframe_key, const QString& name,
                                const QString& timeframe_order, const QString& calendar_key) {
    QVariant values[] = {timeframe_key, name, timeframe_order, calendar_key};
    return Put(kTimeFrame, values);
}

bool AuguronCache::PutTumble(const QString& tumble_key, const QString& name, const QString& period,
                             const QString& period_order) {
    QVariant values[] = {tumble_key, name, period, period_order};
    return Put(kTumble, values);
}

bool AuguronCache::PutGradingPeriod(const QString& bin_key, const QString& bin_name,
                                    const QString& bin_start_date, const QString& bin_end_date) {
    const QString operation = "PutGradingPeriod";
    QSqlQuery* lookup = Run(operation,
                            "SELECT bin_key, bin_name, bin_start_date, bin_end_date, "
                            "processed_date FROM grading_period_cache WHERE bin_key=:bin_key",
                            {bin_key});
    if (!lookup) return false;
    const bool found = lookup->next();
    lookup->finish();
    if (found) {
        // processed_date is left as it is (NULL until the grade step has evaluated the period).
        return Run(operation,
                   "UPDATE grading_period_cache SET bin_name=:bin_name, "
                   "bin_start_date=:bin_start_date, bin_end_date=:bin_end_date, updated=1 WHERE "
                   "bin_key=:bin_key",
                   {bin_name, bin_start_date, bin_end_date, bin_key}) != nullptr;
    }
    return Run(operation,
               "insert into grading_period_cache(bin_key, bin_name, bin_start_date, bin_end_date, "
               "updated) values (:bin_key, :bin_name, :bin_start_date, :bin_end_date, 2)",
               {bin_key, bin_name, bin_start_date, bin_end_date}) != nullptr;
}

bool AuguronCache::PutAuguronType(const QString& type_key, const QString& name, const QString& desc,
                                  const QString& category, const QString& colour,
                                  const QString& text_colour, int sort_order, int severity,
                                  bool filterable) {
    const QString operation = "PutAuguronType";
    QSqlQuery* lookup = Run(operation, "SELECT * FROM augr_type WHERE type_key=:key", {type_key});
    if (!lookup) return false;
    const bool found = lookup->next();
    lookup->finish();
    const QString filter = filterable ? "1" : "0";
    if (found) {
        emit log(8, "Existing dataset key found, overwriting values", "AuguronCache::" + operation);
        return Run(operation,
                   "UPDATE augr_type SET name=:name, desc=:desc, category=:category, "
                   "colour=:colour, text_colour=:text_colour, sort_order=:sort_order, "
                   "severity=:severity, filterable=:filterable WHERE type_key=:key",
                   {name, desc, category, colour, text_colour, sort_order, severity, filter,
                    type_key}) != nullptr;
    }
    emit log(8, "Inserting new values", "AuguronCache::" + operation);
    return Run(operation,
               "insert into augr_type(type_key, name, desc, colour, text_colour, category, "
               "sort_order, severity, filterable) values(:type_key, :name, :desc, :colour, "
               ":text_colour, :category, :sort_order, :severity, :filterable)",
               {type_key, name, desc, colour, text_colour, category, sort_order, severity,
                filter}) != nullptr;
}

void AuguronCache::PutCalendarInfo(const QString& calendarKey, int startDate, int endDate,
                                   int timeSlotCount, bool flag) {
    CalendarStartDates.insert(calendarKey, startDate);
    CalendarEndDates.insert(calendarKey, endDate);
    CalendarTimeSlotCounts.insert(calendarKey, timeSlotCount);
    CalendarFlags.insert(calendarKey, flag);
}
