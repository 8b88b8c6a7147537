// Fees and their amounts and moments as the import stores them.
#include "tests/import/events_import_fixture.h"

namespace {

using eventstest::Day;
using eventstest::EventsImport;
using eventstest::ImportOnly;
using eventstest::kNone;

// ---- fees ----

TEST_F(EventsImport, FeesNeedAnAmountAndKeepItExactly) {
    // The star ends one table and the next row is a new header, so one file can test two column
    // sets. F1 has no amount at all, F3 is one unit over the largest storable value and F5 is
    // exactly on it. F4 and F5 each pair an unusable amount with a usable one, in opposite
    // columns.
    Write("a.kxe", {"FeeStdRef\tFeeKey\tFeeCredit\tFeeDebit\tFeeName\tFeeCategoryRef",
                    "1001\tF1\t\t\tLOCKER\tCLASS", "1001\tF2\t12.50\t\tBOOK\tlunch",
                    "1001\tF3\t214748.3648\t\tBIG\t", "1001\tF4\t-214748.3649\t1\tBIG2\t",
                    "1001\tF5\t214748.3647\tx\tMAX\t", "*",
                    // An empty reference names no staff member and no fee.
                    "FeeStdRef\tFeeKey\tFeeCredit\tFeeEnteredByStaffRef\tFeeTargetFeeRef",
                    "1001\tF6\t1\t\t", "1001\tF7\t1\tT1\tF2"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    KVLDBSchoolDatabase& school = SchoolDb();
    auto account = Open(school.FEAC())->FindOrCreateByAdminKey("school");
    // A record number of -1 cast to unsigned would become 4294967295 and make every lookup below
    // miss, so the test stops here first.
    ASSERT_NE(account->GetRecordNumber(), -1);
    const std::uint32_t a = static_cast<std::uint32_t>(account->GetRecordNumber());
    const std::uint32_t s = StudentIdx("1001");
    KVDBFeeTable* fees = Open(school.STUD_FEES());
    // Neither row yields an amount: F1 leaves both columns empty, and F3's only one does not fit.
    // No fee may be made for them.
    EXPECT_FALSE(fees->FindByOwnerAccountAdminKey(s, a, "F1"));
    EXPECT_FALSE(fees->FindByOwnerAccountAdminKey(s, a, "F3"));
    // Amounts are held in ten-thousandths: 12.50 becomes 125000, and 214748.3647 becomes
    // 2147483647, the top of a signed 32-bit integer. The refused halves of F4 and F5 stay 0.
    const struct {
        const char* key;
        std::int32_t credit;
        std::int32_t debit;
    } cases[] = {{"F2", 125000, 0}, {"F4", 0, 10000}, {"F5", 2147483647, 0}};
    for (const auto& c : cases) {
        auto fee = fees->FindByOwnerAccountAdminKey(s, a, c.key);
        ASSERT_TRUE(fee) << c.key;
        EXPECT_EQ(fee->GetCredit(), c.credit) << c.key;
        EXPECT_EQ(fee->GetDebit(), c.debit) << c.key;
    }
    // The loop above has already asserted that F2 exists, so the result is dereferenced directly.
    EXPECT_EQ(fees->FindByOwnerAccountAdminKey(s, a, "F2")->GetCategory(), 5u);
    auto staff = Open(school.STAF())->FindByAdminKey("T1");
    ASSERT_TRUE(staff);
    EXPECT_EQ(school.STAF()->GetRecordCount(), 1u) << "no staff member of the empty key";
    // F6's empty target reference must not leave a fee behind under the empty key.
    EXPECT_FALSE(fees->FindByOwnerAccountAdminKey(s, a, ""));
    // F6 expects kNone for both references. F7 expects the record numbers of T1 and of F2, a fee
    // made by the first table of the same file.
    const struct {
        const char* key;
        std::uint32_t staff;
        std::uint32_t target;
    } references[] = {
        {"F6", kNone, kNone},
        {"F7", static_cast<std::uint32_t>(staff->GetRecordNumber()),
         static_cast<std::uint32_t>(
             fees->FindByOwnerAccountAdminKey(s, a, "F2")->GetRecordNumber())},
    };
    for (const auto& r : references) {
        auto fee = fees->FindByOwnerAccountAdminKey(s, a, r.key);
        ASSERT_TRUE(fee) << r.key;
        EXPECT_EQ(fee->GetEnteredByStaffIdx(), r.staff) << r.key;
        EXPECT_EQ(fee->GetTargetFeeIdx(), r.target) << r.key;
    }
    EXPECT_EQ(Lines("too large to store"),
              QStringList{"4 KVUniversalImport::StoreFeeFields: a.kxe, 4:  Currency value too "
                          "large to store: 214748.3648"});
}

// An amount is read only as an extract writes amounts, whatever the locale; any other text is
// said to be no amount and gives none, and a fee's amounts are never negative.
TEST_F(EventsImport, FeeAmountsAreTheTextsOwnOrNone) {
    // A comma refuses the text even after a dollar sign, while "$12.50" is read. The row "1234"
    // with "2,50" shows that one refused amount does not stop the fee: the credit is stored and
    // the debit stays 0.
    const struct {
        const char* credit;
        const char* debit;
        bool stored;  // a fee is made: one of the amounts was read
        std::int32_t creditValue;
        std::int32_t debitValue;
    } cases[] = {
        {"1,234", "", false, 0, 0},      {"$1,234", "", false, 0, 0},
        {"1,000,000", "", false, 0, 0},  {"2,50", "", false, 0, 0},
        {"1.234,56", "", false, 0, 0},   {"(12.50)", "", false, 0, 0},
        {"ZZ214", "", false, 0, 0},      {"1,234.56", "", false, 0, 0},
        {"", "-12.50", false, 0, 0},     {"-1", "", false, 0, 0},
        {"$12.50", "", true, 125000, 0}, {"1234", "2,50", true, 12340000, 0},
        {"", "0.5", true, 0, 5000},
    };
    QStringList lines{"FeeStdRef\tFeeKey\tFeeCredit\tFeeDebit"};
    // The index serves as the fee key, so the checking loop can find each row's fee again.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        lines << "1001\tF" + QString::number(i) + "\t" + cases[i].credit + "\t" + cases[i].debit;
    Write("a.kxe", lines);
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    KVLDBSchoolDatabase& school = SchoolDb();
    auto account = Open(school.FEAC())->FindOrCreateByAdminKey("school");
    const std::uint32_t a = static_cast<std::uint32_t>(account->GetRecordNumber());
    const std::uint32_t s = StudentIdx("1001");
    KVDBFeeTable* fees = Open(school.STUD_FEES());
    QStringList refused;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.credit) + " / " + c.debit);
        auto fee = fees->FindByOwnerAccountAdminKey(s, a, ("F" + std::to_string(i)).c_str());
        ASSERT_EQ(fee != nullptr, c.stored);
        if (fee) {
            EXPECT_EQ(fee->GetCredit(), c.creditValue);
            EXPECT_EQ(fee->GetDebit(), c.debitValue);
        }
        for (const char* text : {c.credit, c.debit}) {
            const std::string t(text);
            // Empty text gives no message, and the three literals are the amounts that can be
            // read. A new readable amount in the table has to be added here too.
            if (!t.empty() && t != "$12.50" && t != "1234" && t != "0.5")
                refused << "7 KVUniversalImport::ReadCurrency: a.kxe, " + QString::number(i + 2) +
                               ":  Currency value could not be translated: " + text;
        }
    }
    // This filter also matches the "too large to store" message, so an unexpected overflow would
    // fail the comparison as well.
    EXPECT_EQ(Lines("Currency value"), refused);
}

// The date, time and date-time columns of a fee and of its due moment.
TEST_F(EventsImport, FeesTakeTheirMomentsFromDateTimeAndDateTimeColumns) {
    // The two tables mirror each other: F1 has separate date and time columns for the fee and a
    // combined one for the due moment, and F2 the reverse.
    Write("a.kxe", {"FeeStdRef\tFeeKey\tFeeCredit\tFeeDate\tFeeTime\tFeeDueDateTime",
                    "1001\tF1\t1\t20150505\t09:05:00 AM\t20150601 01:30:00 PM", "*",
                    "FeeStdRef\tFeeKey\tFeeCredit\tFeeDateTime\tFeeDueDate\tFeeDueTime",
                    "1001\tF2\t1\t20150707 10:00:00 PM\t20150808\t07:15:00 AM"});
    ASSERT_EQ(Run(), 0) << errText_.toStdString() << log_.lines.join("\n").toStdString();
    KVLDBSchoolDatabase& school = SchoolDb();
    auto account = Open(school.FEAC())->FindOrCreateByAdminKey("school");
    ASSERT_NE(account->GetRecordNumber(), -1);
    const std::uint32_t a = static_cast<std::uint32_t>(account->GetRecordNumber());
    const std::uint32_t s = StudentIdx("1001");
    KVDBFeeTable* fees = Open(school.STUD_FEES());
    // Times are milliseconds since midnight: 09:05 AM is 9 * 3600000 + 5 * 60000 = 32700000, and
    // 01:30 PM is 13.5 hours, or 48600000.
    const struct {
        const char* key;
        const char* date;
        int time;
        const char* dueDate;
        int dueTime;
    } cases[] = {{"F1", "20150505", 32700000, "20150601", 48600000},
                 {"F2", "20150707", 79200000, "20150808", 26100000}};
    for (const auto& c : cases) {
        auto fee = fees->FindByOwnerAccountAdminKey(s, a, c.key);
        ASSERT_TRUE(fee) << c.key;
        EXPECT_EQ(fee->GetDate(), Day(c.date)) << c.key;
        EXPECT_EQ(fee->GetTime().Milliseconds(), c.time) << c.key;
        EXPECT_EQ(fee->GetDueDate(), Day(c.dueDate)) << c.key;
        EXPECT_EQ(fee->GetDueTime().Milliseconds(), c.dueTime) << c.key;
    }
}

}  // namespace
