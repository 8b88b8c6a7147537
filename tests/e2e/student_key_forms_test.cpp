// The example school two nights running, its students keyed by one number each night. Some files
// write the keys with fewer or more leading zeros than the others: the student files (names and
// classes: both hold student lines), the students' names alone, their classes alone, or the
// contacts; the first night as the others or already apart, read before or after them. The night
// reads as the one before: the same student whatever form his key takes, no value changes and no
// Auguron is added. A first night with the files apart keys each student as the students' names
// do.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

const QString kExample = QString::fromUtf8(AUGURONS_EXAMPLE);

struct KeyForms {
    const char* name;
    int zeros;  // the leading zeros of every file's keys but those apart
    // Each night, the files whose keys take apartZeros leading zeros instead.
    QStringList apart[2];
    int apartZeros;
    // Written under another name both nights, so that it is read first ("a-") or last ("z-").
    const char* renamed;
    const char* as;
};

void PrintTo(const KeyForms& forms, std::ostream* os) {
    *os << forms.name;
}

const QStringList kStudentFiles = {"students.kxe", "year-schedules.kxe"};
const QStringList kNames = {"students.kxe"};
const QStringList kClasses = {"year-schedules.kxe"};
const QStringList kContacts = {"contacts.kxe"};

const KeyForms kKeyForms[] = {
    {"StudentFileStrippedReadFirst", 1, {{}, kStudentFiles}, 0, "students.kxe", "a-students.kxe"},
    {"StudentFileStrippedReadLast", 1, {{}, kStudentFiles}, 0, "students.kxe", "z-students.kxe"},
    {"StudentFilePaddedReadFirst", 0, {{}, kStudentFiles}, 1, "students.kxe", "a-students.kxe"},
    {"StudentFilePaddedReadLast", 0, {{}, kStudentFiles}, 1, "students.kxe", "z-students.kxe"},
    {"ContactsPaddedReadFirst", 0, {{}, kContacts}, 2, "contacts.kxe", "a-contacts.kxe"},
    {"ContactsPaddedReadLast", 0, {{}, kContacts}, 2, "contacts.kxe", "z-contacts.kxe"},
    {"ContactsStrippedReadFirst", 1, {{}, kContacts}, 0, "contacts.kxe", "a-contacts.kxe"},
    {"ContactsStrippedReadLast", 1, {{}, kContacts}, 0, "contacts.kxe", "z-contacts.kxe"},
    // The names alone saved by a spreadsheet, the classes (StdKey StdSecRef) as before.
    {"NamesStrippedReadFirst", 1, {{}, kNames}, 0, "students.kxe", "a-students.kxe"},
    {"NamesStrippedReadLast", 1, {{}, kNames}, 0, "students.kxe", "z-students.kxe"},
    {"NamesPaddedReadFirst", 0, {{}, kNames}, 1, "students.kxe", "a-students.kxe"},
    {"NamesPaddedReadLast", 0, {{}, kNames}, 1, "students.kxe", "z-students.kxe"},
    // The classes alone in the other form, before or after the names.
    {"ClassesStrippedNamesFirst", 1, {{}, kClasses}, 0, "students.kxe", "a-students.kxe"},
    {"ClassesStrippedNamesLast", 1, {{}, kClasses}, 0, "students.kxe", "z-students.kxe"},
    {"ClassesPaddedNamesFirst", 0, {{}, kClasses}, 1, "students.kxe", "a-students.kxe"},
    {"ClassesPaddedNamesLast", 0, {{}, kClasses}, 1, "students.kxe", "z-students.kxe"},
    // Apart from the first night on.
    {"NamesStrippedEveryNightReadFirst", 1, {kNames, kNames}, 0, "students.kxe", "a-students.kxe"},
    {"NamesStrippedEveryNightReadLast", 1, {kNames, kNames}, 0, "students.kxe", "z-students.kxe"},
    {"ClassesStrippedEveryNightNamesLast",
     1,
     {kClasses, kClasses},
     0,
     "students.kxe",
     "z-students.kxe"},
    {"ClassesPaddedEveryNightNamesFirst",
     0,
     {kClasses, kClasses},
     1,
     "students.kxe",
     "a-students.kxe"},
};

class StudentKeyFormsTest : public E2eTest, public ::testing::WithParamInterface<KeyForms> {
protected:
    void WriteNight(const KeyForms& forms, int night) {
        const QRegularExpression key("\\b(2045[1-5])\\b");
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files)) {
            QFile in(kExample + "/" + name);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            QString text = QString::fromLatin1(in.readAll());
            const int zeros = forms.apart[night].contains(name) ? forms.apartZeros : forms.zeros;
            text.replace(key, QString(zeros, '0') + "\\1");
            QFile out(Data() + "/" + (name == forms.renamed ? QString(forms.as) : name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(text.toLatin1()), text.size());
        }
    }
    // Every value of the school's students and their records, and the Augurons.
    QStringList Values() const {
        QStringList rows;
        for (const char* table :
             {"student_cache (admin_key, first_name, last_name, goes_by_name, calendar_key, "
              "grade_level, date_created, enter_date)",
              "address_cache (admin_key, address_type, address1, address2)",
              "locker_cache (admin_key, locker_num)",
              "student_contact_cache (admin_key, con_key, name, pickup, lives_with, custody, "
              "emergency)",
              "note_cache (admin_key, note_key, title, content)",
              "medical_condition_cache (admin_key, type, severity, note)",
              "conduct_incident_cache (admin_key, incident_key, name)",
              "student_schedule_cache (admin_key, sec_key, name)",
              "student_grades_cache (admin_key, sec_key, bin_key, grade_name, grade_value)",
              "daily_attendance_cache (admin_key, time_frame)",
              "auguron (admin_key, type_key, title, data_before, data_after)"}) {
            const QString name = QString(table).section(' ', 0, 0);
            const QString columns = QString(table).section('(', 1).chopped(1);
            rows += AuguronRows("SELECT '" + name + "', " + columns + " FROM " + name);
        }
        return rows;
    }
};

TEST_P(StudentKeyFormsTest, KeysOfOneNumberNameTheSameStudentInEitherOrder) {
    const KeyForms& forms = GetParam();
    ASSERT_NO_FATAL_FAILURE(WriteNight(forms, 0));
    ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    const QStringList values = Values();
    // Five students, keyed as their names are.
    const int zeros = forms.apart[0].contains("students.kxe") ? forms.apartZeros : forms.zeros;
    ASSERT_EQ(AuguronRows("SELECT admin_key FROM student_cache WHERE last_name = 'Kowalczyk' "
                          "OR first_name = '' OR first_name IS NULL"),
              QStringList{QString(zeros, '0') + "20454"});
    ASSERT_EQ(AuguronRows("SELECT count(*) FROM student_cache"), QStringList{"5"});

    ASSERT_NO_FATAL_FAILURE(WriteNight(forms, 1));
    ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
    ExpectStatus("{D}", "Succeeded");
    const QStringList read = Values();
    QStringList added;
    QStringList lost;
    for (const QString& row : read)
        if (!values.contains(row)) added.append(row);
    for (const QString& row : values)
        if (!read.contains(row)) lost.append(row);
    EXPECT_EQ(added, QStringList());
    EXPECT_EQ(lost, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Nights, StudentKeyFormsTest, ::testing::ValuesIn(kKeyForms),
                         [](const ::testing::TestParamInfo<KeyForms>& info) {
                             return std::string(info.param.name);
                         });

// Keys of one number a school writes for two students: the students' names table has Fischer
// 020451 and Mbeki 20451, whose contacts, notes, medical conditions and classes name each as his
// names do, before the names or after them, either student first. Each student keeps his own
// records, and the log says once that the two keys are two students. A key with a letter has no
// number: S020451 is not Roux S20451, and its contact belongs to no student; nor does a note of
// 0020451, a third form of the number of two students. The next night reads as this one.
class StudentKeyNumbersTest : public E2eTest {};

TEST_F(StudentKeyNumbersTest, TwoStudentsWhoseKeysAreOneNumberKeepTheirOwnRecords) {
    const struct {
        const char* name;
        const char* contacts;  // the file names of the contacts and of the other records
        const char* notes;
        bool fischerFirst;
        const char* split;  // the line that found the number two students'
    } cases[] = {
        {"records first, Fischer first", "contacts.kxe", "notes.kxe", true,
         "contacts.kxe, 3:  The key 20451 names another student than the key 020451"},
        {"records first, Mbeki first", "contacts.kxe", "notes.kxe", false,
         "contacts.kxe, 3:  The key 20451 names another student than the key 020451"},
        {"records last, Fischer first", "z-contacts.kxe", "z-notes.kxe", true,
         "students.kxe, 3:  The key 20451 names another student than the key 020451"},
        {"records last, Mbeki first", "z-contacts.kxe", "z-notes.kxe", false,
         "students.kxe, 3:  The key 020451 names another student than the key 20451"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Data()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Data()));
        const QByteArray fischer = "020451\tFischer\tLena\r\n";
        const QByteArray mbeki = "20451\tMbeki\tThabo\r\n";
        const struct {
            const char* name;
            QByteArray text;
        } files[] = {
            {"students.kxe", "StdKey\tStdLastName\tStdFirstName\r\n" +
                                 (c.fischerFirst ? fischer + mbeki : mbeki + fischer) +
                                 "S20451\tRoux\tJose\r\n*\r\n"},
            {c.contacts,
             "ConStdRef\tConKey\tConFullName\r\n020451\tMOTHER\tFischer, Anna\r\n20451\tMOTHER\t"
             "Mbeki, Naledi\r\nS20451\tFATHER\tRoux, Paul\r\nS020451\tMOTHER\tRoux, "
             "Marie\r\n*\r\n"},
            {c.notes,
             "NoteStdRef\tNoteKey\tNoteTitle\tNoteContent\r\n0020451\tN1\tBus\tBus 4\r\n"
             "020451\tN2\tReading\tTuesdays\r\n20451\tN3\tChess\tFridays\r\n*\r\n"
             "MedConditStdRef\tMedConditTypeRef\tMedConditNote\r\n020451\tASTH\tInhaler\r\n"
             "20451\tDIAB\tGlucose\r\n*\r\nSecKey\tSecName\r\nA1\tArt\r\nB1\tBand\r\n*\r\n"
             "StdKey\tStdSecRef\r\n020451\tA1\r\n20451\tB1\r\n*\r\n"},
        };
        for (const auto& file : files) {
            QFile out(Data() + "/" + file.name);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(file.text), file.text.size());
        }
        QStringList augurons;
        for (int night = 0; night < 2; ++night) {
            const e2e::Result result = Run({"run", "--path={D}"});
            ASSERT_EQ(result.exitCode, 0);
            ExpectStatus("{D}", "Succeeded");
            EXPECT_EQ(AuguronRows("SELECT admin_key, first_name, last_name FROM student_cache"),
                      (QStringList{"020451 | Lena | Fischer", "20451 | Thabo | Mbeki",
                                   "S20451 | Jose | Roux"}));
            // The contact and note of keys no student line has stay with no student's name.
            EXPECT_EQ(AuguronRows("SELECT admin_key, name FROM student_contact_cache"),
                      (QStringList{"020451 | Anna Fischer", "20451 | Naledi Mbeki",
                                   "S020451 | Marie Roux", "S20451 | Paul Roux"}));
            EXPECT_EQ(AuguronRows("SELECT admin_key, title FROM note_cache"),
                      (QStringList{"0020451 | Bus", "020451 | Reading", "20451 | Chess"}));
            EXPECT_EQ(AuguronRows("SELECT admin_key, note FROM medical_condition_cache"),
                      (QStringList{"020451 | Inhaler", "20451 | Glucose"}));
            EXPECT_EQ(AuguronRows("SELECT admin_key, sec_key FROM student_schedule_cache"),
                      (QStringList{"020451 | A1", "20451 | B1"}));
            QStringList warnings = result.out.filter(QRegularExpression("^log\tWarning.*student"));
            for (QString& line : warnings) line = line.section('\t', 4);
            const QString contacts = QString(c.contacts) + ", 5:  ";
            const QString notes = QString(c.notes) + ", 2:  ";
            EXPECT_EQ(
                warnings,
                (QStringList{QString(c.split) +
                                 " before it in this table, though the two are the same number: "
                                 "they are read as two students.",
                             contacts + "No student line has the key S020451: the lines of this "
                                        "table that name it belong to no student.",
                             notes + "No student line has the key 0020451: the lines of this table "
                                     "that name it belong to no student.",
                             "Found some students that were implicitly added: S020451, 0020451"}));
            const QStringList rows = AuguronRows("SELECT admin_key, title FROM auguron");
            if (night == 1) {
                EXPECT_EQ(rows, augurons);
            }
            augurons = rows;
        }
    }
}

}  // namespace
