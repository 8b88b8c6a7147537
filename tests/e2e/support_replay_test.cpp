// The support package is made to be replayed: run alone on a fresh folder at the clock of the
// support run, it must give the school's night. For each feature of the extract headers, each
// setting an extract may change (set in one extract, with a later extract that reads with the
// default) and each way a night fails, the example school's single night written with it: the
// replay's outcome is the school's, it refuses no value the school's night read, its Augurons
// by kind, title, date and priority and its cache row counts are the school's, and the
// anonymised copy of the school's database keeps every title.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <QCryptographicHash>
#include <QDateTime>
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
// before the file's content (a file that does not exist is made), a null find after it.
struct Edit {
    const char* file;
    const char* find;
    const char* replace;
};

struct ReplayCase {
    const char* feature;
    std::vector<Edit> edits;
    // A change no edit can say (a file's encoding, a link), after the edits.
    std::function<void(const QString& folder)> prepare;
    // The school's night fails: the replay must fail as well.
    bool fails = false;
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

// Where the notes include "notes-extra.txt": a link to the students' extract, or a pipe.
void ExtraNotesAsLink(const QString& folder) {
    ASSERT_TRUE(QFile::link(folder + "/students.kxe", folder + "/notes-extra.txt"));
}
void ExtraNotesAsPipe(const QString& folder) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/notes-extra.txt").constData(), 0600), 0);
}
// A full extract of the folder that is a link to another.
void ExtractAsLink(const QString& folder) {
    ASSERT_TRUE(QFile::link(folder + "/students.kxe", folder + "/zz-students.kxe"));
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
    // ---- a setting of one extract, and a later extract that reads with the default ----
    {"a date format", {{"notes.kxe", "NoteStdRef", "#pragma dateformat MM/DD/YYYY\r\nNoteStdRef"},
                       {"notes.kxe", "\t20150504\t", "\t05/04/2015\t"},
                       {"notes.kxe", "\t20150511\t", "\t05/11/2015\t"}},
     nullptr},
    {"a time format",
     {{"calendar.kxe", nullptr, "#pragma timeformat \"HH.NN\"\n"},
      {"medical.kxe", "", "MedHistStdRef\tMedHistDate\tMedHistTime\tMedHistNote\r\n"
                          "20452\t20150504\t09:00\tNurse visit\r\n*\r\n"}},
     nullptr},
    {"a date-time format",
     {{"calendar.kxe", nullptr, "#pragma datetimeformat \"MM/DD/YYYY HH:NN\"\n"},
      {"medical.kxe", "", "MedHistStdRef\tMedHistDateTime\tMedHistNote\r\n"
                          "20452\t20150504 09:00:00 AM\tNurse visit\r\n*\r\n"}},
     nullptr},
    {"a name format", {{"calendar.kxe", nullptr, "#pragma nameformat \"F L\"\n"}}, nullptr},
    {"a header separator",
     {{"contacts.kxe", "\t", "|"}, {"contacts.kxe", "", "#pragma headerseparator \"|\"\r\n"}},
     nullptr},
    {"quotes", {{"calendar.kxe", nullptr, "#pragma quotes \"<\" \">\" \"\"\n"},
                {"students.kxe", "\tSofi\t", "\t[Sofi]\t"}},
     nullptr},
    {"crskeyinseckey", {{"sections.kxe", "CrsKey\tCrsNum", "#pragma crskeyinseckey\nCrsKey\tCrsNum"}},
     nullptr},
    {"termsarebins",
     {{"notes.kxe", "NoteStdRef", "#pragma termsarebins\r\nNoteStdRef"},
      {"sections.kxe", "CrsKey\tCrsNum",
       "TermKey\tTermName\tTermCode\tTermStartDate\tTermEndDate\tTermParentTermRef\tTermOrder\n"
       "Q3\tQUARTER THREE\tQ3\t20150105\t20150327\tYR\t4\n*\nCrsKey\tCrsNum"}},
     nullptr},
    {"gradesdontcreatesections",
     {{"year-fees.kxe", "FeeAccountKey", "#pragma gradesdontcreatesections\nFeeAccountKey"}},
     nullptr},
    {"attendancedoesntcreatedates",
     {{"students.kxe", "StdKey\tStdNum", "#pragma attendancedoesntcreatedates\r\nStdKey\tStdNum"},
      {"year-attendance.kxe", "20455\t20150506\t1\tT\t\n",
       "20455\t20150506\t1\tT\t\n20451\t20150516\t1\tA\t\n"}},
     nullptr},
    {"periodattendancehasdaily",
     {{"students.kxe", "StdKey\tStdNum", "#pragma periodattendancehasdaily \"1\"\r\nStdKey\tStdNum"}},
     nullptr},
    {"update", {{"calendar.kxe", "TermKey\t", "#pragma update 20150529120000\nTermKey\t"}}, nullptr},
    // A limit holds for the whole run, the school's as the replay's.
    {"maxexpecteddays", {{"notes.kxe", "NoteStdRef", "#pragma maxexpecteddays 0\r\nNoteStdRef"}},
     nullptr},
    {"an alias after the last table",
     {{"calendar.kxe", nullptr, "#alias Ort ConCity?X\n"},
      {"contacts.kxe", "\tConComValue\r\n", "\tConComValue\tOrt\r\n"}},
     nullptr},
    {"a #column after the last table", {{"calendar.kxe", nullptr, "#column \"ConCity$=A?B\"\n"}}, nullptr},
    // ---- a night that fails ----
    {"a header separator the calendar does not use",
     {{"calendar.kxe", "#pragma exportdate 20150529\n",
       "#pragma exportdate 20150529\n#pragma headerseparator \";\"\n"}},
     nullptr, true},
    {"an include that does not exist", {{"notes.kxe", "", "#include \"notes-extra.txt\"\r\n"}},
     nullptr, true},
    {"an include that is a link", {{"notes.kxe", "", "#include \"notes-extra.txt\"\r\n"}},
     ExtraNotesAsLink, true},
    {"an include that is a pipe", {{"notes.kxe", "", "#include \"notes-extra.txt\"\r\n"}},
     ExtraNotesAsPipe, true},
    {"an extract that is a link", {}, ExtractAsLink, true},
    {"an extract cut short",
     {{"year-fees.kxe", "\t20150504\t20150529\n*\n", "\t20150504\t20150529"}}, nullptr, true},
    // An extract of one table with no rows, written as nothing at all: no input lost.
    {"an empty extract", {{"zz-empty.kxe", "", ""}}, nullptr},
    {"an empty update", {{"zz-empty.kxu", "", ""}}, nullptr, true},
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
            if (edit.find == nullptr) {
                bytes.append(edit.replace);
            } else if (find.isEmpty()) {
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
    // The outcome and message of a folder's status file.
    static QString Outcome(const QString& folder) {
        return FileLines(folder + "/BuilderStatus.tmp").value(0).section('\t', 1);
    }
    // Runs the package alone, as Augurons.kxi of a fresh folder (made), at the clock the test set.
    e2e::Result RunPackage(const QByteArray& package, const QString& folder) const {
        if (!QDir().mkpath(folder)) return {};
        QFile file(folder + "/Augurons.kxi");
        if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size()) return {};
        file.close();
        return Run({"run", "--path=" + folder});
    }
    // The lines of a support run that the school's night wrote, before the package's.
    static QStringList NightLines(const QStringList& lines) {
        QStringList night;
        for (const QString& line : lines) {
            if (line == "inc_progress\tGenerate Diagnostic File") break;
            night << line;
        }
        return night;
    }
    // How many lines refuse a value of the extract.
    static int Refusals(const QStringList& lines) {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const QString& line) {
            return line.contains("could not be translated");
        }));
    }
};

TEST_P(SupportReplayTest, ThePackageAloneGivesTheSchoolsAugurons) {
    const ReplayCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(WriteSchool(c));
    SetClock(kNight);
    const e2e::Result support = Run({"support", "--path={D}"});
    ASSERT_EQ(support.exitCode, 0);
    const QString outcome = Outcome(Data());
    // A failed night says its first error, as the log gave it.
    EXPECT_EQ(outcome, c.fails ? "Failed\t" + FirstError(0, support) : "Succeeded\tSucceeded");
    if (c.fails) {
        EXPECT_NE(FirstError(0, support), "");
    }
    const ziptest::Archive zip =
        ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);

    const QString replay = Root() + "/replay";
    const e2e::Result replayed = RunPackage(zip.Data("Augurons.kxi"), replay);
    ASSERT_EQ(replayed.exitCode, 0);
    // The replay fails where the package says a part was not read whole.
    if (c.fails) {
        EXPECT_TRUE(Outcome(replay).startsWith("Failed\t\u2068Augurons.kxi\u2069, "));
        EXPECT_TRUE(Outcome(replay).endsWith(
            ":  A part of the extract was not read whole here (#pragma notread): the night fails."))
            << Outcome(replay).toStdString();
    } else {
        EXPECT_EQ(Outcome(replay), outcome);
    }
    // Every value the school's night read, the replay reads too.
    EXPECT_EQ(Refusals(replayed.out), Refusals(NightLines(support.out)))
        << replayed.out.join("\n").toStdString();

    // A night that failed saved nothing: neither has a database.
    ASSERT_EQ(QFileInfo::exists(Database(replay)), QFileInfo::exists(Database(Data())));
    if (c.fails) {
        EXPECT_FALSE(QFileInfo::exists(Database(Data())));
        return;
    }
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

// An include the night cannot read (a link, a pipe) ends the night's reading where it stands;
// the package still carries every extract, the rest of the including one too, and names the part
// it left out, and why, in the package and in its own log.
void ExpectEveryExtractCarriedPastTheInclude(const QString& data, const ziptest::Archive& zip,
                                             const QByteArray& why) {
    const QByteArray package = zip.Data("Augurons.kxi");
    // Each extract begins once, and the notes' own table follows the include.
    EXPECT_EQ(package.count("\r\n#pragma defaults\r\n"),
              QDir(data).entryList({"*.kxe"}, QDir::Files).size());
    const int include = package.indexOf("// #include");
    ASSERT_GE(include, 0);
    EXPECT_GT(package.indexOf("NoteStdRef\tNoteKey\t"), include);
    for (const char* header : {"StdKey\tStdSecRef", "GrdStdRef\t", "FeeStdRef\t", "CndInKey\t"})
        EXPECT_TRUE(package.contains(header)) << header;
    EXPECT_TRUE(package.contains("cannot be read: " + why + "\r\n#pragma notread\r\n"))
        << package.constData();
    EXPECT_FALSE(package.contains("notes-extra"));
    const QByteArray log = zip.Data(e2e::kLogFileName);
    const int named = log.indexOf("The support package could not carry ");
    ASSERT_GE(named, 0) << log.constData();
    EXPECT_TRUE(log.mid(named, log.indexOf('\n', named) - named).contains(why));
}

TEST_F(SupportReplayTest, ThePackageCarriesEveryExtractPastAnIncludeThatIsALink) {
    ASSERT_NO_FATAL_FAILURE(WriteSchool(
        {"", {{"notes.kxe", "", "#include \"notes-extra.txt\"\r\n"}}, ExtraNotesAsLink}));
    SetClock(kNight);
    ASSERT_EQ(Run({"support", "--path={D}"}).exitCode, 0);
    const ziptest::Archive zip =
        ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    ExpectEveryExtractCarriedPastTheInclude(
        Data(), zip, "it is a symbolic link, and the program reads nothing through a link.");
}

TEST_F(SupportReplayTest, ThePackageCarriesEveryExtractPastAnIncludeThatIsAPipe) {
    ASSERT_NO_FATAL_FAILURE(WriteSchool(
        {"", {{"notes.kxe", "", "#include \"notes-extra.txt\"\r\n"}}, ExtraNotesAsPipe}));
    SetClock(kNight);
    ASSERT_EQ(Run({"support", "--path={D}"}).exitCode, 0);
    const ziptest::Archive zip =
        ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    ExpectEveryExtractCarriedPastTheInclude(Data(), zip, "it is not a regular file.");
}

namespace {

// The full extracts of the folder without their export dates: each is dated by its file.
void WithoutExportDates(const QString& folder) {
    for (const QString& name : QDir(folder).entryList({"*.kxe"}, QDir::Files)) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray kept;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.startsWith("#pragma exportdate")) kept += line + '\n';
        kept.chop(1);
        file.close();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(kept);
    }
}

}  // namespace

// The anonymised copy of the database keeps the rows that date the undated extracts by their
// bytes, but their hashes of file names and bytes are keyed by a salt of the school's that the
// package does not carry: neither a guessed file name nor guessed bytes can be confirmed.
TEST_F(SupportReplayTest, NoGuessedNameOrBytesOfAnUndatedExtractCanBeConfirmedFromThePackage) {
    ASSERT_NO_FATAL_FAILURE(WriteSchool({"", {}, WithoutExportDates}));
    SetClock(kNight);
    ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    SetClock("2015-06-02 14:00:00");
    ASSERT_EQ(Run({"support", "--path={D}"}).exitCode, 0);
    const ziptest::Archive zip =
        ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
    ASSERT_TRUE(zip.ok);
    const QString copy = Root() + "/copy.db";
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(zip.Data("Augurons_Scrambled.db"));
    }
    const QStringList extracts = QDir(Data()).entryList({"*.kxe"}, QDir::Files);
    ASSERT_GT(extracts.size(), 3);
    EXPECT_EQ(
        RowsOfFile(copy, "SELECT key FROM settings WHERE substr(key, 1, 14) = 'DATED_EXTRACT-'")
            .size(),
        extracts.size());
    EXPECT_EQ(RowsOfFile(copy, "SELECT value FROM settings WHERE key = 'DATED_EXTRACT_SALT'"),
              QStringList());
    // The school's own database keeps the salt.
    EXPECT_EQ(RowsOfFile(Database(Data()),
                         "SELECT length(value) FROM settings WHERE key = 'DATED_EXTRACT_SALT'"),
              QStringList{"64"});
    for (const QString& name : extracts) {
        QFile file(Data() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& guessed : {QFile::encodeName(name), file.readAll()}) {
            const QByteArray hash = QCryptographicHash::hash(guessed, QCryptographicHash::Sha256);
            for (const QString& entry : zip.Names())
                for (const QByteArray& form : {hash, hash.toHex(), hash.toHex().toUpper()})
                    EXPECT_FALSE(zip.Data(entry).contains(form))
                        << name.toStdString() << " in " << entry.toStdString();
        }
    }
}

// An update the full export already held is retired: remembered by its bytes, so that a copy a
// sync tool writes anew is not read again. The school's database keeps their hash keyed by the
// school's salt, which the package does not carry: guessed bytes cannot be confirmed from the
// package. A row an earlier version saved with the plain SHA-256 is still honoured, saved again
// keyed, and never leaves the school as it was.
TEST_F(SupportReplayTest, NoGuessedBytesOfARetiredUpdateCanBeConfirmedFromThePackage) {
    ASSERT_NO_FATAL_FAILURE(WriteSchool(kCases[0]));
    SetClock(kNight);
    ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
    // Stamped in May: the export of 29 May holds it.
    QByteArray update = Read(kExample + "/Updates/20150601.kxu");
    ASSERT_TRUE(update.contains("#pragma update 20150601120000"));
    update.replace("#pragma update 20150601120000", "#pragma update 20150501120000");
    const QString file = Data() + "/Updates/may.kxu";
    ASSERT_TRUE(QDir().mkpath(Data() + "/Updates"));
    {
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write(update);
    }
    const QByteArray plain = QCryptographicHash::hash(update, QCryptographicHash::Sha256);
    const auto retired = [this] {
        return RowsOfFile(Database(Data()),
                          "SELECT value FROM settings WHERE key = 'RETIRED_UPDATE-may.kxu'");
    };
    // How many times a night found the update stale, and so read it again.
    const auto foundStale = [](const e2e::Result& night) {
        return NightLines(night.out).filter("before the full export").size();
    };
    const auto noHashInPackage = [&] {
        const ziptest::Archive zip =
            ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
        ASSERT_TRUE(zip.ok);
        for (const QString& entry : zip.Names())
            for (const QByteArray& form : {plain, plain.toHex(), plain.toHex().toUpper()})
                EXPECT_FALSE(zip.Data(entry).contains(form)) << entry.toStdString();
    };
    // A file written anew with the same bytes: its time is another.
    const auto touch = [&](int day) {
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadWrite));
        ASSERT_TRUE(written.setFileTime(QDateTime(QDate(2015, 6, day), QTime(9, 0), Qt::UTC),
                                        QFileDevice::FileModificationTime));
    };
    // The row as an earlier version saved it: the plain hash, for a file time since changed.
    const auto savedByAnEarlierVersion = [&] {
        const QStringList fields = retired().value(0).split(' ');
        ASSERT_GE(fields.size(), 4);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "retired_rows");
            db.setDatabaseName(Database(Data()));
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            query.prepare(
                "UPDATE settings SET value = :value WHERE key = 'RETIRED_UPDATE-may.kxu'");
            query.bindValue(":value", fields[0] + " " + fields[1] + " 20150101000000000 " +
                                          QString::fromLatin1(plain.toHex()) + " ");
            ASSERT_TRUE(query.exec());
        }
        QSqlDatabase::removeDatabase("retired_rows");
    };

    SetClock("2015-06-02 14:00:00");
    e2e::Result night = Run({"support", "--path={D}"});
    ASSERT_EQ(Outcome(Data()), "Succeeded\tSucceeded");
    EXPECT_EQ(foundStale(night), 1);
    ASSERT_EQ(retired().size(), 1);
    EXPECT_FALSE(retired().front().contains(QString::fromLatin1(plain.toHex())));
    noHashInPackage();

    ASSERT_NO_FATAL_FAILURE(touch(2));
    SetClock("2015-06-03 14:00:00");
    night = Run({"run", "--path={D}"});
    EXPECT_EQ(Outcome(Data()), "Succeeded\tSucceeded");
    EXPECT_EQ(foundStale(night), 0) << "the same bytes under a new time";

    ASSERT_NO_FATAL_FAILURE(savedByAnEarlierVersion());
    SetClock("2015-06-04 14:00:00");
    night = Run({"run", "--path={D}"});
    EXPECT_EQ(Outcome(Data()), "Succeeded\tSucceeded");
    EXPECT_EQ(foundStale(night), 0) << "a row of an earlier version";
    ASSERT_EQ(retired().size(), 1);
    EXPECT_FALSE(retired().front().contains(QString::fromLatin1(plain.toHex())));

    // A night that fails saves nothing: the copy of the database it packs is of the row as the
    // earlier version left it.
    ASSERT_NO_FATAL_FAILURE(savedByAnEarlierVersion());
    ASSERT_TRUE(QFile::rename(Data() + "/students.kxe", Root() + "/students.kxe"));
    SetClock("2015-06-05 14:00:00");
    night = Run({"support", "--path={D}"});
    EXPECT_TRUE(Outcome(Data()).startsWith("Failed")) << Outcome(Data()).toStdString();
    noHashInPackage();
}

// A night held to the last saved one (an extract it read is missing, or an extract brings fewer
// of its tables) fails. The package, replayed alone in a fresh folder, has no last night to be
// held to: it carries the school's verdict itself, and names it in the package and its log.
class HeldNightReplayTest : public SupportReplayTest {
protected:
    // The example school's first night, built.
    void FirstNight() {
        ASSERT_NO_FATAL_FAILURE(WriteSchool(kCases[0]));
        SetClock(kNight);
        ASSERT_EQ(Run({"run", "--path={D}"}).err, QStringList());
        ASSERT_EQ(Outcome(Data()), "Succeeded\tSucceeded");
    }
    // The support command the next day, on a night that is whole: its archive.
    void SupportOfAWholeNight(ziptest::Archive* zip) {
        SetClock("2015-06-02 14:00:00");
        const e2e::Result support = Run({"support", "--path={D}"});
        ASSERT_EQ(support.exitCode, 0);
        EXPECT_EQ(Outcome(Data()), "Succeeded\tSucceeded");
        *zip = ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
        ASSERT_TRUE(zip->ok);
    }
    void ExpectReplayFails(const std::function<void(const QString& folder)>& tonight,
                           const QByteArray& why) {
        ASSERT_NO_FATAL_FAILURE(FirstNight());
        tonight(Data());
        SetClock("2015-06-02 14:00:00");
        const e2e::Result support = Run({"support", "--path={D}"});
        ASSERT_EQ(support.exitCode, 0);
        const QString log = "Augurons-2015-06-02.log";
        ASSERT_NE(FirstError(0, support, log), "");
        ASSERT_EQ(Outcome(Data()), "Failed\t" + FirstError(0, support, log));
        const ziptest::Archive zip =
            ziptest::ReadZip(Data() + "/Augurons/Augurons/Augurons/Augurons.zip");
        ASSERT_TRUE(zip.ok);
        const QByteArray package = zip.Data("Augurons.kxi");
        EXPECT_TRUE(package.contains(why)) << package.constData();
        EXPECT_TRUE(package.contains("\r\n#pragma notread\r\n"));
        EXPECT_TRUE(
            zip.Data("Augurons-2015-06-02.log").contains("The support package could not carry "));

        const QString replay = Root() + "/replay";
        ASSERT_EQ(RunPackage(package, replay).exitCode, 0);
        EXPECT_TRUE(Outcome(replay).startsWith("Failed\t"));
        EXPECT_NE(Outcome(replay), "Failed\tBuilder Failed.");
        EXPECT_FALSE(QFileInfo::exists(Database(replay)));
    }
};

TEST_F(HeldNightReplayTest, AnExtractTheLastSavedNightReadIsMissing) {
    ExpectReplayFails([](const QString& folder) { QFile::remove(folder + "/contacts.kxe"); },
                      "is missing: the last saved night read its table");
}

// A file that ends just after a table's "*" is whole: the tables after it are left out, their
// values kept, and the package carries no failure.
TEST_F(HeldNightReplayTest, AnExtractCutAfterItsFirstTableKeepsTheRest) {
    ASSERT_NO_FATAL_FAILURE(FirstNight());
    {
        QFile file(Data() + "/students.kxe");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        const int end = bytes.indexOf("\n*");
        ASSERT_GT(end, 0);
        ASSERT_TRUE(file.resize(bytes.indexOf('\n', end + 1) + 1));
    }
    ziptest::Archive zip;
    ASSERT_NO_FATAL_FAILURE(SupportOfAWholeNight(&zip));
    EXPECT_FALSE(zip.Data("Augurons.kxi").contains("#pragma notread"));
    EXPECT_TRUE(zip.Data("Augurons-2015-06-02.log").contains("did not bring its table of "));
}

// A table of cached records left out of an extract that came (the notes, once the last is
// removed) keeps its values as the last saved night cached them. The package has no such
// values to carry: it names what the night kept, the support run's log says the package could
// not carry it, and the replay, which builds without them, says so too.
TEST_F(HeldNightReplayTest, ATableTheNightKeptIsNamedByThePackageAndItsReplay) {
    ASSERT_NO_FATAL_FAILURE(FirstNight());
    {
        QFile file(Data() + "/notes.kxe");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    ziptest::Archive zip;
    ASSERT_NO_FATAL_FAILURE(SupportOfAWholeNight(&zip));
    const QByteArray package = zip.Data("Augurons.kxi");
    EXPECT_FALSE(package.contains("#pragma notread"));
    EXPECT_TRUE(package.contains("\r\n#pragma kept NoteStdRef\r\n")) << package.constData();
    EXPECT_TRUE(zip.Data("Augurons-2015-06-02.log")
                    .contains("The support package could not carry the values of NoteStdRef"));

    const QString replay = Root() + "/replay";
    const e2e::Result replayed = RunPackage(package, replay);
    ASSERT_EQ(replayed.exitCode, 0);
    EXPECT_EQ(Outcome(replay), "Succeeded\tSucceeded");
    EXPECT_EQ(replayed.out
                  .filter(QRegularExpression("^log\tWarning.*The school's night kept the "
                                             "values of NoteStdRef"))
                  .size(),
              1)
        << replayed.out.join("\n").toStdString();
}

// A table no cache keeps, left out of an extract that came, is read again from the last saved
// night's text: the package carries that text as an extract of its own, so that its replay,
// which has no last night, reads the same calendar.
TEST_F(HeldNightReplayTest, ATableReadAgainGoesIntoThePackageAsAnExtract) {
    ASSERT_NO_FATAL_FAILURE(FirstNight());
    const QString days = "SELECT count(*) FROM calendar_date_cache";
    const QStringList school = RowsOfFile(Database(Data()), days);
    {
        // The calendar's days, its last table, are left out.
        QFile file(Data() + "/calendar.kxe");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        const int header = bytes.indexOf("CalName\tCalKey\tCalDate");
        ASSERT_GT(header, 0);
        ASSERT_TRUE(file.resize(header));
    }
    ziptest::Archive zip;
    ASSERT_NO_FATAL_FAILURE(SupportOfAWholeNight(&zip));
    const QByteArray package = zip.Data("Augurons.kxi");
    EXPECT_FALSE(package.contains("#pragma notread"));
    EXPECT_TRUE(package.contains("CalName\tCalKey\tCalDate")) << package.constData();
    // The anonymised database holds no text of the school's tables.
    EXPECT_FALSE(zip.Data("Augurons_Scrambled.db").isEmpty());
    EXPECT_FALSE(zip.Data("Augurons_Scrambled.db").contains("TABLE_TEXT-"));

    const QString replay = Root() + "/replay";
    ASSERT_EQ(RunPackage(package, replay).exitCode, 0);
    EXPECT_EQ(Outcome(replay), "Succeeded\tSucceeded");
    EXPECT_EQ(RowsOfFile(Database(replay), days), school);
}
