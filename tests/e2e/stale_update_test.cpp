// Nights of one data folder whose school sends an update extract every night and now and then a
// full export. An update stamped before the day of the full export (its "#pragma exportdate") is
// already in that export: it is named once, its staged copy leaves the data folder, and its
// file in "Updates" is not staged again while it stays as it is. The updates of the export's
// day and later are applied in stamp order, and without an export date every update is applied
// as it always was.
#include <gtest/gtest.h>
#include <time.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "tests/database_dump.h"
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

// The school's time zone for the run and the test alike, while the test lasts: New York, whose
// clocks go back from 02:00 to 01:00 on 1 November 2015.
class SchoolTimeZone {
public:
    SchoolTimeZone() : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", "America/New_York");
        ::tzset();
        EXPECT_TRUE(QFileInfo::exists("/usr/share/zoneinfo/America/New_York"))
            << "the time zone data (Debian package tzdata) is missing";
    }
    ~SchoolTimeZone() {
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    SchoolTimeZone(const SchoolTimeZone&) = delete;
    SchoolTimeZone& operator=(const SchoolTimeZone&) = delete;

private:
    QByteArray saved_;
    bool had_;
};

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

// A file a school's tool writes below the data folder: at the night's clock (UTC), unless it
// names the moment it was written.
struct SchoolFile {
    QString path;
    QByteArray content;
    QString written = QString();  // "YYYY-MM-DD HH:MM:SS", UTC
};

struct Night {
    // The clock of the run, "YYYY-MM-DD HH:MM:SS", in the school's time zone.
    QString clock;
    // Files the school's tools write below the data folder before the run.
    std::vector<SchoolFile> files;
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
    // The other warning lines of the night (their messages).
    QStringList warned = QStringList();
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

    // Written at 19:00 in New York (23:00 UTC), each export is dated by its file.
    scenarios.push_back(
        {"full extracts without an export date are dated by the time they were written",
         {{"2015-10-02 23:00:00",
           {{"school.kxe", FullExport("", 2015, oldStreet)}, {"Updates/u1.kxu", midStreet}},
           {"school.kxe", "u1.kxu"},
           {},
           "2 Mid Street",
           0,
           {"u1.kxu"}},
          {"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("", 2015, newStreet)}},
           {"school.kxe"},
           {StaleLine("u1.kxu", "20151002170000", "20151005")},
           "3 New Street",
           1,
           {}}}});

    // An update says when it was made with "update"; its "exportdate" is no full export's.
    scenarios.push_back({"an export date in an update does not date the full export",
                         {{"2015-10-05 23:00:00",
                           {{"school.kxe", FullExport("", 2015, newStreet)},
                            {"Updates/u1.kxu", Update("20151003170000", {{0, "2 Mid Street"}})},
                            {"Updates/u2.kxu", Update("20151005170000", {{1, "6 Elm Road"}},
                                                      "#pragma exportdate 20151002\r\n")}},
                           {"school.kxe", "u2.kxu"},
                           {StaleLine("u1.kxu", "20151003170000", "20151005")},
                           "3 New Street",
                           0,
                           {"u2.kxu"}}}});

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
          // The export of the 9th holds them all; the update of its day is read after it. The
          // copies are the only ones left of the updates written over since: they stay, unread.
          {"2015-10-09 23:00:00",
           {{"school.kxe", FullExport("20151009", 2015, {{0, "Wed Street"}, {1, "5 Elm Road"}})},
            {"Updates/daily.kxu", Update("20151009170000", {{0, "Fri Street"}})}},
           {"school.kxe", "daily~20151009230000000.kxu"},
           {StaleLine("daily.kxu", "20151005170000", "20151009"),
            StaleLine("daily~20151006230000000.kxu", "20151006170000", "20151009"),
            StaleLine("daily~20151007230000000.kxu", "20151007170000", "20151009")},
           "Fri Street",
           3,
           {"daily.kxu", "daily~20151006230000000.kxu", "daily~20151007230000000.kxu",
            "daily~20151009230000000.kxu"}},
          {"2015-10-10 23:00:00",
           {},
           {"school.kxe", "daily~20151009230000000.kxu"},
           {},
           "Fri Street",
           3,
           {"daily.kxu", "daily~20151006230000000.kxu", "daily~20151007230000000.kxu",
            "daily~20151009230000000.kxu"}}}});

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

    // The school's only copy of an update it wrote into the data folder itself stays there.
    scenarios.push_back(
        {"an update written into the data folder is kept when retired and read again later",
         {{"2015-10-07 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, exportStreet)},
            {"u1007.kxu", Update("20151007170000", {{0, "7 G Street"}})}},
           {"school.kxe", "u1007.kxu"},
           {},
           "7 G Street",
           0,
           {"u1007.kxu"}},
          {"2015-10-10 23:00:00",
           {{"school.kxe", FullExport("20151010", 2015, {{0, "7 G Street"}, {1, "5 Elm Road"}})}},
           {"school.kxe"},
           {StaleLine("u1007.kxu", "20151007170000", "20151010")},
           "7 G Street",
           0,
           {"u1007.kxu"}},
          {"2015-10-11 23:00:00", {}, {"school.kxe"}, {}, "7 G Street", 0, {"u1007.kxu"}},
          {"2015-10-12 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, exportStreet)}},
           {"school.kxe", "u1007.kxu"},
           {},
           "7 G Street",
           0,
           {"u1007.kxu"}}}});

    // Monday's "daily.kxu" survives only as its staged copy once Tuesday's is written over it:
    // that copy stays; the copy of Tuesday's, whose file still stands in "Updates", goes.
    scenarios.push_back(
        {"a staged copy whose file in Updates was written over is kept when retired",
         {{"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, oldStreet)}},
           {"school.kxe"},
           {},
           "1 Old Street",
           0,
           {}},
          {"2015-10-06 23:00:00",
           {{"Updates/daily.kxu", Update("20151006170000", {{0, "Mon Street"}})}},
           {"school.kxe", "daily.kxu"},
           {},
           "Mon Street",
           1,
           {"daily.kxu"}},
          {"2015-10-07 23:00:00",
           {{"Updates/daily.kxu", Update("20151007170000", {{1, "Tue Road"}})}},
           {"school.kxe", "daily.kxu", "daily~20151007230000000.kxu"},
           {},
           "Mon Street",
           1,
           {"daily.kxu", "daily~20151007230000000.kxu"}},
          {"2015-10-10 23:00:00",
           {{"school.kxe", FullExport("20151010", 2015, {{0, "Mon Street"}, {1, "Tue Road"}})}},
           {"school.kxe"},
           {StaleLine("daily.kxu", "20151006170000", "20151010"),
            StaleLine("daily~20151007230000000.kxu", "20151007170000", "20151010")},
           "Mon Street",
           1,
           {"daily.kxu"}},
          {"2015-10-12 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, oldStreet)}},
           {"school.kxe", "daily.kxu", "daily~20151007230000000.kxu"},
           {},
           "Mon Street",
           1,
           {"daily.kxu", "daily~20151007230000000.kxu"}}}});

    // The students' export is dated; the addresses come from another tool's extract without a
    // date, written on the 5th: it holds none of the updates since.
    const QByteArray students =
        "StdKey\tStdLastName\tStdFirstName\r\n1001\tPUPIL\tNUMBER 0\r\n1002\tPUPIL\tNUMBER "
        "1\r\n*\r\n";
    scenarios.push_back(
        {"an undated full extract beside a dated one dates the export by its file's time",
         {{"2015-10-05 23:00:00",
           {{"addresses.kxe", FullExport("", 2015, oldStreet)},
            {"students.kxe", "#pragma exportdate 20151005\r\n" + students}},
           {"addresses.kxe", "students.kxe"},
           {},
           "1 Old Street",
           0,
           {}},
          {"2015-10-07 23:00:00",
           {{"Updates/u.kxu", Update("20151007170000", {{0, "7 G Street"}})}},
           {"addresses.kxe", "students.kxe", "u.kxu"},
           {},
           "7 G Street",
           1,
           {"u.kxu"}},
          {"2015-10-10 23:00:00",
           {{"students.kxe", "#pragma exportdate 20151010\r\n" + students}},
           {"addresses.kxe", "students.kxe", "u.kxu"},
           {},
           "7 G Street",
           1,
           {"u.kxu"}}}});

    // "chg_10.kxu" comes before "chg_2.kxu" in the folder, and was written five seconds after.
    scenarios.push_back(
        {"updates of one stamp are applied in the order their files were written",
         {{"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, oldStreet)},
            {"Updates/chg_2.kxu", Update("20151005170000", {{0, "2 Second Street"}}),
             "2015-10-05 21:00:00"},
            {"Updates/chg_10.kxu", Update("20151005170000", {{0, "10 Tenth Street"}}),
             "2015-10-05 21:00:05"}},
           {"school.kxe", "chg_2.kxu", "chg_10.kxu"},
           {},
           "10 Tenth Street",
           0,
           {"chg_10.kxu", "chg_2.kxu"}}}});

    // On 1 November 2015 New York's clocks go back from 02:00 EDT to 01:00 EST: "upd_0150" was
    // made at 01:50 EDT, "upd_0110" forty minutes later at 01:10 EST. A file of 00:30, copied
    // in later, still comes first by its stamp.
    scenarios.push_back(
        {"updates stamped in the hour the clocks go back are applied in the order written",
         {{"2015-11-01 23:00:00",
           {{"school.kxe", FullExport("20151031", 2015, oldStreet), "2015-10-31 22:00:00"},
            {"Updates/upd_0030.kxu", Update("20151101003000", {{0, "30 Early Street"}}),
             "2015-11-01 06:20:00"},
            {"Updates/upd_0150.kxu", Update("20151101015000", {{0, "150 First Pass"}}),
             "2015-11-01 05:50:00"},
            {"Updates/upd_0110.kxu", Update("20151101011000", {{0, "110 Second Pass"}}),
             "2015-11-01 06:10:00"}},
           {"school.kxe", "upd_0030.kxu", "upd_0150.kxu", "upd_0110.kxu"},
           {},
           "110 Second Pass",
           0,
           {"upd_0030.kxu", "upd_0110.kxu", "upd_0150.kxu"}}}});

    // An exporter whose clock runs a year ahead: its update of 7 October 2015 (written at 19:00
    // in New York) is taken as made then, so the exports after it stand.
    const QString future =
        "The file {D}/wrong.kxu was stamped 20161007170000, later than the time of this run, and "
        "was taken as stamped 20151007190000, when it was written.";
    scenarios.push_back(
        {"an update stamped in the future is ordered and retired by the time it was written",
         {{"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, oldStreet)}},
           {"school.kxe"},
           {},
           "1 Old Street",
           0,
           {}},
          {"2015-10-07 23:00:00",
           {{"Updates/wrong.kxu", Update("20161007170000", {{0, "Wrong Clock Street"}})}},
           {"school.kxe", "wrong.kxu"},
           {},
           "Wrong Clock Street",
           1,
           {"wrong.kxu"},
           {future}},
          {"2015-10-11 23:00:00",
           {{"school.kxe",
             FullExport("20151011", 2015, {{0, "11 Export Street"}, {1, "5 Elm Road"}})}},
           {"school.kxe"},
           {StaleLine("wrong.kxu", "20151007190000", "20151011")},
           "11 Export Street",
           2,
           {},
           {future}},
          {"2015-10-18 23:00:00",
           {{"school.kxe",
             FullExport("20151018", 2015, {{0, "18 Export Street"}, {1, "5 Elm Road"}})}},
           {"school.kxe"},
           {},
           "18 Export Street",
           3,
           {}}}});

    // A sync tool writes "Updates" anew every night: new modification times, the same bytes.
    const QByteArray before = Update("20151004170000", {{0, "4 Old Move"}});
    const QByteArray synced = Update("20151005170000", {{0, "5 Sync Street"}});
    scenarios.push_back(
        {"updates a sync tool writes anew with the same bytes are no new updates",
         {{"2015-10-05 23:00:00",
           {{"school.kxe", FullExport("20151005", 2015, oldStreet)},
            {"Updates/u1.kxu", before},
            {"Updates/u2.kxu", synced}},
           {"school.kxe", "u2.kxu"},
           {StaleLine("u1.kxu", "20151004170000", "20151005")},
           "5 Sync Street",
           0,
           {"u2.kxu"}},
          {"2015-10-06 23:00:00",
           {{"Updates/u1.kxu", before}, {"Updates/u2.kxu", synced}},
           {"school.kxe", "u2.kxu"},
           {},
           "5 Sync Street",
           0,
           {"u2.kxu"}},
          {"2015-10-07 23:00:00",
           {{"school.kxe", FullExport("20151007", 2015, {{0, "5 Sync Street"}, {1, "5 Elm Road"}})},
            {"Updates/u1.kxu", before},
            {"Updates/u2.kxu", synced}},
           {"school.kxe"},
           {StaleLine("u2.kxu", "20151005170000", "20151007")},
           "5 Sync Street",
           0,
           {}},
          {"2015-10-08 23:00:00",
           {{"Updates/u1.kxu", before}, {"Updates/u2.kxu", synced}},
           {"school.kxe"},
           {},
           "5 Sync Street",
           0,
           {}}}});
    return scenarios;
}

class StaleUpdateTest : public E2eTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }

    SchoolTimeZone zone_;
};

TEST_P(StaleUpdateTest, UpdatesOlderThanTheFullExportAreRetiredOnce) {
    const Scenario& s = GetParam();
    QStringList updatesFolder;
    for (std::size_t i = 0; i < s.nights.size(); ++i) {
        const Night& night = s.nights[i];
        SCOPED_TRACE("night " + std::to_string(i + 1) + " at " + night.clock.toStdString());
        for (const SchoolFile& file : night.files) {
            const QString written = file.written.isEmpty() ? night.clock : file.written;
            ASSERT_TRUE(Write(Data() + "/" + file.path, file.content, Moment(written)))
                << file.path.toStdString();
            if (file.path.startsWith("Updates/")) updatesFolder.append(file.path.mid(8));
        }
        SetClock(night.clock);
        const e2e::Result result = Run({"run", "--path={D}"});
        ASSERT_EQ(result.exitCode, 0);
        const NightLines lines = ReadLines(result);
        EXPECT_EQ(lines.processed, night.processed);
        EXPECT_EQ(lines.stale, Expand(night.stale));
        QStringList expectedProblems;
        for (const QString& problem : lines.problems)
            for (const QString& named : Expand(night.stale + night.warned))
                if (problem.endsWith(named)) expectedProblems.append(problem);
        EXPECT_EQ(lines.problems, expectedProblems) << "only the retired updates are named";
        EXPECT_EQ(lines.problems.size(), night.stale.size() + night.warned.size());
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

// The outcome the run wrote into the data folder's status file: "Succeeded" or "Failed".
QString Outcome(const QString& dataFolder) {
    QFile status(dataFolder + "/BuilderStatus.tmp");
    if (!status.open(QIODevice::ReadOnly)) return "<no status>";
    return QString::fromUtf8(status.readAll()).section('\t', 1, 1);
}

// ---- an update caught while its exporter wrote it ----

// An exporter creates its update file first and fills it a moment later. A run that finds it
// empty fails, as for any input it cannot read, and copies nothing of it; one that finds it cut
// inside a line copies it, fails when it reads it and withdraws the copy. The night after the
// file is complete, it is read. A copy an earlier staging left empty or cut gives way to the
// complete file.
struct CaughtEmpty {
    const char* name;
    // The data folder holds a copy of the update from an earlier staging.
    bool emptyCopyLeft;
    // What the exporter had written: the update but for its last ten bytes, not nothing.
    bool cutInALine = false;
};

void PrintTo(const CaughtEmpty& c, std::ostream* os) {
    *os << c.name;
}

class EmptyUpdateTest : public E2eTest, public ::testing::WithParamInterface<CaughtEmpty> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }

    SchoolTimeZone zone_;
};

TEST_P(EmptyUpdateTest, AnUpdateCaughtEmptyIsReadOnceItsFileIsComplete) {
    const CaughtEmpty& c = GetParam();
    ASSERT_TRUE(Write(Data() + "/school.kxe",
                      FullExport("20151005", 2015, {{0, "1 Old Street"}, {1, "5 Elm Road"}}),
                      Moment("2015-10-05 21:00:00")));
    const QByteArray complete = Update("20151006170000", {{0, "6 Done Street"}});
    const QByteArray caught = c.cutInALine ? complete.left(complete.size() - 10) : QByteArray();
    if (c.emptyCopyLeft) {
        ASSERT_TRUE(Write(Data() + "/u.kxu", caught, Moment("2015-10-06 21:00:00")));
    } else {
        ASSERT_TRUE(Write(Data() + "/Updates/u.kxu", caught, Moment("2015-10-06 21:00:00")));
        SetClock("2015-10-06 23:00:00");
        const e2e::Result first = Run({"run", "--path={D}"});
        EXPECT_EQ(first.exitCode, 0);
        EXPECT_EQ(Outcome(Data()), "Failed");
        // A copy the failed night could not read whole is withdrawn while its file in Updates
        // holds it.
        EXPECT_EQ(UpdateFilesIn(Data()), QStringList());
    }
    ASSERT_TRUE(Write(Data() + "/Updates/u.kxu", complete, Moment("2015-10-06 21:05:00")));
    SetClock("2015-10-07 23:00:00");
    const e2e::Result result = Run({"run", "--path={D}"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(Outcome(Data()), "Succeeded");
    const NightLines lines = ReadLines(result);
    EXPECT_EQ(lines.processed, QStringList({"school.kxe", "u.kxu"}));
    EXPECT_EQ(lines.problems, QStringList());
    EXPECT_EQ(Rows(Data(), "SELECT address1 FROM address_cache WHERE admin_key='1001'"),
              QStringList{"6 Done Street"});
    EXPECT_EQ(UpdateFilesIn(Data()), QStringList{"u.kxu"});
    EXPECT_EQ(E2eTest::Read(Data() + "/u.kxu"), complete);
}

INSTANTIATE_TEST_SUITE_P(Nights, EmptyUpdateTest,
                         ::testing::Values(CaughtEmpty{"caught empty tonight", false},
                                           CaughtEmpty{"left empty by an earlier staging", true},
                                           CaughtEmpty{"caught cut inside a line tonight", false,
                                                       true},
                                           CaughtEmpty{"left cut inside a line by an earlier "
                                                       "staging",
                                                       true, true}));

// ---- no export dates across a new school year ----

// The students of a school year with their grade levels; no export date.
QByteArray GradeExport(int year, const std::map<int, QByteArray>& grades) {
    QByteArray text = Calendar(year) + "StdKey\tStdLastName\tStdFirstName\tStdGradeLevel\r\n";
    for (const auto& [student, grade] : grades)
        text +=
            Key(student) + "\tPUPIL\tNUMBER " + QByteArray::number(student) + "\t" + grade + "\r\n";
    return text + "*\r\n";
}

class NewSchoolYearTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }

    SchoolTimeZone zone_;
};

// Extracts that never name their export date are dated by the time their files were written:
// the new year's export holds what the school knew then, and last March's update, which enrolled
// a student in grade 07 and moved one who has since left, is not applied over it.
TEST_F(NewSchoolYearTest, WithoutExportDatesLastYearsUpdatesStayOutOfTheNewYear) {
    const QString grades = "SELECT admin_key, grade_level FROM student_cache WHERE updated<>0";
    ASSERT_TRUE(Write(Data() + "/school.kxe", GradeExport(2015, {{0, "07"}, {1, "07"}}),
                      Moment("2016-03-01 22:00:00")));
    ASSERT_TRUE(Write(Data() + "/Updates/u.kxu",
                      "#pragma update 20160302170000\r\n"
                      "StdKey\tStdLastName\tStdFirstName\tStdGradeLevel\r\n" +
                          Key(2) + "\tPUPIL\tNUMBER 2\t07\r\n*\r\n" +
                          "StdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n" +
                          AddressLine(1, "2 Moved Street") + "*\r\n",
                      Moment("2016-03-02 22:00:00")));
    SetClock("2016-03-02 23:00:00");
    ASSERT_EQ(Run({"run", "--path={D}"}).exitCode, 0);
    EXPECT_EQ(Outcome(Data()), "Succeeded");
    EXPECT_EQ(Rows(Data(), grades), QStringList({"1001 | 07", "1002 | 07", "1003 | 07"}));

    // The new year: 1002 has left, 1001 and 1003 are in grade 08.
    ASSERT_TRUE(Write(Data() + "/school.kxe", GradeExport(2016, {{0, "08"}, {2, "08"}}),
                      Moment("2016-08-25 22:00:00")));
    SetClock("2016-08-25 23:00:00");
    const e2e::Result result = Run({"run", "--path={D}"});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(Outcome(Data()), "Succeeded");
    const NightLines lines = ReadLines(result);
    EXPECT_EQ(lines.processed, QStringList{"school.kxe"});
    EXPECT_EQ(lines.stale, Expand(QStringList{StaleLine("u.kxu", "20160302170000", "20160825")}));
    EXPECT_EQ(Rows(Data(), grades), QStringList({"1001 | 08", "1003 | 08"}));
    // The school's own file stays in "Updates".
    EXPECT_EQ(UpdateFilesIn(Data() + "/Updates"), QStringList{"u.kxu"});
}

// ---- undated extracts written anew only when they change ----

// Three undated extracts, each written only when what it holds changes: the students with their
// addresses, their parking spots, their notes. An update moves student 1001 and gives 1002 a
// note. What a newer extract brings (the same values, or another value of the same kind)
// overrules the update; what it does not bring, the update keeps.
struct GiveWayNight {
    QString clock;
    std::vector<SchoolFile> files;
    // What the night tells ("student | title"), and the updates it names as held by the export.
    QStringList told;
    QStringList stale;
    // 1001's cached address afterwards.
    QString address;
    QStringList staged;
};

struct GiveWay {
    const char* name;
    std::vector<GiveWayNight> nights;
};

void PrintTo(const GiveWay& g, std::ostream* os) {
    *os << g.name;
}

QByteArray StudentsExtract(const QByteArray& address) {
    return Calendar(2015) + "StdKey\tStdLastName\tStdFirstName\r\n" + Key(0) +
           "\tPUPIL\tNUMBER 0\r\n" + Key(1) +
           "\tPUPIL\tNUMBER 1\r\n*\r\nStdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n" +
           AddressLine(0, address) + AddressLine(1, "5 Elm Road") + "*\r\n";
}

QByteArray ParkingExtract(const QByteArray& spot) {
    return "StdKey\tStdParkSpot\r\n" + Key(0) + "\tP1\r\n" + Key(1) + "\t" + spot + "\r\n*\r\n";
}

QByteArray NotesExtract(bool second) {
    QByteArray text =
        "NoteStdRef\tNoteKey\tNoteTitle\tNoteContent\r\n" + Key(0) + "\tN1\tBus\tTakes bus 4\r\n";
    if (second) text += Key(1) + "\tN2\tDiet\tNo nuts\r\n";
    return text + "*\r\n";
}

std::vector<GiveWay> GiveWays() {
    const QByteArray update =
        "#pragma update 20151002170000\r\n"
        "StdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n" +
        AddressLine(0, "2 Mid Street") + "*\r\n" +
        "NoteStdRef\tNoteKey\tNoteTitle\tNoteContent\r\n" + Key(1) + "\tN2\tDiet\tNo nuts\r\n*\r\n";
    const GiveWayNight first{
        "2015-10-01 23:00:00",
        {{"02-students.kxe", StudentsExtract("1 Old Street"), "2015-10-01 18:00:00"},
         {"04-parking.kxe", ParkingExtract("P2"), "2015-10-01 18:00:00"},
         {"05-notes.kxe", NotesExtract(false), "2015-10-01 18:00:00"}},
        {},
        {},
        "1 Old Street",
        {}};
    const GiveWayNight updated{"2015-10-02 23:00:00",
                               {{"Updates/u1.kxu", update, "2015-10-02 17:00:00"}},
                               {"1001 | Address Changed", "1002 | New Note"},
                               {},
                               "2 Mid Street",
                               {"u1.kxu"}};
    const QString stale = StaleLine("u1.kxu", "20151002170000", "20151004");
    std::vector<GiveWay> rows;
    rows.push_back(
        {"an extract of other values written after the update leaves its values standing",
         {first,
          updated,
          // Only the parking spots are written anew: the move and the note stand.
          {"2015-10-03 23:00:00",
           {{"04-parking.kxe", ParkingExtract("P9"), "2015-10-03 18:00:00"}},
           {"1002 | Vehicle Changed"},
           {},
           "2 Mid Street",
           {"u1.kxu"}},
          // The students' and the notes' extracts now hold all the update held.
          {"2015-10-04 23:00:00",
           {{"02-students.kxe", StudentsExtract("2 Mid Street"), "2015-10-04 18:00:00"},
            {"05-notes.kxe", NotesExtract(true), "2015-10-04 18:00:00"}},
           {},
           {stale},
           "2 Mid Street",
           {}},
          {"2015-10-05 23:00:00", {}, {}, {}, "2 Mid Street", {}}}});
    rows.push_back({"an extract of the update's values written after it overrules them",
                    {first,
                     updated,
                     // The students' extract holds the move.
                     {"2015-10-03 23:00:00",
                      {{"02-students.kxe", StudentsExtract("2 Mid Street"), "2015-10-03 18:00:00"}},
                      {},
                      {},
                      "2 Mid Street",
                      {"u1.kxu"}},
                     // The office moves 1001 back by hand: the extract has the bytes of the first
                     // night again, and is as new as tonight. 1002's note stands.
                     {"2015-10-04 23:00:00",
                      {{"02-students.kxe", StudentsExtract("1 Old Street"), "2015-10-04 18:00:00"}},
                      {"1001 | Address Changed"},
                      {},
                      "1 Old Street",
                      {"u1.kxu"}},
                     // The notes' extract holds the note: nothing of the update is left to apply.
                     {"2015-10-05 23:00:00",
                      {{"05-notes.kxe", NotesExtract(true), "2015-10-05 18:00:00"}},
                      {},
                      {StaleLine("u1.kxu", "20151002170000", "20151005")},
                      "1 Old Street",
                      {}},
                     {"2015-10-06 23:00:00", {}, {}, {}, "1 Old Street", {}}}});
    // An exporter's clock four days fast on the first night: the extracts declare 5 October.
    // On 5 October the calendar's extract, unchanged, has those bytes again; it is as new as
    // the date it declares, and the update the export of 4 October held stays retired.
    const auto dated = [](const char* date, const QByteArray& text) {
        return "#pragma exportdate " + QByteArray(date) + "\r\n" + text;
    };
    const auto students = [](const QByteArray& address) {
        return "StdKey\tStdLastName\tStdFirstName\r\n" + Key(0) + "\tPUPIL\tNUMBER 0\r\n" + Key(1) +
               "\tPUPIL\tNUMBER 1\r\n*\r\nStdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n" +
               AddressLine(0, address) + AddressLine(1, "5 Elm Road") + "*\r\n";
    };
    const auto night = [&](const char* clock, const char* date, const QByteArray& address) {
        const QString written = QString(clock).left(10) + " 18:00:00";
        return std::vector<SchoolFile>{
            {"01-calendar.kxe", dated(date, Calendar(2015)), written},
            {"02-students.kxe", dated(date, students(address)), written}};
    };
    rows.push_back({"the bytes of an export date once ahead, met again when the date comes",
                    {{"2015-10-01 23:00:00",
                      night("2015-10-01", "20151005", "1 Old Street"),
                      {},
                      {},
                      "1 Old Street",
                      {}},
                     {"2015-10-02 23:00:00",
                      night("2015-10-02", "20151002", "1 Old Street"),
                      {},
                      {},
                      "1 Old Street",
                      {}},
                     {"2015-10-03 23:00:00",
                      {{"Updates/u1.kxu", Update("20151003170000", {{0, "2 Mid Street"}}),
                        "2015-10-03 17:00:00"}},
                      {"1001 | Address Changed"},
                      {},
                      "2 Mid Street",
                      {"u1.kxu"}},
                     {"2015-10-04 23:00:00",
                      night("2015-10-04", "20151004", "2 Mid Street"),
                      {},
                      {StaleLine("u1.kxu", "20151003170000", "20151004")},
                      "2 Mid Street",
                      {}},
                     {"2015-10-05 23:00:00",
                      night("2015-10-05", "20151005", "3 New Street"),
                      {"1001 | Address Changed"},
                      {},
                      "3 New Street",
                      {}}}});
    return rows;
}

class UpdateGivesWayTest : public E2eTest, public ::testing::WithParamInterface<GiveWay> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }

    SchoolTimeZone zone_;
};

TEST_P(UpdateGivesWayTest, OnlyANewerExtractOfItsValuesOverrulesAnUpdate) {
    const QString titles = "SELECT auguron_key, admin_key, title FROM auguron";
    QStringList before;
    const std::vector<GiveWayNight>& nights = GetParam().nights;
    for (std::size_t i = 0; i < nights.size(); ++i) {
        const GiveWayNight& night = nights[i];
        SCOPED_TRACE("night " + std::to_string(i + 1) + " at " + night.clock.toStdString());
        for (const SchoolFile& file : night.files)
            ASSERT_TRUE(Write(Data() + "/" + file.path, file.content, Moment(file.written)));
        SetClock(night.clock);
        const e2e::Result result = Run({"run", "--path={D}"});
        ASSERT_EQ(result.exitCode, 0);
        ASSERT_EQ(Outcome(Data()), "Succeeded")
            << ReadLines(result).problems.join("\n").toStdString();
        const QStringList rows = Rows(Data(), titles);
        QStringList told;
        for (const QString& row : rows)
            if (!before.contains(row)) told.append(row.section(" | ", 1));
        told.sort();
        before = rows;
        if (i > 0) {
            EXPECT_EQ(told, night.told);
        }
        EXPECT_EQ(ReadLines(result).stale, Expand(night.stale));
        EXPECT_EQ(Rows(Data(),
                       "SELECT address1 FROM address_cache WHERE admin_key='1001' AND "
                       "updated<>0"),
                  QStringList{night.address});
        EXPECT_EQ(UpdateFilesIn(Data()), night.staged);
    }
}

INSTANTIATE_TEST_SUITE_P(Nights, UpdateGivesWayTest, ::testing::ValuesIn(GiveWays()));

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

// Forty nights, one a day from 1 October 2015, of a school in New York whose export tool has its
// own habits: an update every night that moves one student and marks that student absent that
// day, a full export now and then that holds everything the school knew that evening, and the
// habits of each row. Every file has the modification time of its writing: updates at 17:00 (or
// in the small hours), exports at 18:00, the run at 23:00. After every night the cached
// addresses, students and daily attendance are those of a fresh folder that holds only the full
// extracts in the folder and the updates made on or after the day of the earliest of them
// (its export date, or the day it was written); where no older export was put back and one
// extract holds everything, they are also what the school knew. Every update the school wrote is
// read or named, named once unless an older export was put back, and no file the school wrote
// is ever removed; the staged copies carry the modification times the tool gave its files. A
// night that fails leaves Augurons.db as the night before left it, and no Auguron goes that the
// school's data still supports.
struct Exporter {
    const char* name;
    // Every update written as "Updates/daily.kxu", over the one of the night before.
    bool oneName = false;
    std::set<int> exports{};
    // Nights on which the full export of an earlier night is put back, with its file's time.
    std::map<int, int> restored{};
    // Export nights whose export date is written so that it cannot be read.
    std::set<int> unreadable{};
    // The exports carry no export date.
    bool undated = false;
    // Nights whose update the school writes into the data folder itself.
    std::set<int> intoDataFolder{};
    // Nights on which another tool writes the attendance marks as an extract of their own,
    // without an export date; the dated export then holds no marks.
    std::set<int> marksApart{};
    // The export night that begins a new school year: the last student has left.
    int newYear = -1;
    // Three updates a night in the small hours, each moving the night's student: one at 01:05,
    // then two stamped 01:10 in the same second and written five seconds apart, the later first
    // in the folder. On 1 November the first is made at 01:50, before the clocks go back from
    // 02:00 to 01:00, and the two at 01:10 after.
    bool threeANight = false;
    // Nights whose update is stamped a year ahead by a clock gone wrong.
    std::set<int> futureStamps{};
    // A sync tool writes every file of "Updates" anew at 22:00: new times, the same bytes.
    bool syncTool = false;
    // Nights on which the run finds the update empty: its exporter fills it at 23:30.
    std::set<int> caughtEmpty{};
    // Nights on which the run finds the update cut where its exporter was writing, in the middle
    // of its last line or before its last "*" line: its exporter completes it at 23:30.
    std::set<int> caughtMidLine{};
    std::set<int> caughtBeforeStar{};
    // Nights on which a sync tool writes the full extracts of the data folder anew at 22:00: new
    // times, the same bytes.
    std::set<int> extractsSynced{};
    // Nights on which the export of an earlier night is put back with a plain copy, which gives
    // the file the time of the copy (20:00); those of `restored` keep their time (rsync -t).
    std::map<int, int> copiedBack{};
    // Export nights whose export date a clock a year ahead wrote.
    std::set<int> exportDatesAhead{};
    // Export nights on which the export tool fails: the full extract is gone when the run comes,
    // and the tool writes it at 23:30.
    std::set<int> exportMissing{};
    // Export nights on which the export tool stops just after its first table's "*" line, and
    // completes the file at 23:30.
    std::set<int> exportCut{};
    // ---- how undated exports are dated ----
    // The calendar and a staff list are extracts of their own, whose bytes never change, written
    // anew beside every export.
    bool unchangedBeside = false;
    // Export nights whose export date is that many days ahead: a clock a few days fast, which
    // the run's clock passes while the bytes stay in the folder.
    std::map<int, int> exportDaysAhead{};
    // The calendar and staff extracts beside the export declare its export date: on the day a
    // date once ahead names, they have the bytes they had when the clock ran ahead.
    bool besideDeclared = false;
    // Nights on which a transfer tool rewrites every full extract at 22:00 with other line ends,
    // the same content: CR LF becomes LF, and LF becomes CR LF again.
    std::set<int> lineEndsChanged{};
    // The same, stopped just after the addresses' "*" line, before the marks.
    std::set<int> exportCutBeforeMarks{};

    // ---- what the exports hold, and how the school says what it no longer sends ----
    // Export nights whose export writes the names and the addresses side by side in one table of
    // StdKey; the others write a table of each.
    std::set<int> merged{};
    // Each export is written as "school_YYYYMMDD.kxe" beside the copies before it, which stay
    // until an export night of `cleanedUp` removes them.
    bool dated = false;
    std::set<int> cleanedUp{};
    // Export nights whose export holds the two students' notes; the others write no header for
    // them, as an exporter does once the notes are emptied (none when the set is empty).
    std::set<int> notesSent{};
    // The notes stand in "notes.txt", which every export names with #safeinclude; the file is
    // there on the nights of notesSent, and gone on the other export nights.
    bool notesIncluded = false;
    // The night before whose run the school writes Augurons/StoppedTables.txt to say that it no
    // longer sends the notes; how the file is written: "utf-16" (PowerShell's echo), "windows-1252"
    // (beside a line with a typo), "log" (the words copied from the log, marks and all).
    int stepNight = -1;
    const char* stepWritten = "";
    // ---- tables of kinds the night derives from, emptied and left out ----
    // Export nights whose export holds the tables of a kind ("sections", "schedules", "grades",
    // "staff"), by kind: the other export nights write no header for them, as an exporter does
    // once the table is emptied. The sections, unless listed, come with every export.
    std::map<QByteArray, std::set<int>> derivedSent{};
    // Nights whose update the exporter writes with its key column misspelt ("StdKye"): the run
    // refuses its table. It writes the update mended at 23:30; under one name it writes nothing
    // more, and the next night's update takes the name.
    std::set<int> keyMissing{};
    // Nights on which the run finds the update cut and written otherwise than its exporter then
    // completes it at 23:30 (the street in capitals, the way "8 Comp" becomes
    // "8 COMPLETE COURT").
    std::set<int> caughtRewritten{};
    // Of the nights whose update the run refused or found cut, those after which the school
    // removes the update from "Updates" instead of completing it: what it moved reaches the
    // school with the next export only.
    std::set<int> removedUnread{};
    // Export nights from which the export brings a kind of record only some students have
    // (KindTable; "medical records" are medical conditions and history together), one record of
    // it for every student so far: that night writes no Auguron of the kind.
    std::map<int, QByteArray> kindFirstSent{};
    // Export nights from which a kind sent before holds one record more (KindTable's grown):
    // that night tells it, and nothing else of the kinds.
    std::map<int, QByteArray> kindGrown{};
};

void PrintTo(const Exporter& e, std::ostream* os) {
    *os << e.name;
}

// The UTC moment of a time of day in New York; of a time the clocks showed twice, the first,
// or with `second` the one after they went back.
QDateTime NewYork(const QDate& day, const QTime& time, bool second = false) {
    const QTimeZone zone("America/New_York");
    const QDateTime wall(day, time, Qt::UTC);
    QDateTime found;
    for (const int hours : {4, 5}) {
        const QDateTime utc = wall.addSecs(hours * 3600);
        if (zone.offsetFromUtc(utc) != -hours * 3600) continue;
        if (!found.isValid() || second) found = utc;
    }
    return found;
}

class ExporterSoakTest : public E2eTest, public ::testing::WithParamInterface<Exporter> {
protected:
    // Each night is also built from a fresh folder, and what the two cache is compared: the
    // normal build does that. Under the sanitizers a run costs three to four times as much, and
    // those fresh builds, ordinary first builds of small folders that many shorter cases run too,
    // took some two fifths of a row's time there. The sanitizer build still runs every night of
    // every row, and every check that needs no fresh folder.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kWithReference = false;
#else
    static constexpr bool kWithReference = true;
#endif

    void SetUp() override {
        E2eTest::SetUp();
        KeepRealFileTimes();
    }

    static constexpr int kStudents = 4;
    static constexpr int kNights = 40;

    struct Values {
        QString outcome;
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
        values.outcome = Outcome(folder);
        const NightLines lines = ReadLines(result);
        values.processed = lines.processed;
        values.stale = lines.stale;
        values.problems = lines.problems;
        if (!QFileInfo::exists(folder + "/Augurons/Augurons.db")) return values;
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

    SchoolTimeZone zone_;
};

QByteArray MarkLine(int student, const QByteArray& date);

// The attendance codes, days and calendar of the soak's school: every day from 31 August to the
// end of the year takes attendance.
QByteArray SoakCalendar() {
    QByteArray text =
        "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\nDayKey\r\nA\r\n*\r\n"
        "CalKey\tCalDate\tCalDateDayRef\r\n";
    for (QDate day(2015, 8, 31); day <= QDate(2015, 12, 31); day = day.addDays(1))
        text += "\t" + day.toString("yyyyMMdd").toLatin1() + "\tA\r\n";
    return text + "*\r\n";
}

QByteArray SoakMarks(const std::set<std::pair<int, QByteArray>>& marks) {
    QByteArray text = "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n";
    for (const auto& [student, date] : marks) text += MarkLine(student, date);
    return text + "*\r\n";
}

// The notes of the soak's school: one for each of the first two students, never changed.
const QByteArray kSoakNotes =
    "NoteStdRef\tNoteKey\tNoteTitle\tNoteContent\r\n1001\tN1\tCheck-in\tWeekly\r\n"
    "1002\tN2\tPick-up\tCourt order on file\r\n*\r\n";

// How an export writes its tables.
struct SoakShape {
    bool merged = false;         // names and addresses in one table
    bool notes = false;          // the notes table, after the students
    bool notesIncluded = false;  // a #safeinclude of notes.txt in place of the notes table
    bool withCalendar = true;    // the calendar, unless an extract of its own writes it
};

// A full export of the soak's school: the students, their addresses and, unless another tool
// writes them, every absence so far; with an export date unless exportDate is empty.
QByteArray SoakExport(const QByteArray& exportDate, const std::map<int, QByteArray>& addresses,
                      const std::set<std::pair<int, QByteArray>>& marks, bool withMarks = true,
                      const SoakShape& shape = SoakShape()) {
    QByteArray text;
    if (!exportDate.isEmpty()) text += "#pragma exportdate " + exportDate + "\r\n";
    if (shape.withCalendar) text += SoakCalendar();
    if (shape.merged) {
        text += "StdKey\tStdLastName\tStdFirstName\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n";
        for (const auto& [student, address] : addresses)
            text += Key(student) + "\tPUPIL\tNUMBER " + QByteArray::number(student) + "\t" +
                    AddressLine(student, address).mid(Key(student).size() + 1);
    } else {
        text += "StdKey\tStdLastName\tStdFirstName\r\n";
        for (const auto& [student, address] : addresses)
            text += Key(student) + "\tPUPIL\tNUMBER " + QByteArray::number(student) + "\r\n";
        text += "*\r\nStdKey\tStdAddress1\tStdCity\tStdStateProv\tStdZip\r\n";
        for (const auto& [student, address] : addresses) text += AddressLine(student, address);
    }
    text += "*\r\n";
    if (shape.notes) text += kSoakNotes;
    if (shape.notesIncluded) text += "#safeinclude \"notes.txt\"\r\n";
    return withMarks ? text + SoakMarks(marks) : text;
}

QByteArray MarkLine(int student, const QByteArray& date) {
    return Key(student) + "\t" + date + "\t\tA\r\n";
}

// The soak school's staff, who never change.
QByteArray SoakStaff() {
    return "TchKey\tTchLastName\tTchFirstName\r\nT1\tTEACHER\tONE\r\nT2\tTEACHER\tTWO\r\n*\r\n";
}

// The tables of a kind the night derives its values from, as the soak's school sends them:
// the courses and sections; every student in Algebra, the history course of last term given up;
// a grade of each student in both; the staff, whom no section names.
QByteArray DerivedTables(const QByteArray& kind, const std::map<int, QByteArray>& students) {
    if (kind == "sections")
        return "CrsKey\tCrsName\r\nALG\tAlgebra\r\nHIS\tHistory\r\n*\r\n"
               "SecKey\tSecCrsRef\tSecName\r\nALG-1\tALG\tAlgebra 1\r\nHIS-1\tHIS\tHistory "
               "1\r\n*\r\n";
    if (kind == "staff") return SoakStaff();
    if (kind == "conduct types")
        return "CndInTypeKey\tCndInTypeName\tCndInTypePositive\r\nFIGHT\tFight\tN\r\n*\r\n";
    if (kind == "lunches") return "LunchKey\tLunchCode\tLunchName\r\nHOT\tH\tHot lunch\r\n*\r\n";
    if (kind == "section notes")
        return "NoteSecRef\tNoteKey\tNoteTitle\tNoteContent\r\nALG-1\tSN1\tRoom\tMoved to "
               "B2\r\n*\r\n";
    if (kind == "conduct") {
        // An incident of each student, and a note of each incident.
        QByteArray incidents = "CndInKey\tCndInTypeRef\tCndInPerpStdRef\r\n";
        QByteArray notes = "NoteCndInRef\tNoteKey\tNoteTitle\tNoteContent\r\n";
        for (const auto& [student, address] : students) {
            const QByteArray n = QByteArray::number(student);
            incidents += "INC-" + n + "\tFIGHT\t" + Key(student) + "\r\n";
            notes += "INC-" + n + "\tCN-" + n + "\tFollow-up\tParents called\r\n";
        }
        return incidents + "*\r\n" + notes + "*\r\n";
    }
    QByteArray text = kind == "schedules"
                          ? "StdKey\tStdSecRef\r\n"
                          : "GrdStdRef\tGrdSecRef\tGrdBinRef\tGrdKind\tGrdValue\r\n";
    for (const auto& [student, address] : students) {
        if (kind == "schedules") {
            text += Key(student) + "\tALG-1\r\n";
        } else {
            text += Key(student) + "\tALG-1\tQ1\tFINAL\t" + QByteArray::number(80 + student) +
                    "\r\n" + Key(student) + "\tHIS-1\tQ1\tFINAL\t" +
                    QByteArray::number(70 + student) + "\r\n";
        }
    }
    return text + "*\r\n";
}

// The same content with the other line ends: CR LF as LF, or LF as CR LF.
QByteArray OtherLineEnds(QByteArray bytes) {
    if (bytes.contains("\r\n")) return bytes.replace("\r\n", "\n");
    return bytes.replace("\n", "\r\n");
}

// The extract without its "#pragma exportdate" line.
QByteArray WithoutExportDate(const QByteArray& bytes) {
    if (!bytes.startsWith("#pragma exportdate ")) return bytes;
    return bytes.mid(bytes.indexOf('\n') + 1);
}

// The table of one kind of record only some students have, with a record for every student; of
// a column of StdKey (alerts and notes) every student's but the first's, whose value comes once
// the kind has grown. A grown table of records holds one more for the first student.
QByteArray KindTable(const QByteArray& kind, const std::map<int, QByteArray>& students,
                     bool grown = false) {
    QByteArray text;
    QByteArray line;
    QByteArray more;
    bool column = false;
    if (kind == "conduct") {
        text =
            "CndInTypeKey\tCndInTypeName\tCndInTypePositive\r\nFIGHT\tFight\tN\r\n*\r\n"
            "CndInKey\tCndInDate\tCndInTypeRef\tCndInPerpStdRef\r\n";
        line = "INC-%1\t20150915\tFIGHT\t%2\r\n";
        more = "INC-X\t20151001\tFIGHT\t%2\r\n";
    } else if (kind == "conduct witnesses") {
        text = "CndInKey\tCndInDate\tCndInWitnessStdRef\r\n";
        line = "W-%1\t20150915\t%2\r\n";
        more = "W-X\t20151001\t%2\r\n";
    } else if (kind == "conduct victims") {
        text = "CndInKey\tCndInDate\tCndInVictimStdRef\r\n";
        line = "V-%1\t20150915\t%2\r\n";
        more = "V-X\t20151001\t%2\r\n";
    } else if (kind == "medical conditions") {
        text = "MedConditTypeKey\tMedConditTypeName\r\nALLERGY\tAllergy\r\n" +
               QByteArray(grown ? "ASTHMA\tAsthma\r\n" : "") +
               "*\r\nMedConditStdRef\tMedConditTypeRef\tMedConditSeverity\tMedConditNote\r\n";
        line = "%2\tALLERGY\tALERT\tPeanuts %1\r\n";
        more = "%2\tASTHMA\tALERT\tInhaler\r\n";
    } else if (kind == "medical history") {
        text =
            "MedHistTypeKey\tMedHistTypeName\r\nNURSE\tNurse visit\r\n*\r\n"
            "MedHistStdRef\tMedHistTypeRef\tMedHistDate\tMedHistNote\r\n";
        line = "%2\tNURSE\t20150915\tSent home %1\r\n";
        more = "%2\tNURSE\t20151001\tSent home again\r\n";
    } else if (kind == "medical records") {
        return KindTable("medical conditions", students) + KindTable("medical history", students);
    } else if (kind == "notes") {
        text = "NoteStdRef\tNoteKey\tNoteDate\tNoteTitle\tNoteContent\r\n";
        line = "%2\tN%1\t20150915\tBus\tTakes bus %1\r\n";
        more = "%2\tNX\t20151001\tBus\tLate bus\r\n";
    } else if (kind == "medical alerts" || kind == "column notes" || kind == "legal alerts") {
        text = kind == "medical alerts" ? "StdKey\tStdMedAlert\r\n"
               : kind == "column notes" ? "StdKey\tStdNote\r\n"
                                        : "StdKey\tStdLegalAlert\r\n";
        line = "%2\t" + kind + " %1\r\n";
        column = true;
    } else if (kind == "licence plates") {
        text = "StdKey\tStdLicPlate\r\n";
        line = "%2\tABC %1\r\n";
    } else {
        text = "StdKey\tStdParkSpot\r\n";
        line = "%2\tP%1\r\n";
    }
    for (const auto& [student, address] : students) {
        const bool first = student == students.begin()->first;
        if (column && first && !grown) {
            text += Key(student) + "\t\r\n";
            continue;
        }
        QByteArray lines = line;
        if (grown && first && !column) lines += more;
        text += QString::fromLatin1(lines)
                    .arg(student)
                    .arg(QString::fromLatin1(Key(student)))
                    .toLatin1();
    }
    return text + "*\r\n";
}

// What the night a kind of KindTable is first sent tells of it: of a kind whose records the input
// dates (incidents, notes, medical history, all dated before the last saved night), nothing, as
// they are the year's history; of the others, which carry no date, each student's record.
QStringList FirstSentNews(const QByteArray& kind, const std::map<int, QByteArray>& students);

// The kind and title of the Auguron that tells a new record of a kind of KindTable.
QString KindNews(const QByteArray& kind) {
    if (kind.startsWith("conduct")) return "negconduct | New Conduct Incident";
    if (kind == "licence plates" || kind == "parking spots") return "vehicle | Vehicle Added";
    if (kind == "medical conditions" || kind == "medical alerts")
        return "medcondition | New Medical Condition";
    if (kind == "medical history") return "medhistory | New Medical History";
    return "note | New Note";
}

QStringList FirstSentNews(const QByteArray& kind, const std::map<int, QByteArray>& students) {
    if (kind == "medical records") return FirstSentNews("medical conditions", students);
    QStringList news;
    if (kind.startsWith("conduct") || kind == "notes" || kind == "medical history") return news;
    const bool column =
        kind == "medical alerts" || kind == "column notes" || kind == "legal alerts";
    for (const auto& [student, address] : students)
        if (!column || student != students.begin()->first)
            news.append(QString::fromLatin1(Key(student)) + " | " + KindNews(kind));
    return news;
}

TEST_P(ExporterSoakTest, EveryNightCachesWhatTheLatestExportAndTheUpdatesSinceHold) {
    const Exporter& exporter = GetParam();
    const QDate first(2015, 10, 1);
    std::map<int, QByteArray> truth;
    for (int student = 0; student < kStudents; ++student)
        truth[student] = QByteArray::number(student) + " First Road";
    std::set<std::pair<int, QByteArray>> marks;
    // A full extract as the school's tools wrote it, and the day it stands for.
    struct Extract {
        QByteArray content;
        QDateTime written;
        QDate day;
        // Dated by its file: it declares no export date the run believes when it first reads
        // those bytes (none, one that cannot be read, or one ahead of the run).
        bool byFile = false;
    };
    std::map<int, Extract> exportOf;
    // The export date each export declares (empty: none).
    std::map<int, QByteArray> declaredOf;
    std::map<QString, Extract> extracts;  // in the data folder, by name
    struct Written {
        QString path;  // below the data folder
        QByteArray content;
        QDateTime written;
        QDate day;         // the day it stands for: its stamp's, or its writing's if in the future
        QByteArray stamp;  // as a line naming it shows it
    };
    std::vector<Written> updates;
    std::map<QByteArray, int> named;
    std::set<QDateTime> toolTimes;
    bool putBack = false;
    // The updates named once read, as held by newer extracts: not read again while they are.
    std::set<QByteArray> heldSince;
    // The Augurons the last night that succeeded left: by key, their student, kind and title.
    std::map<QString, QString> augurons;
    // The name of the latest export, and the files the exports include, by name.
    QString exportName = "school.kxe";
    std::map<QString, QByteArray> includes;
    // The notes: sent by an export so far, held by the latest, given up by the school's word,
    // and a line of that word with a typo.
    bool notesSince = false;
    bool notesHeld = false;
    bool stepped = false;
    bool typoNamed = false;
    // The kinds the night derives from: sent by an export so far, and held by the latest.
    std::set<QByteArray> derivedSince;
    std::set<QByteArray> derivedHeld;
    for (int night = 0; night < kNights; ++night) {
        const QDate day = first.addDays(night);
        const QByteArray date = day.toString("yyyyMMdd").toLatin1();
        const QString clock = day.toString("yyyy-MM-dd") + " 23:00:00";
        SCOPED_TRACE("night " + std::to_string(night + 1) + " at " + clock.toStdString());

        // The night's updates: each moves one student and marks that student absent.
        const int students =
            exporter.newYear >= 0 && night >= exporter.newYear ? kStudents - 1 : kStudents;
        const int moved = night % students;
        marks.insert({moved, date});
        const QByteArray mark = "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n" +
                                MarkLine(moved, date) + "*\r\n";
        struct Made {
            QString name;
            QTime stamped;
            QDateTime written;
        };
        std::vector<Made> made;
        const std::map<int, QByteArray> truthBefore = truth;
        const QString base = QString("u%1").arg(night, 2, 10, QChar('0'));
        if (exporter.threeANight) {
            const bool fallBack = day == QDate(2015, 11, 1);
            const QTime firstMade = fallBack ? QTime(1, 50) : QTime(1, 5);
            made.push_back({base + "a.kxu", firstMade, NewYork(day, firstMade)});
            made.push_back({base + "c.kxu", QTime(1, 10), NewYork(day, QTime(1, 10), fallBack)});
            made.push_back({base + "b.kxu", QTime(1, 10), NewYork(day, QTime(1, 10, 5), fallBack)});
            // Made in the order written.
            std::sort(made.begin(), made.end(),
                      [](const Made& a, const Made& b) { return a.written < b.written; });
        } else {
            made.push_back({exporter.oneName ? QString("daily.kxu") : base + ".kxu", QTime(17, 0),
                            NewYork(day, QTime(17, 0))});
        }
        for (std::size_t i = 0; i < made.size(); ++i) {
            truth[moved] = QByteArray::number(night) + " Update Street " +
                           QByteArray::number(static_cast<int>(i));
            const bool future = exporter.futureStamps.count(night) != 0;
            const QByteArray stamp =
                (future ? day.addYears(1) : day).toString("yyyyMMdd").toLatin1() +
                made[i].stamped.toString("HHmmss").toLatin1();
            const QByteArray content =
                Update(stamp, {{moved, truth[moved]}}, i == 0 ? mark : QByteArray());
            const QString path =
                (exporter.intoDataFolder.count(night) != 0 ? "" : "Updates/") + made[i].name;
            // What the exporter had written when the run came.
            QByteArray caught = content;
            if (exporter.caughtEmpty.count(night) != 0) caught.clear();
            if (exporter.caughtMidLine.count(night) != 0) caught.chop(10);
            if (exporter.caughtBeforeStar.count(night) != 0) caught.chop(3);
            if (exporter.keyMissing.count(night) != 0) caught.replace("StdKey\t", "StdKye\t");
            if (exporter.caughtRewritten.count(night) != 0) {
                caught.replace("Update Street", "UPDATE STREET");
                caught.chop(10);
            }
            ASSERT_TRUE(Write(Data() + "/" + path, caught, made[i].written));
            toolTimes.insert(made[i].written);
            const QDateTime local = made[i].written.toTimeZone(QTimeZone("America/New_York"));
            updates.push_back({path, content, made[i].written, future ? local.date() : day,
                               future ? local.toString("yyyyMMddHHmmss").toLatin1() : stamp});
        }

        // The exports of the night, written at 18:00 (a restored one keeps its time).
        const QDateTime evening = NewYork(day, QTime(18, 0));
        if (exporter.exports.count(night) != 0) {
            if (night == exporter.newYear) truth.erase(kStudents - 1);
            // A correction no update carried.
            truth[(night + 2) % students] = QByteArray::number(night) + " Export Road";
            const bool readable = exporter.unreadable.count(night) == 0 && !exporter.undated;
            const bool ahead = exporter.exportDatesAhead.count(night) != 0;
            const bool daysAhead = exporter.exportDaysAhead.count(night) != 0;
            const QByteArray exportDate = exporter.undated ? QByteArray()
                                          : ahead ? day.addYears(1).toString("yyyyMMdd").toLatin1()
                                          : daysAhead
                                              ? day.addDays(exporter.exportDaysAhead.at(night))
                                                    .toString("yyyyMMdd")
                                                    .toLatin1()
                                          : readable ? date
                                                     : day.toString("yyyy-MM-dd").toLatin1();
            std::set<std::pair<int, QByteArray>> held;
            for (const auto& m : marks)
                if (truth.count(m.first) != 0) held.insert(m);
            SoakShape shape;
            shape.merged = exporter.merged.count(night) != 0;
            shape.notes = !exporter.notesIncluded && exporter.notesSent.count(night) != 0;
            shape.notesIncluded = exporter.notesIncluded;
            shape.withCalendar = !exporter.unchangedBeside;
            QByteArray kinds;
            for (const auto& [from, kind] : exporter.kindFirstSent) {
                if (from > night) continue;
                bool grown = false;
                for (const auto& [at, which] : exporter.kindGrown)
                    grown = grown || (at <= night && which == kind);
                kinds += KindTable(kind, truth, grown);
            }
            // The tables of the kinds the night derives from that this export holds.
            QByteArray derived;
            for (const QByteArray kind : {"sections", "staff", "schedules", "grades",
                                          "conduct types", "conduct", "lunches", "section notes"}) {
                const auto sent = exporter.derivedSent.find(kind);
                if (sent == exporter.derivedSent.end()
                        ? kind == "sections" && !exporter.derivedSent.empty()
                        : sent->second.count(night) != 0)
                    derived += DerivedTables(kind, truth);
            }
            exportOf[night] = {
                SoakExport(exportDate, truth, held, exporter.marksApart.empty(), shape) + kinds +
                    derived,
                evening, day, !readable || ahead || daysAhead};
            declaredOf[night] = exportDate;
        }
        int exportNight = -1;
        if (exporter.exports.count(night) != 0) exportNight = night;
        if (exporter.restored.count(night) != 0) {
            exportNight = exporter.restored.at(night);
            putBack = true;
        }
        const bool copiedBack = exporter.copiedBack.count(night) != 0;
        if (copiedBack) {
            exportNight = exporter.copiedBack.at(night);
            putBack = putBack || exportOf.rbegin()->first != exportNight;
        }
        // The export tool fails to write the export, or stops after its first table.
        const bool exportMissing = exporter.exportMissing.count(night) != 0;
        const bool exportCut = exporter.exportCut.count(night) != 0;
        const bool cutBeforeMarks = exporter.exportCutBeforeMarks.count(night) != 0;
        if (exportNight >= 0) {
            // A dated export is named by its day; the copies before it stay till cleaned up.
            const QString name =
                exporter.dated
                    ? "school_" + exportOf.at(exportNight).day.toString("yyyyMMdd") + ".kxe"
                    : QString("school.kxe");
            exportName = name;
            if (exporter.cleanedUp.count(night) != 0) {
                for (auto at = extracts.begin(); at != extracts.end();) {
                    if (at->first.startsWith("school_") && at->first != name) {
                        ASSERT_TRUE(QFile::remove(Data() + "/" + at->first));
                        at = extracts.erase(at);
                    } else {
                        ++at;
                    }
                }
            }
            const auto held = extracts.find(name);
            const QByteArray before = held != extracts.end() ? held->second.content : QByteArray();
            extracts[name] = exportOf.at(exportNight);
            // Put back by a plain copy over other bytes, an export dated by its file is as new as
            // the copy.
            if (copiedBack && extracts[name].byFile && !before.isEmpty() &&
                before != extracts[name].content) {
                extracts[name].day = day;
                extracts[name].written = NewYork(day, QTime(20, 0));
            }
            const Extract& written = extracts[name];
            const QByteArray& content = written.content;
            if (exportMissing)
                ASSERT_TRUE(QFile::remove(Data() + "/" + name));
            else
                ASSERT_TRUE(Write(Data() + "/" + name,
                                  exportCut ? content.left(content.indexOf("\n*\r\n") + 4)
                                  : cutBeforeMarks
                                      ? content.left(content.indexOf("AttStdRef\tAttDate"))
                                      : content,
                                  copiedBack ? NewYork(day, QTime(20, 0)) : written.written));
            // The notes of the export: in its own table, in the file it includes, or left out.
            if (exporter.notesSent.count(exportNight) != 0) {
                notesSince = true;
                notesHeld = true;
            } else {
                notesHeld = false;
            }
            for (const auto& [kind, sent] : exporter.derivedSent) {
                if (sent.count(exportNight) != 0) {
                    derivedSince.insert(kind);
                    derivedHeld.insert(kind);
                } else {
                    derivedHeld.erase(kind);
                }
            }
            if (exporter.notesIncluded) {
                if (notesHeld) {
                    includes["notes.txt"] = kSoakNotes;
                    ASSERT_TRUE(Write(Data() + "/notes.txt", kSoakNotes, written.written));
                } else if (includes.erase("notes.txt") != 0) {
                    ASSERT_TRUE(QFile::remove(Data() + "/notes.txt"));
                }
            }
        }
        // The school says once that it no longer sends the notes.
        if (night == exporter.stepNight) {
            const QString words = exportName + " NoteStdRef";
            const QString how = QString::fromLatin1(exporter.stepWritten);
            QByteArray bytes;
            if (how == "utf-16") {
                // PowerShell's echo ... > Augurons\StoppedTables.txt
                const QString text = words + "\r\n";
                bytes = QByteArray("\xFF\xFE", 2) +
                        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            } else if (how == "windows-1252") {
                bytes = "// Sch\xFCler-Notizen: keine mehr\r\n" + words.toLatin1() + "\r\n" +
                        exportName.toLatin1() + " NoteStdRf\r\n";
                typoNamed = true;
            } else {
                // As the log marks each value it names.
                bytes = QString(QChar(0x2068) + exportName + QChar(0x2069) + " " + QChar(0x2068) +
                                "NoteStdRef" + QChar(0x2069) + "\n")
                            .toUtf8();
            }
            ASSERT_TRUE(Write(Data() + "/Augurons/StoppedTables.txt", bytes));
            stepped = true;
        }
        // Written anew beside each export, the same bytes: they stand for the day first written.
        if (exporter.unchangedBeside && exportNight >= 0 && !exportMissing && !exportCut) {
            const std::pair<const char*, QByteArray> beside[] = {{"calendar.kxe", SoakCalendar()},
                                                                 {"staff.kxe", SoakStaff()}};
            for (const auto& [name, unchanged] : beside) {
                QByteArray content = unchanged;
                if (exporter.besideDeclared) {
                    // Dated as the export is: by the date it declares, once the run believes it.
                    const QByteArray declared = declaredOf.at(exportNight);
                    const Extract& of = exportOf.at(exportNight);
                    content = "#pragma exportdate " + declared + "\r\n" + unchanged;
                    // Bytes the file holds still keep the day they were first seen.
                    const auto had = extracts.find(name);
                    if (had == extracts.end() || had->second.content != content)
                        extracts[name] = {content, evening,
                                          of.byFile ? day : QDate::fromString(declared, "yyyyMMdd"),
                                          of.byFile};
                } else if (extracts.count(name) == 0) {
                    extracts[name] = {content, evening, day, true};
                }
                ASSERT_TRUE(Write(Data() + "/" + name, content, evening));
            }
        }
        if (exporter.marksApart.count(night) != 0) {
            extracts["year-attendance.kxe"] = {SoakMarks(marks), evening, day, true};
            ASSERT_TRUE(Write(Data() + "/year-attendance.kxe", SoakMarks(marks), evening));
        }
        // The extracts keep the day they were exported, whatever time a copy gives their files.
        if (exporter.extractsSynced.count(night) != 0) {
            for (const auto& [name, extract] : extracts)
                ASSERT_TRUE(
                    Write(Data() + "/" + name, extract.content, NewYork(day, QTime(22, 0))));
        }
        // A transfer tool changes the line ends of every full extract: the same content.
        if (exporter.lineEndsChanged.count(night) != 0) {
            for (const auto& [name, extract] : extracts) {
                const QByteArray bytes = E2eTest::Read(Data() + "/" + name);
                ASSERT_TRUE(
                    Write(Data() + "/" + name, OtherLineEnds(bytes), NewYork(day, QTime(22, 0))));
            }
        }
        if (exporter.syncTool) {
            for (const QFileInfo& file : QDir(Data() + "/Updates").entryInfoList(QDir::Files)) {
                const QByteArray bytes = E2eTest::Read(file.filePath());
                ASSERT_TRUE(Write(file.filePath(), bytes, NewYork(day, QTime(22, 0))));
            }
            toolTimes.insert(NewYork(day, QTime(22, 0)));
        }

        const QByteArray builtBefore = E2eTest::Read(Data() + "/Augurons/Augurons.db");
        const bool built = QFileInfo::exists(Data() + "/Augurons/Augurons.db");
        const QStringList databaseBefore =
            built ? dbdump::DumpDatabase(Data() + "/Augurons/Augurons.db") : QStringList();
        const QStringList auguronsBefore =
            built ? Rows(Data(), "SELECT admin_key, type_key FROM auguron") : QStringList();
        Values nightly = RunNight(Data(), clock);
        if (exportMissing) {
            // Without the file the night before read, of which nothing comes from another, the
            // night is not built: the line names the file and its tables, each kind once, and
            // the Auguron database stays as it was.
            EXPECT_EQ(nightly.outcome, "Failed");
            EXPECT_EQ(dbdump::DumpDatabase(Data() + "/Augurons/Augurons.db"), databaseBefore);
            const QStringList named = nightly.problems.filter(
                "The file 'school.kxe' is missing: the last saved night read its tables of ");
            EXPECT_EQ(named.size(), 1) << nightly.problems.join("\n").toStdString();
            EXPECT_EQ(named.filter("StdKey").size(), 1);
            EXPECT_TRUE(named.filter("StdKey, StdKey").isEmpty()) << named.join("").toStdString();
        }
        if (exportCut) {
            // Cut just after its first table, the file leaves out the rest: what the caches keep
            // is kept, and what the night derives from and no cache keeps (the calendar, the
            // students' calendars) is read again as the last saved night read it. Each table is
            // named once, and nothing is told as removed or dropped.
            EXPECT_EQ(nightly.outcome, "Succeeded") << nightly.problems.join("\n").toStdString();
            const QStringList tables =
                nightly.problems.filter("The file 'school.kxe' did not bring its table of ");
            EXPECT_EQ(tables.filter(" of CalKey that ").size(), 1)
                << nightly.problems.join("\n").toStdString();
            EXPECT_TRUE(nightly.problems.filter("StdKey, StdKey").isEmpty());
            for (const QString& row : Rows(Data(), "SELECT auguron_key, title FROM auguron")) {
                if (augurons.count(row.section(" | ", 0, 0)) != 0) continue;
                const QString title = row.section(" | ", 1);
                EXPECT_FALSE(title.contains("emoved") || title.contains("No longer") ||
                             title.contains("Dropped"))
                    << title.toStdString();
            }
            // Its export date overtakes the updates before it, which are named tonight.
            for (const QString& line : nightly.stale) {
                const int at = line.indexOf(" was stamped ");
                ASSERT_GE(at, 0) << line.toStdString();
                ++named[line.mid(at + 13, 14).toLatin1()];
            }
        }
        if (cutBeforeMarks) {
            // A file that ends just after a table's "*" is whole: the marks after it are left
            // out, named once, and the marks cached stay as they were; the tables before the
            // cut bring what they hold, and the night is held to the reference below.
            EXPECT_EQ(nightly.outcome, "Succeeded");
            EXPECT_EQ(nightly.problems
                          .filter("The file 'school.kxe' did not bring its table of "
                                  "AttStdRef that ")
                          .size(),
                      1)
                << nightly.problems.join("\n").toStdString();
        }
        if (exportMissing || exportCut) {
            // The export tool completes the file after the run.
            extracts[exportName].written = NewYork(day, QTime(23, 30));
            const Extract& completed = extracts[exportName];
            ASSERT_TRUE(Write(Data() + "/" + exportName, completed.content, completed.written));
            toolTimes.insert(completed.written);
            augurons.clear();
            for (const QString& row :
                 Rows(Data(), "SELECT auguron_key, admin_key, type_key, title FROM auguron"))
                augurons[row.section(" | ", 0, 0)] = row.section(" | ", 1);
            continue;
        }
        if (exporter.caughtEmpty.count(night) != 0 || exporter.caughtMidLine.count(night) != 0 ||
            exporter.caughtBeforeStar.count(night) != 0 ||
            exporter.caughtRewritten.count(night) != 0 || exporter.keyMissing.count(night) != 0) {
            // Nothing is built from a night whose update could not be read whole, and nothing of
            // an empty file is copied; its exporter completes it after the run.
            EXPECT_EQ(nightly.outcome, "Failed");
            for (const QString& problem : nightly.problems)
                EXPECT_TRUE(problem.contains(" is empty: ") ||
                            problem.contains(" ends without a line end: ") ||
                            problem.contains(" ends inside a table, without its '*' line: ") ||
                            problem.contains(" Header does not contain a key field; its table "
                                             "is not read."))
                    << problem.toStdString();
            EXPECT_FALSE(nightly.problems.isEmpty());
            EXPECT_EQ(E2eTest::Read(Data() + "/Augurons/Augurons.db"), builtBefore)
                << "a failed night leaves the build of the night before";
            const bool removed = exporter.removedUnread.count(night) != 0;
            if (removed) {
                ASSERT_TRUE(QFile::remove(Data() + "/" + updates.back().path));
            }
            if (removed || (exporter.keyMissing.count(night) != 0 && exporter.oneName)) {
                // Never mended: what it moved reaches the school with the next export only.
                truth = truthBefore;
                updates.pop_back();
                continue;
            }
            const Written& update = updates.back();
            ASSERT_TRUE(
                Write(Data() + "/" + update.path, update.content, NewYork(day, QTime(23, 30))));
            toolTimes.insert(NewYork(day, QTime(23, 30)));
            continue;
        }
        EXPECT_EQ(nightly.outcome, "Succeeded");
        // No Auguron is deleted that the school's data still supports: a student still at the
        // school keeps every kind of Auguron he had, a new school year apart.
        if (night != exporter.newYear) {
            const QStringList auguronsAfter =
                Rows(Data(), "SELECT admin_key, type_key FROM auguron");
            for (const QString& auguron : auguronsBefore) {
                const int student = auguron.section(" | ", 0, 0).toInt() - 1001;
                if (truth.count(student) == 0) continue;
                EXPECT_TRUE(auguronsAfter.contains(auguron)) << auguron.toStdString();
            }
        }
        for (const QString& line : nightly.stale) {
            const int at = line.indexOf(" was stamped ");
            ASSERT_GE(at, 0) << line.toStdString();
            ++named[line.mid(at + 13, 14).toLatin1()];
        }
        // The notes left out of the latest export, while the school has not said it stopped
        // sending them, are named once a night, and kept; so is a line of its word that names
        // nothing, on the night that reads it.
        const bool notesLeftOut = notesSince && !notesHeld && !stepped;
        EXPECT_EQ(nightly.problems.filter(" did not bring its table of NoteStdRef that ").size(),
                  notesLeftOut ? 1 : 0)
            << nightly.problems.join("\n").toStdString();
        EXPECT_EQ(nightly.problems.filter("of Augurons/StoppedTables.txt names no file").size(),
                  night == exporter.stepNight && typoNamed ? 1 : 0);
        if (night == exporter.stepNight) {
            EXPECT_FALSE(QFileInfo::exists(Data() + "/Augurons/StoppedTables.txt"));
        }
        if (notesSince) {
            // Never changed, the notes are never told, neither as removed nor as new.
            EXPECT_EQ(Rows(Data(),
                           "SELECT admin_key, note_key FROM note_cache WHERE updated<>0 "
                           "ORDER BY admin_key"),
                      QStringList({"1001 | N1", "1002 | N2"}));
            EXPECT_EQ(Rows(Data(), "SELECT title FROM auguron WHERE type_key='note'"),
                      QStringList());
        }
        // A table of a kind the night derives from, left out of the latest export, is named once
        // a night and kept: the students' classes and grades stay as the exports that sent them
        // had them, none of them told as dropped or new.
        const std::map<QByteArray, QStringList> derivedTable = {
            {"sections", {"SecKey"}},
            {"staff", {"TchKey"}},
            {"schedules", {"StdKey (StdSecRef#)"}},
            {"grades", {"GrdStdRef"}},
            {"conduct types", {"CndInTypeKey"}},
            {"conduct", {"CndInKey", "NoteCndInRef"}},
            {"lunches", {"LunchKey"}},
            {"section notes", {"NoteSecRef"}}};
        for (const auto& [kind, sent] : exporter.derivedSent) {
            const bool leftOut = derivedSince.count(kind) != 0 && derivedHeld.count(kind) == 0;
            for (const QString& table : derivedTable.at(kind))
                EXPECT_EQ(nightly.problems
                              .filter(" did not bring its table of " + table +
                                      " that the last saved night read, nor did another "
                                      "extract: its values are kept as that night had them.")
                              .size(),
                          leftOut ? 1 : 0)
                    << kind.toStdString() << ": " << nightly.problems.join("\n").toStdString();
        }
        if (derivedSince.count("conduct") != 0) {
            // Kept or sent again unchanged, the incidents are never told.
            QStringList incidents;
            for (int student = 0; student < kStudents; ++student)
                incidents << QString::fromLatin1(Key(student)) + " | INC-" +
                                 QString::number(student);
            EXPECT_EQ(Rows(Data(),
                           "SELECT admin_key, incident_key FROM conduct_incident_cache WHERE "
                           "updated<>0 ORDER BY admin_key"),
                      incidents);
            EXPECT_EQ(Rows(Data(), "SELECT title FROM auguron WHERE type_key LIKE 'conduct%'"),
                      QStringList());
        }
        if (!exporter.derivedSent.empty()) {
            QStringList classes;
            QStringList grades;
            // The grades give each student last term's history course too.
            const bool graded = exporter.derivedSent.count("grades") != 0;
            for (int student = 0; student < kStudents; ++student) {
                const QString key = QString::fromLatin1(Key(student));
                classes << key + " | ALG-1";
                if (!graded) continue;
                classes << key + " | HIS-1";
                grades << key + " | ALG-1 | " + QString::number(80 + student)
                       << key + " | HIS-1 | " + QString::number(70 + student);
            }
            EXPECT_EQ(Rows(Data(),
                           "SELECT admin_key, sec_key FROM student_schedule_cache WHERE "
                           "updated<>0 ORDER BY admin_key, sec_key"),
                      classes);
            EXPECT_EQ(Rows(Data(),
                           "SELECT admin_key, sec_key, grade_value FROM student_grades_cache "
                           "WHERE updated<>0 ORDER BY admin_key, sec_key"),
                      grades);
        }
        // Only the updates a newer export holds, a stamp in the future, an export date that
        // cannot be read and the student the new year's export left out are named; nothing else
        // is wrong.
        const QString leftOut = "no longer in the export, kept as students who left: ";
        // Incidents of witnesses or victims alone have no perpetrator, which the log says.
        bool bystanders = false;
        for (const auto& [from, kind] : exporter.kindFirstSent)
            bystanders = bystanders || (from <= night && kind.startsWith("conduct "));
        for (const QString& problem : nightly.problems) {
            if (problem.contains(" did not bring its table of NoteStdRef that ") ||
                (!exporter.derivedSent.empty() &&
                 problem.contains(" did not bring its table of ") &&
                 problem.endsWith(", nor did another extract: its values are kept as that night "
                                  "had them.")) ||
                (night == exporter.stepNight &&
                 problem.contains("The table of NoteStdRef that the last saved night read from "
                                  "the file '" +
                                  exportName + "' is no longer expected")) ||
                (cutBeforeMarks && problem.contains(" did not bring its table of AttStdRef ")) ||
                problem.contains("of Augurons/StoppedTables.txt names no file") ||
                (bystanders && problem.contains("Had conduct incidents with no perpetrator.")) ||
                (exporter.notesIncluded &&
                 problem.contains("File \"notes.txt\" does not exist in Import Folder, "
                                  "skipping #safeinclude.")))
                continue;
            if (problem.contains(leftOut)) {
                EXPECT_TRUE(exporter.newYear >= 0 && night >= exporter.newYear);
                EXPECT_TRUE(problem.endsWith(leftOut + Key(kStudents - 1)))
                    << problem.toStdString();
                continue;
            }
            EXPECT_TRUE(problem.contains(" was stamped ") ||
                        (exporter.dated && problem.contains(" is an older copy of ")) ||
                        problem.contains(" could not be read with the date format ") ||
                        problem.contains(" declares the export date "))
                << problem.toStdString();
        }
        // A student the export left out keeps the rows he had, as one who left does; a fresh
        // folder never knew him.
        if (exporter.newYear >= 0 && night >= exporter.newYear) {
            const QString gone = QString::fromLatin1(Key(kStudents - 1)) + " | ";
            for (QStringList* rows : {&nightly.addresses, &nightly.students})
                rows->erase(
                    std::remove_if(rows->begin(), rows->end(),
                                   [&](const QString& row) { return row.startsWith(gone); }),
                    rows->end());
        }

        // No Auguron goes that the school's data still supports: only those of a student who
        // left, and those the night writes anew for the student and kind.
        std::map<QString, QString> auguronsNow;
        std::set<QString> kindsNow;
        for (const QString& row :
             Rows(Data(), "SELECT auguron_key, admin_key, type_key, title FROM auguron")) {
            auguronsNow[row.section(" | ", 0, 0)] = row.section(" | ", 1);
            kindsNow.insert(row.section(" | ", 1, 2));
        }
        for (const auto& [key, row] : augurons) {
            if (auguronsNow.count(key) != 0) continue;
            const bool left = truth.count(row.section(" | ", 0, 0).toInt() - 1001) == 0;
            EXPECT_TRUE(left || kindsNow.count(row.section(" | ", 0, 1)) != 0)
                << "gone: " << row.toStdString();
        }
        // No Auguron of tonight tells a change back: a moved student's new address is the one
        // the school knows.
        if (!putBack && exporter.marksApart.empty()) {
            for (const QString& row : Rows(Data(),
                                           "SELECT auguron_key, admin_key, data_after FROM "
                                           "auguron WHERE title = 'Address Changed'")) {
                if (augurons.count(row.section(" | ", 0, 0)) != 0) continue;
                const int student = row.section(" | ", 1, 1).toInt() - 1001;
                if (truth.count(student) == 0) continue;
                EXPECT_TRUE(
                    row.section(" | ", 2).startsWith(QString::fromLatin1(truth[student]) + ", "))
                    << row.toStdString();
            }
        }
        // The records a kind first sent brings that the input dates before the last saved night
        // were there before: none of them is news; those without a date are told. The one record
        // a kind sent before gains that night is, whatever other kind shares its table.
        if (exporter.kindFirstSent.count(night) != 0 || exporter.kindGrown.count(night) != 0) {
            const QStringList kinds = {"negconduct", "posconduct", "medcondition",
                                       "medhistory", "note",       "vehicle"};
            QStringList told;
            for (const auto& [key, row] : auguronsNow)
                if (augurons.count(key) == 0 && kinds.contains(row.section(" | ", 1, 1)))
                    told.append(row);
            QStringList news;
            if (exporter.kindGrown.count(night) != 0)
                news.append(QString::fromLatin1(Key(truth.begin()->first)) + " | " +
                            KindNews(exporter.kindGrown.at(night)));
            if (exporter.kindFirstSent.count(night) != 0)
                news += FirstSentNews(exporter.kindFirstSent.at(night), truth);
            told.sort();
            news.sort();
            EXPECT_EQ(told, news);
        }
        // The grades and classes kept are neither received anew nor dropped.
        if (!exporter.derivedSent.empty() && night > 0) {
            for (const auto& [key, row] : auguronsNow) {
                if (augurons.count(key) != 0) continue;
                EXPECT_FALSE(QStringList({"Class Dropped", "Grades Received"})
                                 .contains(row.section(" | ", 2)))
                    << "new: " << row.toStdString();
            }
        }
        augurons = auguronsNow;

        // Of the dated copies of the export, only the newest (the last by name) is read.
        std::map<QString, Extract> read = extracts;
        for (auto at = read.begin(); at != read.end();) {
            const auto next = std::next(at);
            const bool older = at->first.startsWith("school_") && next != read.end() &&
                               next->first.startsWith("school_");
            at = older ? read.erase(at) : next;
        }
        // The day the full extracts stand for: the earliest export date they declare, and the
        // newest day of those dated by their files (those written anew with the same bytes do
        // not hold the export back).
        QDate judgedBy;
        QDate newestByFile;
        for (const auto& [name, extract] : read) {
            if (extract.byFile) {
                if (!newestByFile.isValid() || extract.day > newestByFile)
                    newestByFile = extract.day;
            } else if (!judgedBy.isValid() || extract.day < judgedBy) {
                judgedBy = extract.day;
            }
        }
        if (newestByFile.isValid() && (!judgedBy.isValid() || newestByFile < judgedBy))
            judgedBy = newestByFile;
        const int extractCount = static_cast<int>(read.size());
        // An include is read as a file of its own.
        const int included = static_cast<int>(includes.size());
        // An update stamped after the earliest extract's day is read, and named once read when
        // newer extracts bring all it holds; it stays retired while they do. Every update of the
        // export's day or later that is not so held is read.
        QDate earliest;
        for (const auto& [name, extract] : read)
            if (!earliest.isValid() || extract.day < earliest) earliest = extract.day;
        const QDate readFrom = earliest.isValid() && earliest < judgedBy ? earliest : judgedBy;
        const auto dayOf = [](const QString& line) {
            const int at = line.indexOf(" was stamped ");
            return at < 0 ? QDate() : QDate::fromString(line.mid(at + 13, 8), "yyyyMMdd");
        };
        int readNow = 0;
        for (const QString& line : nightly.stale)
            if (dayOf(line) >= readFrom && dayOf(line) < judgedBy) ++readNow;
        const int mayBeRead = static_cast<int>(
            std::count_if(updates.begin(), updates.end(),
                          [&](const Written& update) { return update.day >= readFrom; }));
        const int mustBeRead = static_cast<int>(
            std::count_if(updates.begin(), updates.end(), [&](const Written& update) {
                return update.day >= judgedBy && heldSince.count(update.stamp) == 0;
            }));
        const int updatesRead = nightly.processed.size() - extractCount - included;
        EXPECT_GE(updatesRead, mustBeRead + readNow) << nightly.processed.join(", ").toStdString();
        EXPECT_LE(updatesRead, mayBeRead) << nightly.processed.join(", ").toStdString();
        for (const QString& line : nightly.stale)
            if (dayOf(line) >= readFrom)
                heldSince.insert(line.mid(line.indexOf(" was stamped ") + 13, 14).toLatin1());
        // The updates the export does not hold.
        const auto live = [&](const Written& update) {
            return update.day >= judgedBy && heldSince.count(update.stamp) == 0;
        };
        const int unheld = static_cast<int>(std::count_if(updates.begin(), updates.end(), live));
        const QString fresh = Root() + "/fresh" + QString::number(night);
        if (kWithReference) {
            // A fresh folder sees those dated by their files for the first time: a date ahead
            // of the run when the school's folder first read them is left out, as the run left
            // it.
            for (const auto& [name, extract] : extracts)
                ASSERT_TRUE(
                    Write(fresh + "/" + name,
                          extract.byFile ? WithoutExportDate(extract.content) : extract.content,
                          extract.written));
            for (const auto& [name, content] : includes)
                ASSERT_TRUE(Write(fresh + "/" + name, content));
            int written = 0;
            for (const Written& update : updates) {
                if (!live(update)) continue;
                // Named apart, in case the school used one name for several.
                const QString name = QString("Updates/f%1.kxu").arg(written, 3, 10, QChar('0'));
                ASSERT_TRUE(Write(fresh + "/" + name, update.content, update.written));
                ++written;
            }
            const Values reference = RunNight(fresh, clock);
            ASSERT_EQ(reference.outcome, "Succeeded");
            ASSERT_FALSE(reference.attendance.isEmpty());
            EXPECT_EQ(nightly.addresses, reference.addresses);
            EXPECT_EQ(nightly.students, reference.students);
            EXPECT_EQ(nightly.attendance, reference.attendance);
            EXPECT_EQ(reference.processed.size(), extractCount + unheld + included);
        }
        if (!putBack && exporter.marksApart.empty()) {
            QStringList known;
            for (const auto& [student, address] : truth)
                known.append(QString::fromLatin1(Key(student) + " | " + address));
            EXPECT_EQ(nightly.addresses, known) << "what the school knew";
        }

        // Every update the school wrote is read tonight, or was named when an export overtook
        // it (the versions a file written under one name had are all written); named once,
        // unless an older export put back had it read again.
        std::map<QByteArray, int> older;
        for (const Written& update : updates)
            if (!live(update)) ++older[update.stamp];
        for (const auto& [stamp, count] : older) {
            EXPECT_GE(named[stamp], count) << stamp.toStdString();
            if (!putBack) {
                EXPECT_EQ(named[stamp], count) << stamp.toStdString();
            }
        }
        // The school's files stay where it wrote them, as it wrote them.
        for (const Written& update : updates) {
            if (update.path.startsWith("Updates/") && exporter.oneName) continue;
            EXPECT_EQ(E2eTest::Read(Data() + "/" + update.path), update.content)
                << update.path.toStdString();
        }
        // The copies keep the times the export tool gave its files, not the run's clock; each
        // update is staged once, whatever a sync tool does.
        for (const QFileInfo& copy : QDir(Data()).entryInfoList({"*.kxu"}, QDir::Files))
            EXPECT_EQ(toolTimes.count(copy.lastModified().toUTC()), 1u)
                << copy.fileName().toStdString();
        if (!exporter.oneName && exporter.intoDataFolder.empty()) {
            EXPECT_EQ(UpdateFilesIn(Data()).size(), unheld);
        }
        if (cutBeforeMarks) {
            // The export tool completes the file after the run.
            extracts[exportName].written = NewYork(day, QTime(23, 30));
            const Extract& completed = extracts[exportName];
            ASSERT_TRUE(Write(Data() + "/" + exportName, completed.content, completed.written));
            toolTimes.insert(completed.written);
        }
        QDir(fresh).removeRecursively();
    }
}

// Each row as a list of its habits.
std::vector<Exporter> Exporters() {
    std::vector<Exporter> rows;
    Exporter e{"one update name and a monthly export"};
    e.oneName = true;
    e.exports = {0, 30};
    rows.push_back(e);

    e = Exporter{"an older export put back"};
    e.exports = {0, 10, 20};
    e.restored = {{15, 0}, {25, 10}};
    rows.push_back(e);

    e = Exporter{"an export date that cannot be read"};
    e.oneName = true;
    e.exports = {0, 10, 20, 30};
    e.unreadable = {20};
    rows.push_back(e);

    e = Exporter{"updates written into the data folder, and older exports put back"};
    e.exports = {0, 10, 20};
    e.restored = {{15, 0}, {25, 10}};
    e.intoDataFolder = {3, 7, 11, 12, 16, 22, 26};
    rows.push_back(e);

    e = Exporter{"an undated extract of the marks beside the dated export"};
    e.exports = {0, 10, 20, 30};
    e.marksApart = {0, 7, 14, 21, 28, 35};
    rows.push_back(e);

    e = Exporter{"no export dates across a new school year"};
    e.undated = true;
    e.exports = {0, 10, 20, 30};
    e.newYear = 20;
    rows.push_back(e);

    e = Exporter{"three updates a night, across the hour the clocks go back"};
    e.threeANight = true;
    e.exports = {0, 15, 32};
    rows.push_back(e);

    e = Exporter{"now and then a clock a year ahead"};
    e.exports = {0, 10, 20, 30};
    e.futureStamps = {4, 5, 12, 19, 33};
    rows.push_back(e);

    e = Exporter{"a sync tool writes the updates anew every night"};
    e.exports = {0, 10, 20, 30};
    e.syncTool = true;
    rows.push_back(e);

    e = Exporter{"now and then an update caught empty"};
    e.exports = {0, 10, 20, 30};
    e.caughtEmpty = {5, 13, 26};
    rows.push_back(e);

    e = Exporter{"now and then an update caught cut short"};
    e.exports = {0, 10, 20, 30};
    e.caughtMidLine = {5, 26};
    e.caughtBeforeStar = {13, 33};
    rows.push_back(e);

    e = Exporter{"undated exports under a sync tool, put back by cp and by rsync -t"};
    e.undated = true;
    e.exports = {0, 10, 20, 30};
    e.extractsSynced = {2, 3, 12, 16, 17, 22, 31, 36};
    e.copiedBack = {{7, 0}, {15, 10}, {28, 0}, {34, 30}};
    e.restored = {{25, 10}};
    rows.push_back(e);

    e = Exporter{"an undated extract of the marks under a sync tool"};
    e.exports = {0, 10, 20, 30};
    e.marksApart = {0, 14, 28};
    e.extractsSynced = {3, 8, 11, 17, 20, 24, 31, 38};
    rows.push_back(e);

    e = Exporter{"now and then an export date a year ahead, under a sync tool and put back by cp"};
    e.exports = {0, 10, 20, 30};
    e.exportDatesAhead = {10, 30};
    e.extractsSynced = {12, 33};
    e.copiedBack = {{36, 10}};
    rows.push_back(e);

    e = Exporter{"an export missing for a night, beside an extract of the marks"};
    e.exports = {0, 10, 20, 30};
    e.marksApart = {0, 7, 14, 21, 28, 35};
    e.exportMissing = {10};
    rows.push_back(e);

    e = Exporter{"an export cut just after its first table's end"};
    e.exports = {0, 10, 20, 30};
    e.exportCut = {20};
    rows.push_back(e);

    // ---- how undated exports are dated ----
    e = Exporter{"undated exports written anew every night, the calendar and staff unchanged"};
    e.undated = true;
    for (int night = 0; night < 40; ++night)
        if (night % 7 != 6) e.exports.insert(night);
    e.unchangedBeside = true;
    rows.push_back(e);

    e = Exporter{"export dates a few days ahead, passed by the run's clock"};
    e.exports = {0, 10, 20, 30};
    e.exportDaysAhead = {{0, 5}, {20, 4}};
    rows.push_back(e);

    e = Exporter{"export dates a few days ahead, met again by the calendar's unchanged bytes"};
    e.exports = {0, 5, 10, 20, 24, 30};
    e.exportDaysAhead = {{0, 5}, {20, 4}};
    e.unchangedBeside = true;
    e.besideDeclared = true;
    rows.push_back(e);

    e = Exporter{"undated exports whose line ends a transfer tool changes"};
    e.undated = true;
    e.exports = {0, 10, 20, 30};
    e.unchangedBeside = true;
    e.lineEndsChanged = {3, 4, 12, 13, 14, 22, 31, 35};
    rows.push_back(e);

    e = Exporter{"an export cut just after a table's end, before its marks"};
    e.exports = {0, 10, 20, 30};
    e.exportCutBeforeMarks = {20};
    rows.push_back(e);

    // ---- what the exports hold, and the school's word on what it no longer sends ----
    e = Exporter{"names and addresses merged into one table, then split again"};
    e.exports = {0, 10, 20, 30};
    e.merged = {10, 20};
    rows.push_back(e);

    e = Exporter{"dated copies of the export, the older ones cleaned up"};
    e.exports = {0, 10, 20, 30};
    e.dated = true;
    e.cleanedUp = {20};
    e.merged = {30};
    rows.push_back(e);

    e = Exporter{"notes emptied, their table left out, then sent again"};
    e.exports = {0, 10, 20, 30};
    e.notesSent = {0, 10, 30};
    rows.push_back(e);

    e = Exporter{"notes left out over a new school year"};
    e.exports = {0, 10, 20, 30};
    e.newYear = 20;
    e.notesSent = {0, 10};
    rows.push_back(e);

    e = Exporter{"an optional include of the notes coming and going"};
    e.exports = {0, 10, 20, 30};
    e.notesIncluded = true;
    e.notesSent = {0, 20};
    rows.push_back(e);

    for (const char* written : {"utf-16", "windows-1252", "log"}) {
        e = Exporter{written};
        e.name = written == std::string("utf-16") ? "notes stopped, said in UTF-16 by PowerShell"
                 : written == std::string("log")
                     ? "notes stopped, said in words copied from the log"
                     : "notes stopped, said in Windows-1252 beside a typo";
        e.exports = {0, 10, 20, 30};
        e.notesSent = {0, 10};
        e.stepNight = 21;
        e.stepWritten = written;
        rows.push_back(e);
    }

    // Tables of kinds the night derives from, emptied and left out, then sent again.
    e = Exporter{"grades emptied, their table left out, then sent again"};
    e.exports = {0, 10, 20, 30};
    e.derivedSent = {{"grades", {0, 10, 30}}, {"schedules", {0, 10, 20, 30}}};
    rows.push_back(e);

    e = Exporter{"classes emptied, their table left out, then sent again"};
    e.exports = {0, 10, 20, 30};
    e.derivedSent = {{"schedules", {0, 10, 30}}};
    rows.push_back(e);

    e = Exporter{"classes and grades emptied and left out together"};
    e.exports = {0, 10, 20, 30};
    e.derivedSent = {{"grades", {0, 30}}, {"schedules", {0, 30}}};
    rows.push_back(e);

    e = Exporter{"sections, classes and grades emptied and left out together"};
    e.exports = {0, 10, 20, 30};
    e.derivedSent = {{"sections", {0, 30}}, {"grades", {0, 30}}, {"schedules", {0, 30}}};
    rows.push_back(e);

    e = Exporter{"the staff list emptied and left out"};
    e.exports = {0, 10, 20, 30};
    e.derivedSent = {
        {"staff", {0, 30}}, {"grades", {0, 10, 20, 30}}, {"schedules", {0, 10, 20, 30}}};
    rows.push_back(e);

    e = Exporter{"incidents and their notes emptied and left out, their types still sent"};
    e.exports = {0, 10, 20, 30};
    e.derivedSent = {{"conduct", {0, 10, 30}},
                     {"conduct types", {0, 10, 20, 30}},
                     {"schedules", {0, 10, 20, 30}}};
    rows.push_back(e);

    e = Exporter{"incidents, their notes and their types emptied and left out together"};
    e.exports = {0, 10, 20, 30};
    e.derivedSent = {
        {"conduct", {0, 30}}, {"conduct types", {0, 30}}, {"schedules", {0, 10, 20, 30}}};
    rows.push_back(e);

    e = Exporter{"lunches and notes of sections emptied and left out"};
    e.exports = {0, 10, 20, 30};
    e.derivedSent = {
        {"lunches", {0, 30}}, {"section notes", {0, 10}}, {"schedules", {0, 10, 20, 30}}};
    rows.push_back(e);

    // A staged update never read whole gives way to what its file holds later.
    e = Exporter{"now and then an update refused for its key column, then mended"};
    e.exports = {0, 10, 20, 30};
    e.keyMissing = {4, 13, 27};
    rows.push_back(e);

    e = Exporter{"one update name, refused once and then written over by the next night's"};
    e.oneName = true;
    e.exports = {0, 10, 20, 30};
    e.keyMissing = {6, 24};
    rows.push_back(e);

    e = Exporter{"now and then an update caught cut, then completed otherwise"};
    e.exports = {0, 10, 20, 30};
    e.caughtRewritten = {5, 26};
    rows.push_back(e);

    // ... and to its removal.
    e = Exporter{"now and then an update refused for its key column, then removed"};
    e.exports = {0, 10, 20, 30};
    e.keyMissing = {4, 13, 27};
    e.removedUnread = {4, 27};
    rows.push_back(e);

    e = Exporter{"now and then an update caught cut, then removed"};
    e.exports = {0, 10, 20, 30};
    e.caughtMidLine = {5, 26};
    e.caughtBeforeStar = {13, 33};
    e.caughtRewritten = {17};
    e.removedUnread = {5, 17, 33};
    rows.push_back(e);

    // Each kind of record only some students have, first sent in the middle of the year.
    e = Exporter{"a kind of record first sent at each export after the first"};
    e.exports = {0, 5, 10, 15, 20, 25, 30};
    e.kindFirstSent = {{5, "conduct"},
                       {10, "medical records"},
                       {15, "notes"},
                       {20, "licence plates"},
                       {25, "parking spots"}};
    rows.push_back(e);

    // Kinds that share a table or an Auguron, each first sent in the middle of the year after
    // another: the one held back, the other's new record told.
    const struct {
        const char* name;
        std::map<int, QByteArray> sent;
    } kindOrders[] = {
        {"medical conditions, then medical history, then medical alerts first sent",
         {{5, "medical conditions"}, {15, "medical history"}, {25, "medical alerts"}}},
        {"medical alerts, then medical history, then medical conditions first sent",
         {{5, "medical alerts"}, {15, "medical history"}, {25, "medical conditions"}}},
        {"note columns, then notes, then legal alerts first sent",
         {{5, "column notes"}, {15, "notes"}, {25, "legal alerts"}}},
        {"legal alerts, then notes, then note columns first sent",
         {{5, "legal alerts"}, {15, "notes"}, {25, "column notes"}}},
        {"conduct perpetrators, then witnesses, then victims first sent",
         {{5, "conduct"}, {15, "conduct witnesses"}, {25, "conduct victims"}}},
        {"conduct witnesses, then perpetrators first sent",
         {{5, "conduct witnesses"}, {15, "conduct"}}},
    };
    for (const auto& order : kindOrders) {
        e = Exporter{order.name};
        e.exports = {0, 5, 10, 15, 20, 25, 30};
        e.kindFirstSent = order.sent;
        // Each kind but the last gains a record on the night the next one is first sent.
        for (auto kind = order.sent.begin(); std::next(kind) != order.sent.end(); ++kind)
            e.kindGrown[std::next(kind)->first] = kind->second;
        rows.push_back(e);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Exporters, ExporterSoakTest, ::testing::ValuesIn(Exporters()));

// Line ends are read alike wherever a read of the file ends: an undated extract whose first
// CR LF straddles the 64 KiB the run reads at a time keeps its day when a transfer tool makes
// every CR LF an LF, and when another makes them CR LF again; the update since stays applied.
TEST_F(ExporterSoakTest, LineEndsChangedAcrossAReadsEndKeepTheExtractsDay) {
    QByteArray extract = "// " + QByteArray(65532, 'x') + "\r\n" +
                         SoakExport(QByteArray(), {{0, "0 First Road"}}, {});
    ASSERT_EQ(extract.indexOf('\r'), 65535);
    ASSERT_TRUE(Write(Data() + "/school.kxe", extract, NewYork(QDate(2015, 10, 1), QTime(18, 0))));
    EXPECT_EQ(RunNight(Data(), "2015-10-01 23:00:00").outcome, "Succeeded");
    ASSERT_TRUE(Write(Data() + "/Updates/u1.kxu",
                      Update("20151002170000", {{0, "1 Update Street"}}),
                      NewYork(QDate(2015, 10, 2), QTime(17, 0))));
    EXPECT_EQ(RunNight(Data(), "2015-10-02 23:00:00").addresses,
              QStringList{"1001 | 1 Update Street"});
    for (const int day : {3, 4}) {
        extract = OtherLineEnds(extract);
        ASSERT_TRUE(
            Write(Data() + "/school.kxe", extract, NewYork(QDate(2015, 10, day), QTime(22, 0))));
        const Values night = RunNight(Data(), QString("2015-10-0%1 23:00:00").arg(day));
        EXPECT_EQ(night.outcome, "Succeeded");
        EXPECT_EQ(night.addresses, QStringList{"1001 | 1 Update Street"}) << "day " << day;
        EXPECT_EQ(night.stale, QStringList()) << "day " << day;
    }
}

}  // namespace
