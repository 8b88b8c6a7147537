// Small one-extract schools imported with the whole optimiser, each the smallest that shows how a
// calendar's terms and listed days decide where the school's marks land: a calendar without terms
// of its own still gets its date grid, terms that only touch stay side by side, and a mark on a
// day the calendar takes no attendance on makes no school day and counts nowhere.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "core/xfilespec.h"
#include "import/kvuniversalimport.h"
#include "platform/clock.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/import/import_test_support.h"
#include "tests/optimiser/optimiser_test_support.h"
#include "tests/recorddb_engine/all_records.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

QString Text(const char* text) {
    return QString::fromLatin1(text != nullptr ? text : "");
}

QString DateText(const XDate& date) {
    return date.IsNone() ? "-" : Text(date.Format("YYYYMMDD").CStr());
}

QString DateText(std::uint32_t word) {
    return DateText(XDate(static_cast<std::int32_t>(word)));
}

QString Numbers(const XDBUInt32Array& list) {
    QStringList numbers;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i)
        numbers.append(QString::number(list.GetAt(i)));
    return numbers.join(' ');
}

// The lines of a calendar's weekdays from the first day to the last, leaving out the days
// given, as "key<TAB>date<TAB>A" for a CalKey/CalDate/CalDateDayRef header.
std::string ListedWeekdays(const char* calendar, QDate first, QDate last,
                           const std::vector<QDate>& leftOut = {}) {
    std::string lines;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        if (day.dayOfWeek() > 5) continue;
        if (std::find(leftOut.begin(), leftOut.end(), day) != leftOut.end()) continue;
        lines += std::string(calendar) + "\t" + day.toString("yyyyMMdd").toStdString() + "\tA\r\n";
    }
    return lines;
}

// One school ("school0") whose folder holds one extract of the test's own, imported with the
// verify flag and the whole optimiser, the clock pinned to 1 June 2015.
class CalendarMarks : public ImportFolderTest {
protected:
    void SetUp() override {
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(10, 0), Qt::LocalTime));
        ImportFolderTest::SetUp();
        AddSchool();
    }
    void TearDown() override {
        db_.reset();
        ImportFolderTest::TearDown();
        platform::ClearFixedNowForTesting();
    }

    void Import(const std::string& extract) {
        QFile file(dir_.path() + "/school0/a.kxe");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(extract.data(), static_cast<qint64>(extract.size()));
        file.close();
        db_.reset();
        recorder_.lines.clear();
        auto import =
            std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &recorder_, true);
        import->CountPendingWork();
        QStringList results;
        ASSERT_EQ(import->ImportUpdateSchools(&results), 0);
        import.reset();
        XFileSpec folder;
        local_->GetSchoolFolder(folder, "S0");
        db_ = std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, local_.get());
        calendars_ = AllRecords<KVDBCalendar>(db_->CALE());
        terms_ = AllRecords<KVDBTerm>(db_->TERM());
        sections_ = AllRecords<KVDBSection>(db_->SECT());
        students_ = AllRecords<KVDBStudent>(db_->STUD());
    }

    template <class R>
    static R* ByKey(std::vector<std::unique_ptr<R>>& records, const char* key) {
        for (auto& record : records)
            if (record && Text(record->GetAdminKey()) == key) return record.get();
        return nullptr;
    }
    template <class R>
    static QString Key(std::vector<std::unique_ptr<R>>& records, std::uint32_t n) {
        if (n == kNone) return "-";
        return n < records.size() && records[n] ? Text(records[n]->GetAdminKey()) : "?";
    }
    KVDBCalendar* Calendar(const char* key) { return ByKey(calendars_, key); }

    // The calendar's term list as "key start-end", "All" for the made root.
    QStringList TermList(const KVDBCalendar& calendar) {
        QStringList out;
        const KVDBCalendarTermArray& list = calendar.GetTerms();
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const std::uint32_t n = list.GetWord(i, 0);
            QString key = Key(terms_, n);
            if (key.isEmpty() && n < terms_.size()) key = Text(terms_[n]->GetCode());
            out.append(key + " " + DateText(list.GetWord(i, 1)) + "-" +
                       DateText(list.GetWord(i, 2)));
        }
        return out;
    }

    QString Cells(const char* section) {
        auto schedules = AllRecords<KVDBSchedule>(db_->SECT_SCHE());
        for (std::size_t n = 0; n < sections_.size(); ++n)
            if (sections_[n] && Text(sections_[n]->GetAdminKey()) == section &&
                n < schedules.size() && schedules[n])
                return Numbers(schedules[n]->GetDateTimeMeetings());
        return "<none>";
    }

    // The visible date-and-slot marks as "student date/slot section", sorted.
    QStringList Marks() {
        QStringList marks;
        for (const auto& m : AllRecords<KVDBStudentAtt>(db_->STUD_ADTM()))
            if (m && m->IsVisible())
                marks.append(Key(students_, m->GetOwnerIdx()) + " " + DateText(m->GetDate()) + "/" +
                             QString::number(m->GetTimeFrameIdx()) + " " +
                             Key(sections_, m->GetSectionIdx()));
        marks.sort();
        return marks;
    }

    // A student's eight attendance totals, period ones first.
    QString Totals(const char* student) {
        KVDBStudent* s = ByKey(students_, student);
        if (s == nullptr) return "<none>";
        return QStringList{QString::number(s->GetDateTimeAbsences()),
                           QString::number(s->GetDateTimeUnexcAbsences()),
                           QString::number(s->GetDateTimeTardies()),
                           QString::number(s->GetDateTimeUnexcTardies()),
                           QString::number(s->GetTimeFrameAbsences()),
                           QString::number(s->GetTimeFrameUnexcAbsences()),
                           QString::number(s->GetTimeFrameTardies()),
                           QString::number(s->GetTimeFrameUnexcTardies())}
            .join(' ');
    }

    // The attendance value the calendar's day list holds for a date, "-" outside its range.
    QString AttValueOn(const KVDBCalendar& calendar, QDate date) {
        const std::int64_t entry =
            optimtest::Day(date.year(), date.month(), date.day()).DayNumber() -
            static_cast<std::int64_t>(calendar.GetCalStartDate().DayNumber());
        const KVDBCalDateArray& days = calendar.GetCalDates();
        if (entry < 0 || entry >= days.GetCount()) return "-";
        return QString::number(days.GetWord(static_cast<std::uint32_t>(entry), 3));
    }

    // The lines of the run that contain the text, as "level message".
    QStringList Lines(const char* text) const {
        QStringList out;
        for (const auto& line : recorder_.lines)
            if (line.message.contains(text))
                out.append(QString::number(line.level) + " " + line.message);
        return out;
    }

    optimtest::LogRecorder recorder_;
    std::unique_ptr<KVLDBSchoolDatabase> db_;
    std::vector<std::unique_ptr<KVDBCalendar>> calendars_;
    std::vector<std::unique_ptr<KVDBTerm>> terms_;
    std::vector<std::unique_ptr<KVDBSection>> sections_;
    std::vector<std::unique_ptr<KVDBStudent>> students_;
};

const char kAbsentCode[] = "AttCodeKey\tAttCodeAbs\r\nA\t1\r\n*\r\n";

// The default calendar lists its days and has no terms: its made "All Terms" takes the
// calendar's range in the calendar's term list, so the grid is built and both marks count.
TEST_F(CalendarMarks, ACalendarWithoutTermsGetsItsDateGrid) {
    Import(std::string(kAbsentCode) + "DayKey\r\nA\r\n*\r\nPerKey\r\nP1\r\nP2\r\n*\r\n" +
           "CalKey\tCalDate\tCalDateDayRef\r\n" +
           ListedWeekdays("", QDate(2015, 5, 4), QDate(2015, 5, 15)) + "*\r\n" +
           "SecKey\tSecDayRef\tSecPerRef\r\nS1\tA\tP1\r\n*\r\n"
           "StdKey\tStdLastName\r\n1\tAdams\r\n*\r\nStdKey\tStdSecRef\r\n1\tS1\r\n*\r\n"
           "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n1\t20150505\tS1\tA\r\n*\r\n"
           "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n1\t20150506\tP2\tA\r\n*\r\n");
    KVDBCalendar* calendar = Calendar("");
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->GetHasDateTimeSchedule());
    EXPECT_EQ(TermList(*calendar), (QStringList{"All 20150504-20150515"}));
    // The made term is shared by every calendar without terms: it keeps no dates of its own.
    ASSERT_LT(calendar->GetRootTermIdx(), terms_.size());
    EXPECT_EQ(DateText(terms_[calendar->GetRootTermIdx()]->GetStartDate()), "-");
    EXPECT_EQ(DateText(terms_[calendar->GetRootTermIdx()]->GetEndDate()), "-");
    EXPECT_EQ(Lines("could not be built"), QStringList());
    // Two slots a day; P1 at slot 0 on the weekdays of 4 to 15 May (days 0-4 and 7-11).
    EXPECT_EQ(Cells("S1"), "0 2 4 6 8 14 16 18 20 22");
    EXPECT_EQ(Marks(), (QStringList{"1 20150505/0 S1", "1 20150506/1 -"}));
    EXPECT_EQ(Totals("1"), "200 2 0 0 0 0 0 0");
}

// Where some terms have dates and one lacks its end, the grid is built from the others and the
// term is named.
TEST_F(CalendarMarks, ATermWithoutItsEndLeavesTheRestOfTheGridBuilt) {
    Import(
        "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n"
        "T1\tC1\t20150504\t20150508\r\nT2\tC1\t20150511\t\r\n*\r\n"
        "CalKey\tCalDate\r\nC1\t20150504\r\nC1\t20150515\r\n*\r\n");
    KVDBCalendar* calendar = Calendar("C1");
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->GetHasDateTimeSchedule());
    EXPECT_EQ(Lines("Term T2"),
              (QStringList{"4 Term T2 in Calendar C1 does not have a date range defined."}));
}

// Terms of one calendar whose ranges only touch or overlap in part are no parent and child:
// both stay under the made root with their own dates. A term that holds another still becomes
// its parent.
TEST_F(CalendarMarks, OnlyATermThatHoldsAnotherBecomesItsParent) {
    const struct {
        const char* name;
        const char* second;  // Q2's dates
        const char* parentOfQ1;
        const char* parentOfQ2;
        QStringList termList;
        const char* q2Cells;
    } cases[] = {
        {"touching",
         "20150515\t20150529",
         "",
         "",
         {"Q1 20150504-20150515", "Q2 20150515-20150529"},
         // Q2's section meets on its own days only: 15 May (day 11) on.
         "11 14 15 16 17 18 21 22 23 24 25"},
        {"overlapping in part",
         "20150511\t20150529",
         "",
         "",
         {"Q1 20150504-20150515", "Q2 20150511-20150529"},
         "7 8 9 10 11 14 15 16 17 18 21 22 23 24 25"},
        {"holding",
         "20150504\t20150529",
         "Q2",
         "",
         {"Q1 20150504-20150515", "Q2 20150504-20150529"},
         "0 1 2 3 4 7 8 9 10 11 14 15 16 17 18 21 22 23 24 25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Import(std::string("TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n"
                           "Q1\tC1\t20150504\t20150515\r\nQ2\tC1\t") +
               c.second +
               "\r\n*\r\nDayKey\tDayCalRef\r\nA\tC1\r\n*\r\nPerKey\tPerCalRef\r\nP1\tC1\r\n*\r\n"
               "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\tSecTermRef\r\nS2\tC1\tA\tP1\tQ2\r\n*\r\n");
        KVDBTerm* q1 = ByKey(terms_, "Q1");
        KVDBTerm* q2 = ByKey(terms_, "Q2");
        ASSERT_NE(q1, nullptr);
        ASSERT_NE(q2, nullptr);
        auto parentKey = [&](const KVDBTerm& t) {
            const QString key = Key(terms_, t.GetParentTermIdx());
            return key == "-" || key.isEmpty() ? QString() : key;
        };
        EXPECT_EQ(parentKey(*q1), c.parentOfQ1);
        EXPECT_EQ(parentKey(*q2), c.parentOfQ2);
        // The imported dates stay as they were.
        EXPECT_EQ(DateText(q2->GetStartDate()) + "\t" + DateText(q2->GetEndDate()), c.second);
        KVDBCalendar* calendar = Calendar("C1");
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(TermList(*calendar), c.termList);
        EXPECT_EQ(Cells("S2"), c.q2Cells);
    }
}

// C5 lists the weekdays of 4 to 15 May but 7 May. Marks of every kind on 7 May make no school
// day of it: they are reported once for the date and counted nowhere. C6 lists no days: a mark
// on a Saturday makes that day a school day of C6, as before.
TEST_F(CalendarMarks, AMarkOnADayTheCalendarDoesNotListMakesNoSchoolDay) {
    Import(std::string(kAbsentCode) +
           "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n"
           "T5\tC5\t20150504\t20150515\r\nT6\tC6\t20150504\t20150515\r\n*\r\n"
           "DayKey\tDayCalRef\r\nA\tC5\r\nB\tC6\r\n*\r\n"
           "PerKey\tPerCalRef\r\nP1\tC5\r\nP2\tC5\r\nR1\tC6\r\n*\r\n"
           "CalKey\tCalDate\tCalDateDayRef\r\n" +
           ListedWeekdays("C5", QDate(2015, 5, 4), QDate(2015, 5, 15), {QDate(2015, 5, 7)}) +
           "*\r\n"
           "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\nS1\tC5\tA\tP1\r\n*\r\n"
           "StdKey\tStdLastName\tStdCalRef\r\n5\tAdams\tC5\r\n6\tBaker\tC5\r\n7\tCole\tC6\r\n*\r\n"
           "StdKey\tStdSecRef\r\n5\tS1\r\n6\tS1\r\n*\r\n"
           "AttStdRef\tAttDate\tAttSecRef\tAttAttCodeRef\r\n5\t20150507\tS1\tA\r\n*\r\n"
           "AttStdRef\tAttDate\tAttPerRef\tAttAttCodeRef\r\n6\t20150507\tP2\tA\r\n*\r\n"
           "AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\n6\t20150507\t0\tA\r\n"
           "7\t20150509\t0\tA\r\n*\r\n"
           "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAttCodeRef\r\n5\t20150507\t\tA\r\n*\r\n");
    KVDBCalendar* c5 = Calendar("C5");
    ASSERT_NE(c5, nullptr);
    EXPECT_TRUE(c5->GetHasDateTimeSchedule());
    EXPECT_EQ(DateText(c5->GetCalStartDate()) + "-" + DateText(c5->GetCalEndDate()),
              "20150504-20150515");
    EXPECT_EQ(AttValueOn(*c5, QDate(2015, 5, 6)), "100");
    EXPECT_EQ(AttValueOn(*c5, QDate(2015, 5, 7)), "0");
    // S1 meets on the listed weekdays only: not on 7 May (day 3).
    EXPECT_EQ(Cells("S1"), "0 2 4 8 14 16 18 20 22");
    EXPECT_EQ(Lines("2015/05/07"),
              (QStringList{"4 Attendance on 2015/05/07 was not counted: Calendar C5 takes no "
                           "attendance that day."}));
    EXPECT_EQ(Totals("5"), "0 0 0 0 0 0 0 0");
    EXPECT_EQ(Totals("6"), "0 0 0 0 0 0 0 0");

    KVDBCalendar* c6 = Calendar("C6");
    ASSERT_NE(c6, nullptr);
    EXPECT_EQ(AttValueOn(*c6, QDate(2015, 5, 9)), "100");
    EXPECT_EQ(Marks(), (QStringList{"7 20150509/0 -"}));
    EXPECT_EQ(Totals("7"), "100 1 0 0 0 0 0 0");
}

// C1 lists 4 May and, taking no attendance, 5 May. A mark by time slot on 5 May is reported and
// counted nowhere.
TEST_F(CalendarMarks, AMarkOnAListedDayWithoutAttendanceCountsNowhere) {
    Import(std::string(kAbsentCode) +
           "PerKey\r\nX0\r\nX1\r\n*\r\nPerKey\tPerCalRef\r\nP1\tC1\r\nP2\tC1\r\n*\r\n"
           "DayKey\tDayCalRef\r\nA\tC1\r\n*\r\n"
           "CalKey\tCalDate\tCalDateDayRef\tCalDateAttValue\r\nC1\t20150504\tA\t1\r\n"
           "C1\t20150505\tA\t0\r\nC1\t20150506\tA\t1\r\n*\r\n"
           "StdKey\tStdLastName\tStdCalRef\r\n1\tAdams\tC1\r\n*\r\n"
           "AttStdRef\tAttDate\tAttTimeSlot\tAttAttCodeRef\r\n1\t20150505\t0\tA\r\n"
           "1\t20150506\t1\tA\r\n*\r\n");
    EXPECT_EQ(Lines("was not counted"),
              (QStringList{"4 Attendance on 2015/05/05 was not counted: Calendar C1 takes no "
                           "attendance that day."}));
    EXPECT_EQ(Marks(), (QStringList{"1 20150506/1 -"}));
    EXPECT_EQ(Totals("1"), "100 1 0 0 0 0 0 0");
}

}  // namespace
