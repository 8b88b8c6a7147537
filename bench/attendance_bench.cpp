// Benchmark of the optimiser steps that lay out section schedules and place attendance on the
// date-and-slot grid. Built by CI, run by hand; nothing is asserted.
//
// A school of N students is built through the record classes: one calendar of 180 school days
// and 7 periods (a root term with two halves, no tumbles: the calendar pass makes the one that
// gives the date grid its 7 slots a day), classes of 25 so that every student sits in 7 sections
// (one per period, each with a teacher and one imported meeting), a period mark per student, day
// and period, and a section mark per student, day and section. Then the calendar pass runs, the
// record caches are loaded and the steps run in their order:
//   calendars  OptimizeCalendars             caches     LoadRecordCaches
//   meetings   ExpandImportedMeetings        classes    BuildClassTable
//   schedules  BuildSectionSchedules         period     ExpandPeriodAttendance
//   section    ExpandSectionAttendance       totals     TotalPeriodAttendance
//   daily      TotalDailyAttendance
// Printed per N and step: seconds, microseconds per period mark (N * 180 * 7) and the peak
// resident memory of the step (VmHWM, reset before each step; it includes what the allocator
// kept from earlier sizes, so give one N per run for clean figures), then the number of
// date-and-slot marks and the absences counted.
//
// Usage: attendance_bench [N...]   (default 5000 10000)
#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "optimiser/kvldboptimtablebuilder.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/optimiser/optimiser_step_runner.h"

namespace {

constexpr std::uint32_t kBudget = 200000000;
constexpr int kDays = 180;
constexpr int kPeriods = 7;
constexpr int kClassSize = 25;
constexpr int kFirstDay = 45000;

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

template <class R, class F>
std::uint32_t Store(XDBTable* table, KVLDBSchoolDatabase& db, F set) {
    R record(&db);
    set(record);
    table->StoreRecord(&record);
    return static_cast<std::uint32_t>(record.GetRecordNumber());
}

void BuildSchool(KVLDBSchoolDatabase& db, std::uint32_t students) {
    const std::uint32_t groups = (students + kClassSize - 1) / kClassSize;
    db.OpenTablesForWrite({db.CALE(), db.TERM(), db.PERD(), db.CDAT(), db.SECT(), db.STAF(),
                           db.STAF_SECT(), db.STUD(), db.STUD_SECT(), db.IMP_MEET()});
    const std::uint32_t calendar =
        Store<KVDBCalendar>(db.CALE(), db, [](KVDBCalendar& c) { c.SetAdminKey("C1"); });
    const std::uint32_t year = Store<KVDBTerm>(db.TERM(), db, [&](KVDBTerm& t) {
        t.SetOwnerIdx(calendar);
        t.SetAdminKey("YR");
        t.SetName("YEAR");
        t.SetStartDate(XDate(kFirstDay));
        t.SetEndDate(XDate(kFirstDay + kDays - 1));
    });
    for (int h = 0; h < 2; ++h)
        Store<KVDBTerm>(db.TERM(), db, [&](KVDBTerm& t) {
            t.SetOwnerIdx(calendar);
            t.SetAdminKey(h == 0 ? "S1" : "S2");
            t.SetName(h == 0 ? "S1" : "S2");
            t.SetStartDate(XDate(kFirstDay + h * kDays / 2));
            t.SetEndDate(XDate(kFirstDay + (h + 1) * kDays / 2 - 1));
            t.SetParentTermIdx(year);
        });
    std::uint32_t periods[kPeriods];
    for (int p = 0; p < kPeriods; ++p)
        periods[p] = Store<KVDBPeriod>(db.PERD(), db, [&](KVDBPeriod& x) {
            x.SetOwnerIdx(calendar);
            x.SetAdminKey(("P" + std::to_string(p)).c_str());
            x.SetCode(("P" + std::to_string(p)).c_str());
            x.SetOrder(static_cast<std::uint32_t>(p));
        });
    // School days without tumble: the calendar pass gives them one of the periods in order.
    for (int d = 0; d < kDays; ++d)
        Store<KVDBCalDate>(db.CDAT(), db, [&](KVDBCalDate& x) {
            x.SetOwnerIdx(calendar);
            x.SetDate(XDate(kFirstDay + d));
            x.SetDailyAttValueScaled(100);
        });

    for (std::uint32_t g = 0; g < groups; ++g)
        for (int p = 0; p < kPeriods; ++p) {
            const std::string key = std::to_string(g) + "-" + std::to_string(p);
            const std::uint32_t section = Store<KVDBSection>(db.SECT(), db, [&](KVDBSection& s) {
                s.SetAdminKey(key.c_str());
                s.SetName(key.c_str());
                s.SetCalendarIdx(calendar);
            });
            const std::uint32_t teacher = Store<KVDBStaff>(db.STAF(), db, [&](KVDBStaff& s) {
                s.SetAdminKey(("T" + key).c_str());
                s.SetLastName("Teacher");
                s.SetCalendarIdx(calendar);
            });
            Store<XDBOwnedRecord>(db.STAF_SECT(), db, [&](XDBOwnedRecord& l) {
                l.SetOwnerIdx(teacher);
                l.SetRecordIdx(section);
            });
            Store<KVDBMeeting>(db.IMP_MEET(), db, [&](KVDBMeeting& m) {
                m.SetOwnerIdx(section);
                m.SetTermIdx(year);
                m.SetPeriodIdx(periods[p]);
            });
        }
    for (std::uint32_t s = 0; s < students; ++s) {
        Store<KVDBStudent>(db.STUD(), db, [&](KVDBStudent& x) {
            x.SetAdminKey(std::to_string(100000 + s).c_str());
            x.SetCalendarIdx(calendar);
        });
        for (int p = 0; p < kPeriods; ++p)
            Store<XDBOwnedRecord>(db.STUD_SECT(), db, [&](XDBOwnedRecord& l) {
                l.SetOwnerIdx(s);
                l.SetRecordIdx((s / kClassSize) * kPeriods + static_cast<std::uint32_t>(p));
            });
    }
    db.CloseAllTables();

    // The marks, in the order of their keys: by student, date and period (section).
    auto mark = [&](KVDBStudentAttTable* table, std::uint32_t s, int d, std::uint32_t unit,
                    int seed) {
        KVDBStudentAtt a(&db);
        a.SetOwnerIdx(s);
        a.SetDate(XDate(kFirstDay + d));
        a.SetTimeFrameIdx(unit);
        const int kind = (static_cast<int>(s) + d + seed) % 10;
        a.SetAbsentScaled(kind == 0 ? 100 : 0);
        a.SetTardy(kind == 1 ? 1 : 0);
        a.SetExcused(kind == 0 && s % 2 == 0);
        table->StoreRecord(&a);
    };
    db.OpenTablesForWrite({db.STUD_APER()});
    for (std::uint32_t s = 0; s < students; ++s)
        for (int d = 0; d < kDays; ++d)
            for (int p = 0; p < kPeriods; ++p) mark(db.STUD_APER(), s, d, periods[p], p);
    db.CloseAllTables();
    db.OpenTablesForWrite({db.STUD_ASEC()});
    for (std::uint32_t s = 0; s < students; ++s)
        for (int p = 0; p < kPeriods; ++p)
            for (int d = 0; d < kDays; ++d)
                mark(db.STUD_ASEC(), s, d,
                     (s / kClassSize) * kPeriods + static_cast<std::uint32_t>(p), p + 3);
    db.CloseAllTables();
}

void Run(std::uint32_t students) {
    QTemporaryDir dir;
    const std::string root = platform::FromOsPath(dir.path());
    KVLDBDatabase top(XFileSpec((root + "\\db\\").c_str(), kXFileCodeUnknown, kXFileCodeUnknown),
                      kBudget, nullptr);
    top.Create();
    top.CreateSchoolDatabase("S");
    XFileSpec folder;
    top.GetSchoolFolder(folder, "S");
    KVLDBSchoolDatabase db(folder, kBudget, &top);
    auto start = std::chrono::steady_clock::now();
    BuildSchool(db, students);
    const double marks = static_cast<double>(students) * kDays * kPeriods;
    std::printf("N=%u: school built in %.1f s, %.0f period marks\n", students, Seconds(start),
                marks);

    KVLDBOptimTableBuilder optimiser(XDateTime(), nullptr);
    using Step = std::function<void()>;
    const std::pair<const char*, Step> steps[] = {
        {"calendars",
         [&] {
             optimiser.SetSchoolDatabase(&db);
             optimiser.OptimizeCalendars();
         }},
        {"caches", [&] { OptimiserStepRunner::Begin(optimiser, &db); }},
        {"meetings", [&] { OptimiserStepRunner::ExpandImportedMeetings(optimiser); }},
        {"classes", [&] { OptimiserStepRunner::BuildClassTable(optimiser); }},
        {"schedules", [&] { OptimiserStepRunner::BuildSectionSchedules(optimiser); }},
        {"period", [&] { OptimiserStepRunner::ExpandPeriodAttendance(optimiser); }},
        {"section", [&] { OptimiserStepRunner::ExpandSectionAttendance(optimiser); }},
        {"totals", [&] { OptimiserStepRunner::TotalPeriodAttendance(optimiser); }},
        {"daily", [&] { OptimiserStepRunner::TotalDailyAttendance(optimiser); }},
    };
    std::printf("  %-10s %10s %12s %10s\n", "step", "seconds", "us/mark", "peak MB");
    for (const auto& step : steps) {
        ResetPeak();
        start = std::chrono::steady_clock::now();
        step.second();
        const double seconds = Seconds(start);
        std::printf("  %-10s %10.2f %12.3f %10.0f\n", step.first, seconds, seconds * 1e6 / marks,
                    PeakMb());
        std::fflush(stdout);
    }
    std::uint64_t absences = 0;
    db.STUD()->OpenRead(nullptr);
    for (std::uint32_t s = 0; s < students; ++s)
        absences += db.STUD()->Read(static_cast<std::int32_t>(s))->GetDateTimeAbsences();
    std::printf("  date-and-slot marks %u, absences %.2f\n", db.STUD_ADTM()->CountRecords(),
                static_cast<double>(absences) / 100);
    db.CloseAllTables();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    std::vector<std::uint32_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty()) sizes = {5000, 10000};
    for (std::uint32_t n : sizes) Run(n);
    return 0;
}
