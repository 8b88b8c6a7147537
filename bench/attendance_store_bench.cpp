// The import's heaviest pattern: one period-attendance mark per extract line, each found or
// created by key in the calendar dates (CDAT: calendar, date) and the period marks (STUD_APER:
// student, date, period), its fields set and stored; then the tables closed. Beside it, in the
// same run, SQLite's C API inserting the same marks with a prepared statement into a table with
// a UNIQUE (student, date, period) key in one transaction. Built by CI, run by hand; nothing is
// asserted.
//
// The school has 180 days of 7 periods; N marks come from ceil(N / 1260) students. Orders:
//   extract   by student, date, period (as the extract lists them)
//   date      by date, student, period
//   shuffled  a random permutation
// Printed per size and order: seconds, microseconds per mark, the engine's time over SQLite's,
// and the peak resident memory of each run (VmHWM, reset before each run).
//
// Usage: attendance_store_bench [N...] [--orders=extract,date,shuffled]
//        (default 100000 1000000 6300000, all three orders)
#include <sqlite3.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

constexpr std::uint32_t kImportBudget = 200000000;
constexpr int kDays = 180;
constexpr int kPeriods = 7;
constexpr int kFirstDay = 45000;  // a day number in the school year

struct Mark {
    std::uint32_t student;
    std::uint32_t day;
    std::uint32_t period;
};

std::vector<Mark> MakeMarks(long n, const std::string& order) {
    std::vector<Mark> marks;
    marks.reserve(static_cast<std::size_t>(n));
    for (std::uint32_t s = 0; static_cast<long>(marks.size()) < n; ++s)
        for (int d = 0; d < kDays && static_cast<long>(marks.size()) < n; ++d)
            for (int p = 0; p < kPeriods && static_cast<long>(marks.size()) < n; ++p)
                marks.push_back(
                    Mark{s, static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(p)});
    if (order == "date")
        std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
            if (a.day != b.day) return a.day < b.day;
            if (a.student != b.student) return a.student < b.student;
            return a.period < b.period;
        });
    else if (order == "shuffled")
        std::shuffle(marks.begin(), marks.end(), std::mt19937(2026));
    return marks;
}

// Peak resident memory since the last reset, in MB.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double PeakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RunEngine(const std::vector<Mark>& marks, const XFileSpec& folder, long long* stored) {
    KVLDBDatabase top(folder, kImportBudget, nullptr);
    top.Create();
    top.CreateSchoolDatabase("School");
    XFileSpec schoolFolder;
    top.GetSchoolFolder(schoolFolder, "School");
    KVLDBSchoolDatabase school(schoolFolder, kImportBudget, &top);
    const auto start = std::chrono::steady_clock::now();
    school.OpenTablesForWrite({school.CDAT(), school.STUD_APER()});
    long long written = 0;
    for (const Mark& m : marks) {
        const XDate date(kFirstDay + static_cast<int>(m.day));
        auto day = school.CDAT()->FindOrCreateByOwnerDate(0, date);
        if (day->GetRecordNumber() == -1) {
            day->SetDesc("School day");
            school.CDAT()->StoreRecord(day.get());
        }
        auto mark = school.STUD_APER()->FindOrCreateByOwnerDateTimeFrame(m.student, date, m.period);
        mark->SetSectionIdx(m.student % 400);
        mark->SetAttCodeIdx(m.period % 3);
        written += mark->IsChanged() ? 1 : 0;
        school.STUD_APER()->StoreRecord(mark.get());
    }
    school.CloseAllTables();
    *stored = written;
    return Seconds(start);
}

bool Check(int rc, sqlite3* db, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    return false;
}

double RunSqlite(const std::vector<Mark>& marks, const std::string& path) {
    sqlite3* db = nullptr;
    const auto start = std::chrono::steady_clock::now();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return -1;
    Check(sqlite3_exec(db,
                       "CREATE TABLE mark(student INTEGER, date INTEGER, period INTEGER, "
                       "section INTEGER, code INTEGER, UNIQUE(student, date, period))",
                       nullptr, nullptr, nullptr),
          db, "create");
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO mark VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr),
          db, "prepare");
    for (const Mark& m : marks) {
        sqlite3_bind_int64(insert, 1, m.student);
        sqlite3_bind_int64(insert, 2, kFirstDay + m.day);
        sqlite3_bind_int64(insert, 3, m.period);
        sqlite3_bind_int64(insert, 4, m.student % 400);
        sqlite3_bind_int64(insert, 5, m.period % 3);
        if (!Check(sqlite3_step(insert), db, "insert")) break;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    std::vector<std::string> orders = {"extract", "date", "shuffled"};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--orders=", 9) == 0) {
            orders.clear();
            std::string list = argv[i] + 9;
            for (std::size_t at = 0; at <= list.size();) {
                const std::size_t comma = std::min(list.find(',', at), list.size());
                orders.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
            continue;
        }
        sizes.push_back(std::strtol(argv[i], nullptr, 10));
    }
    if (sizes.empty()) sizes = {100000, 1000000, 6300000};

    std::printf("%10s %-9s %10s %9s %10s %9s %7s %9s %9s\n", "marks", "order", "engine s",
                "us/mark", "sqlite s", "us/mark", "ratio", "engine MB", "sqlite MB");
    for (long n : sizes) {
        if (n <= 0) continue;
        for (const std::string& order : orders) {
            const std::vector<Mark> marks = MakeMarks(n, order);
            QTemporaryDir dir;
            if (!dir.isValid()) {
                std::fprintf(stderr, "no temporary folder\n");
                return 1;
            }
            const XFileSpec folder((platform::FromOsPath(dir.path()) + "\\").c_str(),
                                   kXFileCodeUnknown, kXFileCodeUnknown);
            long long stored = 0;
            ResetPeak();
            const double engine = RunEngine(marks, folder, &stored);
            const double engineMb = PeakMb();
            ResetPeak();
            const double sqlite = RunSqlite(marks, dir.path().toStdString() + "/marks.sqlite");
            const double sqliteMb = PeakMb();
            std::printf("%10ld %-9s %10.2f %9.2f %10.2f %9.2f %7.2f %9.0f %9.0f%s\n", n,
                        order.c_str(), engine, engine * 1e6 / static_cast<double>(n), sqlite,
                        sqlite * 1e6 / static_cast<double>(n), engine / sqlite, engineMb, sqliteMb,
                        stored == n ? "" : "  (stored count differs)");
            std::fflush(stdout);
        }
    }
    return 0;
}
