// What a night after the first costs beside the first. The second night finds each cached row by
// its key; a lookup that reads the rows beside it grows with the square of a student's rows in
// one place, which the first night, inserting into empty tables, never shows.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDir>

#include <algorithm>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

// Processor time (user and system) of the child processes that ended so far.
double ChildProcessorSeconds() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One student in one class with `columns` grade columns in one grading period.
QByteArray OneStudentManyGrades(int columns) {
    QByteArray text =
        "TermKey\tTermName\tTermCode\tTermStartDate\tTermEndDate\tTermParentTermRef\tTermOrder\r\n"
        "YR\tSCHOOL YEAR\tYR\t20140825\t20150612\tYR\t1\r\n*\r\n"
        "BinKey\tBinName\tBinCode\tBinStartDate\tBinEndDate\tBinOrder\r\n"
        "Q4\tQUARTER 4\tQ4\t20150401\t20150612\t1\r\n*\r\n"
        "CrsKey\tCrsName\r\nENG9\tENGLISH 9\r\n*\r\n"
        "SecKey\tSecCrsRef\tSecName\r\nENG9-1\tENG9\tENGLISH 9\r\n*\r\n"
        "StdKey\tStdLastName\tStdFirstName\tStdGradeLevel\r\n1001\tPUPIL\tONE\t09\r\n*\r\n"
        "StdKey\tStdSecRef\r\n1001\tENG9-1\r\n*\r\n"
        "GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue\r\n";
    for (int c = 0; c < columns; ++c)
        text += "1001\tENG9-1\tQ4\tC" + QByteArray::number(10000 + c) + "\t" +
                QByteArray::number(50 + c % 50) + "\r\n";
    return text + "*\r\n";
}

// A ratio of processor times is the one timing a test may hold, and only as a ratio of two runs
// measured together: each run's own processor time, not the wall clock, and the best of three
// tries, so that a busy machine does not fail it. A second night that scans the class's grades
// for each grade takes several times the first at 4,000 columns; one that finds each by its key
// takes about what the first takes.
TEST_F(E2eTest, TheSecondNightOfManyGradesCostsAboutWhatTheFirstCosts) {
    constexpr int kColumns = 4000;
    const QByteArray extract = OneStudentManyGrades(kColumns);
    double best = -1;
    for (int attempt = 0; attempt < 3 && !(best >= 0 && best <= 3.0); ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(QDir(Data()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Data()));
        double seconds[2] = {0, 0};
        for (double& night : seconds) {
            const double before = ChildProcessorSeconds();
            RunOneExtract(extract);
            night = ChildProcessorSeconds() - before;
        }
        // The second night found every grade the first cached.
        EXPECT_EQ(
            AuguronRows("SELECT updated, count(*) FROM student_grades_cache GROUP BY updated"),
            QStringList({"1 | " + QString::number(kColumns)}));
        ASSERT_GT(seconds[0], 0.0);
        const double ratio = seconds[1] / seconds[0];
        best = best < 0 ? ratio : std::min(best, ratio);
    }
    EXPECT_LE(best, 3.0);
}

}  // namespace
