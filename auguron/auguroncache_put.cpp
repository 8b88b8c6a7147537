// The cache operations: each Put hands its values to one routine that a table drives.
#include <QSqlError>
#include <QSqlResult>

#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <new>

#include "auguron/auguroncache.h"
#include "auguron/cachefamilies.h"
#include "auguron/cachetables.h"
#include "platform/clock.h"

using Family = AuguronCache::CacheFamily;
using Match = Family::Match;
using Skip = Family::Skip;

namespace {

// Each value is an index into kFamilies and into families_, so a new operation goes in at the same
// position in both lists. kFamilyCount must stay last, because it sizes the table and bounds the
// loops over it.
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

// The order of columns is the order in which the matching Put method fills its values array, and
// keys holds positions in columns, not names. For PutConductIncident the keys {0, 1, 3} mean
// admin_key, incident_key and role. Row families look for a row equal in all columns, Key families
// for one equal in the key columns only. A dateColumn is read only by the two window skips, and a
// negative changedColumn means that no column is watched for change.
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
    // A class is known by its section key: a renamed section or course updates the name.
    {"PutStudentSchedule",
     "student_schedule_cache",
     Match::Key,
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
    // A grade is known by its student, section, period and column: a renamed section keeps its
    // grades, and a changed value is a new grade to wait for and evaluate.
    {"PutStudentGrades",
     "student_grades_cache",
     Match::Key,
     Skip::AdminKey,
     6,
     {"admin_key", "sec_key", "sec_name", "bin_key", "grade_name", "grade_value"},
     4,
     {0, 1, 3, 4},
     "created_date",
     -1,
     5},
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

}  // namespace

// FamilyId is local to this file, so users of the header get the bound for CacheFamilyAt from
// here.
const int auguron::kCacheFamilyCount = kFamilyCount;

// The id must lie between 0 and kCacheFamilyCount - 1, as it indexes the array directly.
const AuguronCache::CacheFamily& auguron::CacheFamilyAt(int id) {
    return kFamilies[id];
}

// Derives the index columns from the same key list that builds the WHERE clauses, so an index and
// the look-ups it serves cannot drift apart. For the table of PutStudentGrades the result is
// "admin_key, sec_key, bin_key, grade_name". An index outside the tables gives a null string.
QString auguron::IndexColumns(int table) {
    if (table < 0 || table >= kTableCount) return QString();
    for (const Family& family : kFamilies) {
        if (family.keyCount == 0 || TableIndex(QLatin1String(family.table)) != table) continue;
        QStringList key;
        for (int k = 0; k < family.keyCount; ++k) key << family.columns[family.keys[k]];
        return key.join(", ");
    }
    // Reached for tables that no keyed family writes, such as address_cache, whose family has no
    // keys; their columns come from the table list instead.
    return QString::fromLatin1(kTables[table].indexColumns);
}

namespace {

// Lets Equalities and HashValues take "every column" in the same form as a key list. Its nine
// entries match the widest family, PutPeriodAttendance; a family with more columns needs a longer
// list here.
constexpr int kAllColumns[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

bool IsKey(const Family& family, int column) {
    for (int k = 0; k < family.keyCount; ++k) {
        if (family.keys[k] == column) return true;
    }
    return false;
}

// For the columns admin_key and locker_num this gives "admin_key=:admin_key AND
// locker_num=:locker_num". The placeholder repeats the column name because StepDirect looks up the
// column's affinity by the name of the parameter.
QString Equalities(const Family& family, const int* columns, int count) {
    QStringList parts;
    for (int i = 0; i < count; ++i) {
        const QString column = family.columns[columns[i]];
        parts << column + "=:" + column;
    }
    return parts.join(" AND ");
}

// The shortest text that reads back as the same float ("0", "1", "0.5"): the attendance step
// compares these columns as text.
QString ShortestText(float value) {
    // Negative zero also equals 0.0f and ends here; to_chars would write it as "-0", a different
    // text for the same amount.
    if (value == 0.0f) return QStringLiteral("0");
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

// Truncated toward zero; a value that is not finite or does not fit an int is stored as 0.
int TruncatedInt(float value) {
    // Every float is exact as a double, so the bounds can be tested without rounding. NaN fails
    // both comparisons and gives 0, and the test must come before the cast, which is undefined for
    // a value outside int. For example 0.5 gives 0, -1.9 gives -1 and 3e9 gives 0.
    const double wide = value;
    if (!(wide > -2147483649.0 && wide < 2147483648.0)) return 0;
    return static_cast<int>(wide);
}

// A row whose student key is empty or starts with '~' is left out; Put then returns true, so the
// caller sees it as handled rather than failed.
bool Skipped(const QVariant& adminKey) {
    const QString key = adminKey.toString();
    return key.isEmpty() || key.startsWith('~');
}

// Binds a value as the QtSql SQLite driver binds it, so that the stored values and their types
// stay those of a QSqlQuery: an int or a bool as an integer (for a column of text affinity as its
// text, which SQLite would make of it), a text as text (a null text as '', as ExecPrepared
// binds it). ASCII goes as UTF-8, which it already is; other text goes as UTF-16,
// as the driver hands it, so SQLite converts it the same way. False for any other type.
bool Bind(sqlite3_stmt* statement, int position, const QVariant& value, bool asText, int* result) {
    switch (value.userType()) {
        case QMetaType::QString: {
            // Reads the string inside the variant in place, which spares a copy for each bound
            // value.
            const QString& text = *static_cast<const QString*>(value.constData());
            const int size = text.size();
            const ushort* units = text.utf16();
            // The buffer lives on the stack, so the bind passes SQLITE_TRANSIENT to make SQLite
            // copy the bytes before it goes out of scope. Text longer than 256 units takes the
            // UTF-16 path even if it is plain ASCII.
            char ascii[256];
            if (size <= static_cast<int>(sizeof ascii)) {
                int i = 0;
                while (i < size && units[i] < 0x80) {
                    ascii[i] = static_cast<char>(units[i]);
                    ++i;
                }
                // An empty or null text gets here with size 0. The pointer is not null, so SQLite
                // binds '' and not NULL, and the equality tests in the WHERE clauses can match it.
                if (i == size) {
                    *result = sqlite3_bind_text(statement, position, ascii, size, SQLITE_TRANSIENT);
                    return true;
                }
            }
            *result = sqlite3_bind_text16(statement, position, units, size * 2, SQLITE_TRANSIENT);
            return true;
        }
        // A bool goes through toInt as well, so true is bound as 1 and false as 0.
        case QMetaType::Int:
        case QMetaType::Bool:
            if (asText) {
                // A text column would store and compare the number as this text anyway.
                char digits[16];
                const auto written = std::to_chars(digits, digits + sizeof digits, value.toInt());
                *result =
                    sqlite3_bind_text(statement, position, digits,
                                      static_cast<int>(written.ptr - digits), SQLITE_TRANSIENT);
            } else {
                *result = sqlite3_bind_int(statement, position, value.toInt());
            }
            return true;
        // Nothing has been bound at this position; StepDirect turns the false into NotRun and the
        // QtSql path takes over the whole statement.
        default:
            return false;
    }
}

// The difference between Failed and NotRun decides what RunPrepared does next. Failed means the
// statement was stepped and must not be run again; NotRun means it was never stepped, so running
// it through QtSql cannot write the row twice.
enum class Step { Done, Failed, NotRun };

// Set by tests to run every statement of Put through QtSql.
std::atomic<bool> qtSqlPuts{false};

// Binds `count` values and runs the statement to its first row. `rows`: 1 when it gave a row,
// else the rows it changed. An int of a text column goes as its text (see Bind). A failure is
// worded as the driver words it; NotRun (nothing bound that the driver would bind otherwise) leaves
// the run to QtSql.
Step StepDirect(sqlite3_stmt* statement, const QVariant* const* values, int count, int table,
                std::int64_t* textParams, int* rows, QString* error) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so a run left
    // unfinished is closed first.
    if (sqlite3_stmt_busy(statement)) sqlite3_reset(statement);
    // The affinity mask has one bit per parameter in a signed 64-bit integer whose negative values
    // mean "not worked out yet". That leaves 63 usable bits.
    if (sqlite3_bind_parameter_count(statement) != count || count > 63) return Step::NotRun;
    // Worked out on the first run and then kept by the caller with the prepared statement, so
    // later rows skip the affinity look-ups. If parameters 0 and 2 belong to text columns the mask
    // is 5. The same textParams must not be shared between two statements.
    if (*textParams < 0) {
        std::int64_t mask = 0;
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_bind_parameter_name(statement, i + 1);
            // SQLite returns the name with its leading colon, hence the + 1 to reach the column
            // name.
            if (name && name[0] == ':' &&
                auguron::HasTextAffinity(table, QString::fromLatin1(name + 1))) {
                mask |= std::int64_t{1} << i;
            }
        }
        *textParams = mask;
    }
    // SQLite numbers parameters from 1 and the values array from 0. Values go by position, so the
    // caller's order must be that in which the placeholders appear in the SQL.
    for (int i = 0; i < count; ++i) {
        const bool asText = (*textParams >> i) & 1;
        int bound = SQLITE_OK;
        if (!Bind(statement, i + 1, *values[i], asText, &bound) || bound != SQLITE_OK)
            return Step::NotRun;
    }
    bool row = false;
    // StepStatement has already reset the statement and filled in the error when it returns false,
    // so there is nothing left to undo.
    if (!auguron::StepStatement(statement, &row, error)) return Step::Failed;
    *rows = row ? 1 : sqlite3_changes(sqlite3_db_handle(statement));
    // Ends the run so that the statement holds no open read and can be bound again. For a select
    // this drops any further rows, as the callers ask only whether one exists.
    sqlite3_reset(statement);
    return Step::Done;
}

}  // namespace

namespace auguron {

// Null when the driver holds none (not prepared, or let go when the connection closed).
sqlite3_stmt* StatementOf(const QSqlQuery& query) {
    // The type id of the handle is learned once by comparing the type name; later calls compare
    // two integers. This matters because the function runs for each statement of Put.
    static std::atomic<int> statementType{QMetaType::UnknownType};
    const QSqlResult* result = query.result();
    if (!result) return nullptr;
    const QVariant handle = result->handle();
    int type = statementType.load(std::memory_order_relaxed);
    if (type == QMetaType::UnknownType) {
        if (qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0) return nullptr;
        type = handle.userType();
        statementType.store(type, std::memory_order_relaxed);
    }
    if (handle.userType() != type) return nullptr;
    // The variant holds the pointer itself, so its data is read as a pointer to a statement
    // pointer. The statement still belongs to the driver and must not be finalized by the caller.
    return *static_cast<sqlite3_stmt* const*>(handle.constData());
}

namespace {

// The test hook's state; the build is single-threaded.
struct StatementHook {
    // While this is false FailedByTest returns at once, without counting and without building a
    // string.
    std::atomic<bool> on{false};
    // The site that the next statements are counted under. Only the pointer is kept, so the text
    // must outlive its use; string literals do.
    const char* site = "";
    QString failSite;
    int failAt = 0;
    AuguronCache::TestFailure how = AuguronCache::TestFailure::DiskFull;
    // The SQLite code of the last failure made by the hook, held until TakeInjectedCode fetches
    // it. The connection itself has no record of such a failure.
    int injected = 0;
    QMap<QString, int> counts;
};

StatementHook& Hook() {
    static StatementHook hook;
    return hook;
}

}  // namespace

// Counts one statement under the current site and fails it if it is the chosen one. With failSite
// "x" and failAt 3, the third statement at "x" fails and the fourth runs as usual, since the count
// must be equal. A failAt of 0 never matches, because counts start at 1, so the hook then only
// counts.
bool FailedByTest(sqlite3* db, QString* error) {
    StatementHook& hook = Hook();
    if (!hook.on.load(std::memory_order_relaxed)) return false;
    const QString site = QString::fromLatin1(hook.site);
    const int count = ++hook.counts[site];
    if (count != hook.failAt || site != hook.failSite) return false;
    // Two of the failures leave as exceptions and set neither error nor injected; the other two
    // return true and set both.
    if (hook.how == AuguronCache::TestFailure::OutOfMemory) throw std::bad_alloc();
    if (hook.how == AuguronCache::TestFailure::FileError)
        throw XException("Error reading from file: (the statement hook)", 5);
    if (hook.how == AuguronCache::TestFailure::Refused) {
        // What SQLite says of a statement a trigger or a constraint refuses: the statement
        // fails, the transaction stays.
        hook.injected = SQLITE_CONSTRAINT;
        *error = QString::fromUtf8(sqlite3_errstr(SQLITE_CONSTRAINT)) +
                 QStringLiteral(" Unable to fetch row");
        return true;
    }
    // What SQLite does when a write finds the disk full: the statement fails and the whole
    // transaction is rolled back, whatever statements follow.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    hook.injected = SQLITE_FULL;
    *error =
        QString::fromUtf8(sqlite3_errstr(SQLITE_FULL)) + QStringLiteral(" Unable to fetch row");
    return true;
}

// Reading the code also clears it, so one failure made by the hook is reported once and does not
// colour a later real one. The result is 0 when there is none.
int TakeInjectedCode() {
    StatementHook& hook = Hook();
    const int code = hook.injected;
    hook.injected = 0;
    return code;
}

// Names the site for the lifetime of the object. The previous name is kept and put back by the
// destructor, so scopes can nest and the outer name returns even when an exception unwinds the
// inner one.
StatementSite::StatementSite(const char* site) : previous_(Hook().site) {
    Hook().site = site;
}

StatementSite::~StatementSite() {
    Hook().site = previous_;
}

// Steps once. On true, row tells whether a row is ready and the statement is left as it is, so the
// caller resets it or steps on. On false, error is filled, row is untouched and the statement has
// been reset.
bool StepStatement(sqlite3_stmt* statement, bool* row, QString* error) {
    // A busy statement is in the middle of its rows, so the hook counts a statement once when it
    // starts and not once more for each row fetched.
    if (!sqlite3_stmt_busy(statement) && FailedByTest(sqlite3_db_handle(statement), error))
        return false;
    const int stepped = sqlite3_step(statement);
    if (stepped == SQLITE_ROW || stepped == SQLITE_DONE) {
        *row = stepped == SQLITE_ROW;
        return true;
    }
    sqlite3* db = sqlite3_db_handle(statement);
    // The driver reads a generic error's message after the reset, which names the real fault.
    QString text;
    // The order of reset and message differs on purpose. In both branches the text is copied into
    // a QString at once, because SQLite may overwrite its message buffer on the next call for this
    // connection.
    if (stepped == SQLITE_ERROR || stepped == SQLITE_CONSTRAINT) {
        sqlite3_reset(statement);
        text = QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(db)));
    } else {
        text = QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(db)));
        sqlite3_reset(statement);
    }
    const QString driverText = QStringLiteral("Unable to fetch row");
    *error = text.isEmpty() ? driverText : text + ' ' + driverText;
    return false;
}

namespace {

// The eight bit positions of a hash in the words of its block: odd multipliers of its low half.
constexpr std::uint32_t kSalts[8] = {0x47b6137bu, 0x44974d91u, 0x8824ad5bu, 0xa2b7289du,
                                     0x705495c7u, 0x2df1424bu, 0x9efc4947u, 0x5c6bfb31u};
// With 24 keys to a block, the first filter of 65536 keys gets 2730 blocks.
constexpr std::size_t kFirstCapacity = 1u << 16;
// About 21 bits a key when full.
constexpr std::size_t kKeysPerBlock = 24;

// The 32-bit product wraps, and the shift by 26 keeps its top six bits, a number from 0 to 63 that
// fits a 64-bit word. For a low half of 1 and word 0 the result is bit 17.
std::uint64_t BitOf(std::uint64_t hash, int word) {
    return std::uint64_t{1} << ((static_cast<std::uint32_t>(hash) * kSalts[word]) >> 26);
}

// The block of a hash: its high half scaled to the block count.
std::size_t BlockOf(std::uint64_t hash, std::size_t blocks) {
    // The high half is below 2^32, so the result is always below the block count without a
    // division. With 2730 blocks a high half of 0x80000000 picks block 1365. The count must not be
    // 0 when the result is used as an index.
    return static_cast<std::size_t>(((hash >> 32) * blocks) >> 32);
}

}  // namespace

// False is certain, since bits are set and never cleared. True may be a chance match of other
// keys' bits; in Put that costs a look-up that finds nothing, but no wrong row. All filters are
// asked, because a key stays in the one that was current when it was added.
bool KeyFilter::mayContain(std::uint64_t hash) const {
    for (const Filter& filter : filters_) {
        const Block& block = filter.blocks[BlockOf(hash, filter.blocks.size())];
        bool all = true;
        for (int w = 0; w < 8; ++w) {
            const std::uint64_t bit = BitOf(hash, w);
            all = all && (block.words[w] & bit) != 0;
        }
        if (all) return true;
    }
    return false;
}

// A full filter cannot be enlarged, as its bits do not give back the hashes. A new one of twice
// the capacity is added instead and takes the later keys: 65536, then 131072, then 262144.
void KeyFilter::insert(std::uint64_t hash) {
    if (filters_.empty() || filters_.back().count == filters_.back().capacity) {
        Filter next;
        next.capacity = filters_.empty() ? kFirstCapacity : filters_.back().capacity * 2;
        next.blocks.assign(next.capacity / kKeysPerBlock, Block{});
        filters_.push_back(std::move(next));
    }
    Filter& filter = filters_.back();
    Block& block = filter.blocks[BlockOf(hash, filter.blocks.size())];
    for (int w = 0; w < 8; ++w) block.words[w] |= BitOf(hash, w);
    // Counts calls rather than distinct keys, so adding the same hash again also uses up capacity.
    ++filter.count;
}

std::size_t KeyFilter::bytes() const {
    std::size_t total = 0;
    for (const Filter& filter : filters_) total += filter.blocks.size() * sizeof(Block);
    return total;
}

// Values that are stored alike have to hash alike, or the filter would miss a row that is there.
// Hence a number is hashed as its text, and a null text hashes like an empty one, adding just the
// separator. The order of the columns matters, so look-up and insert must pass the same list.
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

// Builds the SQL texts of a family on first use and keeps them with its prepared queries and key
// filter. The state lives behind a unique_ptr, so a reference to it stays good when other families
// are added. The order of placeholders made here is a contract with Put, which binds by position.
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
    // The update doubles as the look-up: if it changes a row, that exact row was already there and
    // is now marked as seen.
    if (family.match == Match::Row) {
        state->updateSql = "UPDATE " + table + " SET updated=1 WHERE " +
                           Equalities(family, kAllColumns, family.columnCount);
        // Finds rows with the same key but other values, which tells a changed entry from a new
        // one. A family without keys cannot make that distinction and gets no select.
        if (family.keyCount > 0) {
            state->selectSql = "SELECT " + columns.join(", ") + ", updated FROM " + table +
                               " WHERE " + Equalities(family, family.keys, family.keyCount);
        }
    } else {
        QStringList sets;
        for (int i = 0; i < family.columnCount; ++i) {
            // Key columns are left out because they are what the row was found by, and the changed
            // column because it gets expressions of its own below.
            if (!IsKey(family, i) && i != family.changedColumn)
                sets << columns[i] + "=:" + columns[i];
        }
        if (family.changedColumn < 0) {
            sets << "updated=:updated";
        } else {
            // Every expression reads the row as it was; each placeholder is bound once, in the
            // order Put binds them.
            const QString changed = columns[family.changedColumn];
            // A row already marked 2 or 3 keeps its mark and date. Take a stored grade of 85
            // marked 0. Putting 85 sets the mark to 1 and keeps the date; putting 90 sets the mark
            // to 3, the date to the build day and the value to 90. A further 95 in the same build
            // replaces the value alone.
            sets << "updated=CASE WHEN updated IN (2, 3) THEN updated WHEN " + changed +
                        "=:" + changed + " THEN :updated ELSE 3 END"
                 << QString(family.createdColumn) + "=CASE WHEN updated IN (2, 3) OR " + changed +
                        "=:same_value THEN " + family.createdColumn + " ELSE :changed_date END"
                 << changed + "=:new_value";
        }
        state->updateSql = "UPDATE " + table + " SET " + sets.join(", ") + " WHERE " +
                           Equalities(family, family.keys, family.keyCount);
        // The creation date is added to the insert here, for Key families only, while Put binds
        // one for any family that names a createdColumn. A Row family must therefore leave it
        // null.
        if (family.createdColumn) {
            columns << family.createdColumn;
            placeholders << QString(":") + family.createdColumn;
        }
    }
    state->insertSql = "insert into " + table + "(" + columns.join(", ") + ", updated) values (" +
                       placeholders.join(", ") + ", :updated)";
    return *state;
}

// Tries to mark or update an existing row first and inserts only if none matched. The result is
// true when the row was written, marked or deliberately skipped, and false after a failure that
// has been reported. The values array must hold columnCount entries in the family's column order.
bool AuguronCache::Put(int id, QVariant* values) {
    const Family& family = kFamilies[id];
    const int count = family.columnCount;
    // Comes before the check for an open build, so a skipped row counts as handled even when no
    // build is open.
    if (family.skip == Skip::AdminKey && Skipped(values[0])) return true;
    if (id == kPeriodAttendance) SettlePeriodMarks();
    // Daily rows up to and including the cut-off date are dropped before any look-up, so stored
    // rows of that span are not marked as seen either. The dates are compared as text. With no
    // rows at the start there is nothing to protect and all dates are taken.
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
    int rows = 0;
    // Prepares a statement the first time it is needed and reuses it from then on. If preparing
    // fails the pointer stays null, error is set and the caller returns through fail.
    auto run = [&](QSqlQuery*& query, std::int64_t& textParams, const QString& sql,
                   const QVariant* const* bound, int n, bool select) {
        if (!query) query = Prepare(sql, &error);
        return query &&
               RunPrepared(query, bound, n, select, state.tableIndex, &textParams, &rows, &error);
    };

    // A table that began the build empty holds only this build's rows, so a key it has not been
    // given yet cannot match: straight to the insert.
    const bool hashed = emptyAtStart_[state.tableIndex];
    std::uint64_t hash = 0;
    bool lookUp = true;
    // With keys, only those are hashed, even in a Row family: an entry with a known key but new
    // values has to reach the look-up to be marked 3 and not 2.
    if (hashed) {
        hash = family.keyCount > 0 ? auguron::HashValues(values, family.keys, family.keyCount)
                                   : auguron::HashValues(values, kAllColumns, count);
        lookUp = state.inserted.mayContain(hash);
    }

    // The longest lists have 10 entries: nine columns plus the mark for a period attendance
    // insert, and the grade update with one plain column, five change values and four keys. The
    // copies array in RunPrepared has the same limit.
    const QVariant* bound[12];
    // The marks as Put uses them: 1 for a row seen again, 2 for a new row, 3 for one whose key was
    // known but whose values differ.
    int mark = 2;
    if (lookUp) {
        if (family.match == Match::Row) {
            for (int i = 0; i < count; ++i) bound[i] = &values[i];
            if (!run(state.update, state.updateText, state.updateSql, bound, count, false))
                return fail();
            if (rows > 0) return true;
            // Unlike the daily window this comes after the update, so a stored row inside the
            // window is still marked as seen; only the insert of an unknown one is dropped.
            if (family.skip == Skip::PeriodWindow && PeriodAttendanceStartRows != 0 &&
                AttendanceCutOff() >= values[family.dateColumn].toString()) {
                return true;
            }
            if (family.keyCount > 0) {
                for (int k = 0; k < family.keyCount; ++k) bound[k] = &values[family.keys[k]];
                // This must directly follow the update that changed no row. When the select finds
                // nothing, StepDirect reads sqlite3_changes, which still tells of the last write;
                // here that is the update, so it gives 0. Another write in between would make a
                // missing key look found.
                if (!run(state.select, state.selectText, state.selectSql, bound, family.keyCount,
                         true)) {
                    return fail();
                }
                // The old row is left alone with its old mark; the new values go in as a row of
                // their own, marked 3.
                if (rows > 0) mark = 3;
            }
        } else {
            // The bound array holds pointers, so these two must stay alive until run has returned.
            const QVariant seen(1);
            const QVariant today = family.changedColumn < 0 ? QVariant() : QVariant(BuildDay());
            int n = 0;
            for (int i = 0; i < count; ++i) {
                // Binds in the order of the SET list from FamilyState, with the same test for what
                // to leave out; the two loops must change together.
                if (!IsKey(family, i) && i != family.changedColumn) bound[n++] = &values[i];
            }
            if (family.changedColumn < 0) {
                bound[n++] = &seen;
            } else {
                const QVariant* changed = &values[family.changedColumn];
                // Five placeholders in the order :grade_value, :updated, :same_value,
                // :changed_date and :new_value. The new value goes in three times because each
                // place in the SQL has its own name.
                for (const QVariant* value : {changed, &seen, changed, &today, changed})
                    bound[n++] = value;
            }
            for (int k = 0; k < family.keyCount; ++k) bound[n++] = &values[family.keys[k]];
            if (!run(state.update, state.updateText, state.updateSql, bound, n, false))
                return fail();
            if (rows > 0) return true;
        }
    }

    const QVariant created = family.createdColumn ? QVariant(BuildDay()) : QVariant();
    const QVariant markValue(mark);
    int n = 0;
    for (int i = 0; i < count; ++i) bound[n++] = &values[i];
    if (family.createdColumn) bound[n++] = &created;
    bound[n++] = &markValue;
    if (!run(state.insert, state.insertText, state.insertSql, bound, n, false)) return fail();
    // Done only after the insert has succeeded, so a failed one does not leave a key behind that
    // the table lacks. From here on the same key takes the look-up path and finds this row.
    if (hashed) state.inserted.insert(hash);
    return true;
}

// Runs a prepared statement directly through SQLite where it can and through QtSql otherwise; both
// ways set rows to the same meaning. For a select it is 1 or 0 for found or not, for a write the
// number of rows changed.
bool AuguronCache::RunPrepared(QSqlQuery* query, const QVariant* const* values, int count,
                               bool select, int table, std::int64_t* textParams, int* rows,
                               QString* error) {
    if (!isBuildOpen()) {
        *error = auguron::kNotOpenText;
        return false;
    }
    CheckStop();
    sqlite3_stmt* statement =
        qtSqlPuts.load(std::memory_order_relaxed) ? nullptr : auguron::StatementOf(*query);
    if (statement) {
        const Step step = StepDirect(statement, values, count, table, textParams, rows, error);
        // Passes the error on so that the build can be ended if the failure has cost it; the
        // statement is not retried through QtSql.
        if (step == Step::Failed) EndBuildIfLost(*error);
        if (step != Step::NotRun) return step == Step::Done;
    }
    // ExecPrepared takes one contiguous array, whereas the values here are scattered pointers, so
    // they are gathered first.
    QVariant copies[12];
    for (int i = 0; i < count; ++i) copies[i] = *values[i];
    if (!ExecPrepared(query, copies, count, error)) return false;
    // One row is enough to answer the question, and finish then frees the statement for its next
    // use.
    if (select) {
        *rows = query->next() ? 1 : 0;
        query->finish();
    } else {
        *rows = query->numRowsAffected();
    }
    return true;
}

// Sets the site with no way back to the previous one, in contrast to StatementSite. The pointer is
// stored as it is, so the text must stay alive.
void AuguronCache::SetStatementSite(const char* site) {
    auguron::Hook().site = site;
}

#ifdef AUGURONS_TEST_HOOKS
// Clears the counts so that n is counted from this call, and switches the hook on last, once all
// its settings are in place.
void AuguronCache::FailStatementForTesting(const QString& site, int n, TestFailure how) {
    auguron::StatementHook& hook = auguron::Hook();
    hook.failSite = site;
    hook.failAt = n;
    hook.how = how;
    hook.injected = 0;
    hook.counts.clear();
    hook.on.store(true, std::memory_order_relaxed);
}
#endif

#ifdef AUGURONS_TEST_HOOKS
// Stops counting and failing but keeps the counts, so a test can still read them afterwards.
void AuguronCache::EndStatementHookForTesting() {
    auguron::Hook().on.store(false, std::memory_order_relaxed);
}
#endif

#ifdef AUGURONS_TEST_HOOKS
QMap<QString, int> AuguronCache::StatementCountsForTesting() {
    return auguron::Hook().counts;
}
#endif

#ifdef AUGURONS_TEST_HOOKS
void AuguronCache::SetQtSqlPutsForTesting(bool on) {
    qtSqlPuts.store(on, std::memory_order_relaxed);
}
#endif

bool AuguronCache::PutAddress(const QString& admin_key, const QString& address_type,
                              const QString& address1, const QString& address2) {
    // As in all the methods of this form, the order of the array has to match the family's columns
    // in kFamilies; both are plain positions, and the compiler would not notice two swapped texts.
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

// Fills statuses with pickup, lives_with, custody and emergency, in that order, from the rows of
// the previous build. On false the array is untouched. The first call has to come before
// PutStudentContact marks rows, since a row already marked is not read.
bool AuguronCache::LastContactStatuses(const QString& admin_key, const QString& con_key,
                                       const QString& name, QString statuses[4]) {
    if (StudentContactStartRows == 0) return false;
    if (!lastContacts_) {
        // Read once: until this build's Put reaches them, the previous build's rows are unseen
        // (0); the latest row of a key or name stands for it.
        lastContacts_ = std::make_unique<LastContacts>();
        QSqlQuery* query =
            Run("LastContactStatuses",
                "SELECT admin_key, con_key, name, pickup, lives_with, custody, emergency FROM "
                "student_contact_cache WHERE updated=0 ORDER BY rowid");
        // The empty maps are already in place at this point, so after a failed read later calls
        // find nothing and return false without asking the database again.
        if (!query) return false;
        while (query->next()) {
            const QString student = query->value(0).toString();
            const std::size_t row = lastContacts_->statuses.size();
            lastContacts_->statuses.push_back(
                {query->value(3).toString(), query->value(4).toString(), query->value(5).toString(),
                 query->value(6).toString()});
            // Rows arrive in rowid order and a later one overwrites the entry, which is how the
            // latest wins. Both maps store an index into statuses, so the texts are held once.
            lastContacts_->byKey[{student, query->value(1).toString()}] = row;
            lastContacts_->byName[{student, query->value(2).toString()}] = row;
        }
        query->finish();
    }
    auto found = lastContacts_->byKey.find({admin_key, con_key});
    if (found == lastContacts_->byKey.end()) {
        // The name is tried only when the key is unknown, so a contact that came back under a new
        // key still finds its earlier statuses.
        found = lastContacts_->byName.find({admin_key, name});
        if (found == lastContacts_->byName.end()) return false;
    }
    for (int i = 0; i < 4; ++i) statuses[i] = lastContacts_->statuses[found->second][i];
    return true;
}

bool AuguronCache::PutDailyAttendance(const QString& admin_key, const QString& time_frame,
                                      const QString& attendance_code,
                                      const QString& attendance_date, float absent, float tardy,
                                      int excused) {
    // Absent and tardy are stored as text here, so half a day stays "0.5". Equal amounts must
    // always give the same text, or the Row match would miss the stored row and add another.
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
    // In contrast to the daily rows, absent and tardy are cut to whole numbers: 0.5 becomes 0 and
    // 1.0 becomes 1.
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
    // The key is tumble_key with period_order, so a different name or period at the same place in
    // the order overwrites the row instead of adding one.
    QVariant values[] = {tumble_key, name, period, period_order};
    return Put(kTumble, values);
}

// Works outside the family table, with a look-up followed by an update or an insert. An existing
// period is marked 1 even if its dates changed, a new one 2.
bool AuguronCache::PutGradingPeriod(const QString& bin_key, const QString& bin_name,
                                    const QString& bin_start_date, const QString& bin_end_date) {
    const QString operation = "PutGradingPeriod";
    QSqlQuery* lookup = Run(operation,
                            "SELECT bin_key, bin_name, bin_start_date, bin_end_date, "
                            "processed_date FROM grading_period_cache WHERE bin_key=:bin_key",
                            {bin_key});
    if (!lookup) return false;
    const bool found = lookup->next();
    // Closes the look-up before the write that follows; only whether a row exists is needed.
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
    // The flag is passed as the text "1" or "0" in both the update and the insert, so the two
    // store it alike.
    const QString filter = filterable ? "1" : "0";
    if (found) {
        emit log(8, "Existing dataset key found, overwriting values", "AuguronCache::" + operation);
        // Values are matched to placeholders by position, so type_key comes last here, where the
        // WHERE clause uses it.
        return Run(operation,
                   "UPDATE augr_type SET name=:name, desc=:desc, category=:category, "
                   "colour=:colour, text_colour=:text_colour, sort_order=:sort_order, "
                   "severity=:severity, filterable=:filterable WHERE type_key=:key",
                   {name, desc, category, colour, text_colour, sort_order, severity, filter,
                    type_key}) != nullptr;
    }
    emit log(8, "Inserting new values", "AuguronCache::" + operation);
    // The column order differs from that of the update: colour and text_colour come before
    // category. The value list follows it and cannot be copied from one statement to the other.
    return Run(operation,
               "insert into augr_type(type_key, name, desc, colour, text_colour, category, "
               "sort_order, severity, filterable) values(:type_key, :name, :desc, :colour, "
               ":text_colour, :category, :sort_order, :severity, :filterable)",
               {type_key, name, desc, colour, text_colour, category, sort_order, severity,
                filter}) != nullptr;
}

// Keeps the calendar's values in memory and writes nothing to the database, so it works without an
// open build. The four maps share one key and are filled together, so a calendar found in one is
// found in the others as far as this method is concerned.
void AuguronCache::PutCalendarInfo(const QString& calendarKey, int startDate, int endDate,
                                   int timeSlotCount, bool flag) {
    CalendarStartDates.insert(calendarKey, startDate);
    CalendarEndDates.insert(calendarKey, endDate);
    CalendarTimeSlotCounts.insert(calendarKey, timeSlotCount);
    CalendarFlags.insert(calendarKey, flag);
}

void AuguronCache::PutCalendarSpanStart(const QString& calendarKey, int day) {
    CalendarSpanStarts.insert(calendarKey, day);
}

// Keeps the latest date per student whatever the order of the calls. Dates are compared as text,
// so they must be in a form that sorts by time, with year, month and day in that order and at
// fixed width.
void AuguronCache::NoteAttendanceMark(const QString& admin_key, const QString& date) {
    if (admin_key.isEmpty() || date.isEmpty()) return;
    // A student seen for the first time gets an empty entry here, and any date is greater than
    // that, so no separate first case is needed.
    QString& last = LastMarkDates[admin_key];
    if (date > last) last = date;
}
