// The calendar school of tests/data imported by an importer with the verify flag, the whole
// optimiser included: its calendars as the dump shows them, and what the dump does not show (the
// items' order, the term tree, the bell times, the tumbles' periods, the per-day list) read back
// from the school database that the import leaves in the test's folder.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/xdate.h"
#include "core/xfilespec.h"
#include "core/xtime.h"
#include "framework/schoolimportentry.h"
#include "framework/sismessagewriter.h"
#include "import/kvuniversalimport.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/import/import_test_support.h"
#include "tests/optimiser/optimiser_test_support.h"
#include "tests/recorddb_engine/all_records.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// One school ("school0", name "School 0") whose data folder holds the calendar school's
// extracts; the clock pinned to 1 June 2015.
class CalendarImport : public ImportFolderTest {
protected:
    void SetUp() override {
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 6, 1), QTime(10, 0), Qt::LocalTime));
        ImportFolderTest::SetUp();
        AddSchool();
    }
    void TearDown() override {
        import_.reset();
        db_.reset();
        ImportFolderTest::TearDown();
        platform::ClearFixedNowForTesting();
    }

    // A file of the calendar school into the school's data folder.
    void Copy(const QString& relative) {
        const QString source = QString::fromUtf8(AUGURONS_TEST_DATA) + "/calendar-school/";
        const QString target = dir_.path() + "/school0/" + QFileInfo(relative).fileName();
        ASSERT_TRUE(QFile::copy(source + relative, target)) << relative.toStdString();
    }

    // An extract of the school's own, replacing the one written before.
    void Write(const QByteArray& bytes) {
        QFile file(dir_.path() + "/school0/a.kxe");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Imports with the verify flag, as the update driver calls the importer.
    void Import() {
        import_ =
            std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &recorder_, true);
        import_->CountPendingWork();
        QStringList results;
        ASSERT_EQ(import_->ImportUpdateSchools(&results), 0);
        import_.reset();
        XFileSpec folder;
        local_->GetSchoolFolder(folder, "S0");
        db_ = std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, local_.get());
    }

    QStringList DumpLines(const char* name) const {
        QFile file(dir_.path() + "/school0/School 0/" + name);
        if (!file.open(QIODevice::ReadOnly)) return {"<missing>"};
        QStringList lines = QString::fromLatin1(file.readAll()).split("\r\n");
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    template <class R>
    R* ByKey(std::vector<std::unique_ptr<R>>& records, const char* key) {
        for (auto& record : records)
            if (record && QString::fromLatin1(record->GetAdminKey()) == key) return record.get();
        return nullptr;
    }
    // The keys of the records a list names, blank-separated; "-" for none, "?" for a record
    // that does not exist.
    template <class R>
    QString Keys(std::vector<std::unique_ptr<R>>& records, const XDBUInt32Array& list) {
        QStringList keys;
        for (std::uint32_t i = 0; i < list.GetCount(); ++i)
            keys.append(Key(records, list.GetAt(i)));
        return keys.join(' ');
    }
    template <class R>
    QString Key(std::vector<std::unique_ptr<R>>& records, std::uint32_t n) {
        if (n == kNone) return "-";
        return n < records.size() && records[n] ? QString::fromLatin1(records[n]->GetAdminKey())
                                                : "?";
    }

    // The optimiser's lines by method, beside the base's plain lines.
    optimtest::LogRecorder recorder_;
    std::unique_ptr<KVUniversalImport> import_;
    std::unique_ptr<KVLDBSchoolDatabase> db_;
};

// Lines joined for a readable comparison.
std::string Joined(const QStringList& lines) {
    return lines.join('\n').toStdString();
}

// The calendar school's full extracts.
class CalendarSchoolImport : public CalendarImport {
protected:
    void SetUp() override {
        CalendarImport::SetUp();
        Copy("calendar.kxe");
        Copy("school-days.kxe");
    }
};

QString Text(const char* text) {
    return QString::fromLatin1(text != nullptr ? text : "");
}

QString Numbers(const XDBUInt32Array& list) {
    QStringList numbers;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i)
        numbers.append(QString::number(list.GetAt(i)));
    return numbers.join(' ');
}

QString TimeText(std::uint32_t word) {
    if (word == kNone) return "";
    XString text;
    XTime(static_cast<int>(word)).Format(text, "HH:NN");
    return Text(text.CStr());
}

XDate DayOf(std::uint32_t word) {
    return XDate(static_cast<std::int32_t>(word));
}

QString DateText(const XDate& date) {
    return date.IsNone() ? "-" : Text(date.Format("YYYYMMDD").CStr());
}

const char kCalendarHeader[] =
    "OwnerIdx\tAdminKey\tName\tWeeklyDayRotation\tHasDateTimeAtt\tHasTimeFrameAtt\t"
    "HasDateTimeSchedule\tPeriodsMatchTimeSlots\tDatesDefinedExplicitly\tstartDate\tendDate\t"
    "rootTermIdx\tLeafRotDayCount\tbinGradeDefCount\tcalFlags\timportedTimeSlotCount\t"
    "timeSlotCount\tperiodRotation\timportedStartDate\timportedEndDate";

TEST_F(CalendarSchoolImport, TheDumpShowsEachCalendarsRangeGridAndCounts) {
    Import();
    EXPECT_EQ(Joined(DumpLines("Calendar.tsv")),
              Joined({kCalendarHeader,
                      // Without dates or dated terms: no range and no grid; its "All Terms" root.
                      "-1\t\tDefault Calendar\t\t0\t0\t0\t1\t0\t\t\t9\t1\t0\t-9\t-1\t0\t-1\t\t",
                      // Its terms' range; only listed days are school days; its tumbles do not
                      // follow its periods; two rotation days, four slots.
                      "-1\tHS\tRIVERBEND HIGH 2014-15\t\t0\t0\t1\t0\t1\t20140825\t20150612\t"
                      "0\t2\t0\t-21\t-1\t4\t-1\t\t",
                      // Its terms' range under an "All Terms" root; five weekdays, six slots.
                      "-1\tMS\tRIVERBEND MIDDLE FALL 2014\tMTWRF\t0\t0\t1\t1\t0\t20140825\t"
                      "20141010\t10\t5\t0\t-13\t-1\t6\t-1\t\t"}));
}

// Each calendar's lists by key: the default calendar's own items serve the middle school, which
// has no periods of its own.
TEST_F(CalendarSchoolImport, EveryCalendarListsItsItemsInOrder) {
    Import();
    auto calendars = AllRecords<KVDBCalendar>(db_->CALE());
    auto bins = AllRecords<KVDBBin>(db_->BINS());
    auto periods = AllRecords<KVDBPeriod>(db_->PERD());
    auto days = AllRecords<KVDBRotDay>(db_->ROTD());
    auto frames = AllRecords<KVDBTimeFrame>(db_->TIMF());
    auto terms = AllRecords<KVDBTerm>(db_->TERM());
    ASSERT_EQ(calendars.size(), 3u);
    const struct {
        const char* calendar;
        const char* bins;
        const char* periods;
        const char* days;
        const char* frames;
        const char* leafTerms;
        std::uint32_t slotCount;
    } cases[] = {
        // Keys all digits order as numbers; the periods by their times, whatever their order.
        {"HS", "1 2 10", "HR H1 H2 H3 H4", "A B", "AM PM", "Q1 Q2 Q3 Q4", 4},
        // A key of letters orders the bins as text; the school's six periods make the slots.
        {"MS", "2M A1", "1 2 3 4 5 6", "M T W R F", "DAY", "M1 M2", 6},
    };
    for (const auto& c : cases) {
        KVDBCalendar* calendar = ByKey(calendars, c.calendar);
        ASSERT_NE(calendar, nullptr) << c.calendar;
        EXPECT_EQ(Keys(bins, calendar->GetBins()), c.bins) << c.calendar;
        EXPECT_EQ(Keys(periods, calendar->GetPeriods()), c.periods) << c.calendar;
        EXPECT_EQ(Keys(days, calendar->GetRotDays()), c.days) << c.calendar;
        EXPECT_EQ(Keys(frames, calendar->GetTimeFrames()), c.frames) << c.calendar;
        EXPECT_EQ(Keys(terms, calendar->GetLeafTerms()), c.leafTerms) << c.calendar;
        EXPECT_EQ(calendar->GetTimeSlotCount(), c.slotCount) << c.calendar;
    }
    // The middle school's weekly rotation gives each weekday its position.
    for (const char* key : {"M", "T", "W", "R", "F"})
        EXPECT_EQ(ByKey(days, key)->GetOrdinal(), QString("MTWRF").indexOf(key)) << key;
    // The default calendar lists its own periods and has nothing else.
    EXPECT_EQ(Keys(periods, calendars[0]->GetPeriods()), "1 2 3 4 5 6");
    EXPECT_EQ(calendars[0]->GetBins().GetCount(), 0u);
    EXPECT_EQ(calendars[0]->GetRotDays().GetCount(), 0u);
}

// The high school's terms nest by their dates alone; the middle school's two sessions get an
// "All Terms" of the default calendar above them, which is not among its terms.
TEST_F(CalendarSchoolImport, TermsFormOneTreePerCalendar) {
    Import();
    auto calendars = AllRecords<KVDBCalendar>(db_->CALE());
    auto terms = AllRecords<KVDBTerm>(db_->TERM());
    // "key code owner parent ordinal [leaf ordinals] start-end" of every term in record order.
    QStringList tree;
    for (auto& term : terms) {
        tree.append(Text(term->GetAdminKey()) + " " + Text(term->GetCode()) + " " +
                    QString::number(static_cast<std::int32_t>(term->GetOwnerIdx())) + " " +
                    Key(terms, term->GetParentTermIdx()) + " " +
                    QString::number(static_cast<std::int32_t>(term->GetOrdinal())) + " [" +
                    Numbers(term->GetLeafOrdinals()) + "] " + DateText(term->GetStartDate()) + "-" +
                    DateText(term->GetEndDate()));
    }
    EXPECT_EQ(Joined(tree), Joined({
                                "YR YR 1 - -1 [0 1 2 3] 20140825-20150612",
                                "S1 S1 1 YR -1 [0 1] 20140825-20150116",
                                "S2 S2 1 YR -1 [2 3] 20150120-20150612",
                                "Q1 Q1 1 S1 0 [0] 20140825-20141031",
                                "Q2 Q2 1 S1 1 [1] 20141103-20150116",
                                "Q3 Q3 1 S2 2 [2] 20150120-20150327",
                                "Q4 Q4 1 S2 3 [3] 20150330-20150612",
                                "M1 M1 2  0 [0] 20140825-20140926",
                                "M2 M2 2  1 [1] 20140929-20141010",
                                // The default calendar's, made when it had no terms, and the middle
                                // school's root above its two sessions, both without a key.
                                " All 0 - 0 [0] ---",
                                " All 0 - -1 [] ---",
                            }));
    const struct {
        const char* calendar;
        const char* terms;
        const char* root;
    } cases[] = {
        {"HS", "YR S1 S2 Q1 Q2 Q3 Q4", "YR"},
        {"MS", "M1 M2", ""},
    };
    for (const auto& c : cases) {
        KVDBCalendar* calendar = ByKey(calendars, c.calendar);
        ASSERT_NE(calendar, nullptr);
        QStringList listed;
        const KVDBCalendarTermArray& list = calendar->GetTerms();
        for (std::uint32_t i = 0; i < list.GetCount(); ++i)
            listed.append(Key(terms, list.GetWord(i, 0)));
        EXPECT_EQ(listed.join(' '), c.terms) << c.calendar;
        EXPECT_EQ(Key(terms, calendar->GetRootTermIdx()), c.root) << c.calendar;
    }
}

// Bell times and tumble periods come out by their times or their order, not as listed.
TEST_F(CalendarSchoolImport, BellSchedulesAndTumblesHoldTheirOrderedLists) {
    Import();
    auto bells = AllRecords<KVDBBell>(db_->BELL());
    QStringList schedules;
    for (auto& bell : bells) {
        QStringList times;
        const KVDBBellTimeArray& pairs = bell->GetBellTimes();
        for (std::uint32_t i = 0; i < pairs.GetCount(); ++i)
            times.append(TimeText(pairs.GetWord(i, 0)) + "-" + TimeText(pairs.GetWord(i, 1)));
        schedules.append(Text(bell->GetAdminKey()) + ": " + times.join(' '));
    }
    // Hours without a leading zero; the early release's last bell has no end.
    EXPECT_EQ(Joined(schedules), Joined({"REG: 8:35-9:40 9:45-10:50 10:55-12:00 12:30-13:35",
                                         "EARLY: 8:35-9:15 9:20-10:00 10:05-",
                                         // Made by the holiday's empty bell key.
                                         ": "}));

    auto tumbles = AllRecords<KVDBTumble>(db_->TUMB());
    auto periods = AllRecords<KVDBPeriod>(db_->PERD());
    QStringList lists;
    for (auto& tumble : tumbles)
        lists.append(Text(tumble->GetAdminKey()) + ": " + Keys(periods, tumble->GetSlotPeriods()));
    // The middle school's dates have no tumble: one of its periods is made under a key of its
    // own.
    EXPECT_EQ(Joined(lists),
              Joined({"T1: H1 H2 H3 H4", "T2: H4 H3 H2 H1", "~Calendar MS: 1 2 3 4 5 6"}));
}

// One entry per day of each range, in date order: only the listed days of the high school are
// school days (it lists its dates); every weekday of the middle school is one.
TEST_F(CalendarSchoolImport, EveryDayOfTheRangeHasItsEntry) {
    Import();
    auto calendars = AllRecords<KVDBCalendar>(db_->CALE());
    auto dates = AllRecords<KVDBCalDate>(db_->CDAT());
    auto tumbles = AllRecords<KVDBTumble>(db_->TUMB());
    auto bells = AllRecords<KVDBBell>(db_->BELL());
    const struct {
        const char* calendar;
        int year, month, day;
        int count;  // days of the range
    } ranges[] = {{"HS", 2014, 8, 25, 292}, {"MS", 2014, 8, 25, 47}};
    for (const auto& r : ranges) {
        KVDBCalendar* calendar = ByKey(calendars, r.calendar);
        ASSERT_NE(calendar, nullptr);
        const KVDBCalDateArray& list = calendar->GetCalDates();
        ASSERT_EQ(list.GetCount(), static_cast<std::uint32_t>(r.count)) << r.calendar;
        const QDate first(r.year, r.month, r.day);
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const QDate day = first.addDays(i);
            KVDBCalDate* date = dates.at(list.GetWord(i, 0)).get();
            ASSERT_EQ(DateText(date->GetDate()), day.toString("yyyyMMdd")) << r.calendar;
            EXPECT_EQ(date->GetOwnerIdx(), static_cast<std::uint32_t>(calendar->GetRecordNumber()));
            EXPECT_EQ(list.GetWord(i, 1), date->GetTumbleIdx());
            EXPECT_EQ(list.GetWord(i, 2), date->GetBellIdx());
            EXPECT_EQ(list.GetWord(i, 3), date->GetDailyAttValue());
        }
    }
    // A few days by their entries: "value rotation-day bell tumble".
    auto days = AllRecords<KVDBRotDay>(db_->ROTD());
    auto entry = [&](const char* key, const QDate& day) {
        KVDBCalendar* calendar = ByKey(calendars, key);
        const std::uint32_t i = static_cast<std::uint32_t>(QDate(2014, 8, 25).daysTo(day));
        KVDBCalDate* date = dates.at(calendar->GetCalDates().GetWord(i, 0)).get();
        return QString::number(date->GetDailyAttValue()) + " " + Key(days, date->GetRotDayIdx()) +
               " " + Key(bells, date->GetBellIdx()) + " " + Key(tumbles, date->GetTumbleIdx());
    };
    const struct {
        const char* calendar;
        QDate day;
        const char* expected;
    } cases[] = {
        {"HS", QDate(2014, 8, 25), "100 A REG T1"},
        {"HS", QDate(2014, 8, 29), "50 A EARLY T1"},
        {"HS", QDate(2014, 8, 30), "0 - - -"},  // a Saturday the pass added
        {"HS", QDate(2014, 9, 1), "0 -  -"},    // the holiday, its empty bell key as listed
        {"HS", QDate(2014, 9, 15), "0 - - -"},  // a weekday the pass added: not a school day
        {"HS", QDate(2015, 6, 12), "50 A EARLY T1"},
        {"MS", QDate(2014, 8, 25), "100 M - ~Calendar MS"},
        {"MS", QDate(2014, 9, 1), "100 M - ~Calendar MS"},
        {"MS", QDate(2014, 9, 6), "0 - - -"},
        {"MS", QDate(2014, 10, 10), "100 F - ~Calendar MS"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry(c.calendar, c.day), c.expected)
            << c.calendar << " " << c.day.toString("yyyyMMdd").toStdString();
}

TEST_F(CalendarSchoolImport, TheCalendarPassReportsWhatItCouldNotUse) {
    Import();
    // The early release schedule lacks an end, the default calendar has no dates, the high school
    // has more bins than the extract's limit and the middle school no tumbles.
    EXPECT_EQ(recorder_.From("KVLDBOptimTableBuilder::Log"),
              (std::vector<std::string>{
                  "7 KVLDBOptimTableBuilder::LogInfo Bell Times for Bell Schedule 1 had only some "
                  "time ranges defined, ordering by Order and Key only.",
                  "7 KVLDBOptimTableBuilder::LogInfo Date/Time Calendar could not be built: "
                  "DEFAULT CALENDAR does not have date range defined.",
                  "4 KVLDBOptimTableBuilder::LogWarning Calendar HS bin count: 3 is greater than "
                  "expected: 2",
                  "7 KVLDBOptimTableBuilder::LogInfo Found unspecified tumble on in-session date "
                  "20140825 attendance value 100",
                  "7 KVLDBOptimTableBuilder::LogInfo Date/Time Calendar: Calendar MS does not have "
                  "period rotation defined, assuming single day rotation.",
              }));
}

// A day of the year before makes the listed days the longest source: the high school then starts
// on it, with a warning, and its terms that began on the first day of the terms follow it.
TEST_F(CalendarSchoolImport, AStrayDayOfTheYearBeforeWidensTheRange) {
    Copy("december/december.kxe");
    Import();
    auto calendars = AllRecords<KVDBCalendar>(db_->CALE());
    auto terms = AllRecords<KVDBTerm>(db_->TERM());
    KVDBCalendar* high = ByKey(calendars, "HS");
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(DateText(high->GetCalStartDate()), "20131216");
    EXPECT_EQ(DateText(high->GetCalEndDate()), "20150612");
    EXPECT_EQ(high->GetCalDates().GetCount(), 544u);
    QStringList termRanges;
    const KVDBCalendarTermArray& list = high->GetTerms();
    for (std::uint32_t i = 0; i < list.GetCount(); ++i)
        termRanges.append(Key(terms, list.GetWord(i, 0)) + " " +
                          DateText(DayOf(list.GetWord(i, 1))) + "-" +
                          DateText(DayOf(list.GetWord(i, 2))));
    EXPECT_EQ(termRanges,
              QStringList({"YR 20131216-20150612", "S1 20131216-20150116", "S2 20150120-20150612",
                           "Q1 20131216-20141031", "Q2 20141103-20150116", "Q3 20150120-20150327",
                           "Q4 20150330-20150612"}));
    EXPECT_TRUE(high->GetHasDateTimeSchedule());
    const std::vector<std::string> lines = recorder_.From("KVLDBOptimTableBuilder::LogWarning");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "4 KVLDBOptimTableBuilder::LogWarning Date range for Calendar HS of 544 "
                        "calculated from Calendar Dates exceeds maximum of 500"),
              lines.end());
}

// Small extracts whose calendars the pass cannot use as they stand: each gives the lines the
// pass writes about its calendar C1 (the default calendar's lines left out).
TEST_F(CalendarImport, ProblemsInTheExtractsAreReported) {
    const std::string error = "3 KVLDBOptimTableBuilder::LogError ";
    const std::string warning = "4 KVLDBOptimTableBuilder::LogWarning ";
    const std::string info = "7 KVLDBOptimTableBuilder::LogInfo ";
    const std::string noRange = info +
                                "Date/Time Calendar could not be built: Calendar C1 does "
                                "not have date range defined.";
    const std::string noRange2 = info +
                                 "Date/Time Calendar could not be built: Calendar C2 does "
                                 "not have date range defined.";
    const std::string weekly = "processing CalWeeklyDayRotation for Calendar C1, day key ";
    // The only listed day of C1 has no rotation day and no tumble; there are no periods.
    const std::vector<std::string> grid = {
        info + "Found unspecified rotation day on in-session date 20140902 attendance value 100",
        info + "Found unspecified tumble on in-session date 20140902 attendance value 100",
        info +
            "Date/Time Calendar: Calendar C1 does not have period rotation defined, assuming "
            "single day rotation."};
    const std::string days =
        "DayKey\tDayCalRef\r\nA\tC1\r\nB\tC1\r\nC\tC2\r\nD\tC1\r\nE\tC1\r\n*\r\n";
    const std::string defaultDay = info + "While " + weekly;
    const std::string moreDays =
        ": Day is defined on default calendar, but default calendar has more days (6) than are "
        "in the weekly rotation (5).";
    const struct {
        const char* name;
        std::string extract;
        std::vector<std::string> lines;
    } cases[] = {
        {"rotation of four days",
         "CalKey\tCalWeeklyDayRotation\r\nC1\tABDE\r\nC2\t\r\n*\r\n" + days,
         {error + "Calendar C1's weekly day rotation [ABDE] length must be divisible by 5", noRange,
          noRange2}},
        {"rotation with an unknown day and another calendar's day",
         "CalKey\tCalWeeklyDayRotation\r\nC1\tABXCE\r\nC2\t\r\n*\r\n" + days,
         {error + "Error while " + weekly + "X: Rotation day is not defined.",
          error + "Error while " + weekly + "C: Day is defined on different non-default calendar",
          noRange, noRange2}},
        {"rotation of the default calendar's days, which has six",
         "CalKey\tCalWeeklyDayRotation\r\nC1\tAABBCCDDEE\r\n*\r\n"
         "DayKey\r\nAA\r\nBB\r\nCC\r\nDD\r\nEE\r\nFF\r\n*\r\n",
         {defaultDay + "AA" + moreDays, defaultDay + "BB" + moreDays, defaultDay + "CC" + moreDays,
          defaultDay + "DD" + moreDays, defaultDay + "EE" + moreDays, noRange}},
        // The range comes from the term; the stray date is reported and left as it is.
        {"a stray date in 2105",
         "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\nT1\tC1\t20140901\t20150630\r\n*\r\n"
         "CalKey\tCalDate\r\nC1\t20140902\r\nC1\t21050105\r\n*\r\n",
         {error + "Date range for Calendar C1 of 32998 calculated from Calendar Dates exceeds the "
                  "limit of 1096 and is not used",
          grid[0], grid[1], grid[2],
          warning + "CalDate 2105/01/05 is after Calendar C1 end date 2015/06/30"}},
        {"a time slot count of 100000",
         "CalKey\tCalTimeSlotCount\r\nC1\t100000\r\n*\r\n",
         {error + "Time slot count 100000 of Calendar C1 exceeds the limit of 255 and is not used",
          noRange}},
        {"three terms over a limit of two",
         "#pragma maxexpectedterms 2\r\n"
         "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n"
         "T1\tC1\t20140901\t20141231\r\nT2\tC1\t20150101\t20150331\r\n"
         "T3\tC1\t20150401\t20150630\r\n*\r\n"
         "CalKey\tCalDate\r\nC1\t20140902\r\n*\r\n",
         {grid[0], grid[1], grid[2],
          warning + "Calendar C1 term count: 3 is greater than expected: 2"}},
        {"a term that ends before it starts",
         "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n"
         "A1\tC1\t20140901\t20141231\r\nA2\tC1\t20150301\t20150201\r\n"
         "A3\tC1\t20150101\t20150630\r\n*\r\n"
         "CalKey\tCalDate\r\nC1\t20140902\r\n*\r\n",
         {warning +
              "Term A2 in calendar Calendar C1 has an end date 2015/02/01 less than the start "
              "date 2015/03/01",
          grid[0], grid[1], grid[2]}},
        {"two terms that name each other as parent",
         "TermKey\tTermCalRef\tTermParentTermRef\r\nP\tC1\tQ\r\nQ\tC1\tP\r\n*\r\n",
         {error + "Child Term P has circular reference to Parent Term Q, ignoring relationship.",
          error + "Child Term Q has circular reference to Parent Term P, ignoring relationship.",
          error + "Circular Reference in Term Hierarchy starting from Term P to Term Q",
          error + "Circular Reference in Term Hierarchy starting from Term Q to Term P", noRange}},
        {"three terms that name each other round as parent",
         "TermKey\tTermCalRef\tTermParentTermRef\r\nX1\tC1\tX2\r\nX2\tC1\tX3\r\nX3\tC1\tX1\r\n"
         "*\r\n",
         {error + "Child Term X1 has circular reference to Parent Term X2, ignoring relationship.",
          error + "Child Term X3 has circular reference to Parent Term X1, ignoring relationship.",
          error + "Child Term X2 has circular reference to Parent Term X3, ignoring relationship.",
          error + "Circular Reference in Term Hierarchy starting from Term X1 to Term X2",
          error + "Circular Reference in Term Hierarchy starting from Term X2 to Term X3",
          error + "Circular Reference in Term Hierarchy starting from Term X3 to Term X1",
          noRange}},
        // A mark after the listed days makes no school day: the grid and the marks' pass say so.
        {"a period mark after the listed days",
         "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\nT1\tC1\t20150504\t20150529\r\n"
         "*\r\n"
         "CalKey\tCalDate\tCalDateDayRef\r\nC1\t20150504\tA\r\nC1\t20150529\tA\r\n*\r\n"
         "DayKey\tDayCalRef\r\nA\tC1\r\n*\r\nPerKey\tPerCalRef\r\nP1\tC1\r\n*\r\n"
         "StdKey\tStdLastName\tStdCalRef\r\n1\tAdams\tC1\r\n*\r\n"
         "AttStdRef\tAttDate\tAttPerRef\tAttAbs\r\n1\t20150615\tP1\t1\r\n*\r\n",
         {info + "Found unspecified tumble on in-session date 20150504 attendance value 100",
          info + "Date/Time Calendar: Calendar C1 does not have period rotation defined, "
                 "assuming single day rotation.",
          warning + "CalDate 2015/06/15 is after Calendar C1 end date 2015/05/29",
          warning + "Period attendance date 2015/06/15 is out of range for student 1 Calendar "
                    "C1"}},
        // Under the pragma a student on C3 stays in C2's section; its mark there counts on the
        // section's meeting, on C2's grid.
        {"a section mark of a section on another calendar",
         "#pragma ignorestaffmultical\r\n"
         "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\nT2\tC2\t20150504\t20150504\r\n"
         "T3\tC3\t20150504\t20150504\r\n*\r\n"
         "CalKey\tCalDate\tCalDateDayRef\r\nC2\t20150504\tA\r\nC3\t20150504\tZ\r\n*\r\n"
         "DayKey\tDayCalRef\r\nA\tC2\r\nZ\tC3\r\n*\r\n"
         "PerKey\tPerCalRef\r\nP1\tC2\r\nQ1\tC3\r\n*\r\n"
         "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\nSA\tC2\tA\tP1\r\n*\r\n"
         "StdKey\tStdLastName\tStdCalRef\r\n1\tAdams\tC3\r\n*\r\n"
         "StdKey\tStdSecRef\r\n1\tSA\r\n*\r\n"
         "AttStdRef\tAttDate\tAttSecRef\tAttAbs\r\n1\t20150504\tSA\t1\r\n"
         "1\t20150504\tSA\t1\r\n*\r\n",
         {info + "Found unspecified tumble on in-session date 20150504 attendance value 100",
          info + "Date/Time Calendar: Calendar C2 does not have period rotation defined, "
                 "assuming single day rotation.",
          info + "Found unspecified tumble on in-session date 20150504 attendance value 100",
          info + "Date/Time Calendar: Calendar C3 does not have period rotation defined, "
                 "assuming single day rotation.",
          warning + "Student 1 was kept in Section SA even though there is a calendar conflict "
                    "Student Calendar C3 vs. Section Calendar C2 because of #pragma "
                    "ignorestaffmultical"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write(QByteArray::fromStdString(c.extract));
        // Each row is a school of its own: no night before it holds its tables against it.
        ASSERT_TRUE(QDir(dir_.path() + "/school0/Augurons").removeRecursively());
        recorder_.lines.clear();
        Import();
        std::vector<std::string> lines;
        for (const std::string& line : recorder_.From("KVLDBOptimTableBuilder::Log"))
            if (line.find("DEFAULT CALENDAR") == std::string::npos) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
    }
}

// Terms take their place in time from their dates, whatever their names say; names already in
// time order keep today's order.
TEST_F(CalendarImport, TermsAreOrderedByTheirDates) {
    const struct {
        const char* name;
        const char* terms;  // key and name pairs, in time order
        const char* leaves;
    } cases[] = {
        {"names out of time order",
         "Q1\tQuarter One\nQ2\tQuarter Two\nQ3\tQuarter Three\n"
         "Q4\tQuarter Four",
         "Q1 Q2 Q3 Q4"},
        {"numbers in names", "T9\tTerm 9\nT10\tTerm 10\nT11\tTerm 11\nT12\tTerm 12",
         "T9 T10 T11 T12"},
        {"names in time order", "Q1\tQ1\nQ2\tQ2\nQ3\tQ3\nQ4\tQ4", "Q1 Q2 Q3 Q4"},
    };
    const char* ranges[] = {"20140901\t20141031", "20141103\t20150116", "20150120\t20150327",
                            "20150330\t20150612"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Listed last to first, so that table order does not help.
        const QStringList terms = QString(c.terms).split('\n');
        QByteArray extract = "TermKey\tTermName\tTermCalRef\tTermStartDate\tTermEndDate\r\n";
        for (int i = terms.size() - 1; i >= 0; --i)
            extract += terms[i].toLatin1() + "\tC1\t" + ranges[i] + "\r\n";
        extract += "*\r\n";
        Write(extract);
        Import();
        auto calendars = AllRecords<KVDBCalendar>(db_->CALE());
        auto all = AllRecords<KVDBTerm>(db_->TERM());
        KVDBCalendar* calendar = ByKey(calendars, "C1");
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(Keys(all, calendar->GetLeafTerms()), c.leaves);
        EXPECT_EQ(DateText(calendar->GetCalStartDate()), "20140901");
        EXPECT_EQ(DateText(calendar->GetCalEndDate()), "20150612");
        EXPECT_TRUE(calendar->GetHasDateTimeSchedule());
    }
}

// A calendar of two terms side by side: a meeting without a term meets in both, a section
// without meetings is in no schedule, and every section mark finds its section.
TEST_F(CalendarImport, TermLessMeetingsMeetInEveryTermAndSectionsWithoutMeetingsNowhere) {
    Write(
        "TermKey\tTermCalRef\tTermStartDate\tTermEndDate\r\n"
        "S1\tC1\t20150504\t20150508\r\nS2\tC1\t20150511\t20150515\r\n*\r\n"
        "DayKey\tDayCalRef\r\nA\tC1\r\n*\r\n"
        "PerKey\tPerCalRef\r\nP1\tC1\r\nP2\tC1\r\n*\r\n"
        "SecKey\tSecCalRef\tSecDayRef\tSecPerRef\r\nNOTERM\tC1\tA\tP2\r\n"
        "WITHTERM\tC1\tA\tP2\r\n*\r\n"
        "SecKey\tSecTermRef\r\nWITHTERM\tS1\r\n*\r\n"
        "SecKey\tSecCalRef\r\nNOMEET\tC1\r\n*\r\n"
        "StdKey\tStdLastName\tStdCalRef\r\n1\tAdams\tC1\r\n*\r\n"
        "StdKey\tStdSecRef\r\n1\tNOTERM\r\n1\tWITHTERM\r\n1\tNOMEET\r\n*\r\n"
        "AttStdRef\tAttDate\tAttSecRef\tAttAbs\r\n1\t20150512\tNOTERM\t1\r\n"
        "1\t20150505\tWITHTERM\t1\r\n*\r\n");
    Import();
    auto sections = AllRecords<KVDBSection>(db_->SECT());
    auto schedules = AllRecords<KVDBSchedule>(db_->SECT_SCHE());
    auto scheduleOf = [&](const char* key) -> KVDBSchedule* {
        for (std::size_t n = 0; n < sections.size(); ++n)
            if (sections[n] && Text(sections[n]->GetAdminKey()) == key && n < schedules.size())
                return schedules[n].get();
        return nullptr;
    };
    // Two slots a day, period P2 at slot 1; the weekdays of 4 to 15 May are days 0-4 and 7-11.
    const struct {
        const char* section;
        const char* cells;
    } cases[] = {
        {"NOTERM", "1 3 5 7 9 15 17 19 21 23"},
        {"WITHTERM", "1 3 5 7 9"},
        {"NOMEET", ""},
    };
    for (const auto& c : cases) {
        KVDBSchedule* schedule = scheduleOf(c.section);
        ASSERT_NE(schedule, nullptr) << c.section;
        EXPECT_EQ(Numbers(schedule->GetDateTimeMeetings()), c.cells) << c.section;
        EXPECT_EQ(schedule->GetBeforeTermDayMeetings().GetCount() +
                      schedule->GetBeforeDateTimeMeetings().GetCount() +
                      schedule->GetAfterTermDayMeetings().GetCount() +
                      schedule->GetAfterDateTimeMeetings().GetCount(),
                  0u)
            << c.section;
    }
    std::vector<std::string> sectionLines;
    for (const std::string& line : recorder_.From("KVLDBOptimTableBuilder::Log"))
        if (line.find(" Section ") != std::string::npos) sectionLines.push_back(line);
    EXPECT_EQ(sectionLines, std::vector<std::string>{"7 KVLDBOptimTableBuilder::LogInfo Section "
                                                     "NOMEET has no meetings and is in no "
                                                     "schedule."});

    // Both marks are on the grid, each with its section, and both count.
    QStringList marks;
    for (const auto& m : AllRecords<KVDBStudentAtt>(db_->STUD_ADTM()))
        if (m && m->IsVisible())
            marks.append(DateText(m->GetDate()) + "/" + QString::number(m->GetTimeFrameIdx()) +
                         " " + Key(sections, m->GetSectionIdx()));
    marks.sort();
    EXPECT_EQ(marks, (QStringList{"20150505/1 WITHTERM", "20150512/1 NOTERM"}));
    auto students = AllRecords<KVDBStudent>(db_->STUD());
    KVDBStudent* student = ByKey(students, "1");
    ASSERT_NE(student, nullptr);
    EXPECT_EQ(student->GetDateTimeAbsences(), 200u);

    // No day lists the section without meetings, and none of its days is a day it meets.
    const std::uint32_t nomeet = static_cast<std::uint32_t>(
        std::find_if(sections.begin(), sections.end(),
                     [](const auto& s) { return s && Text(s->GetAdminKey()) == "NOMEET"; }) -
        sections.begin());
    for (const auto& daily : AllRecords<KVDBStudentDailySched>(db_->STUD_DSCH())) {
        const KVDBDateSectionTimeslotArray& lists = daily->GetSectionTimeslots();
        for (std::uint32_t d = 0; d < lists.GetElementCount(); ++d)
            for (std::uint32_t i = 0; i < lists.GetElementAt(d)->GetCount(); ++i)
                EXPECT_NE(KVDBDateSectionTimeslotArray::GetSectionIdx(*lists.GetElementAt(d), i),
                          nomeet);
    }
    for (const auto& term : AllRecords<KVDBStudentTermSched>(db_->STUD_TSCH())) {
        const KVDBTermSectionTimeslotArray& entries = term->GetSectionTimeslots();
        for (std::uint32_t i = 0; i < entries.GetCount(); ++i)
            EXPECT_NE(KVDBScheduleEntry::SectionOf(entries.GetWord(i, 0)), nomeet);
    }
    QStringList days;
    for (const auto& a : AllRecords<KVDBStudentAggr>(db_->STUD_AGGR()))
        if (a && a->GetSectionIdx() == nomeet)
            for (std::uint32_t i = 0; i < a->GetAttDayCount(); ++i)
                days.append(QString::number(a->GetAttDayCode(i)));
    EXPECT_EQ(days.join(""), "333334433333");
}

}  // namespace
