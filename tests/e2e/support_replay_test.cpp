// The support package is made to be replayed: run alone on a fresh folder at the clock of the
// support run, it must give the school's Augurons. For each feature of the extract headers, the
// example school's single night written with that feature: the replay's Augurons by kind, title,
// date and priority and its cache row counts are the school's, and the anonymised copy of the
// school's database keeps every title.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextCodec>

#include "tests/app/zip_reader.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

const QString kExample = QString::fromUtf8(AUGURONS_EXAMPLE);
// The example school's first night.
const char kNight[] = "2015-06-01 14:00:00";

// One change of an example file: every occurrence of find replaced; an empty find puts the text
// before the file's content (a file that does not exist is made).
struct Edit {
    const char* file;
    const char* find;
    const char* replace;
};

struct ReplayCase {
    const char* feature;
    std::vector<Edit> edits;
    // A change no edit can say (a file's encoding), after the edits.
    std::function<void(const QString& folder)> prepare;
};

// The contacts' file as Mac Roman text: lines ended by CR alone, a letter outside ASCII in a
// name.
void ContactsInMacRoman(const QString& folder) {
    QFile file(folder + "/contacts.kxe");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromLatin1(file.readAll());
    file.close();
    text.replace("\r\n", "\r")
        .replace("\n", "\r")
        .replace("Lindgren, Karin", "Lindgr\u00e9n, Karin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QTextCodec::codecForName("Apple Roman")->fromUnicode(text));
}

// clang-format off
const ReplayCase kCases[] = {
    {"the school as exported", {}, nullptr},
    {"a column looked up in a table of the extract",
     {{"year-attendance.kxe", "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\tAttAttReasonRef",
       "LutKey\tLutCode\tLutDesc\r\nATT\tA\tA\r\nATT\tE\tE\r\nATT\tT\tT\r\nATT\tU\tA\r\n*\r\n"
       "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef@ATT\tAttAttReasonRef"},
      {"year-attendance.kxe", "20454\t20150527\t2\tA", "20454\t20150527\t2\tU"}},
     nullptr},
    {"aliases", {{"students.kxe", "StdKey\tStdNum\tStdFullName",
                  "#alias ID StdKey\r\n#alias Kasten StdLockerNum\r\nID\tStdNum\tStdFullName"}},
     nullptr},
    {"aliases with modifiers",
     {{"students.kxe", "StdKey\tStdNum\tStdFullName", "#alias ID StdKey\r\nID{0\tStdNum\tStdFullName"},
      {"students.kxe", "StdKey\tStdLockerNum", "#alias Kasten StdLockerNum\r\nStdKey\tKasten{0"}},
     nullptr},
    {"? on a kept column", {{"year-grades.kxe", "\tGrdKind\t", "\tGrdKind?\"NUMERIC\"\t"}}, nullptr},
    {"^ on a kept column", {{"students.kxe", "\tStdLanguage\t", "\tStdLanguage^\"Polish\"\t"}},
     nullptr},
    {"! and = on kept columns",
     {{"year-attendance.kxe", "\tAttAttCodeRef\t", "\tAttAttCodeRef!\"ABSENT\"=\"A\"\t"},
      {"year-attendance.kxe", "20454\t20150519\t1\tA", "20454\t20150519\t1\tABSENT"},
      {"students.kxe", "\tStdLanguage\t", "\tStdLanguage!\"Polish\"=\"Unknown\"\t"}},
     nullptr},
    {"~ and + naming a custom column",
     {{"students.kxe",
       "StdKey\tStdNote\tStdMedAlert\tStdLegalAlert\r\n20451\tReading buddy for grade 1\t\t\r\n"
       "20453\t\tBee sting allergy\t\r\n",
       "#custombasicfield Custody \"Custody\"\r\n"
       "StdKey\tStdNote\tStdCustody\tStdMedAlert~\"StdCustody\"\tStdLegalAlert+StdCustody\r\n"
       "20451\tReading buddy for grade 1\t\tPeanut allergy\t\r\n"
       "20453\t\tcourt order\tBee sting allergy\t\r\n"
       "20455\t\t\tDust allergy\t\r\n"},
      {"students.kxe", "20454\t\t\tOnly the mother", "20454\t\t\t\tOnly the mother"}},
     nullptr},
    {"+ on a key column",
     {{"year-schedules.kxe", "StdKey\tStdSecRef\n", "StdKey\tStdSecRef#+\"-\"+StdTrack\tStdTrack\n"},
      {"year-schedules.kxe", "-1\n", "\t1\n"}},
     nullptr},
    {"contacts known by their names",
     {{"contacts.kxe", "ConStdRef\tConKey\t", "ConStdRef\t"},
      {"contacts.kxe", "\tMOTHER\t", "\t"}, {"contacts.kxe", "\tFATHER\t", "\t"},
      {"contacts.kxe", "\tGRANDPA\t", "\t"}},
     nullptr},
    {"#column", {{"students.kxe", "\tStdHRTeacherRef\tStdIsESL",
                  "\tStdHRTeacherRef"},
                 {"students.kxe", "", "#column StdIsESL\r\n"}},
     nullptr},
    {"custom fields",
     {{"students.kxe", "StdKey\tStdLockerNum\tStdLockerCombo",
       "#custombasicfield Hobby \"Hobby\"\r\n#customidfield Buddy \"Buddy\" STUDENT\r\n"
       "StdKey\tStdHobby\tStdBuddy\tStdLockerNum\tStdLockerCombo"},
      {"students.kxe", "20451\tC-12", "20451\tChess\t20453\tC-12"},
      {"students.kxe", "20452\tC-14", "20452\t\t\tC-14"},
      {"students.kxe", "20453\tC-15", "20453\tSwimming club\t20451\tC-15"},
      {"students.kxe", "20454\tC-16", "20454\t\t\tC-16"},
      {"students.kxe", "20455\tC-17", "20455\tChess\t\tC-17"}},
     nullptr},
    {"homerooms", {{"students.kxe", "\tStdHRName\t", "\tStdHRRoomNum\tStdHRName\t"},
                   {"students.kxe", "\tRoom 12\t", "\t12\tRoom 12\t"},
                   {"students.kxe", "\tRoom 14\t", "\t14\tRoom 14\t"}},
     nullptr},
    {"includes", {{"inc/pupil notes.txt", "", "StdKey\tStdNote\r\n20455\tPlays chess at lunch\r\n*\r\n"},
                  {"students.kxe", "", "#include \"inc/pupil notes.txt\"\r\n"}},
     nullptr},
    {"names that are words of the Augurons' titles",
     {{"students.kxe", "Fischer, Lena Marie", "Attendance, Low Medical"},
      {"notes.kxe", "\tCheck-in\t", "\tMedical\t"}},
     nullptr},
    {"UTF-8 and Mac Roman text",
     {{"students.kxe", "Lindgren, Astrid", "Lindgr\xC3\xA9n, \xC3\x85strid"}},
     ContactsInMacRoman},
};
// clang-format on

void PrintTo(const ReplayCase& c, std::ostream* os) {
    *os << c.feature;
}

class SupportReplayTest : public E2eTest, public ::testing::WithParamInterface<ReplayCase> {
protected:
    void WriteSchool(const ReplayCase& c) {
        for (const QString& name : QDir(kExample).entryList({"*.kxe"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(kExample + "/" + name, Data() + "/" + name));
        for (const Edit& edit : c.edits) {
            const QString path = Data() + "/" + edit.file;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            QByteArray bytes = QFileInfo::exists(path) ? Read(path) : QByteArray();
            const QByteArray find(edit.find);
            if (find.isEmpty()) {
                bytes.prepend(edit.replace);
            } else {
                ASSERT_TRUE(bytes.contains(find)) << edit.file << ": " << edit.find;
                bytes.replace(find, edit.replace);
            }
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        if (c.prepare) c.prepare(Data());
    }
    // The rows of a query of an SQLite file, each its fields joined by " | ", sorted.
    static QStringList RowsOfFile(const QString& path, const QString& sql) {
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "replay_rows");
            db.setDatabaseName(path);
            EXPECT_TRUE(db.open());
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
            while (query.next()) {
                QStringList fields;
                for (int i = 0; query.value(i).isValid(); ++i) fields << query.value(i).toString();
                rows << fields.join(" | ");
            }
        }
        QSqlDatabase::removeDatabase("replay_rows");
        rows.sort();
        return rows;
    }
    static QString Database(const QString& folder) { return folder + "/Augurons/Augurons.db"; }
};

TEST_P(SupportReplayTest, ThePackageAloneGivesTheSchoolsAugurons) {
    const ReplayCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(WriteSchool(c));
    SetClock(kNight);
    const e2e::Result support = Run({"support", "--path={D}"});
    ASSERT_EQ(support.exitCode, 0);
    EXPECT_EQ(FileLines(Data() + "/BuilderStatus.tmp").value(0).section('\t', 1),
              "Succeeded\tSucceeded");
    const ziptest::Archive zip =
        ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);

    const QString replay = Root() + "/replay";
    ASSERT_EQ(ReplayPackage(zip.Data("Augurons.kxi"), replay), 0);

    const QString augurons = "SELECT type_key, title, date_created, priority FROM auguron";
    const QStringList school = RowsOfFile(Database(Data()), augurons);
    EXPECT_FALSE(school.isEmpty());
    EXPECT_EQ(RowsOfFile(Database(replay), augurons), school);
    for (const QString& table : RowsOfFile(Database(Data()),
                                           "SELECT name FROM sqlite_master "
                                           "WHERE type='table' AND name LIKE "
                                           "'%_cache'")) {
        const QString count = "SELECT COUNT(*) FROM " + table;
        EXPECT_EQ(RowsOfFile(Database(replay), count), RowsOfFile(Database(Data()), count))
            << table.toStdString();
    }

    const QString copy = Root() + "/copy.db";
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zip.Data("Augurons_Scrambled.db"));
    }
    const QString titles = "SELECT type_key, title FROM auguron";
    EXPECT_EQ(RowsOfFile(copy, titles), RowsOfFile(Database(Data()), titles));
}

INSTANTIATE_TEST_SUITE_P(HeaderFeatures, SupportReplayTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReplayCase>& info) {
                             QString name =
                                 QString::number(info.index) + "_" + QString(info.param.feature);
                             name.replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
                             return name.toStdString();
                         });

}  // namespace

// A homeroom named on every student's line is one section for the replay as for the school: one
// name, one pseudonym, as for keys.
TEST_F(SupportReplayTest, OneHomeroomNameHasOnePseudonym) {
    ASSERT_NO_FATAL_FAILURE(WriteSchool(kCases[0]));
    SetClock(kNight);
    ASSERT_EQ(Run({"support", "--path={D}"}).exitCode, 0);
    const ziptest::Archive zip =
        ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    QSet<QByteArray> homerooms;
    int column = -1;
    for (const QByteArray& line : zip.Data("Augurons.kxi").split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (column < 0) {
            column = fields.indexOf("StdHRName");
        } else if (line.startsWith('*')) {
            break;
        } else if (column < fields.size()) {
            homerooms.insert(fields[column]);
        }
    }
    // Room 12 and Room 14.
    EXPECT_EQ(homerooms.size(), 2);
}
