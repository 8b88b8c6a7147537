// Two small schools of tests/data imported as a run imports them, with the verify flag, and the
// optimiser's meetings, classes, schedules and attendance read back: from the dump's Student.tsv
// and Calendar.tsv, and from the school database the import leaves in the test's folder.
//
// meetings-school: calendar C2 (May 2015, days A/B, periods 1-6, leaf terms Q1-Q4 under YR),
// calendar C3 (the annex's period 9), sections whose meetings come in pieces, marks with codes.
// attendance-school: calendar C2 over the school year with two listed weeks of May 2015 (13 May
// on a tumble with the activity period X at slots 2 and 5), marks without codes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "import/kvuniversalimport.h"
#include "platform/clock.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/import/import_test_support.h"
#include "tests/recorddb_engine/all_records.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The AdminKey of every record of a table by record number.
template <class R>
std::vector<QString> Keys(XDBTable* table) {
    std::vector<QString> keys;
    for (const auto& record : AllRecords<R>(table))
        keys.push_back(record ? QString::fromLatin1(record->GetAdminKey()) : QString("?"));
    return keys;
}

QString KeyAt(const std::vector<QString>& keys, std::uint32_t n) {
    if (n == kNone) return "-";
    return n < keys.size() ? keys[n] : QString("?");
}

QStringList Numbers(const XDBUInt32Array& list) {
    QStringList out;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) out.append(QString::number(list.GetAt(i)));
    return out;
}

// The rows of a dump file by the value of a column, each row as column name -> value.
std::map<QString, std::map<QString, QString>> DumpRows(const QString& path, const QString& key) {
    std::map<QString, std::map<QString, QString>> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return rows;
    const QStringList lines = QString::fromLatin1(file.readAll()).split("\r\n");
    if (lines.isEmpty()) return rows;
    const QStringList names = lines.first().split('\t');
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        const QStringList values = lines[i].split('\t');
        std::map<QString, QString> row;
        for (int c = 0; c < names.size() && c < values.size(); ++c) row[names[c]] = values[c];
        rows[row[key]] = row;
    }
    return rows;
}

// One school of tests/data copied into school 0's folder and imported with the verify flag, the
// clock pinned to the first of June 2015.
class ImportedSchool : public ImportFolderTest {
protected:
    void Import(const char* school) {
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(10, 0), Qt::LocalTime));
        AddSchool();
        const QString from = QString::fromUtf8(AUGURONS_TEST_DATA) + "/" + school;
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            const QString target = Os("school0/" + QDir(from).relativeFilePath(source));
            QDir().mkpath(QFileInfo(target).absolutePath());
            ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
        }
        import_ = std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &log_, true);
        import_->CountPendingWork();
        QStringList results;
        ASSERT_EQ(import_->ImportUpdateSchools(&results), 0);
        import_.reset();
    }
    void TearDown() override {
        import_.reset();
        platform::ClearFixedNowForTesting();
        ImportFolderTest::TearDown();
    }

    std::map<QString, std::map<QString, QString>> Dump(const char* file, const char* key) const {
        return DumpRows(Os("school0/School 0/") + file, key);
    }
    // The log lines that contain the text, as "<level> <message>".
    QStringList Lines(const QString& text) const {
        QStringList lines;
        for (const QString& line : log_.lines.filter(text))
            lines.append(line.section(' ', 0, 0) + " " + line.section(": ", 1));
        return lines;
    }

    // A student's date-and-slot marks as "date/slot code absent tardy excused", hidden ones
    // marked "(hidden)", in STDT order.
    QStringList Marks(const char* studentKey) {
        const std::vector<QString> students = Keys<KVDBStudent>(SchoolDb().STUD());
        const std::vector<QString> codes = Keys<KVDBAttCode>(SchoolDb().ATTC());
        std::vector<std::unique_ptr<KVDBStudentAtt>> marks =
            AllRecords<KVDBStudentAtt>(SchoolDb().STUD_ADTM());
        marks.erase(std::remove(marks.begin(), marks.end(), nullptr), marks.end());
        std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) {
            return std::make_pair(a->GetDate().DayNumber(), a->GetTimeFrameIdx()) <
                   std::make_pair(b->GetDate().DayNumber(), b->GetTimeFrameIdx());
        });
        QStringList out;
        for (const auto& m : marks) {
            if (KeyAt(students, m->GetOwnerIdx()) != studentKey) continue;
            out.append(QString::fromLatin1(m->GetDate().Format("YYYYMMDD").CStr()) + "/" +
                       QString::number(m->GetTimeFrameIdx()) + " " +
                       KeyAt(codes, m->GetAttCodeIdx()) + " " + QString::number(m->GetAbsent()) +
                       " " + QString::number(static_cast<std::int32_t>(m->GetTardy())) + " " +
                       (m->GetExcused() ? "Y" : "N") + (m->IsVisible() ? "" : " (hidden)"));
        }
        return out;
    }

    std::unique_ptr<KVUniversalImport> import_;
};

// ---- meetings-school ----

TEST_F(ImportedSchool, MeetingPiecesCombineAndEverySectionGetsItsClassRows) {
    Import("meetings-school");
    const std::vector<QString> sections = Keys<KVDBSection>(SchoolDb().SECT());
    const std::vector<QString> terms = Keys<KVDBTerm>(SchoolDb().TERM());
    const std::vector<QString> days = Keys<KVDBRotDay>(SchoolDb().ROTD());
    const std::vector<QString> periods = Keys<KVDBPeriod>(SchoolDb().PERD());
    const std::vector<QString> rooms = Keys<KVDBRoom>(SchoolDb().ROOM());
    std::map<QString, QStringList> meetings;
    for (const auto& m : AllRecords<KVDBMeeting>(SchoolDb().SECT_MEET())) {
        if (!m || !m->IsVisible()) continue;
        meetings[KeyAt(sections, m->GetOwnerIdx())].append(
            KeyAt(terms, m->GetTermIdx()) + "/" + KeyAt(days, m->GetRotDayIdx()) + "/" +
            KeyAt(periods, m->GetPeriodIdx()) + "@" + KeyAt(rooms, m->GetRoomIdx()));
    }
    for (auto& [section, list] : meetings) list.sort();
    // S1: the term, two days and two periods on lines of their own; S2: a term with a room and a
    // day-and-period with another room; S3: no meeting at all.
    EXPECT_EQ(meetings["S1"],
              (QStringList{"Q1/A/1@101", "Q1/A/2@101", "Q1/B/1@101", "Q1/B/2@101"}));
    EXPECT_EQ(meetings["S2"], (QStringList{"YR/A/3@101"}));
    EXPECT_EQ(meetings["S3"], (QStringList{"-/-/-@-"}));
    EXPECT_EQ(meetings["S5"], (QStringList{"YR/B/4@-"}));

    // One row per meeting and teacher; without a teacher one row with empty names. The name
    // falls back to the course's, then to the key.
    std::map<QString, QStringList> classes;
    for (const auto& c : AllRecords<KVDBClass>(SchoolDb().CLAS())) {
        if (!c || !c->IsVisible()) continue;
        classes[KeyAt(sections, c->GetOwnerIdx())].append(
            QString::fromLatin1(c->GetSectionName()) + "|" + c->GetPeriodCode() + "|" +
            c->GetStaffLastName() + "|" + c->GetStaffFirstName() + "|" + c->GetRoomName() + "|" +
            c->GetRoomDesc());
    }
    for (auto& [section, list] : classes) list.sort();
    // A row stands for section, teacher, room and period: S1's two days share theirs.
    EXPECT_EQ(classes["S1"], (QStringList{"English 8|1|Delgado|Rosa|101|Classroom",
                                          "English 8|1|Okafor|Grace|101|Classroom",
                                          "English 8|2|Delgado|Rosa|101|Classroom",
                                          "English 8|2|Okafor|Grace|101|Classroom"}));
    EXPECT_EQ(classes["S2"], (QStringList{"Life Science|3|||101|Classroom"}));
    EXPECT_EQ(classes["S3"], (QStringList{"S3|||||"}));
}

TEST_F(ImportedSchool, SectionsFindTheirCalendarAndTheirPeopleFollowOrLeave) {
    Import("meetings-school");
    // S1 was on the default calendar and its meetings name C2's week one.
    EXPECT_EQ(Lines("Section S1 changed"),
              (QStringList{"7 Section S1 changed DEFAULT CALENDAR to Calendar C2"}));
    // S4 is on C2 and names the annex's period.
    EXPECT_EQ(Lines("Section S4"),
              (QStringList{"3 In Section S4, Period 9's Non-Default Calendar C3 does not match a "
                           "previous meeting's Non-Default Calendar C2",
                           "3 Section S4 with Calendar C2 had a conflict with Calendar C2"}));
    // 1001 had no calendar and joins S1's; 1003 is on the annex and leaves S1.
    EXPECT_EQ(Lines("was removed from Section"),
              (QStringList{"4 Student 1003 was removed from Section S1 because of a calendar "
                           "conflict Student Calendar C3 vs. Section Calendar C2"}));
    const auto students = Dump("Student.tsv", "AdminKey");
    const auto calendars = Dump("Calendar.tsv", "AdminKey");
    ASSERT_EQ(calendars.count("C2"), 1u);
    const std::vector<QString> calendarKeys = Keys<KVDBCalendar>(SchoolDb().CALE());
    for (const char* key : {"1001", "1002"})
        EXPECT_EQ(KeyAt(calendarKeys, students.at(key).at("CalendarIdx").toUInt()), "C2") << key;
    EXPECT_EQ(KeyAt(calendarKeys, students.at("1003").at("CalendarIdx").toUInt()), "C3");

    const std::vector<QString> sections = Keys<KVDBSection>(SchoolDb().SECT());
    auto schedules = AllRecords<KVDBSchedule>(SchoolDb().SECT_SCHE());
    auto scheduleOf = [&](const char* key) -> KVDBSchedule* {
        for (std::size_t n = 0; n < sections.size(); ++n)
            if (sections[n] == key && n < schedules.size()) return schedules[n].get();
        return nullptr;
    };
    ASSERT_TRUE(scheduleOf("S4"));
    EXPECT_EQ(scheduleOf("S4")->GetTermDayMeetings().GetCount(), 0u);
    EXPECT_EQ(scheduleOf("S4")->GetDateTimeMeetings().GetCount(), 0u);
}

TEST_F(ImportedSchool, MeetingsLandOnTheTermDayAndDateGrids) {
    Import("meetings-school");
    // C2: May 4 to 29, six slots a day, the grid built.
    const auto calendars = Dump("Calendar.tsv", "AdminKey");
    ASSERT_EQ(calendars.count("C2"), 1u);
    const auto& c2 = calendars.at("C2");
    EXPECT_EQ(c2.at("startDate"), "20150504");
    EXPECT_EQ(c2.at("endDate"), "20150529");
    EXPECT_EQ(c2.at("timeSlotCount"), "6");
    EXPECT_EQ(c2.at("HasDateTimeSchedule"), "1");

    const std::vector<QString> sections = Keys<KVDBSection>(SchoolDb().SECT());
    auto schedules = AllRecords<KVDBSchedule>(SchoolDb().SECT_SCHE());
    auto scheduleOf = [&](const char* key) -> KVDBSchedule* {
        for (std::size_t n = 0; n < sections.size(); ++n)
            if (sections[n] == key && n < schedules.size()) return schedules[n].get();
        return nullptr;
    };
    // S5 meets the whole session on day B (second of two) in period 4 (fourth of six): one cell
    // in each of the four weeks, j * 2 * 6 + 1 * 6 + 3.
    KVDBSchedule* s5 = scheduleOf("S5");
    ASSERT_TRUE(s5);
    EXPECT_EQ(Numbers(s5->GetTermDayMeetings()), (QStringList{"9", "21", "33", "45"}));
    // On the date grid: every B day (day numbers 1, 3, 7, 9, 11, 15, 17, 22, 24 from 4 May), at
    // the slot of period 4.
    EXPECT_EQ(Numbers(s5->GetDateTimeMeetings()),
              (QStringList{"9", "21", "45", "57", "69", "93", "105", "135", "147"}));
    // S1 meets only in week one (the first leaf term): days A and B, periods 1 and 2.
    KVDBSchedule* s1 = scheduleOf("S1");
    ASSERT_TRUE(s1);
    QStringList s1Cells = Numbers(s1->GetTermDayMeetings());
    s1Cells.sort();
    EXPECT_EQ(s1Cells, (QStringList{"0", "1", "6", "7"}));
    // Week one's days: 4 (A), 5 (B), 6 (A), 7 (B), 8 (A) May, periods 1 and 2 at slots 0 and 1.
    std::vector<std::uint32_t> s1Dates;
    for (std::uint32_t i = 0; i < s1->GetDateTimeMeetings().GetCount(); ++i)
        s1Dates.push_back(s1->GetDateTimeMeetings().GetAt(i));
    std::sort(s1Dates.begin(), s1Dates.end());
    EXPECT_EQ(s1Dates, (std::vector<std::uint32_t>{0, 1, 6, 7, 12, 13, 18, 19, 24, 25}));
}

TEST_F(ImportedSchool, MarksWithCodesArePlacedReportedAndTotalled) {
    Import("meetings-school");
    // 1001's summer marks predate C2, the calendar its section gave it: one line for the day.
    EXPECT_EQ(Lines("Period attendance date"),
              (QStringList{"4 Period attendance date 2014/07/01 is out of range for student "
                           "1001 Calendar C2"}));
    EXPECT_EQ(Marks("1001"), (QStringList{"20150505/1 A -1 -1 N", "20150506/3 T -1 -1 N"}));
    // 1002: two periods by code, a section mark on S5's cell of 7 May.
    EXPECT_EQ(Marks("1002"), (QStringList{"20150507/3 A -1 -1 N", "20150511/0 E -1 -1 N",
                                          "20150511/1 E -1 -1 N"}));

    const auto students = Dump("Student.tsv", "AdminKey");
    const char* totals[] = {
        "DateTimeAbsences",  "DateTimeUnexcAbsences",  "DateTimeTardies",  "DateTimeUnexcTardies",
        "TimeFrameAbsences", "TimeFrameUnexcAbsences", "TimeFrameTardies", "TimeFrameUnexcTardies"};
    const struct {
        const char* student;
        QStringList values;
    } cases[] = {
        {"1001", {"100", "1", "1", "1", "0", "0", "0", "0"}},
        {"1002", {"300", "1", "0", "0", "100", "0", "0", "0"}},
        {"1003", {"0", "0", "0", "0", "0", "0", "0", "0"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(students.count(c.student), 1u) << c.student;
        QStringList values;
        for (const char* column : totals) values.append(students.at(c.student).at(column));
        EXPECT_EQ(values, c.values) << c.student;
    }
}

// S1 meets 1001 at slots 0 and 1 on 5 May; the absence is at slot 1. Every slot of the day
// counts, and the mark belongs to S1.
TEST_F(ImportedSchool, EverySlotOfASectionsDayCountsInItsAggregate) {
    Import("meetings-school");
    const std::vector<QString> students = Keys<KVDBStudent>(SchoolDb().STUD());
    const std::vector<QString> sections = Keys<KVDBSection>(SchoolDb().SECT());
    QStringList days;
    for (const auto& a : AllRecords<KVDBStudentAggr>(SchoolDb().STUD_AGGR())) {
        if (!a || KeyAt(students, a->GetOwnerIdx()) != "1001" ||
            KeyAt(sections, a->GetSectionIdx()) != "S1")
            continue;
        for (std::uint32_t i = 0; i < a->GetAttDayCount() && i < 5; ++i)
            days.append(QString::number(a->GetAttDayCode(i)));
    }
    // 4 to 8 May: present, absent, present, present, present (week one's days, before 1 June).
    EXPECT_EQ(days, (QStringList{"0", "2", "0", "0", "0"}));
    QStringList marked;
    for (const auto& m : AllRecords<KVDBStudentAtt>(SchoolDb().STUD_ADTM()))
        if (m && KeyAt(students, m->GetOwnerIdx()) == "1001" && m->IsVisible())
            marked.append(QString::fromLatin1(m->GetDate().Format("YYYYMMDD").CStr()) + "/" +
                          QString::number(m->GetTimeFrameIdx()) + " " +
                          KeyAt(sections, m->GetSectionIdx()));
    marked.sort();
    EXPECT_EQ(marked, (QStringList{"20150505/1 S1", "20150506/3 -"}));
}

// ---- attendance-school ----

TEST_F(ImportedSchool, MarksWithoutCodesGetTheGenericCodesOfTheirKind) {
    Import("attendance-school");
    // Exactly one code of each kind, made the first time a mark of the kind needs one.
    QStringList codes;
    for (const auto& code : AllRecords<KVDBAttCode>(SchoolDb().ATTC()))
        codes.append(QString::fromLatin1(code->GetAdminKey()) + "|" + code->GetCode() + "|" +
                     code->GetName() + "|" + QString::number(code->GetAbsent()) + "|" +
                     QString::number(code->GetTardy()) + "|" + (code->GetExcused() ? "Y" : "N"));
    EXPECT_EQ(codes, (QStringList{
                         "KESTRAVANE GENERIC UNEXCUSED ABSENCE|U|Unexcused Absent|100|0|N",
                         "KESTRAVANE GENERIC EXCUSED ABSENCE|E|Excused Absent|100|0|Y",
                         "KESTRAVANE GENERIC UNEXCUSED TARDY|L|Unexcused Tardy|0|1|N",
                         "KESTRAVANE GENERIC EXCUSED TARDY|T|Excused Tardy|0|1|Y",
                     }));

    // Per student: the marks on the grid, then the eight totals of the dump.
    const auto students = Dump("Student.tsv", "AdminKey");
    const char* totals[] = {
        "DateTimeAbsences",  "DateTimeUnexcAbsences",  "DateTimeTardies",  "DateTimeUnexcTardies",
        "TimeFrameAbsences", "TimeFrameUnexcAbsences", "TimeFrameTardies", "TimeFrameUnexcTardies"};
    const struct {
        const char* student;
        QStringList marks;
        QStringList totals;
    } cases[] = {
        // A whole and a half unexcused absence, an excused one, an absence that is also late
        // (an absence); a whole unexcused daily absence and a half excused one after the
        // calendar's end, which counts.
        {"2001",
         // An empty tardy column gives no tardy of the mark's own (-1).
         {"20150504/0 KESTRAVANE GENERIC UNEXCUSED ABSENCE 100 -1 N",
          "20150505/0 KESTRAVANE GENERIC EXCUSED ABSENCE 100 -1 Y",
          "20150506/1 KESTRAVANE GENERIC UNEXCUSED ABSENCE 50 -1 N",
          "20150507/1 KESTRAVANE GENERIC UNEXCUSED ABSENCE 100 1 N"},
         {"350", "3", "0", "0", "150", "1", "0", "0"}},
        // Late in the activity period of the late-start day: both its slots.
        {"2002",
         {"20150513/2 KESTRAVANE GENERIC UNEXCUSED TARDY 0 1 N",
          "20150513/5 KESTRAVANE GENERIC UNEXCUSED TARDY 0 1 N"},
         {"0", "0", "2", "2", "0", "0", "0", "0"}},
        // An excused tardy by period; by section, SA's cell of each day (period 3: slot 2, and
        // slot 3 on the late-start day).
        {"2003",
         {"20150508/0 KESTRAVANE GENERIC EXCUSED TARDY 0 1 Y",
          "20150511/2 KESTRAVANE GENERIC UNEXCUSED ABSENCE 100 -1 N",
          "20150513/3 KESTRAVANE GENERIC EXCUSED ABSENCE 100 -1 Y"},
         {"200", "1", "1", "0", "0", "0", "0", "0"}},
        // Marks by time slot taken while on no calendar: slot 7 is past C2's seven slots.
        {"2004",
         {"20150504/7 - 100 -1 N (hidden)",
          "20150505/0 KESTRAVANE GENERIC UNEXCUSED ABSENCE 100 -1 N"},
         {"100", "1", "0", "0", "0", "0", "0", "0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Marks(c.student), c.marks) << c.student;
        ASSERT_EQ(students.count(c.student), 1u) << c.student;
        QStringList values;
        for (const char* column : totals) values.append(students.at(c.student).at(column));
        EXPECT_EQ(values, c.totals) << c.student;
    }
}

TEST_F(ImportedSchool, MarksOffTheCalendarAreReported) {
    Import("attendance-school");
    // Three period marks on one day after the calendar's end: one line; three section marks:
    // three lines; a slot past the calendar's slots: hidden and reported.
    EXPECT_EQ(Lines("Period attendance"),
              (QStringList{"4 Period attendance date 2015/06/15 is out of range for student "
                           "2002 Calendar C2"}));
    const QString section =
        "4 Section attendance date 2015/06/15 is out of range for student 2003 Calendar C2";
    EXPECT_EQ(Lines("Section attendance"), (QStringList{section, section, section}));
    EXPECT_EQ(Lines("Attendance for student"),
              (QStringList{"4 Attendance for student 2004 at date 2015/05/04 and slot 7 is out "
                           "of Calendar C2's range."}));
    // Under the pragma a student on another calendar stays in the section.
    EXPECT_EQ(Lines("Section SA"),
              (QStringList{"4 Student 2005 was kept in Section SA even though there is a calendar "
                           "conflict Student Calendar C3 vs. Section Calendar C2 because of "
                           "#pragma ignorestaffmultical"}));
    const auto calendars = Dump("Calendar.tsv", "AdminKey");
    ASSERT_EQ(calendars.count("C2"), 1u);
    EXPECT_EQ(calendars.at("C2").at("startDate"), "20140902");
    EXPECT_EQ(calendars.at("C2").at("endDate"), "20150612");
    EXPECT_EQ(calendars.at("C2").at("timeSlotCount"), "7");
    EXPECT_EQ(calendars.at("C2").at("HasDateTimeSchedule"), "1");
}

}  // namespace
