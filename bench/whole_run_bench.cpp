// Whole runs of the built program on made-up schools, beside sqlite3's ".import" of the same
// period marks and grades. Built by CI, run by hand; nothing is asserted.
//
// Two shapes of school, each of N students:
//   today  N               180 school days, 7 periods, classes of 25, 2 contacts, notes, no
//                          grades and no incidents
//   high   high:N          a high school: 180 school days, 8 periods, 400 sections at 3,000
//                          students (classes of 60), 4 grading periods x 40 grade columns per
//                          class (standards-based report cards), 4 contacts, notes, 1,500
//                          incidents at 3,000 students
// Per school make_school writes its data folder (a period mark per student, day and period; no
// export date, so attendance is cached) and the marks and grades as tab-separated files. Then,
// each in a child process of its own so that its peak resident memory is its own:
//   sqlite3  the reference: the sqlite3 program, ".mode tabs", ".import"s the marks and the grades
//            into a fresh database whose tables have PRIMARY KEY (student, date, period) and
//            (student, section, bin, column)
//   first    `augurons run` on the folder: the first build of the school's Augurons
//   nightly  make_school --update adds an update extract of 100 changed marks (or, with
//            --updates=F, the F update extracts a school sends in F nights, each of
//            --update-marks=M marks, 100), then `augurons run` again: the second night (every run
//            rebuilds the school from all extracts, staged updates included, and finds each
//            cached row again)
// Printed per school: wall and cpu seconds (user and system) and peak resident memory of each,
// each run's times over sqlite3's (target: within 3x), the second night's over the first's
// (target: at most 1.2x), the rows the runs left in the Auguron database, and the run's slowest
// steps, timed by the arrival of its progress lines (a step is named by the line that starts it
// and lasts until the next; beside it the process's peak resident memory when it ended, so the
// step that raised the peak shows). Between sizes of one shape: the growth of each run's time
// (target: twice the students within 2.2x the time). Peak memory target: under 1 GB. The load
// average is printed before each child, since the machine may be shared.
//
// Usage: whole_run_bench [N | high:N ...] [--updates=F] [--update-marks=M] [--keep=DIR]
//        [--augurons=PATH] [--make-school=PATH]
//        (default 5000 10000 high:3000; a small N such as 50 or high:300 is a quick try)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDays = 180;
constexpr int kStepsShown = 6;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string LoadAverage() {
    FILE* file = std::fopen("/proc/loadavg", "r");
    if (file == nullptr) return "?";
    char text[128] = {};
    const bool ok = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    if (!ok) return "?";
    // The first three fields: the 1, 5 and 15 minute averages.
    std::string line(text);
    std::size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field)
        at = line.find(' ', at + (field == 0 ? 0 : 1));
    return line.substr(0, at);
}

struct Step {
    std::string name;
    double seconds = 0;
    double peakMb = 0;  // the process's peak resident memory when the step ended
};

// The peak resident memory of a running process so far (VmHWM), or 0.
double PeakSoFarMb(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return 0;
    char line[256];
    double peak = 0;
    while (std::fgets(line, sizeof line, file) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0) peak = std::strtod(line + 6, nullptr) / 1024.0;
    std::fclose(file);
    return peak;
}

struct Run {
    double seconds = -1;    // -1: the child failed
    double cpuSeconds = 0;  // user and system time, which a busy machine inflates less
    double peakMb = 0;
    std::vector<Step> steps;  // by the run's "inc_progress" lines, slowest first
};

// Runs argv in a child: standard input from inPath (or /dev/null), standard error to errPath.
// Standard output goes to outPath; with timeSteps it passes through a pipe first, so that each
// "inc_progress" line is timed as it arrives (the program flushes every line).
Run RunChild(const std::vector<std::string>& argv, const std::string& inPath,
             const std::string& outPath, const std::string& errPath, bool timeSteps) {
    Run run;
    int pipeEnds[2] = {-1, -1};
    if (timeSteps && pipe(pipeEnds) != 0) return run;
    std::fflush(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int in = open(inPath.empty() ? "/dev/null" : inPath.c_str(), O_RDONLY);
        const int out =
            timeSteps ? pipeEnds[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        if (timeSteps) close(pipeEnds[0]);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    struct Mark {
        Clock::time_point at;
        std::string name;
        double peakMb;  // before the step
    };
    std::vector<Mark> marks;
    if (timeSteps) {
        close(pipeEnds[1]);
        FILE* copy = std::fopen(outPath.c_str(), "wb");
        std::string pending;
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            const Clock::time_point now = Clock::now();
            if (copy != nullptr) std::fwrite(buffer, 1, static_cast<std::size_t>(got), copy);
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                static const char kTag[] = "inc_progress\t";
                if (pending.compare(0, sizeof kTag - 1, kTag) == 0)
                    marks.push_back(Mark{now,
                                         pending.substr(sizeof kTag - 1, end - (sizeof kTag - 1)),
                                         PeakSoFarMb(pid)});
                pending.erase(0, end + 1);
            }
        }
        close(pipeEnds[0]);
        if (copy != nullptr) std::fclose(copy);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    const Clock::time_point finish = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d; see %s\n", argv[0].c_str(),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1, errPath.c_str());
        return run;
    }
    run.seconds = Seconds(start, finish);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // A step lasts from its progress line to the next one (the last to the child's end); steps
    // of the same text (one per extract file and run of a file, say) are added up.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const bool last = i + 1 == marks.size();
        const double seconds = Seconds(marks[i].at, last ? finish : marks[i + 1].at);
        const double peak = last ? run.peakMb : marks[i + 1].peakMb;
        auto same = std::find_if(run.steps.begin(), run.steps.end(),
                                 [&](const Step& step) { return step.name == marks[i].name; });
        if (same == run.steps.end()) {
            run.steps.push_back(Step{marks[i].name, seconds, peak});
        } else {
            same->seconds += seconds;
            same->peakMb = std::max(same->peakMb, peak);
        }
    }
    std::stable_sort(run.steps.begin(), run.steps.end(),
                     [](const Step& a, const Step& b) { return a.seconds > b.seconds; });
    return run;
}

// The answer of one query to the school's Auguron database, through the sqlite3 program.
std::string Query(const QString& database, const QString& sql) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {database, sql});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) return "?";
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString();
}

// The "Succeeded" or "Failed" word and message of the run's status file.
std::string Status(const QString& school) {
    QFile file(school + "/BuilderStatus.tmp");
    if (!file.open(QIODevice::ReadOnly)) return "no status file";
    return QString::fromUtf8(file.readAll()).simplified().toStdString();
}

std::string Figure(double seconds) {
    if (seconds < 0) return "failed";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

std::string Ratio(double a, double b) {
    if (a < 0 || b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

std::string Slowest(const Run& run) {
    std::string text;
    for (std::size_t i = 0; i < run.steps.size() && i < kStepsShown; ++i) {
        char figure[32];
        std::snprintf(figure, sizeof figure, " %.1f s (peak %.0f MB)", run.steps[i].seconds,
                      run.steps[i].peakMb);
        if (!text.empty()) text += "; ";
        text += run.steps[i].name + figure;
    }
    return text;
}

// A school to run: its shape, as make_school's options, at a number of students.
struct School {
    std::string shape;  // "today" or "high"
    int students = 0;
    int periods = 7;
    std::vector<std::string> options;  // make_school's shape options
    Run reference;
    Run first;
    Run nightly;
};

School Today(int students) {
    School school;
    school.shape = "today";
    school.students = students;
    return school;
}

// The high school's sections and incidents grow with its students: 400 and 1,500 at 3,000.
School HighSchool(int students) {
    School school;
    school.shape = "high";
    school.students = students;
    school.periods = 8;
    const int perPeriod = std::max(1, static_cast<int>((50LL * students + 1500) / 3000));
    const long long incidents = (1500LL * students + 1500) / 3000;
    school.options = {"--periods=8",  "--sections=" + std::to_string(perPeriod * 8),
                      "--bins=4",     "--columns=40",
                      "--contacts=4", "--incidents=" + std::to_string(incidents)};
    return school;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const QString here = QCoreApplication::applicationDirPath();
    QString augurons = here + "/../bin/augurons";
    QString makeSchool = here + "/make_school";
    QString keep;
    // make_school's options for the second night's updates.
    std::vector<std::string> updates;
    std::vector<School> schools;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg.startsWith(QLatin1String("--keep="))) {
            keep = arg.mid(7);
        } else if (arg.startsWith(QLatin1String("--augurons="))) {
            augurons = arg.mid(11);
        } else if (arg.startsWith(QLatin1String("--make-school="))) {
            makeSchool = arg.mid(14);
        } else if (arg.startsWith(QLatin1String("--updates=")) ||
                   arg.startsWith(QLatin1String("--update-marks="))) {
            updates.push_back(arg.toStdString());
        } else {
            const bool high = arg.startsWith(QLatin1String("high:"));
            bool number = false;
            const int count = (high ? arg.mid(5) : arg).toInt(&number);
            if (!number || count < 1) {
                std::fprintf(stderr,
                             "usage: whole_run_bench [N | high:N ...] [--updates=F] "
                             "[--update-marks=M] [--keep=DIR] [--augurons=PATH] "
                             "[--make-school=PATH]\n");
                return 2;
            }
            schools.push_back(high ? HighSchool(count) : Today(count));
        }
    }
    if (schools.empty()) schools = {Today(5000), Today(10000), HighSchool(3000)};
    augurons = QFileInfo(augurons).absoluteFilePath();
    makeSchool = QFileInfo(makeSchool).absoluteFilePath();
    for (const QString& program : {augurons, makeSchool}) {
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "no program %s\n", program.toUtf8().constData());
            return 1;
        }
    }
    // The same school days for every size and for the update: the last weekday before today.
    QDate end = QDate::currentDate().addDays(-1);
    while (end.dayOfWeek() > 5) end = end.addDays(-1);
    const std::string endArg = "--end=" + end.toString(QStringLiteral("yyyyMMdd")).toStdString();

    std::printf("program %s, load average %s, %ld processors\n", augurons.toUtf8().constData(),
                LoadAverage().c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    for (School& school : schools) {
        QTemporaryDir temp;
        const QString name =
            QString::fromStdString(school.shape) + "-" + QString::number(school.students);
        const QString work = keep.isEmpty() ? temp.path() : keep + "/" + name;
        const QString folder = work + "/school";
        if (!keep.isEmpty()) QDir(work).removeRecursively();
        if (!QDir().mkpath(work)) {
            std::fprintf(stderr, "cannot make %s\n", work.toUtf8().constData());
            return 1;
        }
        const std::string w = work.toStdString();
        const std::string marks = w + "/marks.tsv";
        const std::string grades = w + "/grades.tsv";
        const std::string f = folder.toStdString();
        std::vector<std::string> maker = {makeSchool.toStdString(), f,
                                          std::to_string(school.students), endArg};
        maker.insert(maker.end(), school.options.begin(), school.options.end());

        std::printf("\n== %s school, %d students, %lld marks, in %s\n", school.shape.c_str(),
                    school.students,
                    static_cast<long long>(school.students) * kDays * school.periods, w.c_str());
        std::vector<std::string> make = maker;
        make.push_back("--tsv=" + marks);
        make.push_back("--grades-tsv=" + grades);
        const Run made = RunChild(make, "", w + "/make.out", w + "/make.err", false);
        if (made.seconds < 0) return 1;
        std::printf("school written in %.1f s\n", made.seconds);

        const std::string script = w + "/import.sql";
        {
            FILE* file = std::fopen(script.c_str(), "wb");
            if (file == nullptr) return 1;
            std::fprintf(file,
                         "CREATE TABLE mark(student TEXT, date TEXT, period TEXT, code TEXT, "
                         "reason TEXT, PRIMARY KEY (student, date, period));\n"
                         "CREATE TABLE grade(student TEXT, section TEXT, bin TEXT, col TEXT, "
                         "value TEXT, PRIMARY KEY (student, section, bin, col));\n"
                         ".mode tabs\n.import '%s' mark\n.import '%s' grade\n",
                         marks.c_str(), grades.c_str());
            std::fclose(file);
        }
        const std::string reference = w + "/reference.db";
        std::printf("sqlite3 (load %s)\n", LoadAverage().c_str());
        school.reference =
            RunChild({"sqlite3", reference}, script, w + "/sqlite3.out", w + "/sqlite3.err", false);
        std::printf("  rows: marks %s, grades %s\n",
                    Query(QString::fromStdString(reference), "SELECT count(*) FROM mark").c_str(),
                    Query(QString::fromStdString(reference), "SELECT count(*) FROM grade").c_str());
        QFile::remove(QString::fromStdString(reference));

        const QString database = folder + "/Augurons/Augurons.db";
        const auto report = [&](const char* title, Run* run, const std::string& out) {
            std::printf("  %s: %s; rows: students %s, period marks %s, grades %s, Augurons %s\n",
                        title, Status(folder).c_str(),
                        Query(database, "SELECT count(*) FROM student_cache").c_str(),
                        Query(database, "SELECT count(*) FROM period_attendance_cache").c_str(),
                        Query(database, "SELECT count(*) FROM student_grades_cache").c_str(),
                        Query(database, "SELECT count(*) FROM auguron").c_str());
            std::printf("  slowest steps: %s\n  messages in %s\n", Slowest(*run).c_str(),
                        out.c_str());
        };
        const std::vector<std::string> command = {augurons.toStdString(), "run", "--path=" + f};
        std::printf("first build (load %s)\n", LoadAverage().c_str());
        school.first = RunChild(command, "", w + "/first.out", w + "/first.err", true);
        report("first build", &school.first, w + "/first.out");

        std::vector<std::string> update = maker;
        update.push_back("--update");
        update.insert(update.end(), updates.begin(), updates.end());
        const Run updated = RunChild(update, "", w + "/update.out", w + "/update.err", false);
        if (updated.seconds < 0) return 1;
        std::printf("second night (load %s)\n", LoadAverage().c_str());
        school.nightly = RunChild(command, "", w + "/nightly.out", w + "/nightly.err", true);
        report("second night", &school.nightly, w + "/nightly.out");
        std::fflush(stdout);
        if (keep.isEmpty()) {
            QFile::remove(QString::fromStdString(marks));
            QFile::remove(QString::fromStdString(grades));
        }
    }

    std::printf(
        "\n| shape | students | run | seconds | cpu seconds | peak MB | / .import | "
        "cpu / .import | / first | cpu / first |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n");
    for (const School& school : schools) {
        const Run* runs[] = {&school.reference, &school.first, &school.nightly};
        const char* names[] = {"sqlite3 .import", "first run", "second night"};
        for (int i = 0; i < 3; ++i) {
            const bool nightly = i == 2;
            std::printf("| %s | %d | %s | %s | %s | %.0f | %s | %s | %s | %s |\n",
                        school.shape.c_str(), school.students, names[i],
                        Figure(runs[i]->seconds).c_str(), Figure(runs[i]->cpuSeconds).c_str(),
                        runs[i]->peakMb, Ratio(runs[i]->seconds, school.reference.seconds).c_str(),
                        Ratio(runs[i]->cpuSeconds, school.reference.cpuSeconds).c_str(),
                        nightly ? Ratio(runs[i]->seconds, school.first.seconds).c_str() : "",
                        nightly ? Ratio(runs[i]->cpuSeconds, school.first.cpuSeconds).c_str() : "");
        }
    }
    std::printf(
        "targets: each run within 3x sqlite3 .import, the second night at most 1.2x the first "
        "run, peak memory under 1024 MB\n");
    bool growth = false;
    for (std::size_t i = 1; i < schools.size(); ++i) {
        const School& a = schools[i - 1];
        const School& b = schools[i];
        if (a.shape != b.shape) continue;
        growth = true;
        std::printf(
            "growth of the %s school %d -> %d students (x%s), time (cpu): sqlite3 x%s (x%s), "
            "first x%s (x%s), nightly x%s (x%s)\n",
            a.shape.c_str(), a.students, b.students, Ratio(b.students, a.students).c_str(),
            Ratio(b.reference.seconds, a.reference.seconds).c_str(),
            Ratio(b.reference.cpuSeconds, a.reference.cpuSeconds).c_str(),
            Ratio(b.first.seconds, a.first.seconds).c_str(),
            Ratio(b.first.cpuSeconds, a.first.cpuSeconds).c_str(),
            Ratio(b.nightly.seconds, a.nightly.seconds).c_str(),
            Ratio(b.nightly.cpuSeconds, a.nightly.cpuSeconds).c_str());
    }
    if (growth) std::printf("target: twice the students within 2.2x the time\n");
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    return 0;
}
