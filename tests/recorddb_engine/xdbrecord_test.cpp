/*
 * Checks how a record packs its header and fields into 32-bit words, from single setters up to the
 * ordering of whole records. Word 0 holds the flags and word 1 the owner, so a table's own fields
 * start at word 2, and a new record has all bits set. The record tests start from a new record or
 * from Stored with given words, then look at raw bytes, single words, the changed mark or the sign
 * of a comparison. The layout and fixed-point tests need no record, and some layout rules are
 * already checked by static_assert at compile time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/xvector.h"
#include "recorddb/engine/xdbfixedrec.h"
#include "recorddb/engine/xdbschema.h"
#include "tests/recorddb_engine/test_util.h"

namespace {

using xdbtest::Le;
using xdbtest::TestDatabase;

// The size is passed explicitly because record bytes often contain zeros, which would end a plain
// C string early.
std::string DataOf(XDBRecord& rec) {
    return std::string(reinterpret_cast<const char*>(rec.GetData()), rec.GetFixedSize());
}

// A stored record with these words (not changed).
std::unique_ptr<XDBFixedRec> Stored(XDBDatabase* db, const std::string& bytes, std::int32_t n = 0) {
    // The record takes ownership of this buffer, so the bytes are copied out of the string first.
    // Such a record starts as not changed, unlike one built from a size alone, and this lets tests
    // see which calls set the changed mark.
    XDBBytes buffer = XDBAllocBytes(bytes.size());
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return std::make_unique<XDBFixedRec>(db, static_cast<std::uint32_t>(bytes.size()), n,
                                         std::move(buffer));
}

class RecordTest : public ::testing::Test {
protected:
    TestDatabase db_{"\\nowhere\\", 1000};
};

TEST_F(RecordTest, NewRecordReadsAsTheHeaderTableSays) {
    // 24 bytes are six words: the two header words and four fields. With all bits set, a plain
    // flag reads true and an inverted flag reads false, so the record is visible and active but
    // neither imported nor updated. The same pattern reads as "none" for dates and times and as -1
    // for signed integers.
    XDBFixedRec rec(&db_, 24);
    EXPECT_EQ(DataOf(rec), std::string(24, '\xFF'));
    EXPECT_EQ(rec.GetRecordNumber(), -1);
    EXPECT_TRUE(rec.IsChanged());
    EXPECT_EQ(rec.GetOwnerIdx(), 0xFFFFFFFFu);
    EXPECT_TRUE(rec.IsVisible());
    EXPECT_TRUE(rec.IsActive());
    EXPECT_FALSE(rec.IsImportedEver());
    EXPECT_FALSE(rec.IsImportedNow());
    EXPECT_FALSE(rec.IsUpdated());
    EXPECT_FALSE(rec.IsDefinedExplicit());
    EXPECT_TRUE(rec.GetDate(2).IsNone());
    EXPECT_TRUE(rec.GetTime(3).IsNone());
    EXPECT_EQ(rec.GetInt32(4), -1);
}

TEST_F(RecordTest, RejectsSizesThatAreNotWholeWordsOrLackTheHeader) {
    // The header alone takes 8 bytes, so 0 and 4 are too short, while 10 and 13 are not multiples
    // of four.
    for (std::uint32_t size : {0u, 4u, 10u, 13u}) {
        EXPECT_THROW(XDBFixedRec(&db_, size), XException) << size;
    }
    // 12 bytes give words 0 to 2, so index 3 is the first one past the end. Reads and writes both
    // check the index.
    XDBFixedRec rec(&db_, 12);
    EXPECT_THROW(rec.GetWord(3), XException);
    EXPECT_THROW(rec.GetWord(-1), XException);
    EXPECT_THROW(rec.SetWord(3, 0), XException);
}

// Each field kind: what its setter leaves in word 2, little-endian, and what reads back.
struct KindCase {
    const char* name;
    std::function<void(XDBRecord&)> set;
    std::uint32_t word;
    std::function<bool(const XDBRecord&)> readsBack;
};

TEST_F(RecordTest, EachFieldKindEncodesItsWordLittleEndian) {
    // Fixed-point values are scaled by a power of ten: 0.5 with two decimals is stored as 50, and
    // -0.25 as -25, which is 0xFFFFFFE7 in two's complement. Both flag rows clear a bit, since a
    // plain flag set to false and an inverted flag set to true leave the same stored state.
    const KindCase cases[] = {
        {"uint32", [](XDBRecord& r) { r.SetWord(2, 0x12345678u); }, 0x12345678u,
         [](const XDBRecord& r) { return r.GetWord(2) == 0x12345678u; }},
        {"int32", [](XDBRecord& r) { r.SetInt32(2, -2); }, 0xFFFFFFFEu,
         [](const XDBRecord& r) { return r.GetInt32(2) == -2; }},
        {"date", [](XDBRecord& r) { r.SetDate(2, XDate(146000)); }, 146000u,
         [](const XDBRecord& r) { return r.GetDate(2).DayNumber() == 146000; }},
        {"time", [](XDBRecord& r) { r.SetTime(2, XTime(3600000)); }, 3600000u,
         [](const XDBRecord& r) { return r.GetTime(2).Milliseconds() == 3600000; }},
        {"fixedint", [](XDBRecord& r) { r.SetFixedInt(2, 2, 0.5f); }, 50u,
         [](const XDBRecord& r) { return r.GetFixedInt(2, 2) == 0.5; }},
        {"fixedint negative", [](XDBRecord& r) { r.SetFixedInt(2, 2, -0.25f); }, 0xFFFFFFE7u,
         [](const XDBRecord& r) { return r.GetFixedInt(2, 2) == -0.25; }},
        {"flag", [](XDBRecord& r) { r.SetFlag(2, 3, false, false); }, 0xFFFFFFF7u,
         [](const XDBRecord& r) { return !r.GetFlag(2, 3, false); }},
        {"inverted flag", [](XDBRecord& r) { r.SetFlag(2, 0, true, true); }, 0xFFFFFFFEu,
         [](const XDBRecord& r) { return r.GetFlag(2, 0, true); }},
    };
    for (const KindCase& c : cases) {
        // A fresh record for each case keeps the other bits at one, so a setter that touched more
        // than its own word or bit would show up in the byte comparison.
        XDBFixedRec rec(&db_, 12);
        c.set(rec);
        // The first 8 bytes are the header, which a field setter must leave untouched.
        EXPECT_EQ(DataOf(rec), std::string(8, '\xFF') + Le({c.word})) << c.name;
        EXPECT_TRUE(c.readsBack(rec)) << c.name;
    }
}

TEST_F(RecordTest, BigEndianDatabaseStoresWordsHighByteFirst) {
    TestDatabase big("\\nowhere\\", 0);
    big.SetBigEndian(true);
    XDBFixedRec rec(&big, 12);
    rec.SetWord(2, 0x01020304u);
    // The bytes are compared as well as the value, because a read with the same wrong byte order
    // as the write would still return the right number. substr(8) skips the header.
    EXPECT_EQ(DataOf(rec).substr(8), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(rec.GetWord(2), 0x01020304u);
}

TEST_F(RecordTest, SettersMarkChangedOnlyOnARealDifference) {
    // The setters below store what is already there: owner 7, a zero word, and the visible bit
    // that is already set. Each must compare before it writes, or unchanged records would count as
    // changed.
    auto rec = Stored(&db_, Le({0xFFFFFFFFu, 7u, 0u}));
    ASSERT_FALSE(rec->IsChanged());
    rec->SetOwnerIdx(7);
    rec->SetWord(2, 0);
    rec->SetVisible(true);
    rec->SetFlag(2, 5, true, true);  // bit already clear: inverted flag already true
    rec->SetFixedInt(2, 2, 0.0f);
    EXPECT_FALSE(rec->IsChanged());
    rec->SetOwnerIdx(8);
    EXPECT_TRUE(rec->IsChanged());
}

// ---- layout of fields after the header ----

constexpr XDBFieldDef kAttendance[] = {
    {"Excused", XDBFieldKind::Flag, true, 0},
    {"TimeFrameIdx", XDBFieldKind::UInt32, false, 0},
};
// Two header words, one word for the flag and one for the integer make 4 * 4 = 16 bytes.
static_assert(XDBFixedSizeOf(kAttendance, 2) == 16, "one flags word and one uint32");
static_assert(XDBFieldPosition(kAttendance, 2, 0).word == 2 &&
                  XDBFieldPosition(kAttendance, 2, 0).bit == 0,
              "Excused in bit 0 of word 2");
static_assert(XDBFieldPosition(kAttendance, 2, 1).word == 3, "TimeFrameIdx in word 3");

constexpr XDBFieldDef kMixed[] = {
    {"A", XDBFieldKind::Flag, false, 0},      {"B", XDBFieldKind::Flag, true, 0},
    {"C", XDBFieldKind::Flag, false, 0},      {"Count", XDBFieldKind::UInt32, false, 0},
    {"D", XDBFieldKind::Flag, true, 0},       {"Absent", XDBFieldKind::FixedInt, false, 2},
    {"Start", XDBFieldKind::Date, false, 0},  {"Name", XDBFieldKind::String, false, 0},
    {"Code", XDBFieldKind::String, false, 0}, {"Photo", XDBFieldKind::Blob, false, 0},
};

TEST(FieldLayout, FlagRunsShareAWordAndOtherKindsEndTheRun) {
    // Flags A, B and C share word 2. Count ends that run, so D opens a new flags word at bit 0
    // instead of taking bit 3 of word 2. Bit -1 marks a field that is not a flag. For strings the
    // first number is the index among the strings, so Name is 0 and Code is 1, and a blob has no
    // position at all.
    const XDBFieldPos expected[] = {{2, 0},  {2, 1},  {2, 2},  {3, -1}, {4, 0},
                                    {5, -1}, {6, -1}, {0, -1}, {1, -1}, {-1, -1}};
    const int n = static_cast<int>(sizeof kMixed / sizeof kMixed[0]);
    for (int i = 0; i < n; ++i) {
        XDBFieldPos pos = XDBFieldPosition(kMixed, n, i);
        EXPECT_EQ(pos.word, expected[i].word) << kMixed[i].name;
        EXPECT_EQ(pos.bit, expected[i].bit) << kMixed[i].name;
    }
    // Words 0 to 6 are in use, 7 * 4 = 28 bytes; the two strings and the blob add nothing to the
    // fixed part.
    EXPECT_EQ(XDBFixedSizeOf(kMixed, n), 28u);
}

TEST(FieldLayout, ThirtyThreeFlagsInARowTakeTwoWords) {
    // Bits 0 to 31 of word 2 hold the first 32 flags, and the last one moves on to bit 0 of word
    // 3. That makes four words with the header, or 16 bytes.
    std::vector<XDBFieldDef> flags(33, XDBFieldDef{"F", XDBFieldKind::Flag, false, 0});
    EXPECT_EQ(XDBFieldPosition(flags.data(), 33, 31).word, 2);
    EXPECT_EQ(XDBFieldPosition(flags.data(), 33, 31).bit, 31);
    EXPECT_EQ(XDBFieldPosition(flags.data(), 33, 32).word, 3);
    EXPECT_EQ(XDBFieldPosition(flags.data(), 33, 32).bit, 0);
    EXPECT_EQ(XDBFixedSizeOf(flags.data(), 33), 16u);
}

TEST_F(RecordTest, FlagsOfOneRunDoNotDisturbEachOther) {
    const int n = static_cast<int>(sizeof kMixed / sizeof kMixed[0]);
    XDBFixedRec rec(&db_, XDBFixedSizeOf(kMixed, n));
    const XDBFieldPos a = XDBFieldPosition(kMixed, n, 0);
    const XDBFieldPos b = XDBFieldPosition(kMixed, n, 1);
    const XDBFieldPos c = XDBFieldPosition(kMixed, n, 2);
    // Clearing bit 0 for the plain flag and bit 1 for the inverted one turns the all-ones word
    // into 0xFFFFFFFC. Bit 2 stays set, so C still reads true.
    rec.SetFlag(a, false, false);
    rec.SetFlag(b, true, true);
    EXPECT_FALSE(rec.GetFlag(a, false));
    EXPECT_TRUE(rec.GetFlag(b, true));
    EXPECT_TRUE(rec.GetFlag(c, false));
    EXPECT_EQ(rec.GetWord(2), 0xFFFFFFFCu);
}

// ---- fixed point and scores ----

struct FixedCase {
    float value;
    int decimals;
    std::uint32_t stored;
};

TEST(FixedPoint, ProductIsTruncatedTowardZeroAndGuarded) {
    const float inf = std::numeric_limits<float>::infinity();
    // Fractions are cut off, not rounded: 0.999 * 100 = 99.9 gives 99, and the negative value
    // gives -99 rather than -100. NaN has no integer value and must come out as 0.
    const FixedCase cases[] = {
        {0.5f, 2, 50u},
        {1.0f, 2, 100u},
        {-0.25f, 2, static_cast<std::uint32_t>(-25)},
        {0.999f, 2, 99u},
        {-0.999f, 2, static_cast<std::uint32_t>(-99)},
        {12.5f, 0, 12u},
        {1.2345f, 4, 12345u},
        {std::nanf(""), 2, 0u},
        {inf, 2, 0xFFFFFFFFu},   // saturates at the 64-bit maximum, low 32 bits kept
        {-inf, 2, 0x00000000u},  // the 64-bit minimum
    };
    for (const FixedCase& c : cases) {
        EXPECT_EQ(XDBRecord::EncodeFixedInt(c.value, c.decimals), c.stored)
            << c.value << " with " << c.decimals;
    }
    EXPECT_EQ(XDBRecord::DecodeFixedInt(static_cast<std::uint32_t>(-25), 2), -0.25);
}

TEST(FixedPoint, ScoresAreBiasedSoUnsignedOrderIsSignedOrder) {
    // A score is scaled by 1000, truncated, and then offset by 0x80000000. So -1.0 becomes
    // 0x80000000 - 1000, below the code for zero, and -0.0005 becomes -0.5, which truncates to the
    // same code as zero.
    const FixedCase cases[] = {
        {0.0f, 3, 0x80000000u},          {1.0f, 3, 0x80000000u + 1000u},
        {-1.0f, 3, 0x80000000u - 1000u}, {87.5f, 3, 0x80000000u + 87500u},
        {-0.0005f, 3, 0x80000000u},      {100.0f, 3, 0x80000000u + 100000u},
    };
    for (const FixedCase& c : cases) {
        EXPECT_EQ(XDBRecord::EncodeScore(c.value), c.stored) << c.value;
    }
    // Neighbours differ by at least 0.001, the smallest step three decimals can hold; closer
    // values could share one code and break the strict order.
    const float ordered[] = {-1000.0f, -2.5f, -0.001f, 0.0f, 0.001f, 3.0f, 99.999f};
    for (std::size_t i = 1; i < sizeof ordered / sizeof ordered[0]; ++i)
        EXPECT_LT(XDBRecord::EncodeScore(ordered[i - 1]), XDBRecord::EncodeScore(ordered[i]));
    EXPECT_EQ(XDBRecord::DecodeScore(0x80000000u - 1000u), -1.0);
    EXPECT_EQ(XDBRecord::DecodeScore(0x80000000u + 87500u), 87.5);
}

// ---- import marks ----

struct PassCase {
    const char* name;
    std::uint32_t before;
    std::uint32_t afterBegin;  // ClearImportedNow
    std::uint32_t afterEnd;    // after ApplyImportedNow
    // Without this mark the record stands for one that the import did not meet.
    bool markedInPass;         // MarkImportedFlags between the two steps
};

TEST_F(RecordTest, ImportPassStepsOnTheFlagsWord) {
    // In the low bits, bit 0 set means visible, bit 1 clear means imported at some time, and bit 2
    // clear means imported in this pass. The third row goes 1001, 1101, 1100: the begin step sets
    // bit 2 again, and the end step hides a record that was imported before but not now. The
    // fourth goes 1000, 1100, then 1000 by the mark, and ends as 1001. In the second row the begin
    // step leaves bit 2 clear because the record was never imported.
    const PassCase cases[] = {
        {"never imported stays as it is", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {"never imported, bit 2 clear, hidden", 0xFFFFFFFAu, 0xFFFFFFFAu, 0xFFFFFFFAu, false},
        {"imported before, not now: hidden", 0xFFFFFFF9u, 0xFFFFFFFDu, 0xFFFFFFFCu, false},
        {"imported before and now: visible", 0xFFFFFFF8u, 0xFFFFFFFCu, 0xFFFFFFF9u, true},
        {"new record imported in this pass", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF9u, true},
    };
    for (const PassCase& c : cases) {
        auto rec = Stored(&db_, Le({c.before, 0xFFFFFFFFu}));
        rec->ClearImportedNow();
        EXPECT_EQ(rec->GetFlags(), c.afterBegin) << c.name;
        // The begin step and the mark change the flags word without setting the changed mark, so
        // they can run over records without making them all count as changed.
        EXPECT_FALSE(rec->IsChanged()) << c.name;
        if (c.markedInPass) rec->MarkImportedFlags();
        EXPECT_FALSE(rec->IsChanged()) << c.name;
        // Taken after the mark, because only what the end step itself alters may set the changed
        // mark. In the last row the record is visible already, so the end step changes nothing.
        const std::uint32_t beforeEnd = rec->GetFlags();
        rec->ApplyImportedNow();
        EXPECT_EQ(rec->GetFlags(), c.afterEnd) << c.name;
        EXPECT_EQ(rec->IsChanged(), c.afterEnd != beforeEnd) << c.name;
    }
}

TEST_F(RecordTest, MarkUpdatedClearsOnlyBitFive) {
    auto rec = Stored(&db_, Le({0xFFFFFFFFu, 1u}));
    // 0xFFFFFFDF is all ones without bit 5. The flag is inverted, so clearing the bit makes
    // IsUpdated true, and like the import marks it does not set the changed mark.
    rec->MarkUpdatedFlags();
    EXPECT_EQ(rec->GetFlags(), 0xFFFFFFDFu);
    EXPECT_TRUE(rec->IsUpdated());
    EXPECT_FALSE(rec->IsChanged());
}

// ---- comparisons ----

TEST_F(RecordTest, CompareLooksAtEveryByteOfTheFixedPart) {
    // Flags are compared first, then the owner, both as unsigned words, and then the remaining
    // bytes in memory order. In the last row 0x0100 is stored as 00 01 00 00 and 0x0001 as 01 00
    // 00 00, so the larger number sorts first.
    struct Case {
        const char* name;
        std::string a, b;
        int sign;
    } cases[] = {
        {"same bytes", Le({1, 2, 3}), Le({1, 2, 3}), 0},
        {"reserved bit 3 only", Le({0xFFFFFFFFu, 2, 3}), Le({0xFFFFFFF7u, 2, 3}), 1},
        {"flags word as unsigned", Le({0x7FFFFFFFu, 9, 9}), Le({0x80000000u, 0, 0}), -1},
        {"owner as unsigned", Le({1, 0xFFFFFFFFu, 0}), Le({1, 0, 5}), 1},
        {"then bytes", Le({1, 2, 0x0100}), Le({1, 2, 0x0001}), -1},
    };
    for (const Case& c : cases) {
        auto a = Stored(&db_, c.a);
        auto b = Stored(&db_, c.b);
        const int result = a->Compare(*b);
        // Reduced to -1, 0 or 1, since only the sign of a comparison result matters here.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.name;
    }
}

// A record with a string list for the string comparators.
class StringRec : public XDBFixedRec {
public:
    StringRec(XDBDatabase* db, std::vector<const char*> strings)
        : XDBFixedRec(db, 12), strings_(std::move(strings)) {}
    // An index outside the list gives nullptr, which the comparators must take as a missing
    // string. The record keeps only the pointers, so the strings have to outlive it; the tests
    // pass literals.
    const char* GetString(int i) const override {
        return i >= 0 && i < static_cast<int>(strings_.size()) ? strings_[i] : nullptr;
    }

private:
    std::vector<const char*> strings_;
};

TEST_F(RecordTest, StringComparators) {
    struct Case {
        const char* a;  // nullptr: missing
        const char* b;
        int exact, noCase, blankHigh;
    } cases[] = {
        {"abc", "abc", 0, 0, 0},       {"abc", "ABC", 1, 0, 0},   {"abc", "abd", -1, -1, -1},
        {"", "x", -1, -1, 1},          {nullptr, "x", -1, -1, 1}, {"x", nullptr, 1, 1, -1},
        {nullptr, "", 0, 0, 0},        {"", "", 0, 0, 0},         {"Zeta", "alpha", -1, 1, 1},
        {"_a", "Ab", 1, 1, 1},          // '_' sorts after the letters once they are upper-cased
        {"\xE9t\xE9", "ete", 1, 1, 1},  // bytes from 0x80 up sort after ASCII
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        StringRec a(&db_, {c.a});
        StringRec b(&db_, {c.b});
        // A null pointer must not reach std::string, so missing strings get a readable label
        // instead.
        const std::string label =
            std::string(c.a ? c.a : "(missing)") + " / " + (c.b ? c.b : "(missing)");
        EXPECT_EQ(sign(XDBRecord::CompareString(&a, &b, 0)), c.exact) << label;
        EXPECT_EQ(sign(XDBRecord::CompareStringNoCase(&a, &b, 0)), c.noCase) << label;
        EXPECT_EQ(sign(XDBRecord::CompareFirstStringNoCase(&a, &b)), c.noCase) << label;
        EXPECT_EQ(sign(XDBRecord::CompareStringNoCaseBlankHigh(&a, &b, 0)), c.blankHigh) << label;
    }
    XDBFixedRec fixed(&db_, 12);
    StringRec blank(&db_, {""});
    // Index 3 is also past the end of the other record's list, so both sides count as missing and
    // compare equal.
    EXPECT_EQ(XDBRecord::CompareStringNoCase(&fixed, &blank, 3), 0);  // no strings at all
}

TEST_F(RecordTest, WordComparatorsAreUnsigned) {
    // The last argument is the record number. Owner 0x80000000 would be negative if read as signed
    // and would then sort before owner 1.
    auto low = Stored(&db_, Le({0xFFFFFFFFu, 1u, 0xFFFFFFFFu}), 5);
    auto high = Stored(&db_, Le({0xFFFFFFFEu, 0x80000000u, 2u}), 4);
    EXPECT_LT(XDBRecord::CompareOwner(low.get(), high.get()), 0);
    // The owner decides before the record number: 5 is greater than 4, yet the first record still
    // sorts lower because its owner is lower.
    EXPECT_LT(XDBRecord::CompareOwnerRecordNumber(low.get(), high.get()), 0);
    EXPECT_GT(XDBRecord::CompareRecordNumber(low.get(), high.get()), 0);
    EXPECT_LT(XDBRecord::CompareVisible(low.get(), high.get()), 0);  // visible key first
    EXPECT_GT(XDBRecord::CompareVisible(high.get(), low.get()), 0);
    XDBFixedRec unstored(&db_, 12);
    EXPECT_GT(XDBRecord::CompareRecordNumber(&unstored, low.get()), 0);  // -1 is 0xFFFFFFFF

    // With equal owners the second key decides. The third word gives 0xFFFFFFFF against 2, so
    // greater, while the record numbers give 5 against 6, so less.
    auto sameOwner = Stored(&db_, Le({0xFFFFFFFFu, 1u, 2u}), 6);
    EXPECT_GT(XDBRecord::CompareOwnerThenThirdWord(low.get(), sameOwner.get()), 0);
    EXPECT_LT(XDBRecord::CompareOwnerRecordNumber(low.get(), sameOwner.get()), 0);
}

TEST_F(RecordTest, DeleteRecordListDeletesTheItemsAndKeepsTheList) {
    // Static because a local struct cannot use an automatic variable of the function around it.
    static int destroyed = 0;
    struct Counted : XDBFixedRec {
        explicit Counted(XDBDatabase* db) : XDBFixedRec(db, 8) {}
        // Overriding a virtual destructor lets the counter see a delete made through a base class
        // pointer.
        ~Counted() override { ++destroyed; }
    };
    XVector list(4);
    for (int i = 0; i < 3; ++i) list.Append(new Counted(&db_));
    // The list itself lives on the stack, so the call may free only the records in it and must
    // leave the list empty and usable.
    XDBRecord::DeleteRecordList(&list);
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(list.Count(), 0);
    // A null list is accepted and does nothing.
    XDBRecord::DeleteRecordList(nullptr);
}

}  // namespace
