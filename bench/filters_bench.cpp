// The teacher edition's data filters on a large school, beside one plain pass over the same
// tables.
//
// The benchmark writes a full extract of S students (default 3,000) in sections of 30, each
// section taught by a staff member of its own; the teacher is the first. The import runs with
// the teacher edition's filters and nothing excluded; its optimiser step is replaced by one that
// gives every student N date-and-slot attendance records (default 300) through the record
// classes, so that the filters find a school of that size after it. Measured in the same run:
//   filters  the import's filter step (its entry's UpdateDuration): the teacher's 30 students
//            keep their records, every other student's attendance is cleared and hidden;
//   pass     every record of the tables the filters walk read and stored once, each table
//            opened for writing (so every index is loaded and kept), then closed.
// Printed: both times and their ratio (target: at most 3). Built by CI, run by hand; nothing is
// asserted.
//
// Usage: filters_bench [STUDENTS [MARKS_PER_STUDENT]]   (default 3000 300)
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "core/xfilespec.h"
#include "framework/providerfilters.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "framework/teachercontext.h"
#include "import/kvuniversalimport.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

constexpr std::uint32_t kBudget = 200000000;
constexpr int kSectionSize = 30;
constexpr int kSlotsPerDay = 6;

XFileSpec Folder(const QString& path) {
    std::string inside = platform::FromOsPath(path.toUtf8().constData());
    inside += "\\";
    return XFileSpec(inside.c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
}

bool WriteFile(const QString& path, const std::string& text) {
    FILE* file = std::fopen(path.toUtf8().constData(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

std::string Extract(int students) {
    const int sections = (students + kSectionSize - 1) / kSectionSize;
    std::string text = "TchKey\tTchLastName\tTchFirstName\r\n";
    for (int t = 0; t < sections; ++t)
        text += "T" + std::to_string(t) + "\tTeacher\tNumber" + std::to_string(t) + "\r\n";
    text += "*\r\nSecKey\tSecName\tSecTchRef\r\n";
    for (int t = 0; t < sections; ++t)
        text += "SEC" + std::to_string(t) + "\tSection\tT" + std::to_string(t) + "\r\n";
    text += "*\r\nStdKey\tStdLastName\tStdFirstName\tStdSecRef\tStdLockerNum\tStdLockerCombo\r\n";
    for (int s = 0; s < students; ++s)
        text += "S" + std::to_string(100000 + s) + "\tStudent\tNumber" + std::to_string(s) +
                "\tSEC" + std::to_string(s / kSectionSize) + "\tL" + std::to_string(s) +
                "\t11-22-33\r\n";
    return text + "*\r\n";
}

// The import whose optimiser step fills the attendance table instead.
class FilteredImport : public KVUniversalImport {
public:
    FilteredImport(SchoolList* list, KVLDBDatabase* local, const ProviderFilters* filters,
                   int marks)
        : KVUniversalImport(list, local, filters, nullptr, false), local_(local), marks_(marks) {}

protected:
    void RunOptimiser(SchoolImportEntry* entry) override {
        XFileSpec folder;
        local_->GetSchoolFolder(folder, entry->SchoolId.CStr());
        KVLDBSchoolDatabase db(folder, kBudget, local_);
        KVDBStudentAttTable* table = db.STUD_ADTM();
        const std::uint32_t students = db.STUD()->CountRecords();
        table->OpenWrite();
        XDate first;
        first.SetYMD(2015, 1, 5);
        for (std::uint32_t s = 0; s < students; ++s) {
            for (int k = 0; k < marks_; ++k) {
                KVDBStudentAtt mark(&db);
                mark.SetOwnerIdx(s);
                mark.SetDate(XDate(first.DayNumber() + k / kSlotsPerDay));
                mark.SetTimeFrameIdx(static_cast<std::uint32_t>(k % kSlotsPerDay));
                mark.SetAttCodeIdx(0);
                mark.SetAbsentScaled(100);
                table->StoreRecord(&mark);
            }
        }
        db.CloseAllTables();
    }

private:
    KVLDBDatabase* local_;
    int marks_;
};

// Every record of each table read and stored once.
double PlainPass(KVLDBSchoolDatabase& db) {
    XDBTable* const tables[] = {db.STUD(),      db.STUD_CUST(), db.STUD_CONT(), db.STUD_ADDR(),
                                db.STUD_MEDC(), db.STUD_NOTE(), db.STUD_LICP(), db.STUD_LOCK(),
                                db.STUD_AGGR(), db.STUD_ADTM(), db.STUD_ATFR(), db.STUD_BSCR(),
                                db.STUD_MEDH(), db.STUD_FEES(), db.CDIN(),      db.CDIN_PERP(),
                                db.CDIN_WITN(), db.CDIN_VICT(), db.CDOU(),      db.CDEF(),
                                db.STAF(),      db.STAF_LICP(), db.STAF_CONT(), db.STAF_ADDR(),
                                db.STAF_CUST(), db.STAF_MEDH(), db.STAF_MEDC(), db.STAF_NOTE()};
    const auto start = std::chrono::steady_clock::now();
    for (XDBTable* table : tables) {
        table->OpenWrite();
        for (std::uint32_t n = 0; n < table->GetRecordCount(); ++n) {
            std::unique_ptr<XDBRecord> record = table->ReadRecord(static_cast<std::int32_t>(n));
            record->SetChanged(true);
            table->StoreRecord(record.get());
        }
        table->Close();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int students = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int marks = argc > 2 ? std::atoi(argv[2]) : 300;
    if (students <= 0 || marks <= 0) {
        std::fprintf(stderr, "usage: filters_bench [STUDENTS [MARKS_PER_STUDENT]]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkpath("school") ||
        !WriteFile(dir.path() + "/school/school.kxe", Extract(students))) {
        std::fprintf(stderr, "cannot write the school\n");
        return 1;
    }
    QString discard;
    QTextStream sink(&discard);
    SISMessageWriter::instance()->setStreamsForTesting(&sink, &sink);

    KVLDBDatabase local(Folder(dir.path() + "/local"), kBudget, nullptr);
    local.Create();
    SchoolList list;
    auto entry = std::make_unique<SchoolImportEntry>();
    entry->Folder = Folder(dir.path() + "/school");
    entry->Name = "Bench";
    entry->SchoolId = "B";
    entry->Process = true;
    SchoolImportEntry& school = list.Append(std::move(entry));
    TeacherContext::instance().SetTeacherKey("T0");
    const ProviderFilters filters(kProductOrvalin);
    FilteredImport import(&list, &local, &filters, marks);
    import.CountPendingWork();
    QStringList results;
    if (import.ImportUpdateSchools(&results) != 0) {
        std::fprintf(stderr, "the import failed\n");
        return 1;
    }
    const double filtered = school.UpdateDuration.Milliseconds() / 1000.0;

    XFileSpec folder;
    local.GetSchoolFolder(folder, "B");
    KVLDBSchoolDatabase db(folder, kBudget, &local);
    const double pass = PlainPass(db);
    std::printf("students %d, date-and-slot records %lld\n", students,
                static_cast<long long>(students) * marks);
    std::printf("filters %.2f s, plain pass %.2f s, ratio %.2f (target at most 3)\n", filtered,
                pass, pass > 0 ? filtered / pass : 0.0);
    return 0;
}
