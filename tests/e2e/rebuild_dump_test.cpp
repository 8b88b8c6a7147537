// A generated school built twice at a pinned clock: the first build, then a nightly one whose
// extracts change, add and remove period and daily marks (and bring the update extract of new and
// inactive students). After each build every table of the Auguron database, row for row in its
// stored order and mark for mark, equals the reviewed dump in tests/data/rebuild-dumps. With
// AUGURONS_UPDATE_DUMPS set the dumps replace those files and the test fails, so that a run that
// rewrote them never passes (review the difference before committing it).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/generated_school.h"

namespace {

using e2e::E2eTest;

constexpr int kStudents = 60;

// Every table's schema and rows in rowid order; a value shows its type: NULL, a number bare, a
// text quoted.
QByteArray Dump(const QString& path) {
    QByteArray dump;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rebuild_dump");
        db.setDatabaseName(path);
        if (!db.open()) return "<cannot open>";
        QSqlQuery tables(db);
        tables.exec("SELECT name, sql FROM sqlite_master ORDER BY type, name");
        QStringList names;
        while (tables.next()) {
            dump += tables.value(1).toString().toUtf8() + ";\n";
            if (tables.value(1).toString().startsWith("CREATE TABLE", Qt::CaseInsensitive))
                names << tables.value(0).toString();
        }
        for (const QString& name : names) {
            dump += "-- " + name.toUtf8() + "\n";
            QSqlQuery rows(db);
            rows.exec("SELECT * FROM " + name + " ORDER BY rowid");
            // The dated extracts' rows, each in its place, then given in order of their masked
            // text: their keys come from the folder's random salt, and so does their order.
            QList<QByteArray> lines;
            std::vector<int> dated;
            while (rows.next()) {
                QByteArray line;
                for (int i = 0; i < rows.record().count(); ++i) {
                    const QVariant value = rows.value(i);
                    if (i) line += '|';
                    if (value.isNull())
                        line += "NULL";
                    else if (value.type() == QVariant::String)
                        line += "'" + value.toString().toUtf8() + "'";
                    else
                        line += value.toString().toUtf8();
                }
                // An extract remembers the time its file was written, which is the test's own,
                // and hashes keyed by the folder's own random salt.
                if (name == QLatin1String("settings")) {
                    QString text = QString::fromUtf8(line);
                    text.replace(QRegularExpression("^'DATED_EXTRACT_SALT'\\|'[0-9a-f]{64}'$"),
                                 "'DATED_EXTRACT_SALT'|'<salt>'");
                    const QRegularExpression keyed(
                        "^'DATED_EXTRACT-[0-9a-f]{64}'\\|'([0-9]{14} [0-9]+ )[0-9]{17} "
                        "[0-9a-f]{64}");
                    // Bytes no file holds now keep their day alone.
                    const QRegularExpression left(
                        "^'DATED_EXTRACT-[0-9a-f]{64}'\\|'([0-9]{14} )'$");
                    if (text.contains(keyed)) {
                        text.replace(keyed, "'DATED_EXTRACT-<keyed>'|'\\1<file time> <keyed>");
                        dated.push_back(lines.size());
                    } else if (text.contains(left)) {
                        text.replace(left, "'DATED_EXTRACT-<keyed>'|'\\1'");
                        dated.push_back(lines.size());
                    }
                    line = text.toUtf8();
                }
                lines << line;
            }
            QList<QByteArray> ordered;
            for (const int at : dated) ordered << lines[at];
            std::sort(ordered.begin(), ordered.end());
            for (std::size_t i = 0; i < dated.size(); ++i)
                lines[dated[i]] = ordered[static_cast<int>(i)];
            for (const QByteArray& line : lines) dump += line + "\n";
        }
    }
    QSqlDatabase::removeDatabase("rebuild_dump");
    return dump;
}

class RebuildDumpTest : public E2eTest {
protected:
    void Build() {
        const e2e::Result result = Run({"run", "--path={D}"});
        ASSERT_EQ(result.exitCode, 0);
        ExpectStatus("{D}", "Succeeded");
        // The generated school's data is well formed.
        e2e::ExpectNoRefusal(result);
    }

    void ExpectDump(const char* name) {
        const QString golden = QString::fromUtf8(AUGURONS_TEST_DATA) + "/rebuild-dumps/" + name;
        const QByteArray dumped = Dump(Data() + "/Augurons/Augurons.db");
        if (!qEnvironmentVariableIsEmpty("AUGURONS_UPDATE_DUMPS")) {
            QDir().mkpath(QFileInfo(golden).absolutePath());
            QFile file(golden);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(dumped);
            ADD_FAILURE() << "wrote " << name << " instead of comparing; review it and run again";
            return;
        }
        EXPECT_EQ(dumped.toStdString(), Read(golden).toStdString()) << name;
    }

    // The attendance extract rewritten: of its mark lines every 13th is dropped, every 7th
    // changes its code and every 11th moves to the next period.
    void ChangeMarks() {
        const QString path = Data() + "/3-attendance.kxe";
        const QList<QByteArray> lines = Read(path).split('\n');
        QByteArray text;
        int mark = 0;
        for (QByteArray line : lines) {
            if (line.isEmpty()) continue;
            QList<QByteArray> fields = line.split('\t');
            if (fields.size() == 5 && fields[0].startsWith("1")) {
                ++mark;
                if (mark % 13 == 0) continue;
                if (mark % 7 == 0) fields[3] = fields[3] == "A" ? "P" : "A";
                if (mark % 11 == 0) fields[2] = QByteArray::number(1 + fields[2].toInt() % 4);
                line = fields.join('\t');
            }
            text += line + "\n";
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

TEST_F(RebuildDumpTest, FirstAndNightlyBuildLeaveTheReviewedTables) {
    const e2e::GeneratedSchool school(kStudents);
    ASSERT_TRUE(school.WriteFull(Data()));
    Build();
    ExpectDump("first.txt");

    ChangeMarks();
    ASSERT_TRUE(QDir(Data()).mkpath("Updates"));
    QFile update(Data() + "/Updates/v2.kxu");
    ASSERT_TRUE(update.open(QIODevice::WriteOnly));
    update.write(school.Update());
    update.close();
    Build();
    ExpectDump("nightly.txt");
}

}  // namespace
