// Nights of a small school whose full export changes each night in one of the ordinary ways a
// real export changes while no student changes class: a section or a course is renamed, a
// teacher changes, call lists are reordered, a grade column is added to a grading period that was
// evaluated already, a second condition of one type is added. Each night's new Augurons must be
// the ones a person expects from that change: none claims a dropped class, a removed record or a
// milder condition that did not happen, and grades are evaluated when their wait is over.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <set>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

struct Section {
    QByteArray key;
    QByteArray course;
    QByteArray name;  // empty: the course's name stands for it
    QByteArray teacher;
};

struct Condition {
    QByteArray student;
    QByteArray type;
    QByteArray severity;
    QByteArray note;
};

// One version of the school's export.
struct Export {
    std::vector<Section> sections = {{"HIS9-1", "HIS9", "WORLD HISTORY", "T1"},
                                     {"ART9-1", "ART9", "", "T2"},
                                     {"ENG9-1", "ENG9", "ENGLISH 9", "T1"},
                                     {"MATH9-1", "MATH9", "ALGEBRA I", "T2"}};
    std::map<QByteArray, QByteArray> courses = {{"HIS9", "WORLD HISTORY"},
                                                {"ART9", "STUDIO ART"},
                                                {"ENG9", "ENGLISH 9"},
                                                {"MATH9", "ALGEBRA I"}};
    // Contacts of student 3011 in call order.
    std::vector<QByteArray> callList = {"MOTHER", "FATHER"};
    std::vector<Condition> conditions = {{"3014", "ALLERGY", "LIFE", "Peanuts"}};
    // Extra grade lines: student, section, period, column, value.
    std::vector<QList<QByteArray>> extraGrades;
};

const char* const kStudents[] = {"3011", "3012", "3013", "3014", "3015", "3016"};

// The PROGRESS grades of quarter one: student 3012 did poorly in ALGEBRA I; the art grades are
// letters whose grade scores carry descriptions.
QByteArray ProgressGrades() {
    const char* const numbers[][3] = {{"88", "90", "86"}, {"89", "91", "40"}, {"90", "87", "88"},
                                      {"86", "88", "90"}, {"91", "89", "87"}, {"87", "92", "89"}};
    const char* const letters[] = {"A", "B", "A", "B", "C", "A"};
    QByteArray text;
    for (int s = 0; s < 6; ++s) {
        const QByteArray student = kStudents[s];
        const char* const sections[] = {"HIS9-1", "ENG9-1", "MATH9-1"};
        for (int c = 0; c < 3; ++c)
            text += student + "\t" + sections[c] + "\tQ1\tPROGRESS\t" + numbers[s][c] + "\r\n";
        text += student + "\tART9-1\tQ1\tPROGRESS\t" + letters[s] + "\r\n";
    }
    return text;
}

QByteArray FullExport(const Export& e) {
    QByteArray text =
        "TermKey\tTermName\tTermCode\tTermStartDate\tTermEndDate\tTermParentTermRef\tTermOrder\r\n"
        "YR\tSCHOOL YEAR\tYR\t20150831\t20160610\tYR\t1\r\n*\r\n"
        "BinKey\tBinName\tBinCode\tBinStartDate\tBinEndDate\tBinOrder\r\n"
        "Q1\tQUARTER 1\tQ1\t20150831\t20151030\t1\r\n*\r\n"
        "CalName\tCalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\tCalDateDesc\r\n";
    for (const char* day : {"0831", "0901", "0902", "0903", "0904"})
        text += QByteArray("MAIN\t\t2015") + day + "\t\t1\t\r\n";
    text +=
        "*\r\nTchKey\tTchLastName\tTchFirstName\r\nT1\tOKAFOR\tGRACE\r\nT2\tDELGADO\tROSA\r\n*\r\n";
    text += "CrsKey\tCrsName\r\n";
    for (const auto& [key, name] : e.courses) text += key + "\t" + name + "\r\n";
    text += "*\r\nSecKey\tSecCrsRef\tSecName\tSecTchRef\r\n";
    for (const Section& s : e.sections)
        text += s.key + "\t" + s.course + "\t" + s.name + "\t" + s.teacher + "\r\n";
    text += "*\r\nStdKey\tStdLastName\tStdFirstName\tStdGradeLevel\r\n";
    for (const char* student : kStudents)
        text += QByteArray(student) + "\tPUPIL\tNUMBER " + student + "\t09\r\n";
    text += "*\r\nStdKey\tStdSecRef\r\n";
    for (const char* student : kStudents)
        for (const Section& s : e.sections) text += QByteArray(student) + "\t" + s.key + "\r\n";
    text +=
        "*\r\nConStdRef\tConKey\tConRelationship\tConFullName\tConPickup\tConLivesWith\t"
        "ConHasCustody\tConIsEmergency\tConCallOrder\r\n";
    for (std::size_t i = 0; i < e.callList.size(); ++i)
        text += "3011\t" + e.callList[i] + "\t" + e.callList[i] + "\tCarter, " + e.callList[i] +
                "\tY\tY\tY\tY\t" + QByteArray::number(int(i) + 1) + "\r\n";
    text +=
        "*\r\nMedConditTypeKey\tMedConditTypeName\r\nALLERGY\tAllergy\r\n*\r\n"
        "MedConditStdRef\tMedConditTypeRef\tMedConditSeverity\tMedConditNote\r\n";
    for (const Condition& c : e.conditions)
        text += c.student + "\t" + c.type + "\t" + c.severity + "\t" + c.note + "\r\n";
    text +=
        "*\r\nGrdScoreKey\tGrdScoreCode\tGrdScoreName\r\nA\tA\tEXCELLENT\r\nB\tB\tGOOD\r\n"
        "C\tC\tFAIR\r\n*\r\nGrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue\r\n";
    text += ProgressGrades();
    for (const auto& line : e.extraGrades) text += line.join('\t') + "\r\n";
    return text + "*\r\n";
}

bool Write(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct Night {
    const char* clock;
    const char* change;
    void (*apply)(Export&);
    // The Augurons the night writes: admin_key | type_key | title | details | data_before |
    // data_after.
    QStringList written;
    // The warnings of the run: origin and message.
    QStringList warnings = {};
};

const char kNotice[] =
    " | system | Grades Received | New grades were received, grade Augurons will be generated in "
    "two weeks if no new grades are received |  | ";

const char kMerged[] =
    "KVUniversalImport::StoreMedConditFields\tschool.kxe, 73:  Medical condition on more than one "
    "line for 3014, type ALLERGY: the lines are merged into one condition, the most severe kept.";

std::vector<Night> Nights() {
    return {
        {"2015-09-08 23:00:00",
         "the first export",
         [](Export&) {},
         {kNotice + QString("Tuesday September 22, 2015")}},
        {"2015-09-09 23:00:00",
         "a section is renamed",
         [](Export& e) { e.sections[0].name = "WORLD HISTORY I"; },
         {}},
        {"2015-09-10 23:00:00",
         "the course of a section without a name of its own is renamed",
         [](Export& e) { e.courses["ART9"] = "STUDIO ART AND DESIGN"; },
         {}},
        {"2015-09-11 23:00:00",
         "a section's teacher changes",
         [](Export& e) { e.sections[2].teacher = "T2"; },
         {}},
        // Two weeks after the grades came, none of them renamed away in between: evaluated, the
        // letter grades with the rest and under the names the classes have now.
        {"2015-09-22 23:00:00",
         "the grades' wait is over",
         [](Export&) {},
         {"3012 | lowclassgrade | Low Grade in Class | Only 40 in Algebra I (Quarter 1) |  | ",
          "3015 | lowclassgrade | Low Grade in Class | Only C in Studio Art And Design (Quarter 1) "
          "|  | "}},
        {"2015-09-23 23:00:00",
         "a grade column is added to the evaluated period",
         [](Export& e) {
             const char* const finals[] = {"20", "88", "90", "92", "89", "91"};
             for (int s = 0; s < 6; ++s)
                 e.extraGrades.push_back({kStudents[s], "ENG9-1", "Q1", "FINAL", finals[s]});
         },
         {kNotice + QString("Wednesday October 07, 2015")}},
        // Four weeks into the year every kind of Auguron is made.
        {"2015-09-30 23:00:00", "nothing changes", [](Export&) {}, {}},
        {"2015-10-01 23:00:00",
         "a call list is reordered",
         [](Export& e) { std::swap(e.callList[0], e.callList[1]); },
         {}},
        {"2015-10-02 23:00:00",
         "a second condition of one type is added",
         [](Export& e) {
             e.conditions.push_back({"3014", "ALLERGY", "ALERT", "Bee stings"});
         },
         {"3014 | medcondition | Medical Condition Changed | Medical condition record changed: "
          "Allergy | Note Changed Peanuts | Note Changed Peanuts; Bee stings"},
         {kMerged}},
        {"2015-10-07 23:00:00",
         "the new column's wait is over",
         [](Export&) {},
         {"3011 | lowavggrade | Very Low Average Grades | Very low Quarter 1 average grades of "
          "20% (Final) in their classes |  | "},
         {kMerged}},
        // Extra credit over 100 holds every grade back; the school is told which grade it is.
        {"2015-10-08 23:00:00",
         "a grade above 100 arrives",
         [](Export& e) {
             e.extraGrades.push_back({"3013", "HIS9-1", "Q1", "BONUS", "105"});
         },
         {" | system | Invalid Grades Detected | Grades were detected in the export that cannot be "
          "processed by the Auguron Builder.  Please contact your IT department or Harbrell "
          "Support to help resolve this issue. |  | "},
         {kMerged,
          "KVLDBOptimTableBuilder::CacheStudentGradeRecords\tInvalid grade 105 (a grade is a "
          "number from 0 to 100): student 3013, section HIS9-1, grading period Q1, grade Bonus."}},
    };
}

class OrdinaryChangesTest : public E2eTest {};

TEST_F(OrdinaryChangesTest, EachNightWritesOnlyTheAuguronsItsChangeCallsFor) {
    Export school;
    std::set<QString> before;
    for (const Night& night : Nights()) {
        SCOPED_TRACE(std::string(night.clock) + ": " + night.change);
        night.apply(school);
        ASSERT_TRUE(Write(Data() + "/school.kxe", FullExport(school)));
        SetClock(night.clock);
        const e2e::Result result = Run({"run", "--path={D}"});
        ASSERT_EQ(result.exitCode, 0);
        QStringList written;
        for (const QString& row :
             AuguronRows("SELECT auguron_key, admin_key, type_key, title, details, data_before, "
                         "data_after FROM auguron")) {
            const QString key = row.section(" | ", 0, 0);
            if (before.insert(key).second) written.append(row.section(" | ", 1));
        }
        written.sort();
        EXPECT_EQ(written, night.written);
        QStringList warnings;
        for (const QString& line : result.out)
            if (line.startsWith("log\tWarning")) warnings.append(line.section('\t', 3));
        EXPECT_EQ(warnings, night.warnings);
    }
}

}  // namespace
