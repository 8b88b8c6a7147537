// The period marks of a caching step, merged with the cached rows a student at a time. Every
// mark PutPeriodAttendance would write as its own statements (set the identical rows seen, else
// look the key up and insert) is decided in memory against the student's rows; only an inserted
// row and a mark that ends other than it is stored cost a statement. Last build's marks are never
// reset as a whole: a student's rows get their final mark in one write, and the rows of students
// the step did not hand over are set to 0 at its end.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include "auguron/auguroncache.h"
#include "auguron/cachefamilies.h"
#include "auguron/cachetables.h"

using State = AuguronCache::PeriodMergeState;

namespace {

const char kOperation[] = "PutPeriodAttendance";
const char kSite[] = "MergePeriodAttendance";
const char kTable[] = "period_attendance_cache";
// A row whose stored mark is no integer and that this step has not decided: left as it is.
constexpr std::int64_t kLeave = INT64_MIN;

const char kLoad[] =
    "SELECT rowid, period_code, period_position, attendance_code, attendance_date, absent, tardy, "
    "excused, calendar_key, updated FROM period_attendance_cache WHERE admin_key=:admin_key";
const char kInsert[] =
    "insert into period_attendance_cache(admin_key, period_code, period_position, "
    "attendance_code, attendance_date, absent, tardy, excused, calendar_key, updated) values "
    "(:admin_key, :period_code, :period_position, :attendance_code, :attendance_date, :absent, "
    ":tardy, :excused, :calendar_key, :updated)";
const char kMark[] =
    "UPDATE period_attendance_cache SET updated=:updated WHERE rowid BETWEEN :first AND :last";
const char kFirstStudent[] =
    "SELECT admin_key FROM period_attendance_cache WHERE admin_key IS NOT NULL ORDER BY admin_key "
    "LIMIT 1";
const char kNextStudent[] =
    "SELECT admin_key FROM period_attendance_cache WHERE admin_key > :after ORDER BY admin_key "
    "LIMIT 1";
const char kResetStudent[] =
    "UPDATE period_attendance_cache SET updated=0 WHERE admin_key=:admin_key AND updated IS NOT 0";
const char kResetKeyless[] =
    "UPDATE period_attendance_cache SET updated=0 WHERE admin_key IS NULL AND updated IS NOT 0";

// The bytes a text is stored as. Narrow text arrives decoded, so it holds no lone surrogate and
// its UTF-8 is what SQLite makes of the UTF-16 the other cache operations bind.
void Utf8(const QString& text, std::string* out) {
    out->clear();
    const int size = text.size();
    const ushort* units = text.utf16();
    int i = 0;
    while (i < size && units[i] < 0x80) ++i;
    if (i == size) {
        out->resize(static_cast<std::size_t>(size));
        char* bytes = out->data();
        for (int k = 0; k < size; ++k) bytes[k] = static_cast<char>(units[k]);
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    out->assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void Number(int value, std::string* out) {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out->assign(digits, written.ptr);
}

// Truncated toward zero; a value that is not finite or does not fit an int is stored as 0.
int TruncatedInt(float value) {
    const double wide = value;
    if (!(wide > -2147483649.0 && wide < 2147483648.0)) return 0;
    return static_cast<int>(wide);
}

void Pack(std::string* bytes, const char* text, std::size_t size) {
    const std::uint32_t length = static_cast<std::uint32_t>(size);
    bytes->append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes->append(text, size);
}

std::uint64_t Hash(std::string_view bytes) {
    return std::hash<std::string_view>()(bytes);
}

std::string_view View(const State& state, std::uint32_t at, std::uint32_t size) {
    return std::string_view(state.bytes.data() + at, size);
}

// Puts row `index` into a table of slots that is at least twice as large as its rows.
void Slot(std::vector<std::uint32_t>* table, std::uint64_t hash, std::uint32_t index) {
    const std::size_t mask = table->size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while ((*table)[at] != 0) at = (at + 1) & mask;
    (*table)[at] = index + 1;
}

void Rehash(State* state, std::size_t rows) {
    if (rows * 2 <= state->rowSlots.size()) return;
    std::size_t capacity = 64;
    while (capacity < rows * 2) capacity *= 2;
    if (capacity <= state->rowSlots.size()) return;
    state->rowSlots.assign(capacity, 0);
    state->keySlots.assign(capacity, 0);
    for (std::uint32_t i = 0; i < state->rows.size(); ++i) {
        if (state->rows[i].comparable) Slot(&state->rowSlots, state->rowHashes[i], i);
        if (state->rows[i].keyComparable) Slot(&state->keySlots, state->keyHashes[i], i);
    }
}

void AddRow(State* state, const State::Row& row, std::uint64_t rowHash, std::uint64_t keyHash) {
    Rehash(state, state->rows.size() + 1);
    const std::uint32_t index = static_cast<std::uint32_t>(state->rows.size());
    state->rows.push_back(row);
    state->rowHashes.push_back(rowHash);
    state->keyHashes.push_back(keyHash);
    if (row.comparable) Slot(&state->rowSlots, rowHash, index);
    if (row.keyComparable) Slot(&state->keySlots, keyHash, index);
}

sqlite3_stmt* Prepared(QSqlQuery* query) {
    return query ? auguron::StatementOf(*query) : nullptr;
}

}  // namespace

bool AuguronCache::MergePeriodAttendance(const QString& admin_key, const QString& period_code,
                                         const QString& period_position,
                                         const QString& attendance_code,
                                         const QString& attendance_date, float absent, float tardy,
                                         int excused, const QString& calendar_key) {
    auto oneByOne = [&] {
        return PutPeriodAttendance(admin_key, period_code, period_position, attendance_code,
                                   attendance_date, absent, tardy, excused, calendar_key);
    };
    if (!buildOpen_) return oneByOne();
    // A mark that needs no statement still answers a stop request.
    CheckStop();
    const auguron::StatementSite site(kSite);
    if (!periodMerge_) {
        // The merge takes the reset over; preparing its statements must not settle it.
        auto state = std::make_unique<PeriodMergeState>();
        state->stale = periodMarksStale_;
        periodMarksStale_ = false;
        QString error;
        state->load = Prepared(Prepare(kLoad, &error));
        state->insert = Prepared(Prepare(kInsert, &error));
        state->mark = Prepared(Prepare(kMark, &error));
        // Without the driver's own statements the marks go one by one.
        if (!state->load || !state->insert || !state->mark) {
            periodMarksStale_ = state->stale;
            return oneByOne();
        }
        // The one-by-one path may not take its shortcut for new keys after this step's inserts.
        emptyAtStart_[auguron::TableIndex(kTable)] = false;
        periodMerge_ = std::move(state);
    }
    State& state = *periodMerge_;
    if (!state.hasStudent || admin_key != state.student) {
        if (state.hasStudent && !MergeStudent()) return false;
        if (!LoadStudent(admin_key)) return false;
    }

    thread_local std::string texts[auguron::kPeriodColumns];
    Utf8(period_code, &texts[1]);
    Utf8(period_position, &texts[2]);
    Utf8(attendance_code, &texts[3]);
    Utf8(attendance_date, &texts[4]);
    Number(TruncatedInt(absent), &texts[5]);
    Number(TruncatedInt(tardy), &texts[6]);
    Number(excused, &texts[7]);
    Utf8(calendar_key, &texts[8]);

    // The row and its key packed after the student's rows, taken back unless it is inserted.
    const std::size_t end = state.bytes.size();
    for (int c = 1; c < auguron::kPeriodColumns; ++c)
        Pack(&state.bytes, texts[c].data(), texts[c].size());
    const std::size_t keyAt = state.bytes.size();
    Pack(&state.bytes, texts[1].data(), texts[1].size());
    Pack(&state.bytes, texts[4].data(), texts[4].size());
    const std::string_view row(state.bytes.data() + end, keyAt - end);
    const std::string_view key(state.bytes.data() + keyAt, state.bytes.size() - keyAt);
    const std::uint64_t rowHash = Hash(row);
    const std::uint64_t keyHash = Hash(key);

    // Every identical row is seen.
    bool seen = false;
    const std::size_t mask = state.rowSlots.size() - 1;
    for (std::size_t at = rowHash & mask; state.rowSlots[at] != 0; at = (at + 1) & mask) {
        State::Row& other = state.rows[state.rowSlots[at] - 1];
        if (state.rowHashes[state.rowSlots[at] - 1] == rowHash &&
            View(state, other.at, other.size) == row) {
            other.mark = 1;
            seen = true;
        }
    }
    if (seen || (PeriodAttendanceStartRows != 0 && AttendanceCutOff() >= attendance_date)) {
        state.bytes.resize(end);
        return true;
    }
    bool known = false;
    for (std::size_t at = keyHash & mask; state.keySlots[at] != 0 && !known; at = (at + 1) & mask) {
        const State::Row& other = state.rows[state.keySlots[at] - 1];
        known = state.keyHashes[state.keySlots[at] - 1] == keyHash &&
                View(state, other.keyAt, other.keySize) == key;
    }
    const int mark = known ? 3 : 2;

    sqlite3_stmt* insert = state.insert;
    sqlite3_bind_text(insert, 1, state.studentText.constData(), state.studentText.size(),
                      SQLITE_STATIC);
    for (int c = 1; c < auguron::kPeriodColumns; ++c)
        sqlite3_bind_text(insert, c + 1, texts[c].data(), static_cast<int>(texts[c].size()),
                          SQLITE_STATIC);
    sqlite3_bind_int(insert, auguron::kPeriodColumns + 1, mark);
    QString error;
    bool gaveRow = false;
    const bool inserted = StepChecked(insert, &gaveRow, &error);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    if (!inserted) {
        state.bytes.resize(end);
        Report(kOperation, error);
        return false;
    }
    State::Row added;
    added.rowid = sqlite3_last_insert_rowid(sqlite3_db_handle(insert));
    added.at = static_cast<std::uint32_t>(end);
    added.size = static_cast<std::uint32_t>(keyAt - end);
    added.keyAt = static_cast<std::uint32_t>(keyAt);
    added.keySize = static_cast<std::uint32_t>(state.bytes.size() - keyAt);
    added.storedKnown = true;
    added.stored = mark;
    added.mark = mark;
    AddRow(&state, added, rowHash, keyHash);
    return true;
}

bool AuguronCache::LoadStudent(const QString& admin_key) {
    State& state = *periodMerge_;
    state.hasStudent = true;
    state.student = admin_key;
    state.studentText = admin_key.toUtf8();
    // Students have much the same number of marks: the slots start as large as the last student
    // needed, so that a student's rows are not rehashed again and again while they load.
    std::size_t capacity = 64;
    while (capacity < state.rows.size() * 2) capacity *= 2;
    state.rows.clear();
    state.rowHashes.clear();
    state.keyHashes.clear();
    state.bytes.clear();
    state.rowSlots.assign(capacity, 0);
    state.keySlots.assign(capacity, 0);
    // Last build's marks count as 0 until the student's rows are first merged.
    const bool stale = state.stale && !state.merged.contains(admin_key);

    sqlite3_stmt* load = state.load;
    sqlite3_bind_text(load, 1, state.studentText.constData(), state.studentText.size(),
                      SQLITE_STATIC);
    QString error;
    bool gaveRow = false;
    bool ok = true;
    while ((ok = StepChecked(load, &gaveRow, &error)) && gaveRow) {
        State::Row row;
        row.rowid = sqlite3_column_int64(load, 0);
        row.at = static_cast<std::uint32_t>(state.bytes.size());
        for (int c = 1; c < auguron::kPeriodColumns; ++c) {
            const bool text = sqlite3_column_type(load, c) == SQLITE_TEXT;
            const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(load, c));
            const int size = sqlite3_column_bytes(load, c);
            if (!text) row.comparable = false;
            if (!text && (c == 1 || c == 4)) row.keyComparable = false;
            Pack(&state.bytes, bytes ? bytes : "", static_cast<std::size_t>(size));
        }
        row.size = static_cast<std::uint32_t>(state.bytes.size() - row.at);
        // The key: the first packed column, and the fourth.
        thread_local std::string key;
        key.clear();
        std::size_t at = row.at;
        for (int c = 1; c <= 4; ++c) {
            std::uint32_t length = 0;
            std::memcpy(&length, state.bytes.data() + at, sizeof length);
            if (c == 1 || c == 4) key.append(state.bytes.data() + at, sizeof length + length);
            at += sizeof length + length;
        }
        row.keyAt = static_cast<std::uint32_t>(state.bytes.size());
        row.keySize = static_cast<std::uint32_t>(key.size());
        state.bytes += key;
        row.storedKnown = sqlite3_column_type(load, 9) == SQLITE_INTEGER;
        row.stored = sqlite3_column_int64(load, 9);
        row.mark = stale ? 0 : (row.storedKnown ? row.stored : kLeave);
        AddRow(&state, row, Hash(View(state, row.at, row.size)),
               Hash(View(state, row.keyAt, row.keySize)));
    }
    sqlite3_reset(load);
    sqlite3_clear_bindings(load);
    if (!ok) {
        Report(kOperation, error);
        state.hasStudent = false;
        return false;
    }
    return true;
}

bool AuguronCache::MergeStudent() {
    State& state = *periodMerge_;
    // In rowid order, so that a run of the student's rows with consecutive rowids and one final
    // mark is one statement: no other row lies between them.
    std::vector<const State::Row*> order;
    order.reserve(state.rows.size());
    for (const State::Row& row : state.rows) order.push_back(&row);
    std::sort(order.begin(), order.end(),
              [](const State::Row* a, const State::Row* b) { return a->rowid < b->rowid; });
    auto changes = [](const State::Row& row) {
        return row.mark != kLeave && !(row.storedKnown && row.stored == row.mark);
    };
    bool ok = true;
    sqlite3_stmt* mark = state.mark;
    for (std::size_t i = 0; i < order.size();) {
        if (!changes(*order[i])) {
            ++i;
            continue;
        }
        const std::int64_t value = order[i]->mark;
        std::size_t last = i;
        // A row that already holds the mark may lie inside a run; it is written unchanged.
        while (last + 1 < order.size() && order[last + 1]->rowid == order[last]->rowid + 1 &&
               order[last + 1]->mark == value &&
               (changes(*order[last + 1]) || order[last + 1]->storedKnown))
            ++last;
        sqlite3_bind_int64(mark, 1, value);
        sqlite3_bind_int64(mark, 2, order[i]->rowid);
        sqlite3_bind_int64(mark, 3, order[last]->rowid);
        QString error;
        bool gaveRow = false;
        const bool written = StepChecked(mark, &gaveRow, &error);
        sqlite3_reset(mark);
        if (!written) {
            Report(kOperation, error);
            ok = false;
        }
        i = last + 1;
    }
    state.merged.insert(state.student);
    state.hasStudent = false;
    return ok;
}

void AuguronCache::EndPeriodAttendance() {
    if (periodMerge_) SettlePeriodMarks();
}

void AuguronCache::SettlePeriodMarks() {
    const auguron::StatementSite site(kSite);
    if (periodMerge_) {
        // A student's marks not written leave the build unsaved (the failure was reported); the
        // marks of the others need not be settled for it.
        const bool merged = !periodMerge_->hasStudent || MergeStudent();
        std::unique_ptr<PeriodMergeState> state = std::move(periodMerge_);
        if (!merged || !state->stale) return;
        // The students the step did not hand over keep no mark of last build.
        QString error;
        sqlite3_stmt* first = Prepared(Prepare(kFirstStudent, &error));
        sqlite3_stmt* next = Prepared(Prepare(kNextStudent, &error));
        sqlite3_stmt* reset = Prepared(Prepare(kResetStudent, &error));
        sqlite3_stmt* keyless = Prepared(Prepare(kResetKeyless, &error));
        if (!first || !next || !reset || !keyless) {
            Report(kOperation, error.isEmpty() ? QString("no statement") : error);
            return;
        }
        {
            bool gaveRow = false;
            bool ok = StepChecked(keyless, &gaveRow, &error);
            sqlite3_reset(keyless);
            sqlite3_stmt* find = first;
            while (ok && (ok = StepChecked(find, &gaveRow, &error)) && gaveRow) {
                // Held so that a statement that ends the build does not leak it.
                const std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> held(
                    sqlite3_value_dup(sqlite3_column_value(find, 0)), &sqlite3_value_free);
                sqlite3_value* student = held.get();
                sqlite3_reset(find);
                if (!student) {
                    error = "out of memory";
                    ok = false;
                    break;
                }
                const bool merged = sqlite3_value_type(student) == SQLITE_TEXT &&
                                    state->merged.contains(QString::fromUtf8(
                                        reinterpret_cast<const char*>(sqlite3_value_text(student)),
                                        sqlite3_value_bytes(student)));
                if (!merged) {
                    sqlite3_bind_value(reset, 1, student);
                    ok = StepChecked(reset, &gaveRow, &error);
                    sqlite3_reset(reset);
                }
                sqlite3_bind_value(next, 1, student);
                find = next;
            }
            sqlite3_reset(first);
            sqlite3_reset(next);
            if (!ok) Report(kOperation, error);
            return;
        }
    }
    if (!periodMarksStale_) return;
    periodMarksStale_ = false;
    QString error;
    if (!Execute(QString("UPDATE ") + kTable + " SET updated=0", {}, &error))
        Report("MakeTable", LogMessage("%1", logtext::Failure(error)), "UPDATE FLAG: " + error);
}
