// The grade caching step: every student bin score as the text the grade Augurons compare, and
// the notice of numeric grades outside 0-100 (counts of absences and tardies are no grades).
#include <QSet>

#include <memory>

#include "auguron/auguroncache.h"
#include "framework/logmanager.h"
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

const char* const kOrigin = "KVLDBOptimTableBuilder::CacheStudentGradeRecords";

// A text grade as its grade score gives it: the letter grade, or empty when the score reads as
// none, with the score's own texts to name it by.
struct TextGrade {
    QString grade;
    QString name;
    QString code;
};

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
    // A text grade is its score's name when that is a letter grade, else its code when that is
    // one: schools describe their letters ("EXCELLENT" for the code "A"). Only letter grades are
    // cached; the grades of a score that reads as neither are named once in the log.
    const auto textGrades = ReadColumn<XDBLookupRec>(db.GSCR(), [](const XDBLookupRec& r) {
        TextGrade text{QString(), Text(r.GetName()).trimmed(), Text(r.GetCode()).trimmed()};
        if (IsLetterGrade(text.name)) {
            text.grade = text.name;
        } else if (IsLetterGrade(text.code)) {
            text.grade = text.code;
        }
        return text;
    });
    QSet<std::uint32_t> namedScores;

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
                // One such grade keeps every grade of the school from being evaluated: the school
                // has to be able to find it.
                invalid = true;
                emit writeLog(
                    loglevel::kWarning,
                    LogMessage("Invalid grade %1 (a grade is a number from 0 to 100): student %2, "
                               "section %3, grading period %4, grade %5.",
                               logtext::Value(QString::number(thousandths / 1000.0, 'g', 12)),
                               logtext::Key(At(studentKeys, score->GetOwnerIdx())),
                               logtext::Key(At(sections, score->GetSectionIdx()).key),
                               logtext::Value(At(binKeys, score->GetBinIdx())),
                               logtext::Value(At(gradeNames, score->GetGradeDefIdx()))),
                    kOrigin);
                continue;
            }
            value = QString::number(whole);
        } else {
            const std::uint32_t scoreIdx = score->GetScore();
            if (scoreIdx >= textGrades.size()) continue;
            const TextGrade& text = textGrades[scoreIdx];
            value = text.grade;
            if (value.isEmpty()) {
                if (!namedScores.contains(scoreIdx)) {
                    namedScores.insert(scoreIdx);
                    emit writeLog(
                        loglevel::kWarning,
                        LogMessage("Grade score %1 (code %2) reads as no letter grade: "
                                   "its grades are not evaluated.",
                                   logtext::Value(text.name.isEmpty() ? text.code : text.name),
                                   logtext::Value(text.code)),
                        kOrigin);
                }
                continue;
            }
        }
        const SectionLabel section = At(sections, score->GetSectionIdx());
        if (!cache.PutStudentGrades(At(studentKeys, score->GetOwnerIdx()), section.key,
                                    section.name, At(binKeys, score->GetBinIdx()),
                                    At(gradeNames, score->GetGradeDefIdx()), value))
            cache.EndFailedBuild();
    }
    for (XDBTable* table : tables) table->Close();

    // One notice for the school, kept while invalid grades remain and gone once they are fixed.
    if (invalid) {
        if (!cache.CreateReplaceTitleAuguron(QString(), "system", kInvalidGradesTitle,
                                             kInvalidGradesDetails, QString(), QString(), 1,
                                             QString()))
            cache.EndFailedBuild();
    } else if (KeepGrades_) {
        // No full extract brought the grades: those the last build cached are kept, and so is
        // its notice, which holds back their evaluation as it did.
        bool standing = false;
        if (!cache.HasAuguronTitle("system", kInvalidGradesTitle, &standing))
            cache.EndFailedBuild();
        return standing;
    } else {
        if (!cache.RemoveAuguronsByTitle("system", kInvalidGradesTitle)) cache.EndFailedBuild();
    }
    return invalid;
}
