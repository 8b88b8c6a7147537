// The example school's runs, as examples/school/runs.tsv lists them and scripts/run-example
// makes them: every run succeeds, and together they show an Auguron of every family, so the
// example a newcomer runs first cannot quietly stop showing one.
#include <gtest/gtest.h>

#include <QSet>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

struct Copy {
    QString pattern;  // a file or pattern of the example folder
    QString folder;   // where in the data folder it goes
};

struct ExampleRun {
    QString clock;
    QVector<Copy> copies;
};

const QString kExample = QString::fromUtf8(AUGURONS_EXAMPLE);

class ExampleSchoolTest : public E2eTest {
protected:
    // The table's lines with the same clock make one run.
    static QVector<ExampleRun> ReadRuns() {
        QVector<ExampleRun> runs;
        for (const QString& line : QString::fromUtf8(Read(kExample + "/runs.tsv")).split('\n')) {
            if (line.isEmpty() || line.startsWith('#')) continue;
            const QStringList fields = line.split('\t');
            if (fields.size() != 3) {
                ADD_FAILURE() << "runs.tsv: not three fields: " << line.toStdString();
                continue;
            }
            if (runs.isEmpty() || runs.last().clock != fields[0]) runs.append({fields[0], {}});
            runs.last().copies.append({fields[1], fields[2]});
        }
        return runs;
    }

    void CopyInto(const Copy& copy) {
        const QFileInfo pattern(kExample + "/" + copy.pattern);
        const QDir source = pattern.absoluteDir();
        const QStringList files = source.entryList({pattern.fileName()}, QDir::Files, QDir::Name);
        ASSERT_FALSE(files.isEmpty()) << copy.pattern.toStdString();
        const QString target = Data() + "/" + copy.folder;
        ASSERT_TRUE(QDir().mkpath(target));
        for (const QString& file : files) {
            QFile::remove(target + "/" + file);
            ASSERT_TRUE(QFile::copy(source.filePath(file), target + "/" + file))
                << file.toStdString();
        }
    }
};

// A family and the kinds (and, for the system kind, the title) that stand for it.
struct Family {
    const char* name;
    QStringList kinds;
};

TEST_F(ExampleSchoolTest, ItsRunsShowEveryFamilyOfAugurons) {
    const QVector<ExampleRun> runs = ReadRuns();
    ASSERT_GE(runs.size(), 2);
    QSet<QString> seen;  // "type_key | title" of every row any run left
    for (const ExampleRun& run : runs) {
        for (const Copy& copy : run.copies) ASSERT_NO_FATAL_FAILURE(CopyInto(copy));
        SetClock(run.clock);
        const e2e::Result result = Run({"run", "--path={D}"});
        EXPECT_EQ(result.exitCode, 0) << run.clock.toStdString();
        EXPECT_EQ(result.err, QStringList()) << run.clock.toStdString();
        EXPECT_EQ(FileLines(Data() + "/BuilderStatus.tmp").value(0).section('\t', 1, 1),
                  "Succeeded")
            << run.clock.toStdString();
        for (const QString& row : AuguronRows("SELECT type_key, title FROM auguron"))
            seen.insert(row);
        // The example's data is well formed: the import refuses none of it (a refused value,
        // such as an afternoon period's time, would be lost).
        e2e::ExpectNoRefusal(result, run.clock.toStdString());
    }

    const Family families[] = {
        {"student details and contacts",
         {"student", "address", "locker", "vehicle", "custody", "contact"}},
        {"medical and notes", {"medcondition", "medhistory", "note"}},
        {"class changes", {"class"}},
        {"attendance", {"greatatt", "attinfraction", "tenpercentatt"}},
        {"grades", {"highavggrade", "lowavggrade", "highclassgrade", "lowclassgrade"}},
        {"conduct", {"posconduct", "negconduct"}},
        {"data issue", {"system | Student Issues"}},
    };
    for (const Family& family : families) {
        bool shown = false;
        for (const QString& row : seen) {
            for (const QString& kind : family.kinds)
                shown = shown ||
                        (kind.contains(" | ") ? row == kind : row.section(" | ", 0, 0) == kind);
        }
        EXPECT_TRUE(shown) << "no Auguron of the family " << family.name;
    }
}

}  // namespace
