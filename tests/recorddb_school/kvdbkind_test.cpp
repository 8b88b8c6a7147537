// The declaration machinery: fixed-point scaling, the numeric value of a text, index slots and
// what a finder does when its slot is empty.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recorddb/school/kvdbcalendar.h"
#include "recorddb/school/kvdbkind.h"
#include "recorddb/school/kvdbschedparam.h"
#include "recorddb/school/kvdbsection.h"
#include "recorddb/school/kvdbstudentsched.h"
#include "school_test_util.h"

namespace {

using schooltest::ErrorOf;

// The expected value is the raw 32-bit word, so a negative result appears in two's complement:
// -0.25 with 2 decimals scales to -25, which is 0xFFFFFFE7.
struct FixedPointCase {
    float value;
    int decimals;
    std::uint32_t stored;
};

class FixedPointTest : public ::testing::TestWithParam<FixedPointCase> {};

TEST_P(FixedPointTest, ScalesInSinglePrecisionAndTruncates) {
    const FixedPointCase& c = GetParam();
    EXPECT_EQ(KVDBEncodeFixedPoint(c.value, c.decimals), c.stored)
        << c.value << " with " << c.decimals << " decimals";
}

// Neither NaN nor an infinity has an integer value to truncate to, so the cases below expect a
// stored 0 for them.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Truncation goes toward zero, so -0.0005 with 3 decimals scales to about -0.5 and stores 0, not
// -1. The last two cases show the low word being kept: 4294967296 is 2^32 and leaves 0, while
// 4294967808 is 2^32 + 512 and leaves 512.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedPointTest,
    ::testing::Values(FixedPointCase{0.5f, 2, 50}, FixedPointCase{1.0f, 2, 100},
                      FixedPointCase{-0.25f, 2, 0xFFFFFFE7u},
                      // 0.53f * 100 is 52.99999... in single precision.
                      FixedPointCase{0.53f, 2, 52}, FixedPointCase{0.01f, 2, 1},
                      FixedPointCase{87.5f, 3, 87500}, FixedPointCase{-0.0005f, 3, 0},
                      FixedPointCase{0.0f, 0, 0}, FixedPointCase{kNaN, 2, 0},
                      FixedPointCase{kInf, 2, 0}, FixedPointCase{-kInf, 2, 0},
                      // Beyond the 64-bit range, and inside it but beyond 32 bits (low word).
                      FixedPointCase{1e30f, 2, 0}, FixedPointCase{-1e30f, 2, 0},
                      FixedPointCase{4294967296.0f, 0, 0}, FixedPointCase{4294967808.0f, 0, 512}));

// The value is the bit pattern of a signed 32-bit result, which is why "-1" expects 0xFFFFFFFF.
struct NumericCase {
    const char* text;
    std::uint32_t value;
};

class NumericValueTest : public ::testing::TestWithParam<NumericCase> {};

// Reading skips leading blanks, accepts a sign and stops at the first character that is no digit.
// A text without leading digits, an empty one and a null pointer all give 0.
TEST_P(NumericValueTest, ReadsTheLeadingDecimalInteger) {
    const NumericCase& c = GetParam();
    EXPECT_EQ(KVDBNumericValue(c.text), c.value) << (c.text != nullptr ? c.text : "(null)");
}

// The "\xA0" literal is split from "12" because a hex escape takes every hex digit that follows
// it, so the joined form would be one oversized escape. The two long numbers end at the signed
// limits, 0x7FFFFFFF and 0x80000000.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumericValueTest,
    ::testing::Values(NumericCase{"7", 7}, NumericCase{"-1", 0xFFFFFFFFu}, NumericCase{"A", 0},
                      NumericCase{"0", 0}, NumericCase{nullptr, 0}, NumericCase{"", 0},
                      NumericCase{" \t42abc", 42}, NumericCase{"+5", 5}, NumericCase{"12 3", 12},
                      // A non-ASCII blank is no blank; overflow clamps to the 32-bit range.
                      NumericCase{"\xA0"
                                  "12",
                                  0},
                      NumericCase{"99999999999", 0x7FFFFFFFu},
                      NumericCase{"-99999999999", 0x80000000u}));

class KindTableTest : public schooltest::SchoolFixture {};

// Passing false to NewTable leaves the key slot null here, which the first check confirms before
// the finder is tried.
TEST_F(KindTableTest, FinderOnASlotNotInstalledThrowsInsteadOfSearchingNothing) {
    auto* terms = NewTable<KVDBTermTable>("TERM", false);
    EXPECT_EQ(terms->GetKeyIndex(), nullptr);
    // The message has to name the table, so that a caller can tell which one lacks its index.
    const std::string message = ErrorOf([&] { terms->FindByAdminKey("T1"); });
    EXPECT_NE(message.find("TERM"), std::string::npos) << message;
}

// The second AddLocalIndexes call must change nothing: the count stays at 3 instead of growing to
// 6.
TEST_F(KindTableTest, LocalIndexesAreInstalledOnceInSlotOrder) {
    auto* bins = db_->AddTable(std::make_unique<KVDBBinTable>(db_.get(), "BINS"));
    EXPECT_EQ(bins->GetIndexCount(), 0);
    bins->AddLocalIndexes();
    bins->AddLocalIndexes();
    // This is an ASSERT because the lines below dereference indexes 0 to 2.
    ASSERT_EQ(bins->GetIndexCount(), 3);
    EXPECT_STREQ(bins->GetIndex(0)->GetKeyCode(), "ADMK");
    EXPECT_STREQ(bins->GetIndex(1)->GetKeyCode(), "OADM");
    EXPECT_STREQ(bins->GetIndex(2)->GetKeyCode(), "SEDT");
    // The named getters must return the very objects in the list, not equal copies.
    EXPECT_EQ(bins->GetKeyIndex(), bins->GetIndex(0));
    EXPECT_EQ(bins->GetDateRangeIndex(), bins->GetIndex(2));

    // An index added to an open table would be neither loaded nor filled.
    auto* terms = NewTable<KVDBTermTable>("TERM", false);
    // The table from NewTable is already open, so the call is refused, and the count of 0 shows
    // that nothing was added before the throw.
    EXPECT_THROW(terms->AddLocalIndexes(), XException);
    EXPECT_EQ(terms->GetIndexCount(), 0);
}

// The class table has its five indexes straight after construction and AddLocalIndexes adds none,
// whereas the section table starts with none.
TEST_F(KindTableTest, ConstructorIndexesComeBeforeLocalOnesAndTumblePeriodsUseADMK) {
    auto* sections = db_->AddTable(std::make_unique<KVDBSectionTable>(db_.get(), "SECT"));
    auto* classes = db_->AddTable(std::make_unique<KVDBClassTable>(db_.get(), "CLAS"));
    auto* tump = db_->AddTable(std::make_unique<KVDBTumblePeriodTable>(db_.get(), "TUMP"));
    EXPECT_EQ(sections->GetIndexCount(), 0);
    EXPECT_EQ(classes->GetIndexCount(), 5);
    classes->AddLocalIndexes();
    EXPECT_EQ(classes->GetIndexCount(), 5);
    tump->AddLocalIndexes();
    ASSERT_EQ(tump->GetIndexCount(), 1);
    // The key code alone does not tell the slot: here ADMK sits in the owner key slot and the
    // plain key slot stays null.
    EXPECT_EQ(tump->GetKeyIndex(), nullptr);
    EXPECT_STREQ(tump->GetOwnerKeyIndex()->GetKeyCode(), "ADMK");
    // Creating the table also creates a file for the index, named from the table name and the key
    // code.
    tump->CreateTable();
    EXPECT_NE(schooltest::ReadFileBytes(FileOf("TUMP_ADMK.IDX")), "<missing>");
}

// Every kind: a record with every fixed word and string set comes back from the table file as
// it was stored.
template <class Table>
class KindRoundTripTest : public schooltest::SchoolFixture {};

using AllTables =
    ::testing::Types<KVDBTermTable, KVDBBinTable, KVDBPeriodTable, KVDBRotDayTable,
                     KVDBTimeFrameTable, KVDBTumblePeriodTable, KVDBBellTimeTable,
                     KVDBCalendarTable, KVDBCalDateTable, KVDBBellTable, KVDBTumbleTable,
                     KVDBCourseTable, KVDBRoomTable, KVDBSectionTable, KVDBClassTable,
                     KVDBMeetingTable, KVDBScheduleTable, KVDBStudentTermSchedTable,
                     KVDBStudentDailySchedTable, KVDBStudentAggrTable>;
// The test body below is compiled and run once per listed table type, so a new kind is covered
// only after it is added to the list.
TYPED_TEST_SUITE(KindRoundTripTest, AllTables);

TYPED_TEST(KindRoundTripTest, EveryWordAndStringSurvivesTheFile) {
    // The fixture base depends on the type parameter, so its members need this->, and the member
    // template needs the template keyword. The record type is then taken from what Read returns;
    // decltype does not evaluate the call, so nothing is read yet.
    auto* table = this->template NewTable<TypeParam>("KIND");
    using R = typename decltype(table->Read(0))::element_type;
    const KVDBKindDef& kind = R::kKind;
    R rec(this->db_.get());
    // The word count below is derived from the declared size, so a record of another size must
    // stop the test before words are written.
    ASSERT_EQ(rec.GetFixedSize(), kind.fixedSize);
    const int words = static_cast<int>(kind.fixedSize / 4);
    // Each word gets its own value, such as 0x01020305 for word 5, so that a swapped or shifted
    // word is noticed.
    for (int w = 0; w < words; ++w) rec.SetWord(w, 0x01020300u + static_cast<std::uint32_t>(w));
    // The branch is discarded at compile time for records that do not derive from XDBVariableRec.
    if constexpr (std::is_base_of_v<XDBVariableRec, R>) {
        ASSERT_EQ(rec.GetStringList().GetCount(), kind.stringCount);
        ASSERT_EQ(rec.GetPartCount(), 1 + kind.parts.count);
        for (int i = 0; i < kind.stringCount; ++i)
            rec.SetString(i, ("text " + std::to_string(i)).c_str());
    }
    table->StoreRecord(&rec);
    // Reopening comes before the read so that the values come back through the table file.
    this->Reopen(table);
    auto read = table->Read(0);
    ASSERT_TRUE(read);
    // Compare checks the record as a whole; the loops after it show which word or string differs.
    EXPECT_EQ(read->Compare(rec), 0);
    for (int w = 0; w < words; ++w)
        EXPECT_EQ(read->GetWord(w), 0x01020300u + static_cast<std::uint32_t>(w)) << w;
    for (int i = 0; i < kind.stringCount; ++i)
        EXPECT_EQ(std::string(read->GetString(i)), "text " + std::to_string(i));
}

}  // namespace
