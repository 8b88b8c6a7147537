// Auguron cache benchmarks: period attendance of a whole school year, 180 days of 7 periods per
// student, handed to AuguronCache::PutPeriodAttendance as the build driver does.
//
//   insert    a prepared INSERT of the same rows into a plain table of the same columns, in one
//             transaction, on its own database (the floor the cache is measured against)
//   first     a first build: init, every row through PutPeriodAttendance, finishBuild
//   rebuild   the next build with the same rows: every row found unchanged and marked seen
//
// Each runs for 2,500 and for 5,000 students in the same process. Usage:
//   auguron_bench [folder [small large]]   (default: a temporary folder, removed at the end,
//                                           and 2500 5000 students)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "auguron/auguroncache.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/sysinfo.h"

namespace {

// Wall-clock and process CPU seconds of one run: on a shared machine the CPU time is the steadier
// of the two, the wall clock includes the waits for the disk (fsync at commit).
struct Seconds {
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
public:
    Stopwatch() : cpuStart_(std::clock()) { timer_.start(); }
    Seconds elapsed() const {
        return {timer_.elapsed() / 1000.0,
                static_cast<double>(std::clock() - cpuStart_) / CLOCKS_PER_SEC};
    }

private:
    QElapsedTimer timer_;
    std::clock_t cpuStart_;
};

constexpr int kDays = 180;
constexpr int kPeriods = 7;

struct Texts {
    std::vector<QString> students;
    std::vector<QString> dates;
    std::vector<QString> periods;
    std::vector<QString> positions;
};

Texts MakeTexts(int students) {
    Texts t;
    for (int s = 0; s < students; ++s)
        t.students.push_back(QString("STU%1").arg(s, 6, 10, QChar('0')));
    QDate day(2014, 8, 25);
    for (int d = 0; d < kDays; ++d, day = day.addDays(1))
        t.dates.push_back(day.toString("yyyyMMdd"));
    for (int p = 1; p <= kPeriods; ++p) {
        t.periods.push_back("PER" + QString::number(p));
        t.positions.push_back(QString::number(p));
    }
    return t;
}

// Calls `row` for every row, in the driver's order (student, day, period).
template <typename Row>
void ForEachRow(const Texts& t, Row row) {
    const QString present = "P";
    const QString absent = "A";
    for (std::size_t s = 0; s < t.students.size(); ++s) {
        for (int d = 0; d < kDays; ++d) {
            for (int p = 0; p < kPeriods; ++p) {
                const bool away = (s + d + p) % 17 == 0;
                row(t.students[s], t.periods[p], t.positions[p], away ? absent : present,
                    t.dates[d], away ? 1.0f : 0.0f);
            }
        }
    }
}

QString Internal(const QString& osPath) {
    return QString::fromLatin1(platform::FromOsPath(osPath).c_str()) + "\\";
}

Seconds PlainInsert(const QString& folder, const Texts& t) {
    QDir().mkpath(folder);
    const Stopwatch watch;
    Seconds result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "plain");
        db.setDatabaseName(folder + "/plain.db");
        if (!db.open()) std::fprintf(stderr, "plain: %s\n", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        q.exec("PRAGMA synchronous = FULL");
        q.exec(
            "create table period_attendance_copy (admin_key varchar(50), period_code "
            "varchar(100), period_position varchar(100), attendance_code varchar(100), "
            "attendance_date varchar(8), absent varchar(1), tardy varchar(1), excused "
            "varchar(1), calendar_key varchar(50), updated integer)");
        q.exec("BEGIN IMMEDIATE");
        QSqlQuery insert(db);
        insert.prepare(
            "insert into period_attendance_copy(admin_key, period_code, period_position, "
            "attendance_code, attendance_date, absent, tardy, excused, calendar_key, updated) "
            "values (:admin_key, :period_code, :period_position, :attendance_code, "
            ":attendance_date, :absent, :tardy, :excused, :calendar_key, :updated)");
        const QString calendar = "CAL1";
        ForEachRow(t, [&](const QString& s, const QString& p, const QString& pos,
                          const QString& code, const QString& date, float away) {
            insert.bindValue(0, s);
            insert.bindValue(1, p);
            insert.bindValue(2, pos);
            insert.bindValue(3, code);
            insert.bindValue(4, date);
            insert.bindValue(5, static_cast<int>(away));
            insert.bindValue(6, 0);
            insert.bindValue(7, 0);
            insert.bindValue(8, calendar);
            insert.bindValue(9, 2);
            if (!insert.exec())
                std::fprintf(stderr, "insert: %s\n", qPrintable(insert.lastError().text()));
        });
        insert.finish();
        if (!q.exec("COMMIT")) {
            std::fprintf(stderr, "commit: %s\n", qPrintable(q.lastError().text()));
        }
        result = watch.elapsed();
    }
    QSqlDatabase::removeDatabase("plain");
    return result;
}

Seconds CacheBuild(const QString& folder, const Texts& t) {
    QDir().mkpath(folder);
    const Stopwatch watch;
    long failures = 0;
    {
        AuguronCache cache;
        if (!cache.init(Internal(folder), "2014")) std::fprintf(stderr, "init failed\n");
        const QString calendar = "CAL1";
        ForEachRow(t, [&](const QString& s, const QString& p, const QString& pos,
                          const QString& code, const QString& date, float away) {
            if (!cache.PutPeriodAttendance(s, p, pos, code, date, away, 0, 0, calendar)) ++failures;
        });
        if (!cache.finishBuild()) std::fprintf(stderr, "finishBuild failed\n");
    }
    if (failures) std::fprintf(stderr, "%ld failed puts\n", failures);
    return watch.elapsed();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    platform::UseClassicLocale();
    platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(9, 30)));
    QTemporaryDir temporary;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();

    struct Result {
        int students;
        long rows;
        Seconds insert;
        Seconds first;
        Seconds rebuild;
    };
    std::vector<Result> results;
    // Two student counts, small then large; the ratio of the two runs shows the growth.
    std::vector<int> counts = {2500, 5000};
    if (argc > 3) counts = {std::atoi(argv[2]), std::atoi(argv[3])};
    for (int students : counts) {
        const Texts texts = MakeTexts(students);
        const QString folder = root + "/s" + QString::number(students);
        Result r{students, static_cast<long>(students) * kDays * kPeriods, {}, {}, {}};
        r.insert = PlainInsert(folder, texts);
        r.first = CacheBuild(folder, texts);
        r.rebuild = CacheBuild(folder, texts);
        results.push_back(r);
        QDir(folder).removeRecursively();
    }
    std::printf("| students | rows | run | wall s | wall / insert | cpu s | cpu / insert |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Result& r : results) {
        const std::pair<const char*, Seconds> runs[] = {
            {"insert", r.insert}, {"first", r.first}, {"rebuild", r.rebuild}};
        for (const auto& run : runs) {
            std::printf("| %d | %ld | %s | %.2f | %.2fx | %.2f | %.2fx |\n", r.students, r.rows,
                        run.first, run.second.wall, run.second.wall / r.insert.wall, run.second.cpu,
                        run.second.cpu / r.insert.cpu);
        }
    }
    const Result& small = results[0];
    const Result& large = results[1];
    std::printf(
        "\nlarge against small (wall, cpu): insert %.2fx %.2fx, first %.2fx "
        "%.2fx, rebuild %.2fx %.2fx\n",
        large.insert.wall / small.insert.wall, large.insert.cpu / small.insert.cpu,
        large.first.wall / small.first.wall, large.first.cpu / small.first.cpu,
        large.rebuild.wall / small.rebuild.wall, large.rebuild.cpu / small.rebuild.cpu);
    return 0;
}
