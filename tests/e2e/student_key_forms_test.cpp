// The example school two nights running, its students keyed by one number each night; the second
// night the student files (students and their classes: both hold student lines) or the contacts
// write the keys with fewer or more leading zeros than the others and than the night before, and
// are read before or after them. The night reads as the one before: the same
// student whatever form his key takes, no value changes and no Auguron is added.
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
    int firstNight;  // the leading zeros of every key the first night
    // The second night, the files whose keys take other leading zeros, and how many.
    QStringList changed;
    int secondNight;
    // Written under another name both nights, so that it is read first ("a-") or last ("z-").
    const char* renamed;
    const char* as;
};

const KeyForms kKeyForms[] = {
    {"StudentFileStrippedReadFirst",
     1,
     {"students.kxe", "year-schedules.kxe"},
     0,
     "students.kxe",
     "a-students.kxe"},
    {"StudentFileStrippedReadLast",
     1,
     {"students.kxe", "year-schedules.kxe"},
     0,
     "students.kxe",
     "z-students.kxe"},
    {"StudentFilePaddedReadFirst",
     0,
     {"students.kxe", "year-schedules.kxe"},
     1,
     "students.kxe",
     "a-students.kxe"},
    {"StudentFilePaddedReadLast",
     0,
     {"students.kxe", "year-schedules.kxe"},
     1,
     "students.kxe",
     "z-students.kxe"},
    {"ContactsPaddedReadFirst", 0, {"contacts.kxe"}, 2, "contacts.kxe", "a-contacts.kxe"},
    {"ContactsPaddedReadLast", 0, {"contacts.kxe"}, 2, "contacts.kxe", "z-contacts.kxe"},
    {"ContactsStrippedReadFirst", 1, {"contacts.kxe"}, 0, "contacts.kxe", "a-contacts.kxe"},
    {"ContactsStrippedReadLast", 1, {"contacts.kxe"}, 0, "contacts.kxe", "z-contacts.kxe"},
};

class StudentKeyFormsTest : public E2eTest, public ::testing::WithParamInterface<KeyForms> {
protected:
    void WriteNight(const KeyForms& forms, int night) {
        const QRegularExpression key("\\b(2045[1-5])\\b");
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files)) {
            QFile in(kExample + "/" + name);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            QString text = QString::fromLatin1(in.readAll());
            const int zeros =
                night == 1 && forms.changed.contains(name) ? forms.secondNight : forms.firstNight;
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
    const QString cached = QString(forms.firstNight, '0') + "20454";
    ASSERT_TRUE(values.join("\n").contains("student_cache | " + cached + " | Piotr"));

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
