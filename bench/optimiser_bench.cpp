// Benchmark of the period-attendance caching step of the Auguron build. Built by CI, run by hand;
// nothing is asserted.
//
//   put_loop    N PutPeriodAttendance calls with values computed beforehand, into a new
//               Auguron database (the first build of the table: every mark is inserted)
//   cache_step  CacheStudentPeriodAttRecords over N period-attendance records of a school
//               database (30 school days of 7 slots per student, three codes), into another new
//               Auguron database; the ratio step / loop is the step's own cost on top of the
//               cache's. Each figure is the best of three alternating runs.
//
// Usage: optimiser_bench [N...]   (default 10000 100000 1000000)
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "auguron/auguroncache.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "platform/path.h"
#include "platform/sysinfo.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

constexpr int kDays = 30;
constexpr int kSlots = 7;
const char* const kCodes[] = {"A", "T", "E"};

double Ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

XDate Day(int offset) {
    XDate date;
    date.SetYMD(2015, 5, 1);
    return XDate(date.DayNumber() + offset);
}

struct Values {
    QString student;
    QString period;
    QString slot;
    QString code;
    QString date;
    float absent;
    float tardy;
    int excused;
};

// The school: one calendar of 30 days on one tumble of 7 periods, students on it, and for each
// student one mark per day and slot, the codes in turn. Returns the values the step derives.
std::vector<Values> MakeSchool(KVLDBSchoolDatabase& db, long n) {
    std::vector<Values> values;
    values.reserve(static_cast<std::size_t>(n));
    db.PERD()->OpenWrite();
    for (int p = 1; p <= kSlots; ++p) {
        KVDBPeriod period(&db);
        period.SetAdminKey(("P" + std::to_string(p)).c_str());
        period.SetCode(std::to_string(p).c_str());
        db.PERD()->StoreRecord(&period);
    }
    db.PERD()->Close();
    db.TUMB()->OpenWrite();
    KVDBTumble tumble(&db);
    tumble.SetAdminKey("TU");
    for (std::uint32_t p = 1; p <= kSlots; ++p) tumble.GetSlotPeriods().Append(p);
    db.TUMB()->StoreRecord(&tumble);
    db.TUMB()->Close();
    db.CALE()->OpenWrite();
    KVDBCalendar calendar(&db);
    calendar.SetAdminKey("C1");
    calendar.SetCalStartDate(Day(0));
    calendar.SetCalEndDate(Day(kDays - 1));
    for (int d = 0; d < kDays; ++d) calendar.GetCalDates().Append(0xFFFFFFFFu, 0, 0, 100);
    db.CALE()->StoreRecord(&calendar);
    db.CALE()->Close();
    db.ATTC()->OpenWrite();
    for (int c = 0; c < 3; ++c) {
        KVDBAttCode code(&db);
        code.SetAdminKey(kCodes[c]);
        code.SetCode(kCodes[c]);
        code.SetAbsent(c == 1 ? 0.0f : 1.0f);
        code.SetTardy(c == 1 ? 1 : 0);
        code.SetExcused(c == 2);
        db.ATTC()->StoreRecord(&code);
    }
    db.ATTC()->Close();

    const long students = (n + kDays * kSlots - 1) / (kDays * kSlots);
    db.STUD()->OpenWrite();
    for (long s = 0; s < students; ++s) {
        KVDBStudent student(&db);
        student.SetAdminKey(("S" + std::to_string(s)).c_str());
        student.SetCalendarIdx(1);
        db.STUD()->StoreRecord(&student);
    }
    db.STUD()->Close();
    db.STUD_ADTM()->OpenWrite();
    long made = 0;
    for (long s = 0; s < students && made < n; ++s)
        for (int d = 0; d < kDays && made < n; ++d)
            for (int slot = 0; slot < kSlots && made < n; ++slot, ++made) {
                const int c = static_cast<int>(made % 3);
                KVDBStudentAtt mark(&db);
                mark.SetOwnerIdx(static_cast<std::uint32_t>(s));
                mark.SetDate(Day(d));
                mark.SetTimeFrameIdx(static_cast<std::uint32_t>(slot));
                mark.SetAttCodeIdx(static_cast<std::uint32_t>(c));
                db.STUD_ADTM()->StoreRecord(&mark);
                values.push_back({"S" + QString::number(s), QString::number(slot + 1),
                                  QString::number(slot), kCodes[c],
                                  QString::fromLatin1(Day(d).Format("yyyyMMdd").CStr()),
                                  c == 1 ? 0.0f : 100.0f, c == 1 ? 1.0f : 0.0f, c == 2 ? 1 : 0});
            }
    db.STUD_ADTM()->Close();
    return values;
}

// False when the Auguron database could not be built.
bool RunOne(long n) {
    QTemporaryDir dir;
    const std::string root = platform::FromOsPath(dir.path());
    KVLDBDatabase top(XFileSpec((root + "\\db\\").c_str(), kXFileCodeUnknown, kXFileCodeUnknown),
                      200000000, nullptr);
    top.Create();
    top.CreateSchoolDatabase("S");
    XFileSpec folder;
    top.GetSchoolFolder(folder, "S");
    KVLDBSchoolDatabase school(folder, 200000000, &top);
    const std::vector<Values> values = MakeSchool(school, n);

    // Best of three alternating runs of each, every run into a new Auguron database: the machine
    // this runs on is shared, and the minimum is the figure least disturbed by other work.
    double loopMs = 1e300;
    double stepMs = 1e300;
    KVLDBOptimTableBuilder optimiser(XDateTime(), nullptr);
    optimiser.SetSchoolDatabase(&school);
    optimiser.LoadRecordCaches();
    for (int run = 0; run < 3; ++run) {
        {
            AuguronCache cache;
            if (!cache.init(QString::fromStdString(root + "\\loop" + std::to_string(run) + "\\"),
                            "2015")) {
                std::fprintf(stderr, "no Auguron database\n");
                return false;
            }
            const auto start = std::chrono::steady_clock::now();
            for (const Values& v : values) {
                if (!cache.PutPeriodAttendance(v.student, v.period, v.slot, v.code, v.date,
                                               v.absent, v.tardy, v.excused, "C1")) {
                    std::fprintf(stderr, "a mark was not written\n");
                    return false;
                }
            }
            loopMs = std::min(loopMs, Ms(start));
            if (!cache.finishBuild()) std::fprintf(stderr, "the build was not saved\n");
        }
        {
            AuguronCache cache;
            if (!cache.init(QString::fromStdString(root + "\\step" + std::to_string(run) + "\\"),
                            "2015")) {
                std::fprintf(stderr, "no Auguron database\n");
                return false;
            }
            const auto start = std::chrono::steady_clock::now();
            optimiser.CacheStudentPeriodAttRecords(cache);
            stepMs = std::min(stepMs, Ms(start));
            if (!cache.finishBuild()) std::fprintf(stderr, "the build was not saved\n");
        }
    }
    const double perLoop = loopMs * 1e3 / static_cast<double>(n);
    const double perStep = stepMs * 1e3 / static_cast<double>(n);
    std::printf(
        "%9ld records  put_loop %10.1f ms %6.2f us/rec   cache_step %10.1f ms %6.2f "
        "us/rec   step/loop %.2f\n",
        n, loopMs, perLoop, stepMs, perStep, stepMs / loopMs);
    std::fflush(stdout);
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    platform::UseClassicLocale();
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {10000, 100000, 1000000};
    for (long n : sizes)
        if (!RunOne(n)) return 1;
    return 0;
}
