// The import of a large school's period attendance, beside sqlite3's ".import" of the same rows.
//
// The benchmark writes a full extract of S students (default 5,000 and, for growth, 500), a
// calendar of 180 school days, 7 periods, three attendance codes and one mark per student, day
// and period (6.3 million marks at 5,000 students) with the columns AttStdRef, AttDate, AttPerRef
// and AttAttCodeRef, listed by student (student, date, period) or by date (date, student,
// period). Each run happens in a child process of its own, so that its peak resident memory is
// its own:
//   import   KVUniversalImport reads the folder into a fresh school database, the table
//            optimiser left out;
//   sqlite3  the sqlite3 program ".import"s the same rows, in the same order, as tab-separated
//            text into a table with PRIMARY KEY (student, date, period) of a fresh file database.
// Printed per size and order: seconds and peak resident memory of each, and the import's time
// over sqlite3's. Built by CI, run by hand; nothing is asserted.
//
// Usage: import_bench [STUDENTS...] [--orders=student,date] [--keep=DIR]
//        (default 500 5000, both orders)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "core/xfilespec.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"

namespace {

constexpr int kDays = 180;
constexpr int kPeriods = 7;
constexpr std::uint32_t kBudget = 200000000;

// The import without the table optimiser.
class ImportOnly : public KVUniversalImport {
public:
    using KVUniversalImport::KVUniversalImport;

protected:
    void RunOptimiser(SchoolImportEntry*) override {}
};

std::string DateText(int day) {
    XDate date;
    date.SetYMD(2015, 1, 5);
    date.SetDayNumber(date.DayNumber() + day);
    return date.Format("YYYYMMDD").CStr();
}

bool WriteFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// The school folder's extract and the same marks as sqlite3 input.
bool WriteData(const std::string& folder, const std::string& marksPath, int students, bool byDate) {
    std::string text;
    text += "StdKey\tStdLastName\tStdFirstName\r\n";
    for (int s = 0; s < students; ++s)
        text += "S" + std::to_string(100000 + s) + "\tStudent\tNumber" + std::to_string(s) + "\r\n";
    text += "*\r\nCalKey\tCalDate\tCalDateAttValue\r\n";
    for (int d = 0; d < kDays; ++d) text += "\t" + DateText(d) + "\t1\r\n";
    text += "*\r\nPerKey\tPerName\tPerOrder\r\n";
    for (int p = 1; p <= kPeriods; ++p)
        text += "P" + std::to_string(p) + "\tPeriod " + std::to_string(p) + "\t" +
                std::to_string(p) + "\r\n";
    text += "*\r\nAttCodeKey\tAttCodeName\tAttCodeAbs\tAttCodeTardy\r\n";
    text += "P\tPresent\t0\t0\r\nA\tAbsent\t1\t0\r\nT\tTardy\t0\t1\r\n";
    text += "*\r\n";
    if (!WriteFile(folder + "/school.kxe", text)) return false;

    FILE* extract = std::fopen((folder + "/attendance.kxe").c_str(), "wb");
    FILE* rows = std::fopen(marksPath.c_str(), "wb");
    if (extract == nullptr || rows == nullptr) return false;
    std::fputs("AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n", extract);
    std::vector<std::string> dates;
    for (int d = 0; d < kDays; ++d) dates.push_back(DateText(d));
    const char* codes[] = {"P", "P", "P", "A", "P", "T", "P", "P", "P", "P", "P"};
    const auto mark = [&](int s, int d, int p) {
        char line[96];
        const int n = std::snprintf(line, sizeof line, "S%d\t%s\tP%d\t%s", 100000 + s,
                                    dates[static_cast<std::size_t>(d)].c_str(), p + 1,
                                    codes[(s * 7 + d * 3 + p) % 11]);
        std::fwrite(line, 1, static_cast<std::size_t>(n), extract);
        std::fputs("\r\n", extract);
        std::fwrite(line, 1, static_cast<std::size_t>(n), rows);
        std::fputc('\n', rows);
    };
    if (byDate) {
        for (int d = 0; d < kDays; ++d)
            for (int s = 0; s < students; ++s)
                for (int p = 0; p < kPeriods; ++p) mark(s, d, p);
    } else {
        for (int s = 0; s < students; ++s)
            for (int d = 0; d < kDays; ++d)
                for (int p = 0; p < kPeriods; ++p) mark(s, d, p);
    }
    const bool ok = std::fclose(extract) == 0;
    return std::fclose(rows) == 0 && ok;
}

XFileSpec FolderSpec(const QString& path) {
    std::string text = platform::FromOsPath(path);
    text += "\\";
    return XFileSpec(text.c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
}

// Child: imports the folder; exit status 0 on success.
int ImportChild(const QString& work, const QString& school) {
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    SISMessageWriter::instance()->setStreamsForTesting(&outStream, &errStream);
    KVLDBDatabase local(FolderSpec(work + "/local"), kBudget, nullptr);
    local.Create();
    SchoolList list;
    auto entry = std::make_unique<SchoolImportEntry>();
    entry->Folder = FolderSpec(school);
    entry->Name = "Bench School";
    entry->SchoolId = "BENCH";
    entry->Process = true;
    list.Append(std::move(entry));
    ImportOnly import(&list, &local, nullptr, nullptr, false);
    import.CountPendingWork();
    QStringList results;
    const int rc = import.ImportUpdateSchools(&results);
    if (rc != 0) std::fprintf(stderr, "import failed: %s\n", err.toLatin1().constData());
    return rc;
}

struct Measure {
    double seconds = -1;
    double peakMb = 0;
};

// Runs the work in a child process; wall time and the child's peak resident memory.
template <class Work>
Measure InChild(Work work) {
    Measure measure;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return measure;
    if (pid == 0) std::_Exit(work());
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return measure;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return measure;
    measure.seconds = seconds;
    measure.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return measure;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    std::vector<std::string> orders;
    QString keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--orders=", 0) == 0) {
            std::string list = arg.substr(9);
            for (std::size_t at = 0; at <= list.size();) {
                std::size_t comma = list.find(',', at);
                if (comma == std::string::npos) comma = list.size();
                orders.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (arg.rfind("--keep=", 0) == 0) {
            keep = QString::fromStdString(arg.substr(7));
        } else {
            sizes.push_back(std::atoi(arg.c_str()));
        }
    }
    if (sizes.empty()) sizes = {500, 5000};
    if (orders.empty()) orders = {"student", "date"};

    std::printf(
        "| students | marks | order | import s | import MB | sqlite3 s | sqlite3 MB | ratio |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (int students : sizes) {
        for (const std::string& order : orders) {
            QTemporaryDir temp;
            const QString work = keep.isEmpty() ? temp.path() : keep;
            const QString school = work + "/school";
            QDir(work).mkpath("school");
            QDir(work).mkpath("local");
            const std::string marks = (work + "/marks.tsv").toStdString();
            if (!WriteData(school.toStdString(), marks, students, order == "date")) {
                std::fprintf(stderr, "cannot write the extract in %s\n",
                             work.toLatin1().constData());
                return 1;
            }
            const Measure import = InChild([&] { return ImportChild(work, school); });
            const std::string database = (work + "/marks.db").toStdString();
            const std::string script =
                "CREATE TABLE mark(student TEXT, date TEXT, period TEXT, code TEXT, "
                "PRIMARY KEY (student, date, period));\n.mode tabs\n.import '" +
                marks + "' mark\n";
            const std::string scriptPath = (work + "/import.sql").toStdString();
            WriteFile(scriptPath, script);
            // sqlite3 itself is the child, so the peak is its own.
            const Measure sqlite = InChild([&] {
                const int in = open(scriptPath.c_str(), O_RDONLY);
                const int out = open("/dev/null", O_WRONLY);
                if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) return 1;
                execlp("sqlite3", "sqlite3", database.c_str(), static_cast<char*>(nullptr));
                return 1;
            });
            const long long count = static_cast<long long>(students) * kDays * kPeriods;
            std::printf("| %d | %lld | %s | %.2f | %.0f | %.2f | %.0f | %.2f |\n", students, count,
                        order.c_str(), import.seconds, import.peakMb, sqlite.seconds, sqlite.peakMb,
                        sqlite.seconds > 0 ? import.seconds / sqlite.seconds : 0);
            std::fflush(stdout);
            QFile::remove(QString::fromStdString(database));
        }
    }
    return 0;
}
