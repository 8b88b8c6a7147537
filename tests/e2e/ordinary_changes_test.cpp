// Nights of a small school whose full export changes each night in one of the ordinary ways a
// real export changes while no student changes class: a section or a course is renamed, a
// teacher changes, call lists are reordered, a grade column is added to a grading period that was
// evaluated already, a second condition of one type is added; and then the changes of persons and
// their records: contacts sent without keys, two notes of one day, an outcome for a victim, one
// student in two roles, corrected grades, moves, flags left empty, a withdrawn student, a nameless
// student, a student only a reference names, a student left out of the export, a blank key. Each
// night's new and removed Augurons must be the ones a person expects from that change: none
// claims a dropped class, a removed record or a milder condition that did not happen, and grades
// are evaluated when their wait is over.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <utility>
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
    // Corrected PROGRESS grades of quarter one: student and section to the value sent instead.
    std::map<std::pair<QByteArray, QByteArray>, QByteArray> correctedGrades;

    // The tables below follow all of the above, so that the lines the warnings name stay put.
    // The students' details, one line each: key, StdActive, street, city, state, ZIP, parking
    // spot, medical alert, locker.
    std::vector<QList<QByteArray>> details = {
        {"3011", "Y", "", "", "", "", "", "", ""},
        {"3012", "Y", "", "", "", "", "", "", ""},
        {"3013", "Y", "12 Oak Street", "Maple Grove", "MN", "55311", "", "", ""},
        {"3014", "Y", "", "", "", "", "", "", ""},
        {"3015", "Y", "", "", "", "", "", "", ""},
        {"3016", "Y", "", "", "", "", "", "", ""}};
    // A details line whose key is blank, after the others.
    bool blankKeyLine = false;
    // Students enrolled after the first export: key, last name, first name, and their sections.
    std::vector<QList<QByteArray>> newStudents;
    std::vector<QList<QByteArray>> newStudentSections;
    // Contacts sent without ConKey (with one once the school sends keys): student, key,
    // relationship, full name, pickup, lives with, custody, emergency.
    bool contactKeysSent = false;
    std::vector<QList<QByteArray>> keylessContacts = {
        {"3012", "P1", "Parent", "Fischer, Anna", "Y", "Y", "Y", "Y"}};
    // Notes: student, key, title, content.
    std::vector<QList<QByteArray>> notes = {{"3011", "N1", "Welcome", "Enrolled in August"}};
    // Incidents: key, perpetrator, victim, witness; outcomes: key, incident, target.
    std::vector<QList<QByteArray>> incidents = {{"INC-0", "3013", "", ""}};
    std::vector<QList<QByteArray>> outcomes;
    // The school year of the calendar and the grading period: it starts on the Monday of the
    // week of 1 September of this year.
    int year = 2015;
};

const char* const kStudents[] = {"3011", "3012", "3013", "3014", "3015", "3016"};

// The PROGRESS grades of quarter one: student 3012 did poorly in ALGEBRA I; the art grades are
// letters whose grade scores carry descriptions.
QByteArray ProgressGrades(const Export& e) {
    const char* const numbers[][3] = {{"88", "90", "86"}, {"89", "91", "40"}, {"90", "87", "88"},
                                      {"86", "88", "90"}, {"91", "89", "87"}, {"87", "92", "89"}};
    const char* const letters[] = {"A", "B", "A", "B", "C", "A"};
    QByteArray text;
    for (int s = 0; s < 6; ++s) {
        const QByteArray student = kStudents[s];
        const char* const sections[] = {"HIS9-1", "ENG9-1", "MATH9-1"};
        for (int c = 0; c < 3; ++c) {
            const auto corrected = e.correctedGrades.find({student, sections[c]});
            const QByteArray value = corrected != e.correctedGrades.end()
                                         ? corrected->second
                                         : QByteArray(numbers[s][c]);
            text += student + "\t" + sections[c] + "\tQ1\tPROGRESS\t" + value + "\r\n";
        }
        text += student + "\tART9-1\tQ1\tPROGRESS\t" + letters[s] + "\r\n";
    }
    return text;
}

QByteArray FullExport(const Export& e) {
    // The first day of the year, its last, and the end of its first quarter.
    const QDate first(e.year, 9, 1);
    const QDate start = first.addDays(1 - first.dayOfWeek());
    const auto day = [](const QDate& date) { return date.toString("yyyyMMdd").toLatin1(); };
    QByteArray text =
        "TermKey\tTermName\tTermCode\tTermStartDate\tTermEndDate\tTermParentTermRef\tTermOrder\r\n"
        "YR\tSCHOOL YEAR\tYR\t" +
        day(start) + "\t" + day(QDate(e.year + 1, 6, 10)) +
        "\tYR\t1\r\n*\r\n"
        "BinKey\tBinName\tBinCode\tBinStartDate\tBinEndDate\tBinOrder\r\n"
        "Q1\tQUARTER 1\tQ1\t" +
        day(start) + "\t" + day(QDate(e.year, 10, 30)) +
        "\t1\r\n*\r\n"
        "CalName\tCalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\tCalDateDesc\r\n";
    for (int i = 0; i < 5; ++i) text += "MAIN\t\t" + day(start.addDays(i)) + "\t\t1\t\r\n";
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
    text += ProgressGrades(e);
    for (const auto& line : e.extraGrades) text += line.join('\t') + "\r\n";
    text += "*\r\n";

    text +=
        "StdKey\tStdActive\tStdAddress1\tStdCity\tStdStateProv\tStdZip\tStdParkSpot\t"
        "StdMedAlert\tStdLockerNum\r\n";
    for (const auto& line : e.details) text += line.join('\t') + "\r\n";
    if (e.blankKeyLine) text += "\tN\t\t\t\t\t\t\t\r\n";
    text += "*\r\nStdKey\tStdLastName\tStdFirstName\tStdGradeLevel\r\n";
    for (const auto& line : e.newStudents) text += line.join('\t') + "\t09\r\n";
    text += "*\r\nStdKey\tStdSecRef\r\n";
    for (const auto& line : e.newStudentSections) text += line.join('\t') + "\r\n";
    text += QByteArray("*\r\nConStdRef\t") + (e.contactKeysSent ? "ConKey\t" : "") +
            "ConRelationship\tConFullName\tConPickup\tConLivesWith\tConHasCustody\t"
            "ConIsEmergency\r\n";
    for (QList<QByteArray> line : e.keylessContacts) {
        if (!e.contactKeysSent) line.removeAt(1);
        text += line.join('\t') + "\r\n";
    }
    text += "*\r\nNoteStdRef\tNoteKey\tNoteTitle\tNoteContent\r\n";
    for (const auto& line : e.notes) text += line.join('\t') + "\r\n";
    text +=
        "*\r\nCndInTypeKey\tCndInTypeName\tCndInTypePositive\r\nFIGHT\tFight\tN\r\n*\r\n"
        "CndInKey\tCndInTypeRef\tCndInPerpStdRef\tCndInVictimStdRef\tCndInWitnessStdRef\r\n";
    for (const auto& line : e.incidents)
        text += line[0] + "\tFIGHT\t" + line.mid(1).join('\t') + "\r\n";
    text += "*\r\nCndOutKey\tCndOutInRef\tCndOutTypeRef\tCndOutTargetStdRef\r\n";
    for (const auto& line : e.outcomes)
        text += line[0] + "\t" + line[1] + "\tPC\t" + line[2] + "\r\n";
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
    // The Augurons the night removes, as written.
    QStringList removed = {};
    // The night begins a school year: every Auguron of the year before is removed.
    bool yearBegins = false;
};

const char kNotice[] =
    " | system | Grades Received | New grades were received, grade Augurons will be generated in "
    "two weeks if no new grades are received |  | ";

const char kMerged[] =
    "KVUniversalImport::StoreMedConditFields\tschool.kxe, 73:  Medical condition on more than one "
    "line for 3014, type ALLERGY: the lines are merged into one condition, the most severe kept.";

const char kInvalidGrades[] =
    " | system | Invalid Grades Detected | Grades were detected in the export that cannot be "
    "processed by the Auguron Builder.  Please contact your IT department or Harbrell Support to "
    "help resolve this issue. |  | ";

const char kWithdrawn[] =
    "KVUniversalImport::StoreMainPersonField\tschool.kxe, 117:  StdActive W is read as not "
    "active.";

const char kImplicit[] =
    "KVLDBOptimTableBuilder::RemoveMissingPersons\tFound some students that were implicitly added: "
    "S3099";

// The contact line of S3099, which no student line has, named where it stands (the line moves
// with 3017's lines before it).
QString NoStudentLine(int line) {
    return "KVUniversalImport::GetStudent\tschool.kxe, " + QString::number(line) +
           ":  No student line has the key S3099: the lines of this table that name it belong to "
           "no student.";
}

const char kLowFinal[] =
    "3011 | lowavggrade | Very Low Average Grades | Very low Quarter 1 average grades of 20% "
    "(Final) in their classes |  | ";

// Student 3017 with an address, a locker, two classes, a contact and a note.
void Enrol3017(Export& e) {
    e.newStudents.push_back({"3017", "LINDQVIST", "ERIK"});
    e.details.push_back({"3017", "Y", "5 Elm Road", "Maple Grove", "MN", "55311", "", "", "L17"});
    e.newStudentSections = {{"3017", "HIS9-1"}, {"3017", "ENG9-1"}};
    e.keylessContacts.push_back({"3017", "P7", "Mother", "Lindqvist, Sara", "Y", "Y", "Y", "Y"});
    e.notes.push_back({"3017", "N1", "Welcome", "Enrolled in November"});
}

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
          "|  | "},
         {},
         {kNotice + QString("Tuesday September 22, 2015")}},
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
         {kLowFinal},
         {kMerged},
         {kNotice + QString("Wednesday October 07, 2015")}},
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
        {"2015-10-09 23:00:00",
         "the extra credit is withdrawn",
         [](Export& e) { e.extraGrades.pop_back(); },
         {},
         {kMerged},
         {kInvalidGrades}},
        // Without ConKey the contacts of one student are told apart by relationship and name.
        {"2015-10-12 23:00:00",
         "a second parent is sent without a contact key",
         [](Export& e) {
             e.keylessContacts.push_back(
                 {"3012", "P2", "Parent", "Fischer, Jonas", "N", "N", "N", "N"});
         },
         {"3012 | contact | New Contact | New contact named Jonas Fischer |  | "},
         {kMerged}},
        // Exporters key notes by their day: the second note of a day takes the first one's place,
        // and the school is told which line it lost.
        {"2015-10-13 23:00:00",
         "two notes of one day",
         [](Export& e) {
             e.notes.push_back({"3013", "2015-02-04", "Phone", "Call home"});
             e.notes.push_back({"3013", "2015-02-04", "Incident", "Fight"});
         },
         {"3013 | note | New Note | New note: Incident, Fight |  | "},
         {kMerged,
          "KVUniversalImport::StoreNoteFields\tschool.kxe, 131:  NoteKey 2015-02-04 of "
          "NoteStdRef 3013 repeats line 130 of this table: line 131 is kept."}},
        {"2015-10-13 23:30:00",
         "the lost note is sent no more",
         [](Export& e) { e.notes.erase(e.notes.end() - 2); },
         {},
         {kMerged}},
        {"2015-10-14 23:00:00",
         "an incident is reported",
         [](Export& e) {
             e.incidents.push_back({"INC-1", "3014", "3015", ""});
         },
         {"3014 | negconduct | New Conduct Incident | Involved in a conduct incident as a "
          "perpetrator |  | ",
          "3015 | negconduct | New Conduct Incident | Added conduct incident: victim |  | "},
         {kMerged}},
        // An outcome is given to its target; it makes no one a perpetrator.
        {"2015-10-15 23:00:00",
         "an outcome for the victim",
         [](Export& e) {
             e.outcomes.push_back({"OUT-1", "INC-1", "3015"});
         },
         {},
         {kMerged}},
        {"2015-10-16 23:00:00",
         "one student in two roles",
         [](Export& e) {
             e.incidents.push_back({"INC-2", "3016", "", "3016"});
         },
         {"3016 | negconduct | New Conduct Incident | Added conduct incident: witness |  | ",
          "3016 | negconduct | New Conduct Incident | Involved in a conduct incident as a "
          "perpetrator |  | "},
         {kMerged}},
        {"2015-10-19 23:00:00",
         "two grades are corrected",
         [](Export& e) {
             e.correctedGrades[{"3012", "MATH9-1"}] = "89";
             e.extraGrades[3][4] = "62";  // 3014's FINAL
         },
         {kNotice + QString("Monday November 02, 2015")},
         {kMerged}},
        // The notices of the school have no student's key: a line without one removes none.
        {"2015-10-20 23:00:00",
         "a student line with a blank key",
         [](Export& e) { e.blankKeyLine = true; },
         {},
         {kMerged,
          "KVUniversalImport::StoreDataLine\tschool.kxe, 119:  StdKey is empty: the "
          "line names no record to store it on and is not stored."}},
        {"2015-10-21 23:00:00",
         "a move to another town (and the blank line is gone)",
         [](Export& e) {
             e.blankKeyLine = false;
             e.details[2] = {"3013", "Y", "12 Oak Street", "Duluth", "MN", "55802", "", "", ""};
         },
         {"3013 | address | Address Changed | Changed addresses | 12 Oak Street, Maple Grove, MN "
          "55311 | 12 Oak Street, Duluth, MN 55802"},
         {kMerged}},
        {"2015-10-22 23:00:00",
         "a case-only address edit",
         [](Export& e) { e.details[2][2] = "12 Oak  street"; },
         {},
         {kMerged}},
        // Empty flags say nothing: Jonas still may not pick up, live with or have custody.
        {"2015-10-23 23:00:00",
         "a contact's flags come empty",
         [](Export& e) {
             for (int i = 4; i < 8; ++i) e.keylessContacts[1][i] = "";
         },
         {},
         {kMerged}},
        {"2015-10-26 23:00:00",
         "a student is marked withdrawn",
         [](Export& e) { e.details[4][1] = "W"; },
         {},
         {kMerged, kWithdrawn},
         {"3015 | lowclassgrade | Low Grade in Class | Only C in Studio Art And Design (Quarter 1) "
          "|  | ",
          "3015 | negconduct | New Conduct Incident | Added conduct incident: victim |  | "}},
        {"2015-10-27 23:00:00",
         "a medical alert is given",
         [](Export& e) { e.details[2][7] = "Uses an inhaler"; },
         {"3013 | medcondition | New Medical Condition | New medical condition: Medical alert |  "
          "| "},
         {kMerged, kWithdrawn}},
        // The school has no licence plates.
        {"2015-10-28 23:00:00",
         "a parking spot is given",
         [](Export& e) { e.details[3][6] = "P12"; },
         {"3014 | vehicle | Vehicle Added | New parking spot: P12 |  | P12"},
         {kMerged, kWithdrawn}},
        {"2015-10-29 23:00:00",
         "a student enrols without a name",
         [](Export& e) {
             e.newStudents.push_back({"3018", "", ""});
             e.details.push_back({"3018", "Y", "", "", "", "", "", "", ""});
         },
         {" | system | Student Issues | Some Students do not have names.  Please contact your IT "
          "department or Harbrell Support to help resolve this issue |  | 3018",
          "3018 | student | New Student | New student in your school |  | "},
         {kMerged, kWithdrawn}},
        {"2015-10-30 23:00:00",
         "the nameless student is named",
         [](Export& e) {
             e.newStudents[0] = {"3018", "BERG", "INGRID"};
         },
         {},
         {kMerged, kWithdrawn},
         {" | system | Student Issues | Some Students do not have names.  Please contact your IT "
          "department or Harbrell Support to help resolve this issue |  | 3018"}},
        // Quarter one is evaluated again: the alert on the grade that was corrected goes, and
        // 3011's very low FINAL average stays, rewritten with its distance from the new mean (58
        // points before, 53 now).
        {"2015-11-02 23:00:00",
         "the corrected grades' wait is over",
         [](Export&) {},
         {kLowFinal},
         {kMerged, kWithdrawn},
         {kNotice + QString("Monday November 02, 2015"), kLowFinal,
          "3012 | lowclassgrade | Low Grade in Class | Only 40 in Algebra I (Quarter 1) |  | "}},
        {"2015-11-03 23:00:00",
         "a student only a reference names",
         [](Export& e) {
             e.keylessContacts.push_back(
                 {"S3099", "P9", "Parent", "Doe, Jane", "Y", "Y", "Y", "Y"});
         },
         {},
         {kMerged, kWithdrawn, NoStudentLine(129), kImplicit}},
        {"2015-11-04 23:00:00",
         "a new student enrols",
         Enrol3017,
         {"3017 | student | New Student | New student in your school |  | "},
         {kMerged, kWithdrawn, NoStudentLine(133), kImplicit}},
        // Every line of 3017 is gone from the export: he is taken as a student who left, whose
        // records are kept, not reported removed, and who is not new when he comes back.
        {"2015-11-05 23:00:00",
         "a student is left out of the export",
         [](Export& e) {
             e.newStudents.pop_back();
             e.details.pop_back();
             e.newStudentSections.clear();
             e.keylessContacts.pop_back();
             e.notes.pop_back();
         },
         {},
         {kMerged, kWithdrawn, NoStudentLine(129), kImplicit,
          "KVLDBOptimTableBuilder::BuildAugurons\tFound some students that are no longer in the "
          "export, kept as students who left: 3017"},
         {"3017 | student | New Student | New student in your school |  | "}},
        {"2015-11-06 23:00:00",
         "the student is back",
         Enrol3017,
         {},
         {kMerged, kWithdrawn, NoStudentLine(133), kImplicit}},
        // The contacts now known by ConKey are the ones known by relationship and name before.
        {"2015-11-09 23:00:00",
         "contact keys are sent",
         [](Export& e) { e.contactKeysSent = true; },
         {},
         {kMerged, kWithdrawn, NoStudentLine(133), kImplicit}},
        // Last year's incidents and notes are not exported again: the year starts without any.
        {"2016-09-06 23:00:00",
         "a new school year begins",
         [](Export& e) {
             e.year = 2016;
             e.incidents.clear();
             e.outcomes.clear();
             e.notes.clear();
         },
         {kNotice + QString("Tuesday September 20, 2016")},
         {kMerged, kWithdrawn, NoStudentLine(133), kImplicit},
         {},
         true},
        {"2016-09-07 23:00:00",
         "the first incident of the year",
         [](Export& e) {
             e.incidents.push_back({"INC-7", "3013", "3014", "3016"});
         },
         {"3013 | negconduct | New Conduct Incident | Involved in a conduct incident as a "
          "perpetrator |  | ",
          "3014 | negconduct | New Conduct Incident | Involved in a conduct incident as a victim "
          "|  | ",
          "3016 | negconduct | New Conduct Incident | Added conduct incident: witness |  | "},
         {kMerged, kWithdrawn, NoStudentLine(133), kImplicit}},
        // Four weeks into the year every kind of Auguron is made again; the grades' wait is over.
        {"2016-10-04 23:00:00",
         "the first note of the year",
         [](Export& e) {
             e.notes.push_back({"3012", "N2", "Bus", "Takes bus 4"});
         },
         {kLowFinal, "3012 | note | New Note | New note: Bus, Takes bus 4 |  | "},
         {kMerged, kWithdrawn, NoStudentLine(133), kImplicit},
         {kNotice + QString("Tuesday September 20, 2016")}},
    };
}

class OrdinaryChangesTest : public E2eTest {};

TEST_F(OrdinaryChangesTest, EachNightWritesOnlyTheAuguronsItsChangeCallsFor) {
    Export school;
    std::map<QString, QString> before;  // auguron_key -> the row
    for (const Night& night : Nights()) {
        SCOPED_TRACE(std::string(night.clock) + ": " + night.change);
        night.apply(school);
        ASSERT_TRUE(Write(Data() + "/school.kxe", FullExport(school)));
        SetClock(night.clock);
        const e2e::Result result = Run({"run", "--path={D}"});
        ASSERT_EQ(result.exitCode, 0);
        QStringList written;
        std::map<QString, QString> now;
        for (const QString& row :
             AuguronRows("SELECT auguron_key, admin_key, type_key, title, details, data_before, "
                         "data_after FROM auguron")) {
            const QString key = row.section(" | ", 0, 0);
            now[key] = row.section(" | ", 1);
            if (before.count(key) == 0) written.append(now[key]);
        }
        QStringList removed;
        QStringList lastYear;
        for (const auto& [key, row] : before) {
            if (now.count(key) == 0) removed.append(row);
            lastYear.append(row);
        }
        before = now;
        written.sort();
        removed.sort();
        lastYear.sort();
        EXPECT_EQ(written, night.written);
        EXPECT_EQ(removed, night.yearBegins ? lastYear : night.removed);
        QStringList warnings;
        for (const QString& line : result.out)
            if (line.startsWith("log\tWarning")) warnings.append(line.section('\t', 3));
        EXPECT_EQ(warnings, night.warnings);
    }
}

}  // namespace
