// Grade and attendance Auguron benchmarks on a school of N students (7 classes, 4 grading periods
// of 2 grade columns each, 180 school days of 7 periods, every 17th class missed, absences only).
//
//   grades_new   GenerateStudentGradesAugurons on the build that brings the grades (timer only)
//   grades_eval  GenerateStudentGradesAugurons two weeks later: statistics and every student's
//                evaluation
//   attendance   GenerateStudentAttendanceAugurons on that build (period mode, bad-start check,
//                perfect and good attendance, infractions)
//
// Each runs for 2,500 and for 5,000 students in the same process; only the steps are timed, not
// the caching. Usage: gradeattendance_bench [folder]   (default: a temporary folder)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "auguron/auguroncache.h"
#include "core/xdate.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/sysinfo.h"

namespace {

constexpr int kClasses = 7;
constexpr int kPeriods = 4;
constexpr int kDays = 180;

// Mixes letter grades with numeric ones in text form. PutSchool indexes it modulo 10, so the
// modulus and the number of entries must change together.
const char* const kLetters[] = {"A", "B+", "B", "C", "92", "85.5", "71", "D-", "64", "A-"};

// The trailing backslash marks the result as a folder. The path passes through Latin-1 on the way.
QString Internal(const QString& osPath) {
    return QString::fromLatin1(platform::FromOsPath(osPath).c_str()) + "\\";
}

// Counts through XDate rather than QDate, whose day numbers need not start from the same origin.
int DayNumber(const QDate& date) {
    XDate day;
    day.SetYMD(date.year(), date.month(), date.day());
    return day.DayNumber();
}

// Pads to six digits, so student 42 becomes STU000042.
QString Student(int s) {
    return QString("STU%1").arg(s, 6, 10, QChar('0'));
}

// The school's values as the caching steps hand them over; false when one was not written.
bool PutSchool(AuguronCache& cache, int students) {
    const QDate start(2015, 1, 5);
    cache.PutCalendarInfo("CAL1", DayNumber(start), DayNumber(QDate(2015, 6, 30)), kClasses, true);
    for (int p = 1; p <= kClasses; ++p) {
        if (!cache.PutTumble("T1", "Tumble", "PER" + QString::number(p), QString::number(p)))
            return false;
    }
    std::vector<QString> days;
    // The loop ends on the number of weekdays kept, not on a date; a skipped weekend still
    // advances the day.
    for (QDate day = start; int(days.size()) < kDays; day = day.addDays(1)) {
        if (day.dayOfWeek() > 5) continue;
        // Kept so that the attendance marks below use the same date text as the calendar.
        days.push_back(day.toString("yyyyMMdd"));
        if (!cache.PutCalendarDate("CAL1", "Calendar", days.back(), "A", "B", "T1", "1"))
            return false;
    }
    for (int g = 1; g <= kPeriods; ++g) {
        if (!cache.PutGradingPeriod("Q" + QString::number(g), "Quarter " + QString::number(g), "",
                                    ""))
            return false;
    }
    for (int s = 0; s < students; ++s) {
        const QString key = Student(s);
        if (!cache.PutStudent(key, "First", "Last", "", "CAL1", QString::number(9 + s % 4),
                              "20150105"))
            return false;
        for (int c = 0; c < kClasses; ++c) {
            for (int g = 1; g <= kPeriods; ++g) {
                for (const char* column : {"Mid", "Final"}) {
                    // The column is not part of the index, so Mid and Final get the same value.
                    // Student 1, class 2, period 3 gives 7 + 6 + 3 = 16, entry 6: "71".
                    if (!cache.PutStudentGrades(key, "SEC" + QString::number(c), "Class",
                                                "Q" + QString::number(g), column,
                                                kLetters[(s * 7 + c * 3 + g) % 10]))
                        return false;
                }
            }
        }
        for (int d = 0; d < int(days.size()); ++d) {
            for (int p = 0; p < kClasses; ++p) {
                // With 7 periods against a step of 17, a student misses at most one class a day.
                // Student 0 misses the first period on day 0 and the seventh on day 11 (11 + 6 =
                // 17).
                if ((s + d + p) % 17 != 0) continue;
                // Periods count from 0 here but their keys from 1, to match the PER1 to PER7 given
                // to PutTumble.
                if (!cache.PutPeriodAttendance(key, "PER" + QString::number(p + 1),
                                               QString::number(p + 1), "A", days[d], 1.0f, 0.0f, 0,
                                               "CAL1"))
                    return false;
            }
        }
    }
    return true;
}

// Returns seconds at millisecond resolution. A failing step is reported but its time still counts
// and the run goes on.
template <typename Step>
double Time(Step step) {
    QElapsedTimer timer;
    timer.start();
    if (!step()) std::fprintf(stderr, "step failed\n");
    return timer.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // Comes after the application object, whose constructor adopts the environment's locale on
    // Unix.
    platform::UseClassicLocale();
    QTemporaryDir temporary;
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();

    struct Result {
        int students;
        double gradesNew;
        double gradesEval;
        double attendance;
    };
    std::vector<Result> results;
    // The order matters: the closing ratios take results[0] as the smaller school.
    for (int students : {2500, 5000}) {
        const QString folder = root + "/s" + QString::number(students);
        QDir().mkpath(folder);
        Result r{students, 0, 0, 0};
        // Set before the cache exists, so the whole first build sees 1 June.
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(9, 30)));
        {
            // The inner scope destroys this cache before the second one opens the same folder.
            AuguronCache cache;
            if (!cache.init(Internal(folder), "2015") || !PutSchool(cache, students)) {
                std::fprintf(stderr, "the school could not be cached\n");
                return 1;
            }
            r.gradesNew = Time([&] { return cache.GenerateStudentGradesAugurons(); });
            if (!cache.finishBuild()) std::fprintf(stderr, "the build was not saved\n");
        }
        // Fourteen days after the first build, which makes the next grades run the evaluating one.
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 15), QTime(9, 30)));
        {
            AuguronCache cache;
            // The new cache is given the same school again, outside the timed steps.
            if (!cache.init(Internal(folder), "2015") || !PutSchool(cache, students)) {
                std::fprintf(stderr, "the school could not be cached\n");
                return 1;
            }
            r.gradesEval = Time([&] { return cache.GenerateStudentGradesAugurons(); });
            // Runs on the cache that the grades step has just used, so the order of these two
            // steps is part of what is measured.
            r.attendance = Time([&] { return cache.GenerateStudentAttendanceAugurons(); });
            if (!cache.finishBuild()) std::fprintf(stderr, "the build was not saved\n");
        }
        results.push_back(r);
        std::printf("%d students: grades_new %.3f s, grades_eval %.3f s, attendance %.3f s\n",
                    r.students, r.gradesNew, r.gradesEval, r.attendance);
        std::fflush(stdout);
        // Deletes the size's subfolder even under a folder named on the command line. The early
        // returns above skip this.
        QDir(folder).removeRecursively();
    }
    // Time growing in proportion to the students shows as about 2x, and quadratic growth as about
    // 4x.
    std::printf("5000 against 2500 students: grades_eval %.2fx, attendance %.2fx\n",
                results[1].gradesEval / results[0].gradesEval,
                results[1].attendance / results[0].attendance);
    return 0;
}
