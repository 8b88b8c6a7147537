// Nights of one data folder whose school sends an update extract every night and now and then a
// full export. An update stamped before the day of the full export (its "#pragma exportdate") is
// already in that export: it is named once, its staged copy leaves the data folder, and its
// file in "Updates" is not staged again while it stays as it is. The updates of the export's
// day and later are applied in stamp order, and without an export date every update is applied
// as it always was.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <map>
#include <set>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::E2eTest;

// ---- a tiny school ----

// One school year's calendar: its year term and the first days of school from 31 August.
QByteArray Calendar(int year) {
    const QByteArray start = QByteArray::number(year) + "0831";
    const QByteArray end = QByteArray::number(year + 1) + "0610";
    QByteArray text =
        "TermKey\tTermName\tTermCode\tTermStartDate\tTermEndDate\tTermParentTermRef\t"
        "TermOrder\r\nYR\tSCHOOL YEAR\tYR\t" +
        start + "\t" + end +
        "\tYR\t1\r\n*\r\n"
        "CalName\tCalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\tCalDateDesc\r\n";
    for (const char* day : {"0831", "0901", "0902", "0903", "0904"})
        text += "MAIN\t\t" + QByteArray::number(year) + day + "\t\t1\t\r\n";
    return text + "*\r\n";
}

QByteArray Key(int student) {
    return QByteArray::number(1001 + student);
}

QByteArray AddressLine(int student, const QByteArray& address) {
    return Key(student) + "\t" + address + "\tOsseo\tMN\t55369\r\n";
}

// A full export of the school year starting in year: the students with their addresses, and
// the export date when exportDate is not empty.
QByteArray FullExport(const QByteArray& exportDate, int year,
                      const std::map<int, QByteArray>& addresses) {
    QByteArray text = "// the school's full export\r\n";
    if (!exportDate.isEmpty()) text += "#pragma exportdate " + exportDate + "\r\n";
    text += Calendar(year);
    text += "StdKey\tStdLastName\tStdFirstName\r\n";
    for (const auto& [student, address] : addresses)
        text += Key(student) + "\tPUPIL\tNUMBER " + QByteArray::number(student) + "\r\n";
    text += "*\r\nStdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n";
    for (const auto& [student, address] : addresses) text += AddressLine(student, address);
    return text + "*\r\n";
}

// An update extract stamped YYYYMMDDHHNNSS that moves students; extra lines go before the data.
QByteArray Update(const QByteArray& stamp, const std::map<int, QByteArray>& moves,
                  const QByteArray& extra = QByteArray()) {
    QByteArray text = "#pragma update " + stamp + "\r\n" + extra +
                      "StdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n";
    for (const auto& [student, address] : moves) text += AddressLine(student, address);
    return text + "*\r\n";
}

// Writes the file; with a time, as an export tool that wrote it at that moment (UTC) left it.
bool Write(const QString& path, const QByteArray& bytes, const QDateTime& modified = QDateTime()) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    // Written out first: a write after the time is set would move it again.
    return file.flush() &&
           (!modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QDateTime Moment(const QString& clock) {
    QDateTime moment = QDateTime::fromString(clock, "yyyy-MM-dd HH:mm:ss");
    moment.setTimeSpec(Qt::UTC);
    return moment;
}

// What one night's run read and said.
struct NightLines {
    // The files the import read, in order ("Processing File" lines).
    QStringList processed;
    // The messages of the lines that name an update older than the full export.
    QStringList stale;
    // Every warning or error line.
    QStringList problems;
};

NightLines ReadLines(const e2e::Result& result) {
    NightLines lines;
    const QString processing = "inc_progress\tProcessing File ";
    for (const QString& line : result.out) {
        if (line.startsWith(processing)) lines.processed.append(line.mid(processing.size()));
        const QStringList fields = line.split('\t');
        if (fields.size() >= 5 && fields.at(3) == "KVUniversalImport::UpdateSchool")
            lines.stale.append(fields.mid(4).join('\t'));
        if (line.startsWith("log\tWarning") || line.startsWith("log\tError") ||
            line.startsWith("error"))
            lines.problems.append(line);
    }
    return lines;
}

QStringList Rows(const QString& dataFolder, const QString& sql) {
    return e2e::AuguronRowsOf(dataFolder, sql);
}

QStringList UpdateFilesIn(const QString& folder) {
    return QDir(folder).entryList({"*.kxu"}, QDir::Files, QDir::Name);
}

// ---- the nights of the table ----

struct Night {
    // The clock of the run, "YYYY-MM-DD HH:MM:SS".
    QString clock;
    // Files the school's tools write below the data folder before the run.
    std::vector<std::pair<QString, QByteArray>> files;
    // What the run reads, and the update files it names as older than the full export
    // ("{D}" the data folder).
    QStringList processed;
    QStringList stale;
    // Student 0's cached address afterwards, and how many "Address Changed" Augurons the
    // student has by then.
    QString address;
    int addressAugurons;
    // The update files in the data folder afterwards.
    QStringList staged;
};

struct Scenario {
    const char* name;
    std::vector<Night> nights;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

QString StaleLine(const char* file, const char* stamp, const char* exportDate) {
    return QString(
               "The file {D}/%1 was stamped %2, before the full export of %3, and was not "
               "applied.")
        .arg(file, stamp, exportDate);
}

std::vector<Scenario> Scenarios() {
    const std::map<int, QByteArray> oldStreet = {{0, "1 Old Street"}, {1, "5 Elm Road"}};
    const std::map<int, QByteArray> newStreet = {{0, "3 New Street"}, {1, "5 Elm Road"}};
    const QByteArray midStreet = Update("20151002170000", {{0, "2 Mid Street"}});
    std::vector<Scenario> scenarios;

    scenarios.push_back(
        {"an update older than the full export rewinds it",
         {{"2015-10-01 23:00:00",
           {{"school.kxe", FullExport("20151001", 2015, oldStreet)}},
           {"school.kxe"},
           {},
           "1 Old Street",
           0,
           {}},
          {"2015-10-02 23:00:00",
           {{"Updates/u1.kxu", midStreet}},
           {"school.kxe", "u1.kxu"},
           {},
           "2 Mid Street",
           1,
           {"u1.kxu"}},
          // The newer export holds the move, and one more; the staged update is retired.
          {"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, newStreet)}},
           {"school.kxe"},
           {StaleLine("u1.kxu", "20151002170000", "20151005")},
           "3 New Street",
           2,
           {}},
          // And stays retired, without a word: the file in "Updates" is not staged again.
          {"2015-10-06 23:00:00", {}, {"school.kxe"}, {}, "3 New Street", 2, {}}}});

    // An update a night, a full export on the first and the fourth night.
    {
        Scenario s{"every staged update costs a read every night", {}};
        const char* const days[] = {"01", "02", "03", "04", "05", "06"};
        QStringList applied;
        for (int night = 0; night < 6; ++night) {
            const QByteArray day = QByteArray("201510") + days[night];
            const QByteArray name = "u" + QByteArray(days[night]) + ".kxu";
            const QByteArray address = QByteArray::number(night + 10) + " Update Street";
            Night n{
                "2015-10-" + QString(days[night]) + " 23:00:00", {}, {}, {}, address, night, {}};
            if (night == 0 || night == 3) {
                std::map<int, QByteArray> truth = oldStreet;
                if (night == 3) truth[0] = "12 Update Street";
                n.files.push_back({"school.kxe", FullExport(day, 2015, truth)});
                for (const QString& file : applied)
                    n.stale.append(StaleLine(
                        file.toLatin1().constData(),
                        (QByteArray("201510") + file.mid(1, 2).toLatin1() + "170000").constData(),
                        day.constData()));
                applied.clear();
            }
            n.files.push_back({"Updates/" + name, Update(day + "170000", {{0, address}})});
            applied.append(QString::fromLatin1(name));
            n.processed = QStringList{"school.kxe"} + applied;
            n.staged = applied;
            s.nights.push_back(n);
        }
        scenarios.push_back(s);
    }

    scenarios.push_back(
        {"an update stamped on the export's day is applied over it, one before it is not",
         {{"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, oldStreet)},
            {"Updates/a.kxu", Update("20151004235959", {{0, "4 Late Street"}})},
            {"Updates/b.kxu", Update("20151005000000", {{0, "5 Early Street"}})}},
           {"school.kxe", "b.kxu"},
           {StaleLine("a.kxu", "20151004235959", "20151005")},
           "5 Early Street",
           0,
           {"b.kxu"}}}});

    scenarios.push_back(
        {"full extracts without an export date have every update applied, as always",
         {{"2015-10-02 23:00:00",
           {{"school.kxe", FullExport("", 2015, oldStreet)}, {"Updates/u1.kxu", midStreet}},
           {"school.kxe", "u1.kxu"},
           {},
           "2 Mid Street",
           0,
           {"u1.kxu"}},
          {"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("", 2015, newStreet)}},
           {"school.kxe", "u1.kxu"},
           {},
           "2 Mid Street",
           0,
           {"u1.kxu"}}}});

    // An update says when it was made with "update"; its "exportdate" is no full export's.
    scenarios.push_back({"an export date in an update does not date the full export",
                         {{"2015-10-05 23:00:00",
                           {{"school.kxe", FullExport("", 2015, newStreet)},
                            {"Updates/u1.kxu", midStreet},
                            {"Updates/u2.kxu", Update("20151005170000", {{1, "6 Elm Road"}},
                                                      "#pragma exportdate 20151005\r\n")}},
                           {"school.kxe", "u1.kxu", "u2.kxu"},
                           {},
                           "2 Mid Street",
                           0,
                           {"u1.kxu", "u2.kxu"}}}});

    scenarios.push_back({"with two full extracts the earlier export date counts",
                         {{"2015-10-05 23:00:00",
                           {{"a.kxe", FullExport("20151003", 2015, oldStreet)},
                            {"b.kxe", "#pragma exportdate 20151005\r\n// nothing more\r\n"},
                            {"Updates/u1.kxu", Update("20151004170000", {{0, "4 Kept Street"}})},
                            {"Updates/u0.kxu", Update("20151002170000", {{0, "2 Gone Street"}})}},
                           {"a.kxe", "b.kxe", "u1.kxu"},
                           {StaleLine("u0.kxu", "20151002170000", "20151003")},
                           "4 Kept Street",
                           0,
                           {"u1.kxu"}}}});

    scenarios.push_back(
        {"a retired update written anew under its name is staged again",
         {{"2015-10-02 23:00:00",
           {{"school.kxe", FullExport("20151001", 2015, oldStreet)}, {"Updates/u.kxu", midStreet}},
           {"school.kxe", "u.kxu"},
           {},
           "2 Mid Street",
           0,
           {"u.kxu"}},
          {"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, newStreet)}},
           {"school.kxe"},
           {StaleLine("u.kxu", "20151002170000", "20151005")},
           "3 New Street",
           1,
           {}},
          {"2015-10-06 23:00:00",
           {{"Updates/u.kxu", Update("20151006170000", {{0, "6 Fresh Street"}})}},
           {"school.kxe", "u.kxu"},
           {},
           "6 Fresh Street",
           2,
           {"u.kxu"}}}});

    // An export tool that writes its nightly update under one name: each night's file is
    // another update, staged beside the ones before it and applied after them.
    scenarios.push_back(
        {"an update written each night under one name is read each night",
         {{"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("20151001", 2015, oldStreet)},
            {"Updates/daily.kxu", Update("20151005170000", {{0, "Mon Street"}})}},
           {"school.kxe", "daily.kxu"},
           {},
           "Mon Street",
           0,
           {"daily.kxu"}},
          {"2015-10-06 23:00:00",
           {{"Updates/daily.kxu", Update("20151006170000", {{0, "Tue Street"}})}},
           {"school.kxe", "daily.kxu", "daily~20151006230000000.kxu"},
           {},
           "Tue Street",
           1,
           {"daily.kxu", "daily~20151006230000000.kxu"}},
          {"2015-10-07 23:00:00",
           {{"Updates/daily.kxu", Update("20151007170000", {{0, "Wed Street"}})}},
           {"school.kxe", "daily.kxu", "daily~20151006230000000.kxu",
            "daily~20151007230000000.kxu"},
           {},
           "Wed Street",
           2,
           {"daily.kxu", "daily~20151006230000000.kxu", "daily~20151007230000000.kxu"}},
          {"2015-10-08 23:00:00",
           {},
           {"school.kxe", "daily.kxu", "daily~20151006230000000.kxu",
            "daily~20151007230000000.kxu"},
           {},
           "Wed Street",
           2,
           {"daily.kxu", "daily~20151006230000000.kxu", "daily~20151007230000000.kxu"}},
          // The export of the 9th holds them all; the update of its day is read after it.
          {"2015-10-09 23:00:00",
           {{"school.kxe", FullExport("20151009", 2015, {{0, "Wed Street"}, {1, "5 Elm Road"}})},
            {"Updates/daily.kxu", Update("20151009170000", {{0, "Fri Street"}})}},
           {"school.kxe", "daily~20151009230000000.kxu"},
           {StaleLine("daily.kxu", "20151005170000", "20151009"),
            StaleLine("daily~20151006230000000.kxu", "20151006170000", "20151009"),
            StaleLine("daily~20151007230000000.kxu", "20151007170000", "20151009")},
           "Fri Street",
           3,
           {"daily~20151009230000000.kxu"}}}});

    // An update the export of the 10th held is not read while that export stands; put the
    // export of the 5th back and the update is newer than the export again.
    const std::map<int, QByteArray> exportStreet = {{0, "1 Export Street"}, {1, "5 Elm Road"}};
    scenarios.push_back(
        {"an update a newer export retired is read again under an older export put back",
         {{"2015-10-07 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, exportStreet)},
            {"Updates/g.kxu", Update("20151007170000", {{0, "G Street"}})}},
           {"school.kxe", "g.kxu"},
           {},
           "G Street",
           0,
           {"g.kxu"}},
          {"2015-10-10 23:00:00",
           {{"school.kxe", FullExport("20151010", 2015, {{0, "G Street"}, {1, "5 Elm Road"}})}},
           {"school.kxe"},
           {StaleLine("g.kxu", "20151007170000", "20151010")},
           "G Street",
           0,
           {}},
          {"2015-10-11 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, exportStreet)}},
           {"school.kxe", "g.kxu"},
           {},
           "G Street",
           0,
           {"g.kxu"}},
          {"2015-10-12 23:00:00", {}, {"school.kxe", "g.kxu"}, {}, "G Street", 0, {"g.kxu"}}}});
    return scenarios;
}

class StaleUpdateTest : public E2eTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }
};

TEST_P(StaleUpdateTest, UpdatesOlderThanTheFullExportAreRetiredOnce) {
    const Scenario& s = GetParam();
    QStringList updatesFolder;
    for (std::size_t i = 0; i < s.nights.size(); ++i) {
        const Night& night = s.nights[i];
        SCOPED_TRACE("night " + std::to_string(i + 1) + " at " + night.clock.toStdString());
        for (const auto& [path, content] : night.files) {
            ASSERT_TRUE(Write(Data() + "/" + path, content, Moment(night.clock)))
                << path.toStdString();
            if (path.startsWith("Updates/")) updatesFolder.append(path.mid(8));
        }
        SetClock(night.clock);
        const e2e::Result result = Run({"run", "--path={D}"});
        ASSERT_EQ(result.exitCode, 0);
        const NightLines lines = ReadLines(result);
        EXPECT_EQ(lines.processed, night.processed);
        EXPECT_EQ(lines.stale, Expand(night.stale));
        QStringList expectedProblems;
        for (const QString& stale : Expand(night.stale))
            for (const QString& problem : lines.problems)
                if (problem.endsWith(stale)) expectedProblems.append(problem);
        EXPECT_EQ(lines.problems, expectedProblems) << "only the retired updates are named";
        EXPECT_EQ(Rows(Data(),
                       "SELECT address1 FROM address_cache WHERE admin_key='1001' AND "
                       "updated<>0"),
                  QStringList{night.address});
        EXPECT_EQ(Rows(Data(),
                       "SELECT count(*) FROM auguron WHERE admin_key='1001' AND "
                       "title='Address Changed'"),
                  QStringList{QString::number(night.addressAugurons)});
        EXPECT_EQ(UpdateFilesIn(Data()), night.staged);
        // "Updates" is the export tool's: nothing there is ever removed.
        updatesFolder.removeDuplicates();
        updatesFolder.sort();
        EXPECT_EQ(UpdateFilesIn(Data() + "/Updates"), updatesFolder);
    }
}

INSTANTIATE_TEST_SUITE_P(Nights, StaleUpdateTest, ::testing::ValuesIn(Scenarios()));

// ---- attendance the updates bring ----

// A school that sends its full export once a month and its attendance in nightly updates: the
// age that keeps old attendance out of the caches counts from the newest of the export's date
// and the stamps of the updates read, so the nightly marks are cached however old the export.
struct AttendanceNight {
    const char* name;
    const char* updateStamp;
    const char* markDate;
    QStringList cached;
};

class UpdateAttendanceTest : public E2eTest, public ::testing::WithParamInterface<AttendanceNight> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }
};

void PrintTo(const AttendanceNight& n, std::ostream* os) {
    *os << n.name;
}

QByteArray AttendanceExport() {
    QByteArray text =
        "#pragma exportdate 20151001\r\nAttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\nDayKey\r\nA\r\n*\r\n"
        "CalKey\tCalDate\tCalDateDayRef\r\n";
    for (QDate day(2015, 9, 1); day <= QDate(2015, 10, 30); day = day.addDays(1))
        if (day.dayOfWeek() <= 5) text += "\t" + day.toString("yyyyMMdd").toLatin1() + "\tA\r\n";
    return text +
           "*\r\nStdKey\tStdLastName\r\n1\tAdams\r\n*\r\n"
           "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n1\t20150930\t\tA\r\n*\r\n";
}

TEST_P(UpdateAttendanceTest, MarksOfFreshUpdatesAreCachedWhateverTheExportsAge) {
    const AttendanceNight& n = GetParam();
    ASSERT_TRUE(Write(Data() + "/school.kxe", AttendanceExport()));
    ASSERT_TRUE(Write(Data() + "/Updates/att.kxu",
                      QByteArray("#pragma update ") + n.updateStamp +
                          "\r\nAttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n1\t" +
                          n.markDate + "\t\tA\r\n*\r\n"));
    SetClock("2015-10-20 23:00:00");
    const e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringList());
    EXPECT_EQ(Rows(Data(),
                   "SELECT admin_key, attendance_date FROM daily_attendance_cache ORDER BY "
                   "attendance_date"),
              n.cached);
}

// Only an update that brings marks makes the attendance recent: one that brings none leaves an
// export 18 days old out of the caches, and one line says why.
TEST_F(UpdateAttendanceTest, AnUpdateWithoutMarksLeavesAnOldExportsAttendanceOut) {
    ASSERT_TRUE(Write(Data() + "/school.kxe", AttendanceExport()));
    ASSERT_TRUE(Write(Data() + "/Updates/att.kxu",
                      "#pragma update 20151019170000\r\nStdKey\tStdAddress1\r\n1\t9 Elm "
                      "Street\r\n*\r\n"));
    SetClock("2015-10-19 23:00:00");
    const e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, QStringList());
    EXPECT_EQ(Rows(Data(), "SELECT COUNT(*) FROM daily_attendance_cache"), QStringList{"0"});
    QStringList said;
    for (const QString& line : result.out)
        if (line.contains("Attendance was not cached"))
            said << line.section('\t', 1, 1).trimmed() + " " + line.section('\t', 4);
    EXPECT_EQ(said, QStringList{"Warning Attendance was not cached: the newest attendance the "
                                "extracts bring is of 2015/10/01, 14 or more days ago."});
}

INSTANTIATE_TEST_SUITE_P(
    Nights, UpdateAttendanceTest,
    ::testing::Values(AttendanceNight{"an update of the run's day",
                                      "20151020170000",
                                      "20151020",
                                      {"1 | 20150930", "1 | 20151020"}},
                      AttendanceNight{"an update as old as the export allows",
                                      "20151007170000",
                                      "20151007",
                                      {"1 | 20150930", "1 | 20151007"}},
                      AttendanceNight{
                          "an update two weeks old", "20151006170000", "20151006", {}}));

// ---- the class: a school's nights ----

// 24 nights six days apart, from May to September 2016, an update every night, a full export on
// the first night, on the tenth and with the new school year on the 21st. The export of a night
// holds what the school knew that evening, the day's update included, and corrections of its
// own. After every night the cached values, and the files read, are those of a data folder that
// holds only the latest full export and the updates of its day and later.
class StaleUpdateSoakTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }

    static constexpr int kStudents = 4;
    static constexpr int kNights = 24;
    static bool IsExportNight(int night) { return night == 0 || night == 9 || night == 20; }

    struct Values {
        QStringList addresses;
        QStringList students;
        QStringList processed;
        QStringList stale;
    };

    Values RunNight(const QString& folder, const QString& clock) {
        SetClock(clock);
        const e2e::Result result = Run({"run", "--path=" + folder});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, QStringList());
        Values values;
        const NightLines lines = ReadLines(result);
        values.processed = lines.processed;
        values.stale = lines.stale;
        values.addresses = Rows(folder,
                                "SELECT admin_key, address_type, address1, address2 FROM "
                                "address_cache WHERE updated<>0");
        values.students = Rows(folder,
                               "SELECT admin_key, first_name, last_name, grade_level FROM "
                               "student_cache WHERE updated<>0");
        return values;
    }
};

TEST_F(StaleUpdateSoakTest, EveryNightCachesWhatTheLatestExportAndTheUpdatesSinceHold) {
    const QDate first(2016, 5, 2);
    std::map<int, QByteArray> truth;
    for (int student = 0; student < kStudents; ++student)
        truth[student] = QByteArray::number(student) + " First Road";
    int year = 2015;
    QByteArray latestExport;
    // The updates of the latest export's day and later: name and content.
    std::vector<std::pair<QString, QByteArray>> since;
    int retired = 0;
    int named = 0;
    for (int night = 0; night < kNights; ++night) {
        const QDate day = first.addDays(6 * night);
        const QByteArray date = day.toString("yyyyMMdd").toLatin1();
        const QString clock = day.toString("yyyy-MM-dd") + " 23:00:00";
        SCOPED_TRACE("night " + std::to_string(night + 1) + " at " + clock.toStdString());
        const int moved = night % kStudents;
        truth[moved] = QByteArray::number(night) + " Update Street";
        const QString updateName = QString("u%1.kxu").arg(night, 2, 10, QChar('0'));
        const QByteArray update = Update(date + "170000", {{moved, truth[moved]}});
        ASSERT_TRUE(Write(Data() + "/Updates/" + updateName, update));
        if (IsExportNight(night)) {
            if (night == 20) {
                // A new school year: everybody's address as the new year's export has it.
                year = 2016;
                for (auto& [student, address] : truth)
                    address = QByteArray::number(student) + " New Year Road";
                truth[moved] = QByteArray::number(night) + " Update Street";
            } else {
                // A correction no update carried.
                truth[(night + 2) % kStudents] = QByteArray::number(night) + " Export Road";
            }
            latestExport = FullExport(date, year, truth);
            ASSERT_TRUE(Write(Data() + "/school.kxe", latestExport));
            if (night > 0) retired += static_cast<int>(since.size());
            since.clear();
        }
        since.push_back({updateName, update});

        const Values nightly = RunNight(Data(), clock);
        named += nightly.stale.size();

        const QString fresh = Root() + "/fresh" + QString::number(night);
        ASSERT_TRUE(Write(fresh + "/school.kxe", latestExport));
        for (const auto& [name, content] : since)
            ASSERT_TRUE(Write(fresh + "/Updates/" + name, content));
        const Values reference = RunNight(fresh, clock);
        ASSERT_EQ(reference.addresses.size(), kStudents);

        EXPECT_EQ(nightly.addresses, reference.addresses);
        EXPECT_EQ(nightly.students, reference.students);
        EXPECT_EQ(nightly.processed, reference.processed);
        EXPECT_EQ(nightly.processed.size(), 1 + static_cast<int>(since.size()));
        // The data folder holds the staged updates since the export, and no more.
        EXPECT_EQ(UpdateFilesIn(Data()).size(), static_cast<int>(since.size()));
        EXPECT_EQ(UpdateFilesIn(Data() + "/Updates").size(), night + 1);
        QDir(fresh).removeRecursively();
    }
    // Each update the exports overtook was named once, on the night of its export.
    EXPECT_EQ(named, retired);
    EXPECT_EQ(retired, 20);
}

// ---- the class: the ways export tools write ----

// Forty nights, one a day, of a school whose export tool has its own habits: an update every
// night that moves one student and marks that student absent that day, a full export now and
// then that holds everything the school knew that evening, and the habits of each row. After
// every night the cached addresses, students and daily attendance are those of a fresh folder
// that holds only the latest full export and the updates stamped on or after the day of the
// latest export whose date can be read; every update the school put in "Updates" is read or
// named; and the staged copies carry the modification times the tool gave its files, whatever
// the run's clock.
struct Exporter {
    const char* name;
    // Every update written as "Updates/daily.kxu", over the one of the night before.
    bool oneName;
    std::set<int> exports;
    // Nights on which the full export of an earlier night is put back.
    std::map<int, int> restored;
    // Export nights whose export date is written so that it cannot be read.
    std::set<int> unreadable;
};

void PrintTo(const Exporter& e, std::ostream* os) {
    *os << e.name;
}

class ExporterSoakTest : public E2eTest, public ::testing::WithParamInterface<Exporter> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }

    static constexpr int kStudents = 4;
    static constexpr int kNights = 40;

    struct Values {
        QStringList addresses;
        QStringList attendance;
        QStringList students;
        QStringList processed;
        QStringList stale;
        QStringList problems;
    };

    Values RunNight(const QString& folder, const QString& clock) {
        SetClock(clock);
        const e2e::Result result = Run({"run", "--path=" + folder});
        EXPECT_EQ(result.exitCode, 0);
        Values values;
        const NightLines lines = ReadLines(result);
        values.processed = lines.processed;
        values.stale = lines.stale;
        values.problems = lines.problems;
        values.addresses = Rows(folder,
                                "SELECT admin_key, address1 FROM address_cache WHERE updated<>0 "
                                "ORDER BY admin_key");
        values.attendance = Rows(folder,
                                 "SELECT admin_key, attendance_date FROM daily_attendance_cache "
                                 "ORDER BY admin_key, attendance_date");
        values.students = Rows(folder,
                               "SELECT admin_key, first_name, last_name FROM student_cache WHERE "
                               "updated<>0 ORDER BY admin_key");
        return values;
    }
};

QByteArray MarkLine(int student, const QByteArray& date);

// A full export of the soak's school: every day from 31 August to the end of the year takes
// attendance; the students, their addresses and every absence so far.
QByteArray SoakExport(const QByteArray& exportDate, const std::map<int, QByteArray>& addresses,
                      const std::set<std::pair<int, QByteArray>>& marks) {
    QByteArray text = "#pragma exportdate " + exportDate +
                      "\r\nAttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\nDayKey\r\nA\r\n*\r\n"
                      "CalKey\tCalDate\tCalDateDayRef\r\n";
    for (QDate day(2015, 8, 31); day <= QDate(2015, 12, 31); day = day.addDays(1))
        text += "\t" + day.toString("yyyyMMdd").toLatin1() + "\tA\r\n";
    text += "*\r\nStdKey\tStdLastName\tStdFirstName\r\n";
    for (const auto& [student, address] : addresses)
        text += Key(student) + "\tPUPIL\tNUMBER " + QByteArray::number(student) + "\r\n";
    text += "*\r\nStdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n";
    for (const auto& [student, address] : addresses) text += AddressLine(student, address);
    text += "*\r\nAttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n";
    for (const auto& [student, date] : marks) text += MarkLine(student, date);
    return text + "*\r\n";
}

QByteArray MarkLine(int student, const QByteArray& date) {
    return Key(student) + "\t" + date + "\t\tA\r\n";
}

TEST_P(ExporterSoakTest, EveryNightCachesWhatTheLatestExportAndTheUpdatesSinceHold) {
    const Exporter& exporter = GetParam();
    const QDate first(2015, 10, 1);
    std::map<int, QByteArray> truth;
    for (int student = 0; student < kStudents; ++student)
        truth[student] = QByteArray::number(student) + " First Road";
    std::set<std::pair<int, QByteArray>> marks;
    // Each night's export, the latest in the folder, and the day of the latest one whose date
    // can be read.
    std::map<int, QByteArray> exportOf;
    std::map<int, QDate> exportDay;
    QByteArray latest;
    QDate judgedBy;
    struct Written {
        QString name;  // in "Updates"
        QByteArray content;
        QDate day;
        QByteArray stamp;
        QString modified;  // YYYYMMDDHHNNSSZZZ, UTC
    };
    std::vector<Written> updates;
    std::set<QString> named;
    std::set<QDateTime> toolTimes;
    for (int night = 0; night < kNights; ++night) {
        const QDate day = first.addDays(night);
        const QByteArray date = day.toString("yyyyMMdd").toLatin1();
        const QString clock = day.toString("yyyy-MM-dd") + " 23:00:00";
        const QDateTime written = Moment(day.toString("yyyy-MM-dd") + " 17:30:00");
        toolTimes.insert(written);
        SCOPED_TRACE("night " + std::to_string(night + 1) + " at " + clock.toStdString());

        const int moved = night % kStudents;
        truth[moved] = QByteArray::number(night) + " Update Street";
        marks.insert({moved, date});
        const QByteArray update = Update(date + "170000", {{moved, truth[moved]}},
                                         "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n" +
                                             MarkLine(moved, date) + "*\r\n");
        const QString name = exporter.oneName ? QString("daily.kxu")
                                              : QString("u%1.kxu").arg(night, 2, 10, QChar('0'));
        ASSERT_TRUE(Write(Data() + "/Updates/" + name, update, written));
        updates.push_back(
            {name, update, day, date + "170000", written.toString("yyyyMMddHHmmsszzz")});

        if (exporter.exports.count(night) != 0) {
            // A correction no update carried.
            truth[(night + 2) % kStudents] = QByteArray::number(night) + " Export Road";
            const bool readable = exporter.unreadable.count(night) == 0;
            exportOf[night] =
                SoakExport(readable ? date : day.toString("yyyy-MM-dd").toLatin1(), truth, marks);
            exportDay[night] = readable ? day : QDate();
        }
        int exportNight = -1;
        if (exporter.exports.count(night) != 0) exportNight = night;
        if (exporter.restored.count(night) != 0) exportNight = exporter.restored.at(night);
        if (exportNight >= 0) {
            latest = exportOf.at(exportNight);
            ASSERT_TRUE(Write(Data() + "/school.kxe", latest, written));
            if (exportDay.at(exportNight).isValid()) judgedBy = exportDay.at(exportNight);
        }

        const Values nightly = RunNight(Data(), clock);
        for (const QString& line : nightly.stale) {
            const int at = line.indexOf(" was stamped ");
            ASSERT_GE(at, 0) << line.toStdString();
            named.insert(line.mid(at + 13, 14));
        }
        // Only the updates a newer export holds, and an export date that cannot be read, are
        // named; nothing else is wrong.
        for (const QString& problem : nightly.problems)
            EXPECT_TRUE(problem.contains(" was stamped ") ||
                        problem.contains(" could not be read with the date format "))
                << problem.toStdString();

        const QString fresh = Root() + "/fresh" + QString::number(night);
        ASSERT_TRUE(Write(fresh + "/school.kxe", latest));
        int since = 0;
        for (std::size_t i = 0; i < updates.size(); ++i) {
            if (judgedBy.isValid() && updates[i].day < judgedBy) continue;
            ASSERT_TRUE(Write(fresh + "/Updates/" + QString("u%1.kxu").arg(i, 2, 10, QChar('0')),
                              updates[i].content));
            ++since;
        }
        const Values reference = RunNight(fresh, clock);
        ASSERT_EQ(reference.addresses.size(), kStudents);
        ASSERT_FALSE(reference.attendance.isEmpty());
        EXPECT_EQ(nightly.addresses, reference.addresses);
        EXPECT_EQ(nightly.students, reference.students);
        EXPECT_EQ(nightly.attendance, reference.attendance);
        EXPECT_EQ(nightly.processed.size(), 1 + since);
        EXPECT_EQ(reference.processed.size(), 1 + since);

        // Every update the school wrote is read tonight, or was named when an export overtook
        // it (the versions a file written under one name had are all written).
        for (const Written& update : updates) {
            if (!judgedBy.isValid() || update.day >= judgedBy) continue;
            EXPECT_EQ(named.count(QString::fromLatin1(update.stamp)), 1u)
                << update.stamp.toStdString();
        }
        // The copies keep the times the export tool gave its files, not the run's clock.
        for (const QFileInfo& copy : QDir(Data()).entryInfoList({"*.kxu"}, QDir::Files))
            EXPECT_EQ(toolTimes.count(copy.lastModified().toUTC()), 1u)
                << copy.fileName().toStdString();
        QDir(fresh).removeRecursively();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Exporters, ExporterSoakTest,
    ::testing::Values(
        Exporter{"one update name and a monthly export", true, {0, 30}, {}, {}},
        Exporter{"an older export put back", false, {0, 10, 20}, {{15, 0}, {25, 10}}, {}},
        Exporter{"an export date that cannot be read", true, {0, 10, 20, 30}, {}, {20}}));

}  // namespace
