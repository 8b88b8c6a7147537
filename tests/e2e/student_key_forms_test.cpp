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

}  // namespace
