// The grade caching step: every student bin score as the text the grade Augurons compare, and
// the notice of numeric grades outside 0-100 (counts of absences and tardies are no grades).
#include <QSet>

#include <memory>

#include "auguron/auguroncache.h"
#include "optimiser/cachesupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/school/kvldbschooldatabase.h"

using optimcache::At;
using optimcache::ReadAs;
using optimcache::ReadColumn;
using optimcache::SectionLabel;
using optimcache::SectionLabels;
using optimcache::Text;

namespace {

const char* const kInvalidGradesTitle = "Invalid Grades Detected";
const char* const kInvalidGradesDetails =
    "Grades were detected in the export that cannot be processed by the Auguron Builder.  Please "
    "contact your IT department or Harbrell Support to help resolve this issue.";

// The field types of the grade definitions "EAbs", "UAbs" and "Late" every school database has.
constexpr std::uint32_t kFirstCountFieldType = 5;
constexpr std::uint32_t kLastCountFieldType = 7;

}  // namespace

bool KVLDBOptimTableBuilder::IsLetterGrade(const QString& text) {
    static const QSet<QString> kLetters = {"A+", "A",  "A-", "B+", "B",  "B-", "C+",
                                           "C",  "C-", "D+", "D",  "D-", "E",  "F"};
    return kLetters.contains(text);
}

bool KVLDBOptimTableBuilder::CacheStudentGradeRecords(AuguronCache& cache) {
    ProgressStep("Caching Student Grades", "CacheStudentGradeRecords");
    KVLDBSchoolDatabase& db = *SchoolDatabase_;
    KVDBStudentBinScoreTable* scores = db.STUD_BSCR();
    const std::initializer_list<XDBTable*> tables = {scores,    db.STUD(), db.SECT(), db.CORS(),
                                                     db.GDEF(), db.BINS(), db.GSCR()};
    for (XDBTable* table : tables) table->OpenRead(nullptr);

    const std::vector<QString> studentKeys = StudentKeys();
    const std::vector<SectionLabel> sections = SectionLabels(db.SECT(), db.CORS());
    const auto gradeNames = ReadColumn<XDBCustomFieldDef>(
        db.GDEF(), [](const XDBCustomFieldDef& d) { return Text(d.GetTitle()); });
    const auto binKeys =
        ReadColumn<KVDBBin>(db.BINS(), [](const KVDBBin& b) { return Text(b.GetAdminKey()); });
    // A text grade is its score's name, or its code when the name is empty; only letter grades
    // are cached.
    const auto letterGrades = ReadColumn<XDBLookupRec>(db.GSCR(), [](const XDBLookupRec& r) {
        QString grade = Text(r.GetName()).trimmed();
        if (grade.isEmpty()) grade = Text(r.GetCode()).trimmed();
        return IsLetterGrade(grade) ? grade : QString();
    });

    // Excused and unexcused absences and tardies come as scores of their own definitions: counts,
    // which no range of grades bounds.
    const auto countDefs = ReadColumn<XDBCustomFieldDef>(db.GDEF(), [](const XDBCustomFieldDef& d) {
        const std::uint32_t type = d.GetFieldType();
        return type >= kFirstCountFieldType && type <= kLastCountFieldType;
    });

    bool invalid = false;
    const std::uint32_t count = scores->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBStudentBinScore> score = ReadAs<KVDBStudentBinScore>(scores, n);
        if (!score || !score->HasScore()) continue;
        QString value;
        if (score->IsNumericScore()) {
            // Thousandths, rounded half up to the whole number that is cached; the range test
            // looks at that number, so extra credit of 100.4 is the valid grade 100.
            const std::uint32_t thousandths = score->GetScore() & ~KVDBStudentBinScore::kScoreBias;
            const std::uint32_t whole = (thousandths + 500u) / 1000u;
            if (whole > 100u && !At(countDefs, score->GetGradeDefIdx())) {
                invalid = true;
                continue;
            }
            value = QString::number(whole);
        } else {
            value = At(letterGrades, score->GetScore());
            if (value.isEmpty()) continue;
        }
        const SectionLabel section = At(sections, score->GetSectionIdx());
        cache.PutStudentGrades(At(studentKeys, score->GetOwnerIdx()), section.key, section.name,
                               At(binKeys, score->GetBinIdx()),
                               At(gradeNames, score->GetGradeDefIdx()), value);
    }
    for (XDBTable* table : tables) table->Close();

    // One notice for the school, kept while invalid grades remain and gone once they are fixed.
    if (invalid) {
        cache.CreateReplaceTitleAuguron(QString(), "system", kInvalidGradesTitle,
                                        kInvalidGradesDetails, QString(), QString(), 1, QString());
    } else {
        cache.RemoveAuguronsByTitle("system", kInvalidGradesTitle);
    }
    return invalid;
}
