// The school structure (calendars, terms, bins, periods, rotation days, time frames, bells,
// tumbles, rooms, courses, sections, lunches, fee accounts) and the table verification dump, run
// through ImportUpdateSchools on small extracts in a temporary data folder; results read back
// through the record classes or from the dump files.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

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
#include "recorddb/engine/xdbcustomfield.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"
#include "tests/import/import_test_support.h"

namespace {

// Runs the school importer end to end on small extracts and checks what it stored. A test writes
// tab-separated extracts with Write, calls Run, then opens the result with School and compares
// records fetched through Records and ByKey, or log lines fetched through Reports. Records refer
// to one another by record number, so KeyOf and Meetings turn numbers back into keys before a
// comparison, and kNone is the number that refers to no record. The extracts must be in place
// before Run, and School is opened after it. The importer works on the school list, local database
// and log of the fixture, which the helpers share.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// One school ("school0", name "School 0") in a temporary folder, imported by an importer with
// or without the verify flag; the clock pinned to a school day of May 2015.
class StructureImport : public ImportFolderTest {
protected:
    void SetUp() override {
        // The clock is pinned before the base class sets up, so the folder, the school and the
        // import all see the same day.
        platform::SetFixedNowForTesting(QDateTime(QDate(2015, 5, 29), QTime(10, 0), Qt::LocalTime));
        ImportFolderTest::SetUp();
        AddSchool();
    }
    void TearDown() override {
        // The importer was given plain pointers to the list, the local database and the log, so it
        // goes before the base class takes those down.
        import_.reset();
        ImportFolderTest::TearDown();
        // The pinned time is not part of the fixture object; left in place it would carry over
        // into the tests that run next.
        platform::ClearFixedNowForTesting();
    }

    // A file of the school's data folder.
    void Write(const QString& name, const QByteArray& bytes) const {
        // The name may hold a sub-folder, as in "School 0/Calendar.tsv", which the dump tests use
        // to put files where the dump will go.
        WriteFile("school0/" + name, bytes);
    }

    // CountPendingWork, then ImportUpdateSchools, as the update driver calls them.
    int Run(bool verify = false) {
        // Each call builds a new importer, so a test can import several times with a different
        // verify flag. The log is not emptied here: lines of an earlier run stay, and a test that
        // counts them per run has to clear them itself.
        import_ = std::make_unique<KVUniversalImport>(&list_, local_.get(), nullptr, &log_, verify);
        import_->CountPendingWork();
        QStringList results;
        // The result texts are dropped; tests look at the returned code, which is 0 even when
        // lines were reported as unreadable or the dump folder could not be made.
        return import_->ImportUpdateSchools(&results);
    }
    // Opens the stored data anew on each call and hands it to the caller. The database gets the
    // fixture's local database as a plain pointer, so it must be gone before TearDown; the tests
    // keep it in a local variable for that reason.
    std::unique_ptr<KVLDBSchoolDatabase> School() {
        XFileSpec folder;
        local_->GetSchoolFolder(folder, "S0");
        return std::make_unique<KVLDBSchoolDatabase>(folder, 200000000, local_.get());
    }
    // The lines the import wrote at the level, from methods of the importer.
    QStringList Reports(int level) const {
        // Keeps a line only if it starts with the level, a space and the importer's class name,
        // for example "7 KVUniversalImport::StoreTumbleFields: ...". Lines of other classes are
        // left out even at the same level, which is why the dump tests search the log directly.
        QStringList reports;
        const QString prefix = QString::number(level) + " KVUniversalImport::";
        for (const QString& line : log_.lines)
            if (line.startsWith(prefix)) reports.append(line);
        return reports;
    }

    std::unique_ptr<KVUniversalImport> import_;
};

// Every record of a table, in record order, as R; the table opened for writing for the read.
template <class R>
std::vector<std::unique_ptr<R>> Records(XDBTable* table) {
    // The whole table is copied into memory and closed before returning, so a caller may loop over
    // the result and call helpers that open the same table again. Nothing is filtered out or
    // sorted: the position in the vector is the record number, and KeyOf relies on that.
    std::vector<std::unique_ptr<R>> records;
    table->OpenWrite();
    for (std::uint32_t n = 0; n < table->GetRecordCount(); ++n)
        records.push_back(XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n))));
    table->Close();
    return records;
}

// The record of the key (AdminKey, any case), or null.
template <class R>
std::unique_ptr<R> ByKey(XDBTable* table, const char* key) {
    // The first match in record order wins and is moved out of the temporary vector, so the caller
    // owns it after the rest is freed. An empty key is a real key here and finds the record whose
    // key is empty.
    for (auto& record : Records<R>(table))
        if (QString(record->GetAdminKey()).compare(key, Qt::CaseInsensitive) == 0)
            return std::move(record);
    return nullptr;
}

// The key of record n of a table, "-" for none.
template <class R>
QString KeyOf(XDBTable* table, std::uint32_t n) {
    // Three outcomes stay apart: "-" is a reference to nothing, "?" is a number past the end of
    // the table, and an empty string is a record whose key is empty. The range check turns a
    // dangling reference into a readable mismatch instead of a read outside the vector.
    if (n == kNone) return "-";
    auto records = Records<R>(table);
    return n < records.size() ? QString(records[n]->GetAdminKey()) : "?";
}

// Makes a null text and an empty one compare equal, for fields where the tests do not care which
// of the two a record returns for no value.
QString Text(const char* text) {
    return QString::fromLatin1(text != nullptr ? text : "");
}

// The imported meetings of a section as "term/day/period@room", keys or "-", in record order.
QStringList Meetings(KVLDBSchoolDatabase& db, const char* sectionKey) {
    // A section that was not stored gives "no section", while a stored section without meetings
    // gives an empty list; S-BARE below depends on that difference.
    auto section = ByKey<KVDBSection>(db.SECT(), sectionKey);
    if (!section) return {"no section"};
    QStringList meetings;
    for (auto& m : Records<KVDBMeeting>(db.IMP_MEET())) {
        // The table holds the meetings of all sections together, so the owner number picks out
        // those of this one.
        if (m->GetOwnerIdx() != static_cast<std::uint32_t>(section->GetRecordNumber())) continue;
        meetings.append(KeyOf<KVDBTerm>(db.TERM(), m->GetTermIdx()) + "/" +
                        KeyOf<KVDBRotDay>(db.ROTD(), m->GetRotDayIdx()) + "/" +
                        KeyOf<KVDBPeriod>(db.PERD(), m->GetPeriodIdx()) + "@" +
                        KeyOf<KVDBRoom>(db.ROOM(), m->GetRoomIdx()));
    }
    return meetings;
}

// ---- codes and names of schedule parameters ----

TEST_F(StructureImport, CodesAndNamesFollowEachOtherWhileStillTheKey) {
    // One extract can hold several kinds of record: a line with a single "*" ends a block, and the
    // line after it is the header of the next block.
    Write("a.kxe",
          "TermKey\tTermCode\tTermName\r\n"
          "T1\tS1\tsemester one\r\n"  // the code first: the name follows it, then is set
          "T2\t\tFALL TERM\r\n"       // no code: the code takes the name's first characters
          "T3\tQ3\t\r\n"              // a code alone names the term too
          "*\r\n"
          "DayKey\tDayCode\tDayName\r\n"
          "A\tMON\t\r\n"  // "Day A" follows a long code as a name
          "B\tT\t\r\n"    // and a short one as "Day " and the code
          "C\t\tWednesday\r\n"
          "*\r\n"
          "PerKey\tPerName\tPerCode\r\n"
          "1\tPERIOD 1\t1\r\n"  // the name first: the code set after it stays
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    // The code made for T2 is the first three characters of the name as the extract writes it, so
    // it is "FAL" in capitals while the stored name becomes "Fall Term".
    const struct {
        const char* key;
        const char* code;
        const char* name;
    } terms[] = {{"T1", "S1", "Semester One"}, {"T2", "FAL", "Fall Term"}, {"T3", "Q3", "Q3"}};
    for (const auto& c : terms) {
        auto term = ByKey<KVDBTerm>(db->TERM(), c.key);
        ASSERT_TRUE(term) << c.key;
        EXPECT_STREQ(term->GetCode(), c.code) << c.key;
        EXPECT_STREQ(term->GetName(), c.name) << c.key;
    }
    // Day C shows the same cut on mixed case: "Wednesday" gives "Wed". Day A keeps its code "MON"
    // as written, and only the name that follows from it is put in the form "Mon".
    const struct {
        const char* key;
        const char* code;
        const char* name;
    } days[] = {{"A", "MON", "Mon"}, {"B", "T", "Day T"}, {"C", "Wed", "Wednesday"}};
    for (const auto& c : days) {
        auto day = ByKey<KVDBRotDay>(db->ROTD(), c.key);
        ASSERT_TRUE(day) << c.key;
        EXPECT_STREQ(day->GetCode(), c.code) << c.key;
        EXPECT_STREQ(day->GetName(), c.name) << c.key;
    }
    auto period = ByKey<KVDBPeriod>(db->PERD(), "1");
    ASSERT_TRUE(period);
    // The code reads the same as the key "1" and still stands; were it taken for a code not yet
    // set, the name would supply one instead.
    EXPECT_STREQ(period->GetCode(), "1");
    EXPECT_STREQ(period->GetName(), "Period 1");
}

// A code or a name the line gives stands, whichever of the two columns comes first, even where
// it reads as the key; only the one the line leaves out (or leaves empty) follows the other.
TEST_F(StructureImport, CodeAndNameTheLineGivesStandInEitherOrder) {
    // Rows 3 and 4 give the name "3" or "4", equal to the key, and it must not be replaced by the
    // code. Row 6 gives no code, so "SIXTH" yields "SIX". A day code alone gives a recased name,
    // "THU" to "Thu", while the lunch code "NONE" gives the name "NONE" unchanged.
    const struct {
        const char* header;
        const char* line;
        const char* code;
        const char* name;
    } cases[] = {
        {"PerKey\tPerName\tPerCode", "1\tPERIOD 1\t1", "1", "Period 1"},
        {"PerKey\tPerCode\tPerName", "2\t2\tPERIOD 2", "2", "Period 2"},
        {"PerKey\tPerCode\tPerName", "3\tP3\t3", "P3", "3"},
        {"PerKey\tPerName\tPerCode", "4\t4\tP4", "P4", "4"},
        {"PerKey\tPerCode", "5\tP5", "P5", "P5"},
        {"PerKey\tPerName", "6\tSIXTH", "SIX", "Sixth"},
        {"PerKey\tPerCode\tPerName", "7\tP7\t", "P7", "P7"},
        {"PerKey\tPerName\tPerCode", "8\tEIGHTH\t", "EIG", "Eighth"},
        {"DayKey\tDayName\tDayCode", "A\tMONDAY\tA", "A", "Monday"},
        {"DayKey\tDayCode\tDayName", "B\tB\tTUESDAY", "B", "Tuesday"},
        {"DayKey\tDayName\tDayCode", "C\tDay C\tWED", "WED", "Day C"},
        {"DayKey\tDayCode", "D\tTHU", "THU", "Thu"},
        {"LunchKey\tLunchName\tLunchCode", "L\tL\tLOW", "LOW", "L"},
        {"LunchKey\tLunchCode\tLunchName", "M\tMID\tM", "MID", "M"},
        {"LunchKey\tLunchCode", "N\tNONE", "NONE", "NONE"},
    };
    QByteArray bytes;
    // Every row gets its own header and closing "*", because the column order is what differs. The
    // keys are distinct within each kind of record; two rows sharing one would write to the same
    // record and hide each other's result.
    for (const auto& c : cases) bytes += QByteArray(c.header) + "\r\n" + c.line + "\r\n*\r\n";
    Write("a.kxe", bytes);
    ASSERT_EQ(Run(), 0);
    auto db = School();
    for (const auto& c : cases) {
        // The key is the first column in each of the rows, whatever follows it.
        const QByteArray key = QByteArray(c.line).split('\t').at(0);
        SCOPED_TRACE(std::string(c.header) + " / " + c.line);
        // These values stay if no record is found, so a missing record shows up as a mismatch in
        // both comparisons.
        QString code = "none", name = "none";
        if (QByteArray(c.header).startsWith("Per")) {
            if (auto period = ByKey<KVDBPeriod>(db->PERD(), key.constData()))
                code = period->GetCode(), name = period->GetName();
        } else if (QByteArray(c.header).startsWith("Day")) {
            if (auto day = ByKey<KVDBRotDay>(db->ROTD(), key.constData()))
                code = day->GetCode(), name = day->GetName();
        } else {
            // Lunches are plain lookup records read by GetKey, not GetAdminKey, so ByKey does not
            // fit them. The comparison here is by content and respects case.
            for (auto& lunch : Records<XDBLookupRec>(db->LUNC()))
                if (key == lunch->GetKey()) code = lunch->GetCode(), name = lunch->GetName();
        }
        EXPECT_EQ(code, QString(c.code));
        EXPECT_EQ(name, QString(c.name));
    }
}

// ---- terms, bins, periods, time frames ----

TEST_F(StructureImport, TermsParentsDatesOrdersAndCalendars) {
    // The parent of YR is written "yr", which names the term itself because keys match in any
    // case. S2 has an end date that is not a date and the order "12x", which only begins with a
    // number.
    Write("a.kxe",
          "TermKey\tTermStartDate\tTermEndDate\tTermParentTermRef\tTermOrder\tTermCalRef\r\n"
          "YR\t20140825\t20150612\tyr\t1\t\r\n"
          "S2\t20150112\tnot a date\tYR\t12x\tMAIN\r\n"
          "\t20150112\t20150612\t\t\t\r\n"  // no key: nothing
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    auto terms = Records<KVDBTerm>(db->TERM());
    // The line without a key has valid dates but adds no term, so two of the three lines count.
    ASSERT_EQ(terms.size(), 2u);
    auto year = ByKey<KVDBTerm>(db->TERM(), "YR");
    auto semester = ByKey<KVDBTerm>(db->TERM(), "S2");
    ASSERT_TRUE(year && semester);
    EXPECT_EQ(year->GetParentTermIdx(), kNone) << "a term is never its own parent";
    EXPECT_EQ(semester->GetParentTermIdx(), static_cast<std::uint32_t>(year->GetRecordNumber()));
    EXPECT_EQ(year->GetStartDate(), XDate("YYYYMMDD", "20140825"));
    EXPECT_TRUE(semester->GetEndDate().IsNone());
    EXPECT_EQ(year->GetOrder(), 1u);
    // "12x" is not read as 12; the order stays unset, just as the unreadable end date above leaves
    // no date.
    EXPECT_EQ(semester->GetOrder(), kNone);
    EXPECT_EQ(year->GetOwnerIdx(), 0u) << "the empty calendar key names the default calendar";
    auto named = ByKey<KVDBCalendar>(db->CALE(), "MAIN");
    ASSERT_TRUE(named);
    EXPECT_EQ(semester->GetOwnerIdx(), static_cast<std::uint32_t>(named->GetRecordNumber()));
    // A record counts as explicitly defined when it has a line of its own. MAIN was created only
    // because TermCalRef of S2 names it.
    EXPECT_TRUE(year->IsDefinedExplicit());
    EXPECT_FALSE(named->IsDefinedExplicit()) << "named only by reference";
}

// Checks the one period key the import must not change, then how blanks and unreadable values in
// the other columns are taken.
TEST_F(StructureImport, PeriodsAfterIsLeftAloneAndHasAttReadsYes) {
    Write("a.kxe",
          "#pragma timeformat \"HH:NN\"\r\n"
          "PerKey\tPerHasAtt\tPerStartTime\tPerOrder\tPerName\r\n"
          "after\tN\t15:00\t9\tLATE\r\n"
          "1\t\t08:20\t1\t\r\n"
          "2\tN\tnoon\t-2\t\r\n"
          "3\tyes\t\t\t\r\n"
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    // The after-school period is record 0, ahead of the imported ones. The extract tried to set
    // its name, start time and order, yet the name and the start time remain empty.
    auto after = std::move(Records<KVDBPeriod>(db->PERD())[0]);
    EXPECT_STREQ(after->GetAdminKey(), "AFTER");
    EXPECT_STREQ(after->GetName(), "") << "the after-school period is the database's own";
    EXPECT_TRUE(after->GetStartTime().IsNone());
    // Attendance is switched off by "N"; a blank and "yes" both leave it on. "noon" does not fit
    // the HH:NN format and gives no start time, and the order "-2" is negative and gives no order.
    const struct {
        const char* key;
        bool hasAtt;
        const char* start;
        std::uint32_t order;
    } cases[] = {
        {"1", true, "08:20", 1}, {"2", false, nullptr, kNone}, {"3", true, nullptr, kNone}};
    for (const auto& c : cases) {
        auto period = ByKey<KVDBPeriod>(db->PERD(), c.key);
        ASSERT_TRUE(period) << c.key;
        EXPECT_EQ(period->GetHasAtt(), c.hasAtt) << c.key;
        // A null start in the table means that no time is expected, which differs from midnight.
        if (c.start == nullptr) {
            EXPECT_TRUE(period->GetStartTime().IsNone()) << c.key;
        } else {
            // The expected time is parsed with the same pattern the extract declares, and both are
            // compared in milliseconds.
            XTime start;
            start.Parse("HH:NN", c.start);
            EXPECT_EQ(period->GetStartTime().Milliseconds(), start.Milliseconds()) << c.key;
        }
        EXPECT_EQ(period->GetOrder(), c.order) << c.key;
    }
}

TEST_F(StructureImport, TermsAreBinsFollowTheTermAndLinkTheSections) {
    Write("a.kxe",
          "#pragma termsarebins\r\n"
          "TermKey\tTermName\tTermCode\tTermStartDate\tTermOrder\r\n"
          "Q1\tQUARTER ONE\tQ1\t20140825\t1\r\n"
          "*\r\n"
          "SecKey\tSecTermRef\r\n"
          "ENG-1\tQ1\r\n"
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    auto term = ByKey<KVDBTerm>(db->TERM(), "Q1");
    auto bin = ByKey<KVDBBin>(db->BINS(), "Q1");
    ASSERT_TRUE(term && bin);
    // The bin repeats the name, code, start date and order of the term, although the extract has
    // no bin columns at all.
    EXPECT_STREQ(bin->GetName(), "Quarter One");
    EXPECT_STREQ(bin->GetCode(), "Q1");
    EXPECT_EQ(bin->GetStartDate(), term->GetStartDate());
    EXPECT_EQ(bin->GetOrder(), 1u);
    auto section = ByKey<KVDBSection>(db->SECT(), "ENG-1");
    ASSERT_TRUE(section);
    auto links = Records<XDBOwnedRecord>(db->SECT_BINS());
    ASSERT_EQ(links.size(), 1u);
    // In this table the section is the owner and the bin is the record it points to.
    EXPECT_EQ(links[0]->GetOwnerIdx(), static_cast<std::uint32_t>(section->GetRecordNumber()));
    EXPECT_EQ(links[0]->GetRecordIdx(), static_cast<std::uint32_t>(bin->GetRecordNumber()));
    // The term reference still gives the section its ordinary meeting as well; the link to the bin
    // comes on top of it.
    EXPECT_EQ(Meetings(*db, "ENG-1"), QStringList{"Q1/-/-@-"});
}

// An empty time frame key is accepted and stands for the whole day, unlike the empty term key,
// which drops its line.
TEST_F(StructureImport, TimeFrameOfTheEmptyKeyIsTheDay) {
    Write("a.kxe",
          "TimeFrameName\tTimeFrameKey\tTimeFrameOrder\r\n"
          "\t\t3\r\n"
          "MORNING\tAM\t1\r\n"
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    auto day = ByKey<KVDBTimeFrame>(db->TIMF(), "");
    ASSERT_TRUE(day);
    // The line gives neither a name nor a code, so both read "Day", while the order 3 is taken
    // from the line.
    EXPECT_STREQ(day->GetCode(), "Day");
    EXPECT_STREQ(day->GetName(), "Day");
    EXPECT_EQ(day->GetOrder(), 3u);
    auto morning = ByKey<KVDBTimeFrame>(db->TIMF(), "AM");
    ASSERT_TRUE(morning);
    EXPECT_STREQ(morning->GetName(), "Morning");
    // The code is the first three characters of "MORNING" as written, in capitals, although the
    // name becomes "Morning".
    EXPECT_STREQ(morning->GetCode(), "MOR");
}

// ---- calendars ----

TEST_F(StructureImport, CalendarDatesAttendanceValuesAndReferences) {
    Write("a.kxe",
          "CalKey\tCalName\tCalDate\tCalDateAttValue\tCalDateDayRef\tCalDateDesc\r\n"
          "MAIN\tMain Calendar\t20150504\t\tA\tfirst day\r\n"
          "MAIN\tMain Calendar\t20150505\t0.5\tB\t\r\n"
          "MAIN\tMain Calendar\t20150506\tN\t\t\r\n"
          "MAIN\tMain Calendar\t20150507\tY\tA\t\r\n"
          "MAIN\tMain Calendar\t20150508\t1.257\tA\t\r\n"
          "MAIN\tMain Calendar\t20150511\t2\tA\t\r\n"
          "MAIN\tMain Calendar\t20150512\t1.2.3\tA\t\r\n"  // not a number, but begins with 1"
          "MAIN\tMain Calendar\t20150513\t99999999999\tA\t\r\n"
          "MAIN\tMain Calendar\tno date\t1\tZ\t\r\n"  // no date record, no day Z
          "*\r\n"
          "CalKey\tCalDate\r\n"
          "OTHER\t20150504\r\n"  // without the value column: a full school day
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    auto named = ByKey<KVDBCalendar>(db->CALE(), "MAIN");
    auto other = ByKey<KVDBCalendar>(db->CALE(), "OTHER");
    ASSERT_TRUE(named && other);
    EXPECT_STREQ(named->GetName(), "Main Calendar");
    EXPECT_TRUE(named->GetDatesDefinedExplicitly());
    EXPECT_TRUE(named->IsDefinedExplicit());
    // Attendance is kept in hundredths of a school day: 0.5 is 50 and 2 is 200. Further digits are
    // cut, not rounded, so 1.257 is 125 and not 126. A blank or Y is a full day of 100 and N is 0.
    // The text 1.2.3 counts as its leading 1, and a number too large to hold gives 0.
    const struct {
        const char* date;
        const char* calendar;
        std::int32_t hundredths;
        const char* day;
        const char* desc;
    } cases[] = {
        {"20150504", "MAIN", 100, "A", "First Day"},
        {"20150505", "MAIN", 50, "B", ""},
        {"20150506", "MAIN", 0, "-", ""},
        {"20150507", "MAIN", 100, "A", ""},
        {"20150508", "MAIN", 125, "A", ""},
        {"20150511", "MAIN", 200, "A", ""},
        {"20150512", "MAIN", 100, "A", ""},
        {"20150513", "MAIN", 0, "A", ""},
        // The calendar pass fills the weekend inside the range, without school since the
        // calendar's dates are defined explicitly.
        {"20150509", "MAIN", 0, "-", ""},
        {"20150510", "MAIN", 0, "-", ""},
        {"20150504", "OTHER", 100, "-", ""},
    };
    auto dates = Records<KVDBCalDate>(db->CDAT());
    // Eleven dates: eight from the MAIN lines that have a date, the two weekend days 9 and 10 May,
    // and one for OTHER. As each expected date is also looked up below, an equal count rules out
    // extra records.
    ASSERT_EQ(dates.size(), std::size(cases));
    for (const auto& c : cases) {
        auto calendar = ByKey<KVDBCalendar>(db->CALE(), c.calendar);
        const KVDBCalDate* found = nullptr;
        // Both calendars have a record for 4 May 2015, so a date alone does not identify one; the
        // owner has to match too.
        for (const auto& date : dates)
            if (date->GetOwnerIdx() == static_cast<std::uint32_t>(calendar->GetRecordNumber()) &&
                date->GetDate() == XDate("YYYYMMDD", c.date))
                found = date.get();
        // Stops here when no record was found, since the lines below read through the pointer.
        ASSERT_NE(found, nullptr) << c.calendar << " " << c.date;
        EXPECT_EQ(found->GetDailyAttValue(), c.hundredths) << c.date;
        EXPECT_EQ(KeyOf<KVDBRotDay>(db->ROTD(), found->GetRotDayIdx()), c.day) << c.date;
        EXPECT_EQ(Text(found->GetDesc()), c.desc) << c.date;
    }
    // The line whose date could not be read is dropped before its day reference is used; otherwise
    // a day Z would have been created.
    EXPECT_FALSE(ByKey<KVDBRotDay>(db->ROTD(), "Z"));
    EXPECT_TRUE(Reports(7).join("\n").contains("Date value [no date] could not be translated"));
}

// A calendar's counts are whole numbers of the text, a '+' allowed; a text that only begins
// with a number, or a negative one, gives no count (0), never its beginning or a wrapped value.
TEST_F(StructureImport, CalendarCountsAreTheWholeTextsNumberOrNone) {
    // "007" is decimal 7, and "1,000" and "2.5" are refused rather than read as 1 or 2. The last
    // value does not fit in 32 bits and gives 0 instead of what would remain after wrapping.
    const struct {
        const char* text;
        std::uint32_t count;
    } cases[] = {{"6", 6},     {"+6", 6},  {"007", 7}, {"6x", 0},         {"-3", 0},
                 {"1,000", 0}, {"2.5", 0}, {"", 0},    {"99999999999", 0}};
    QByteArray text = "CalKey\tCalPerRotation\tCalTimeSlotCount\r\n";
    // The keys C0 to C8 come from the position in the table, so the loop after the import can find
    // each row's calendar again.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        text += "C" + QByteArray::number(static_cast<int>(i)) + "\t" + cases[i].text + "\t" +
                cases[i].text + "\r\n";
    Write("a.kxe", text + "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        auto calendar = ByKey<KVDBCalendar>(db->CALE(), ("C" + std::to_string(i)).c_str());
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->GetPeriodRotation(), cases[i].count);
        EXPECT_EQ(calendar->GetImportedTimeSlotCount(), cases[i].count);
    }
}

// ---- bells and tumbles ----

TEST_F(StructureImport, BellTimesAndTumblePeriods) {
    Write("a.kxe",
          "#pragma timeformat \"HH:NN\"\r\n"
          "BellKey\tBellName\tBellTimeOrder\tBellTimeStart\tBellTimeEnd\r\n"
          "REG\tREGULAR DAY\t1\t08:00\t08:50\r\n"
          "REG\tREGULAR DAY\t2\t08:55\t09:45\r\n"
          "*\r\n"
          "TumKey\tTumName\tTumPerOrder\tTumPerRef\r\n"
          "T1\tTUMBLE ONE\t1\t2\r\n"
          "T1\tTUMBLE ONE\t2\t\r\n"
          "T1\tTUMBLE ONE\t\t1\r\n"  // a blank period key: noted once for the school
          "T2\tTUMBLE TWO\t\t1\r\n"
          "\tNONE\t1\t1\r\n"  // no key: nothing
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    auto bell = ByKey<KVDBBell>(db->BELL(), "REG");
    ASSERT_TRUE(bell);
    EXPECT_STREQ(bell->GetName(), "Regular Day");
    auto times = Records<KVDBBellTime>(db->BELT());
    ASSERT_EQ(times.size(), 2u);
    XTime start;
    start.Parse("HH:NN", "08:55");
    // A bell time has no key column; its key is the text of its order.
    EXPECT_STREQ(times[1]->GetAdminKey(), "2");
    EXPECT_EQ(times[1]->GetOwnerIdx(), static_cast<std::uint32_t>(bell->GetRecordNumber()));
    EXPECT_EQ(times[1]->GetOrder(), 2u);
    EXPECT_EQ(times[1]->GetStartTime().Milliseconds(), start.Milliseconds());

    auto tumbles = Records<KVDBTumble>(db->TUMB());
    // T2 is stored although its only line adds no period. The line without a key creates no
    // tumble.
    ASSERT_EQ(tumbles.size(), 2u) << "T1 and T2";
    auto periods = Records<KVDBTumblePeriod>(db->TUMP());
    // The order identifies a period within its tumble. The T1 line with order 2 and no period
    // reference is kept and points to no period, while the two lines without an order add nothing.
    ASSERT_EQ(periods.size(), 2u);
    EXPECT_EQ(KeyOf<KVDBPeriod>(db->PERD(), periods[0]->GetPerIdx()), "2");
    EXPECT_EQ(periods[1]->GetPerIdx(), kNone);
    EXPECT_EQ(periods[1]->GetOrder(), 2u);
    const QStringList notes = Reports(7).filter("blank tumble period key");
    EXPECT_EQ(notes, QStringList{"7 KVUniversalImport::StoreTumbleFields: a.kxe, 9:  Encountered "
                                 "blank tumble period key."});
}

// ---- rooms, courses, lunches, fee accounts ----

TEST_F(StructureImport, RoomsCoursesLunchesAndFeeAccounts) {
    Write("a.kxe",
          "RoomKey\tRoomName\tRoomDesc\r\n"
          "101\tSCIENCE LAB\tsecond floor\r\n"  // no case change
          "*\r\n"
          "CrsKey\tCrsNum\tCrsName\tCrsSubject\r\n"
          "ALG\t0201\tALGEBRA II\tMATHEMATICS\r\n"
          "PE\t0401\tPE\tPE\r\n"
          "\t\tNOTHING\t\r\n"  // the blank key is a course too, noted
          "*\r\n"
          "LunchKey\tLunchCode\r\n"
          "F\tFREE\r\n"  // the code names a lunch named by its key
          "*\r\n"
          "LunchKey\tLunchCode\tLunchName\r\n"
          "R\tRED\tReduced\r\n"
          "\tX\tNone\r\n"  // no key: nothing
          "*\r\n"
          "FeeAccountKey\tFeeAccountCode\tFeeAccountName\r\n"
          "\tSCH\tGENERAL FUND\r\n"
          "ATH\tATHLETICS\tSPORTS\r\n"
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    auto room = ByKey<KVDBRoom>(db->ROOM(), "101");
    ASSERT_TRUE(room);
    EXPECT_STREQ(room->GetName(), "SCIENCE LAB");
    EXPECT_STREQ(room->GetDesc(), "second floor");

    // Names and subjects in capitals are recased, but "II" and "PE" stay as they are. An empty key
    // is valid for a course and finds the one named "Nothing".
    const struct {
        const char* key;
        const char* name;
        const char* subject;
    } courses[] = {{"ALG", "Algebra II", "Mathematics"}, {"PE", "PE", "PE"}, {"", "Nothing", ""}};
    for (const auto& c : courses) {
        auto course = ByKey<KVDBCourse>(db->CORS(), c.key);
        ASSERT_TRUE(course) << c.key;
        EXPECT_STREQ(course->GetName(), c.name);
        EXPECT_EQ(Text(course->GetSubject()), c.subject);
    }
    // The blank key is accepted, so the note is the only sign of it in the log.
    EXPECT_EQ(Reports(7).filter("Blank course key used").size(), 1);

    auto lunches = Records<XDBLookupRec>(db->LUNC());
    // The lunch line without a key is dropped, in contrast to the course above. F was written
    // first, so it is record 0.
    ASSERT_EQ(lunches.size(), 2u);
    EXPECT_STREQ(lunches[0]->GetCode(), "FREE");
    EXPECT_STREQ(lunches[0]->GetName(), "FREE");
    EXPECT_STREQ(lunches[1]->GetCode(), "RED");
    EXPECT_STREQ(lunches[1]->GetName(), "Reduced");

    // A fee account line with an empty key goes to the account whose key is "school", so the
    // lookup uses that key and not an empty one.
    auto school = ByKey<KVDBFeeAccount>(db->FEAC(), "school");
    auto athletics = ByKey<KVDBFeeAccount>(db->FEAC(), "ATH");
    ASSERT_TRUE(school && athletics);
    EXPECT_STREQ(school->GetCode(), "SCH");
    EXPECT_STREQ(school->GetName(), "General Fund");
    // The long code "ATHLETICS" is recased like a name, while the short "SCH" above keeps its
    // capitals.
    EXPECT_STREQ(athletics->GetCode(), "Athletics");
}

// ---- sections ----

TEST_F(StructureImport, SectionMeetingsFromTermDayAndPeriodLists) {
    Write("a.kxe",
          "SecKey\tSecTermRef\tSecDayGroup\tSecPerRef\tSecRoomRef\r\n"
          "S-TDP\tS1\tAB\t3\t101\r\n"
          "S-ROOM\t\t\t\tGYM\r\n"  // one meeting with no term, day and period
          "S-NONE\t\t\t\t\r\n"     // a room column, even empty, gives that meeting
          "*\r\n"
          "SecKey\tSecStartPerRef\tSecEndPerRef\tSecRotation\r\n"
          "S-RANGE\t1\t20\tAB\r\n"  // 1 to 20 is beyond 14 time slots: period 1 only
          "S-ROT\t\t\tABCD\r\n"
          "S-WORDS\t2\t\tMon/Wed\r\n"
          "S-MIXED\t2\t\tAbC\r\n"
          "*\r\n"
          "SecKey\tSecName\r\n"
          "S-BARE\tNO MEETINGS\r\n"
          "*\r\n"
          "SecKey\tSecStartDayRef\tSecEndDayRef\tSecStartTermRef\tSecEndTermRef\tSecPerRef\r\n"
          "S-SPAN\tA\tC\tQ1\tQ2\tBEFORE\r\n"
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    // S-TDP has one term, two days and one period, hence two meetings. S-SPAN has two terms and
    // three days, hence six, with the term changing slowest; its period BEFORE shows as none.
    // "ABCD" is one day per letter, but "Mon/Wed" and "AbC" give no days, leaving only period 2.
    // S-BARE has no meeting columns and so not even an empty meeting.
    const struct {
        const char* key;
        QStringList meetings;
    } cases[] = {
        {"S-TDP", {"S1/A/3@101", "S1/B/3@101"}},
        {"S-ROOM", {"-/-/-@GYM"}},
        {"S-NONE", {"-/-/-@-"}},
        {"S-RANGE", {"-/A/1@-", "-/B/1@-"}},
        {"S-ROT", {"-/A/-@-", "-/B/-@-", "-/C/-@-", "-/D/-@-"}},
        {"S-WORDS", {"-/-/2@-"}},
        {"S-MIXED", {"-/-/2@-"}},
        {"S-BARE", {}},
        {"S-SPAN", {"Q1/A/-@-", "Q1/B/-@-", "Q1/C/-@-", "Q2/A/-@-", "Q2/B/-@-", "Q2/C/-@-"}},
    };
    // The lists are compared in order, so the sequence in which the meetings are stored is checked
    // along with their content.
    for (const auto& c : cases) EXPECT_EQ(Meetings(*db, c.key), c.meetings) << c.key;
    auto rotation = ByKey<KVDBSection>(db->SECT(), "S-WORDS");
    ASSERT_TRUE(rotation);
    // The rotation text is kept as written on the section even though no days could be made from
    // it.
    EXPECT_STREQ(rotation->GetRotation(), "Mon/Wed");
    EXPECT_TRUE(Reports(7).join("\n").contains(
        "Range between Period 1 and 20 is greater than maximum range 14, ignoring end."));
}

// Two lines of one section differ only in teacher and type, to show which values are replaced by
// the later line and which are collected.
TEST_F(StructureImport, SectionFieldsTeachersBinsAndCourses) {
    Write("a.kxe",
          "SecKey\tSecNum\tSecName\tSecCrsRef\tSecTchRef\tSecBinRef\tSecType\tSecCredits\t"
          "SecStartDate\tSecEndDate\tSecCalRef\tSecNote\r\n"
          "ENG-1\t0101-01\tENGLISH LITERATURE\tENG\tT7\tS2\tsport\t1.0\t20150112\t\tMAIN\t"
          "Bring a dictionary\r\n"
          "ENG-1\t0101-01\tENGLISH LITERATURE\tENG\tT8\tS2\tHomeRoom\t1.0\t20150112\t\tMAIN\t"
          "Bring a dictionary\r\n"
          "MTH-1\t0201-01\tPE\t\t\t\tother\t\t\t\t\t\r\n"  // an empty note: none
          "\tX\tNO KEY\tENG\tT9\t\t\t\t\t\t\tnote\r\n"     // no key: nothing at all
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    auto english = ByKey<KVDBSection>(db->SECT(), "ENG-1");
    auto maths = ByKey<KVDBSection>(db->SECT(), "MTH-1");
    auto course = ByKey<KVDBCourse>(db->CORS(), "ENG");
    auto bin = ByKey<KVDBBin>(db->BINS(), "S2");
    auto calendar = ByKey<KVDBCalendar>(db->CALE(), "MAIN");
    ASSERT_TRUE(english && maths && course && bin && calendar);
    EXPECT_STREQ(english->GetIDNumber(), "0101-01");
    EXPECT_STREQ(english->GetName(), "English Literature");
    EXPECT_EQ(english->GetCourseIdx(), static_cast<std::uint32_t>(course->GetRecordNumber()));
    // The first line says "sport" and the second "HomeRoom"; type 0 belongs to the second, since a
    // single field keeps the last value it was given.
    EXPECT_EQ(english->GetSecType(), 0u) << "the later line's type";
    EXPECT_STREQ(english->GetCredits(), "1.0");
    EXPECT_EQ(english->GetStartDate(), XDate("YYYYMMDD", "20150112"));
    EXPECT_TRUE(english->GetEndDate().IsNone());
    EXPECT_EQ(english->GetCalendarIdx(), static_cast<std::uint32_t>(calendar->GetRecordNumber()));
    EXPECT_EQ(maths->GetCourseIdx(), kNone);
    // "other" is not a known type and leaves the field unset.
    EXPECT_EQ(maths->GetSecType(), kNone);
    // An empty calendar reference means the default calendar, record 0, whereas the empty course
    // reference of the same line means no course.
    EXPECT_EQ(maths->GetCalendarIdx(), 0u);
    // The line without a key adds no section. Its teacher T9 must not appear among the links below
    // either.
    EXPECT_EQ(Records<KVDBSection>(db->SECT()).size(), 2u);

    QStringList teachers;
    // Here the teacher is the owner and the section the record pointed to, the reverse of the
    // links between sections and bins further down.
    for (auto& link : Records<XDBOwnedRecord>(db->STAF_SECT())) {
        EXPECT_EQ(link->GetRecordIdx(), static_cast<std::uint32_t>(english->GetRecordNumber()));
        teachers.append(KeyOf<KVDBStaff>(db->STAF(), link->GetOwnerIdx()));
    }
    // Both teachers are kept: a second line of the same section adds a link instead of replacing
    // the first. The outer parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(teachers, (QStringList{"T7", "T8"}));
    // One link for the two lines of ENG-1; the empty bin reference of MTH-1 names the bin of
    // the empty key (the current bin).
    auto current = ByKey<KVDBBin>(db->BINS(), "");
    ASSERT_TRUE(current);
    QStringList bins;
    for (auto& link : Records<XDBOwnedRecord>(db->SECT_BINS()))
        bins.append(KeyOf<KVDBSection>(db->SECT(), link->GetOwnerIdx()) + ":" +
                    KeyOf<KVDBBin>(db->BINS(), link->GetRecordIdx()));
    // Nothing follows the colon for MTH-1 because the key of its bin is empty; a link to no bin
    // would read "MTH-1:-".
    EXPECT_EQ(bins, (QStringList{"ENG-1:S2", "MTH-1:"}));
    auto notes = Records<KVDBNote>(db->SECT_NOTE());
    // The two ENG-1 lines carry the same note and it is stored once. The blank note of MTH-1 adds
    // no record.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->GetOwnerIdx(), static_cast<std::uint32_t>(english->GetRecordNumber()));
    EXPECT_STREQ(notes[0]->GetTitle(), "Note");
    EXPECT_STREQ(notes[0]->GetContent(), "Bring a dictionary");
}

// A communication value of a section is kept like a student's: its kind names the definition.
TEST_F(StructureImport, SectionCommunicationColumnsStoreTheSectionsValues) {
    Write("a.kxe",
          "SecKey\tSecComKind\tSecComValue\r\n"
          "ENG-1\tEmail\teng@school.example\r\n"
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    auto english = ByKey<KVDBSection>(db->SECT(), "ENG-1");
    ASSERT_TRUE(english);
    auto values = Records<XDBCustomField>(db->SECT_CUST());
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->GetOwnerIdx(), static_cast<std::uint32_t>(english->GetRecordNumber()));
    EXPECT_STREQ(values[0]->GetValue(), "eng@school.example");
    auto definitions = Records<XDBCustomFieldDef>(db->CDEF());
    // The extract defines no field itself; the kind "Email" was enough to create the definition,
    // and it serves as that definition's import key.
    ASSERT_EQ(definitions.size(), 1u);
    EXPECT_STREQ(definitions[0]->GetImportKey(), "Email");
}

TEST_F(StructureImport, SectionKeysJoinTheCourseKeyUnderCrsKeyInSecKey) {
    Write("a.kxe",
          "#pragma crskeyinseckey\r\n"
          "SecKey\tSecCrsRef\tSecName\r\n"
          "1\tENG\tENGLISH\r\n"
          "1\tMTH\tMATHS\r\n"
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    auto db = School();
    // The stored key is the section key, two hyphens and the course key, so "1" under ENG becomes
    // "1--ENG".
    auto english = ByKey<KVDBSection>(db->SECT(), "1--ENG");
    auto maths = ByKey<KVDBSection>(db->SECT(), "1--MTH");
    ASSERT_TRUE(english && maths);
    EXPECT_STREQ(english->GetName(), "English");
    EXPECT_STREQ(maths->GetName(), "Maths");
}

// ---- marks ----

TEST_F(StructureImport, RecordsOnlyReferredToAreSeenAndStayVisible) {
    // Period 3 and room 101 are named only by the section; period 4 by nothing after the first
    // run, so only a full import of its own extract keeps it.
    Write("a.kxe",
          "PerKey\tPerName\r\n"
          "4\tFOURTH\r\n"
          "*\r\n"
          "SecKey\tSecPerRef\tSecRoomRef\r\n"
          "ENG-1\t3\t101\r\n"
          "ENG-2\t3\t101\r\n"
          "*\r\n");
    ASSERT_EQ(Run(), 0);
    {
        auto db = School();
        // Period 3 exists only through the section lines and period 4 only through its own line,
        // so the loop holds both origins to the same result.
        for (const char* key : {"3", "4"}) {
            auto period = ByKey<KVDBPeriod>(db->PERD(), key);
            ASSERT_TRUE(period) << key;
            EXPECT_TRUE(period->IsVisible()) << key;
            EXPECT_TRUE(period->IsImportedNow()) << key;
        }
        auto room = ByKey<KVDBRoom>(db->ROOM(), "101");
        ASSERT_TRUE(room);
        EXPECT_TRUE(room->IsImportedNow());
    }
}

// ---- the verification dump ----

const char kDumpFiles[][20] = {"Calendar.tsv",    "StudLocker.tsv", "Student.tsv",
                               "StudContact.tsv", "StudCustom.tsv", "CustomFieldDef.tsv",
                               "Auguron.tsv",     "AuguronType.tsv"};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as "(missing)", so it is told apart from an empty one and
    // the failure output says what happened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Copies a folder of tests/data with its sub-folders.
void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // The path relative to the source folder is kept, so files in sub-folders end up in the
        // same sub-folders of the target.
        const QString target = to + "/" + QDir(from).relativeFilePath(source);
        // QFile::copy neither creates folders nor overwrites files, so the folder is made first
        // and a file already at the target is removed.
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(source, target)) << source.toStdString();
    }
}

// The small school of tests/data, its full extracts and its update, dumped after the import:
// each file equals the reviewed one in tests/data/small-school-dump. With AUGURONS_UPDATE_DUMPS
// set the dumps replace those files instead and the test fails, as it compared nothing (review
// the difference before committing it, then run again without the switch).
TEST_F(StructureImport, DumpOfTheSmallSchoolEqualsTheReviewedFiles) {
    const QString data = QString::fromUtf8(AUGURONS_TEST_DATA);
    CopyTree(data + "/small-school", Os("school0"));
    ASSERT_EQ(Run(true), 0);
    const QString golden = data + "/small-school-dump";
    // A variable that is set but empty counts as not set, so the files are replaced only when it
    // has a value.
    const bool update = !qEnvironmentVariableIsEmpty("AUGURONS_UPDATE_DUMPS");
    for (const char* name : kDumpFiles) {
        // The dump goes to a folder named after the school's display name, inside the school's own
        // data folder.
        const QByteArray dumped = ReadAll(Os("school0/School 0/") + name);
        if (update) {
            QDir().mkpath(golden);
            QFile file(golden + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Comparing the number of bytes written catches a partial write, which would leave a
            // cut-off reference file behind.
            ASSERT_EQ(file.write(dumped), dumped.size()) << name;
            continue;
        }
        EXPECT_EQ(dumped.toStdString(), ReadAll(golden + "/" + name).toStdString()) << name;
    }
    if (update)
        ADD_FAILURE() << "AUGURONS_UPDATE_DUMPS is set: the dumps were written to "
                      << golden.toStdString() << ", not compared";
}

// Checks the layout of the dump on a single calendar, then the progress line written for each
// table.
TEST_F(StructureImport, DumpLinesAreTabSeparatedAndEndInCrLf) {
    Write("a.kxe",
          "CalKey\tCalName\tCalDate\r\n"
          "\tLAKESIDE\t20150504\r\n"
          "*\r\n");
    ASSERT_EQ(Run(true), 0);
    const QByteArray calendar = ReadAll(Os("school0/School 0/Calendar.tsv"));
    // Splitting at the line feed leaves an empty last element when the file ends in one, and
    // leaves the carriage return at the end of every other element. Header, one record and that
    // empty element make the minimum of three.
    const QList<QByteArray> lines = calendar.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.last().isEmpty()) << "the last line ends too";
    // Stops before the last element, which is the empty rest after the final line feed and has
    // neither a carriage return nor tabs.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;
        // Twenty columns: no tab after the last one, empty as it may be.
        EXPECT_EQ(lines[i].count('\t'), 19) << i;
    }
    EXPECT_TRUE(lines[0].startsWith("OwnerIdx\tAdminKey\tName\tWeeklyDayRotation\t"));
    // The owner shows as -1 because a calendar has none, the key between the next two tabs is
    // empty, and the name keeps its capitals.
    EXPECT_TRUE(lines[1].startsWith("-1\t\tLAKESIDE\t")) << lines[1].toStdString();
    // The list is compared as a whole, so the number of tables and their order are both fixed;
    // each table reports exactly once.
    const QStringList progress = outText_.split('\n').filter("Finished verifying");
    EXPECT_EQ(progress, (QStringList{"inc_progress\tFinished verifying Calendar XDB Table",
                                     "inc_progress\tFinished verifying Stud Locker XDB Table",
                                     "inc_progress\tFinished verifying Student XDB Table",
                                     "inc_progress\tFinished verifying Student Contact XDB Table",
                                     "inc_progress\tFinished verifying Student Custom XDB Table",
                                     "inc_progress\tFinished verifying Custom Field Def XDB Table",
                                     "inc_progress\tFinished verifying Auguron XDB Table",
                                     "inc_progress\tFinished verifying AuguronType XDB Table"}));
}

// Runs twice on one school, first without the flag and then with it, so the flag alone accounts
// for the folder.
TEST_F(StructureImport, DumpOnlyWithTheVerifyFlagAndReplacingOldFiles) {
    Write("a.kxe", "CalKey\tCalName\r\n\tLAKESIDE\r\n*\r\n");
    ASSERT_EQ(Run(false), 0);
    EXPECT_FALSE(QFileInfo::exists(Os("school0/School 0"))) << "no folder without the flag";

    // Fills every target file with old text first. A dump that appended, or skipped a file already
    // there, would leave "stale" in it.
    for (const char* name : kDumpFiles) Write(QString("School 0/") + name, "stale\r\n");
    ASSERT_EQ(Run(true), 0);
    for (const char* name : kDumpFiles) {
        const QByteArray dumped = ReadAll(Os("school0/School 0/") + name);
        EXPECT_FALSE(dumped.contains("stale")) << name;
        // Every file ends in a complete line, including those of tables for which this extract
        // brings no records.
        EXPECT_TRUE(dumped.endsWith("\r\n")) << name;
    }
}

// A dump that fails must not fail the import: the return code stays 0 and the problem appears only
// in the log.
TEST_F(StructureImport, DumpFolderThatCannotBeMadeIsReportedAndNothingWritten) {
    Write("a.kxe", "CalKey\tCalName\r\n\tLAKESIDE\r\n*\r\n");
    // A plain file already has the name the dump folder needs, so creating the folder fails on any
    // platform.
    Write("School 0", "a file where the folder would go");
    ASSERT_EQ(Run(true), 0);
    // The line comes from another class than the importer and has level 3, so the whole log is
    // searched for the exact text, including the slash that ends the path.
    EXPECT_TRUE(
        log_.lines.contains("3 KVCardDataExchange::verifyXDB: Unable to verify XDB, "
                            "can't create folder: " +
                            Os("school0/School 0/")))
        << log_.lines.join("\n").toStdString();
    // The dump stops before the first table, so no table is announced as finished.
    EXPECT_TRUE(outText_.split('\n').filter("Finished verifying").isEmpty());
}

// A link at the place of the dump folder would send the files somewhere else, so it is treated
// like a folder that cannot be made.
TEST_F(StructureImport, DumpFolderThroughALinkIsRefused) {
    Write("a.kxe", "CalKey\tCalName\r\n\tLAKESIDE\r\n*\r\n");
    ASSERT_TRUE(QDir(dir_.path()).mkpath("elsewhere"));
    // The first argument is where the link leads and the second is the link itself: "School 0"
    // points at the folder "elsewhere".
    ASSERT_TRUE(QFile::link(Os("elsewhere"), Os("school0/School 0")));
    ASSERT_EQ(Run(true), 0);
    // Looks in the folder behind the link, since files written through it would appear there.
    EXPECT_TRUE(QDir(Os("elsewhere")).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(log_.lines.filter("Unable to verify XDB").size(), 1);
}

}  // namespace

namespace {

// Counts, orders and amounts that are no numbers are refused aloud, naming the value, the column
// and the line, instead of being dropped or read as a default that looks like the school's own.
TEST_F(StructureImport, NumbersThatDoNotReadAreNamedWithTheirColumn) {
    const struct {
        const char* extract;
        const char* message;
    } cases[] = {
        {"StdKey\tStdLastName\r\n1\tSmith\r\n*\r\n"
         "ConStdRef\tConKey\tConLastName\tConCallOrder\r\n1\tC1\tSmith\t3.0\r\n",
         "a.kxe, 5:  Number value [3.0] in column ConCallOrder could not be translated"},
        {"CalKey\tCalName\tCalPerRotation\r\nC\tMain\t6x\r\n",
         "a.kxe, 2:  Number value [6x] in column CalPerRotation could not be translated"},
        {"CalKey\tCalName\tCalTimeSlotCount\r\nC\tMain\t-3\r\n",
         "a.kxe, 2:  Number value [-3] in column CalTimeSlotCount could not be translated"},
        {"PerKey\tPerName\tPerOrder\r\n1\tFirst\t2nd\r\n",
         "a.kxe, 2:  Number value [2nd] in column PerOrder could not be translated"},
        {"TermKey\tTermName\tTermOrder\r\nT1\tFall\t1.5\r\n",
         "a.kxe, 2:  Number value [1.5] in column TermOrder could not be translated"},
        {"StdKey\tStdLastName\r\n1\tSmith\r\n*\r\n"
         "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAbs\r\n1\t20150528\t\t0,5\r\n",
         "a.kxe, 5:  Number value [0,5] in column AttAbs could not be translated"},
        {"StdKey\tStdLastName\r\n1\tSmith\r\n*\r\n"
         "AttStdRef\tAttDate\tAttTimeFrameRef\tAttAbs\r\n1\t20150528\t\t1/2\r\n",
         "a.kxe, 5:  Number value [1/2] in column AttAbs could not be translated"},
        {"StdKey\tStdLastName\r\n1\tSmith\r\n*\r\n"
         "AttStdRef\tAttDate\tAttTimeFrameRef\tAttTardy\r\n1\t20150528\t\tonce\r\n",
         "a.kxe, 5:  Number value [once] in column AttTardy could not be translated"},
        {"CndOutTypeKey\tCndOutTypeMerits\r\nT\t2.5\r\n",
         "a.kxe, 2:  Number value [2.5] in column CndOutTypeMerits could not be translated"},
        {"AttCodeKey\tAttCodeAbs\r\nA\thalf\r\n",
         "a.kxe, 2:  Number value [half] in column AttCodeAbs could not be translated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extract);
        Write("a.kxe", c.extract);
        // Each row is a school of its own: no night before it holds its tables against it.
        ASSERT_TRUE(QDir(Os("school0/Augurons")).removeRecursively());
        // The log grows across runs, so without this the second row would already find two
        // messages instead of one.
        log_.lines.clear();
        // An unreadable number is reported but does not make the import fail.
        ASSERT_EQ(Run(), 0);
        const QStringList lines = Reports(7).filter("Number value");
        ASSERT_EQ(lines.size(), 1) << Reports(7).join("\n").toStdString();
        // Only part of the line is compared, because it begins with the level and the name of the
        // reporting method, and that method differs from column to column.
        EXPECT_TRUE(lines[0].contains(c.message)) << lines[0].toStdString();
    }
}

}  // namespace
