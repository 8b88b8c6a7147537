// Three runs of the small school at a pinned clock: all its full extracts (persons, structure,
// attendance, conduct, grades, fees), then with the update extract in "Updates", then unchanged.
// After each, the Auguron rows of the school's database are exactly the expected ones.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

class SmallSchoolTest : public E2eTest {
protected:
    // Copies the small school's extracts into the data folder: every full extract, and with
    // updates the update extract in "Updates".
    void CopyFixture(bool updates) {
        const QString source = QString::fromUtf8(AUGURONS_TEST_DATA) + "/small-school/";
        const QStringList full = QDir(source).entryList({"*.kxe"}, QDir::Files, QDir::Name);
        ASSERT_FALSE(full.isEmpty());
        const QStringList update = {"Updates/persons.kxu"};
        for (const QString& relative : updates ? update : full) {
            const QString target = Data() + "/" + relative;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
            QFile::remove(target);
            ASSERT_TRUE(QFile::copy(source + relative, target)) << relative.toStdString();
        }
    }

    void RunOnce() {
        const e2e::Result result = Run({"run", "--path={D}"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, QStringList());
        ExpectStatus("{D}", "Succeeded");
    }

    QStringList Rows() {
        return AuguronRows(
            "SELECT type_key, admin_key, title, details, data_before, data_after, priority, "
            "filter_value FROM auguron");
    }
};

TEST_F(SmallSchoolTest, FullThenUpdateThenUnchanged) {
    // The first run sets the baseline: of the students nothing is reported. (Student 1099, named
    // only by a sibling column, is hidden by the summaries, so no "Student Issues" row.) The
    // grades of the year start the two weeks' wait for grade Augurons; that notice stays.
    const QString gradesReceived =
        "system |  | Grades Received | New grades were received, grade Augurons will be generated "
        "in two weeks if no new grades are received |  | Monday June 15, 2015 | 1 | ";
    CopyFixture(false);
    RunOnce();
    EXPECT_EQ(Rows(), QStringList{gradesReceived});
    // The hidden student is named in the log, marked as a value of the school's, and kept out of
    // the student cache.
    EXPECT_EQ(FileLines(Data() + "/" + e2e::kLogFileName)
                  .filter(QString("Found some students that were implicitly added: ") +
                          QChar(0x2068) + "1099" + QChar(0x2069))
                  .size(),
              1);
    // That is his only line: the sibling column that names him is a value of 1001's line, not a
    // line of 1099's own that would belong to no student.
    EXPECT_EQ(FileLines(Data() + "/" + e2e::kLogFileName).filter("1099").size(), 1);
    EXPECT_EQ(
        AuguronRows("SELECT admin_key, first_name, last_name, grade_level FROM student_cache"),
        (QStringList{"1001 | Emma | Carter | 08", "1002 | Bao | Nguyen | 07",
                     "1003 | John | Smith | 08", "1004 | Anika | Patel | 07"}));

    // The update adds a student and changes an address, a contact's custody, a note and a
    // condition. It also gives a student a second locker; the first stays, so no locker is
    // reported changed.
    const QStringList updated = {
        "address | 1002 | Address Changed | Changed addresses | 220 Birch Lane, Apt 4, Maple "
        "Grove, MN 55369 | 415 Oak Street, Apt 4, Maple Grove, MN 55311 | 1 | ",
        "custody | 1001 | Contact has Changed Custody Status | James Carter now has custody of "
        "Emma |  | Has Custody | 3 | ",
        "medcondition | 1001 | Medical Condition Changed | Medical condition record changed: "
        "Asthma | Severity Changed 1\nNote Changed Exercise induced | Severity Changed 2\nNote "
        "Changed Severe since May | 1 | ",
        "note | 1001 | Note Changed | Note changed from: Rides bus 4 in the afternoon to: Rides "
        "bus 7 in the afternoon | Rides bus 4 in the afternoon | Rides bus 7 in the afternoon | "
        "1 | ",
        "student | 1005 | New Student | New student in your school |  |  | 1 | ",
        gradesReceived,
    };
    CopyFixture(true);
    RunOnce();
    EXPECT_EQ(Rows(), updated);

    RunOnce();
    EXPECT_EQ(Rows(), updated);
}

}  // namespace
