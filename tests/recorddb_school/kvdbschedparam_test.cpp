// Schedule parameters: layouts and defaults, round trips through a table on disk, the finders,
// the rotation-day name rule, the eighteen orders and the schema files.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorddb/engine/xdbindex.h"
#include "recorddb/school/kvdbschedparam.h"
#include "school_test_util.h"

namespace {

using schooltest::Golden;
using schooltest::ReadFileBytes;
using RecordMaker = std::function<std::unique_ptr<XDBRecord>(XDBDatabase*)>;

// Turns a missing string into an empty one, because building a std::string from a null pointer is
// undefined behaviour.
std::string Str(const char* text) {
    return text != nullptr ? text : "";
}

class SchedParamTest : public schooltest::SchoolFixture {};

// ---- layout ----

struct KindCase {
    // Names the record kind in the trace, so that a failure inside the shared loop can be told
    // apart.
    const char* kind;
    RecordMaker make;
    std::uint32_t fixedSize;
    // Owner of a new record. Five kinds start with owner 0, while tumble periods and bell times
    // start with none, 0xFFFFFFFF, and get their owner from the caller.
    std::uint32_t ownerIdx;
};

TEST_F(SchedParamTest, NewRecordsHaveTheirSizeOwnerAndFiller) {
    const KindCase cases[] = {
        {"KVDBTerm", [](XDBDatabase* db) { return std::make_unique<KVDBTerm>(db); }, 28, 0},
        {"KVDBBin", [](XDBDatabase* db) { return std::make_unique<KVDBBin>(db); }, 24, 0},
        {"KVDBPeriod", [](XDBDatabase* db) { return std::make_unique<KVDBPeriod>(db); }, 28, 0},
        {"KVDBRotDay", [](XDBDatabase* db) { return std::make_unique<KVDBRotDay>(db); }, 16, 0},
        {"KVDBTimeFrame", [](XDBDatabase* db) { return std::make_unique<KVDBTimeFrame>(db); }, 24,
         0},
        {"KVDBTumblePeriod", [](XDBDatabase* db) { return std::make_unique<KVDBTumblePeriod>(db); },
         28, 0xFFFFFFFFu},
        {"KVDBBellTime", [](XDBDatabase* db) { return std::make_unique<KVDBBellTime>(db); }, 24,
         0xFFFFFFFFu},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        auto rec = c.make(db_.get());
        EXPECT_EQ(rec->GetFixedSize(), c.fixedSize);
        EXPECT_EQ(rec->GetOwnerIdx(), c.ownerIdx);
        EXPECT_TRUE(rec->IsChanged());
        EXPECT_EQ(rec->GetRecordNumber(), -1);
        EXPECT_EQ(rec->GetFlags(), 0xFFFFFFFFu);
        // Starts at word 2 because the owner, which may be 0, and the flags are checked above
        // through their accessors. For a record of 28 bytes this covers words 2 to 6.
        for (std::uint32_t w = 2; w < c.fixedSize / 4; ++w) EXPECT_EQ(rec->GetWord(w), 0xFFFFFFFFu);
        auto* param = dynamic_cast<KVDBSchedParam*>(rec.get());
        // An assertion that ends the test, since the lines below dereference the result of the
        // cast.
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(param->GetAdminKey(), nullptr);
        // The three string slots exist from the start, even though the admin key still reads as
        // null.
        EXPECT_EQ(param->GetStringList().GetCount(), 3);
    }
}

// One accessor and the raw word it must write. The test reads that word directly, so a setter and
// getter that agree on the wrong position would still fail.
struct FieldCase {
    const char* field;
    RecordMaker make;  // a new record with one field set through its accessor
    int word;
    // The whole word is compared, not only the bit or value that was set, so a flag setter that
    // disturbs its neighbours is noticed.
    std::uint32_t stored;
};

// Wraps a typed setter into a maker for the case table. The record type has to be named at the
// call, because it cannot be deduced from a lambda passed as a std::function.
template <class R>
RecordMaker With(std::function<void(R&)> set) {
    // The setter is captured by value, as the maker is called long after the argument of With is
    // gone.
    return [set](XDBDatabase* db) {
        auto rec = std::make_unique<R>(db);
        set(*rec);
        // Hands the record over as its base type, which lets makers for different kinds share one
        // table.
        return std::unique_ptr<XDBRecord>(std::move(rec));
    };
}

// Words 2 and 3 hold the ordinal and the order, and the fields of each kind begin at word 4. Dates
// and times go in as plain integers, so day 150000 is stored as 150000. A period's two flags share
// word 4: HasAtt clears bit 0 and gives 0xFFFFFFFE, IsAfterPeriod clears bit 1 and gives
// 0xFFFFFFFD.
TEST_F(SchedParamTest, AccessorsReachTheirWordsAndBits) {
    const FieldCase cases[] = {
        {"Ordinal", With<KVDBRotDay>([](KVDBRotDay& r) { r.SetOrdinal(4); }), 2, 4},
        {"Order", With<KVDBRotDay>([](KVDBRotDay& r) { r.SetOrder(9); }), 3, 9},
        {"Term.StartDate", With<KVDBTerm>([](KVDBTerm& r) { r.SetStartDate(XDate(150000)); }), 4,
         150000},
        {"Term.EndDate", With<KVDBTerm>([](KVDBTerm& r) { r.SetEndDate(XDate(150100)); }), 5,
         150100},
        {"Term.ParentTermIdx", With<KVDBTerm>([](KVDBTerm& r) { r.SetParentTermIdx(7); }), 6, 7},
        {"Bin.StartDate", With<KVDBBin>([](KVDBBin& r) { r.SetStartDate(XDate(1)); }), 4, 1},
        {"Bin.EndDate", With<KVDBBin>([](KVDBBin& r) { r.SetEndDate(XDate(2)); }), 5, 2},
        {"Period.HasAtt", With<KVDBPeriod>([](KVDBPeriod& r) { r.SetHasAtt(true); }), 4,
         0xFFFFFFFEu},
        {"Period.IsAfterPeriod", With<KVDBPeriod>([](KVDBPeriod& r) { r.SetIsAfterPeriod(true); }),
         4, 0xFFFFFFFDu},
        {"Period.StartTime", With<KVDBPeriod>([](KVDBPeriod& r) { r.SetStartTime(XTime(60000)); }),
         5, 60000},
        {"Period.EndTime", With<KVDBPeriod>([](KVDBPeriod& r) { r.SetEndTime(XTime(120000)); }), 6,
         120000},
        {"TimeFrame.StartTime",
         With<KVDBTimeFrame>([](KVDBTimeFrame& r) { r.SetStartTime(XTime(5)); }), 4, 5},
        {"TimeFrame.EndTime", With<KVDBTimeFrame>([](KVDBTimeFrame& r) { r.SetEndTime(XTime(6)); }),
         5, 6},
        {"TumblePeriod.PerIdx", With<KVDBTumblePeriod>([](KVDBTumblePeriod& r) { r.SetPerIdx(3); }),
         4, 3},
        {"TumblePeriod.StartTime",
         With<KVDBTumblePeriod>([](KVDBTumblePeriod& r) { r.SetStartTime(XTime(8)); }), 5, 8},
        {"TumblePeriod.EndTime",
         With<KVDBTumblePeriod>([](KVDBTumblePeriod& r) { r.SetEndTime(XTime(9)); }), 6, 9},
        {"BellTime.StartTime",
         With<KVDBBellTime>([](KVDBBellTime& r) { r.SetStartTime(XTime(10)); }), 4, 10},
        {"BellTime.EndTime", With<KVDBBellTime>([](KVDBBellTime& r) { r.SetEndTime(XTime(11)); }),
         5, 11},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.field);
        auto rec = c.make(db_.get());
        EXPECT_EQ(rec->GetWord(c.word), c.stored);
    }
}

// A set bit means false, which is how the all-ones filler of a new period reads as no flag set.
// Setting one flag must leave the other alone.
TEST_F(SchedParamTest, PeriodFlagsAreStoredInverted) {
    KVDBPeriod period(db_.get());
    EXPECT_FALSE(period.GetHasAtt());
    EXPECT_FALSE(period.GetIsAfterPeriod());
    period.SetIsAfterPeriod(true);
    EXPECT_TRUE(period.GetIsAfterPeriod());
    EXPECT_FALSE(period.GetHasAtt());
    period.SetIsAfterPeriod(false);
    // Going back to false sets the bit again, so the word returns to its filler exactly.
    EXPECT_EQ(period.GetWord(4), 0xFFFFFFFFu);
}

// A record just read counts as unchanged, and writing a value it already has must keep it so.
TEST_F(SchedParamTest, SettersOfAStoredRecordMarkOnlyRealChanges) {
    auto* terms = NewTable<KVDBTermTable>("TERM");
    KVDBTerm term(db_.get());
    term.SetAdminKey("T1");
    term.SetOrder(2);
    terms->StoreRecord(&term);
    auto read = terms->Read(0);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->IsChanged());
    // These three calls repeat what is stored. Owner 0 was never set explicitly; it is the owner a
    // new term starts with.
    read->SetOrder(2);
    read->SetAdminKey("T1");
    read->SetOwnerIdx(0);
    EXPECT_FALSE(read->IsChanged());
    // The code was missing until now, so this is a real change.
    read->SetCode("C");
    EXPECT_TRUE(read->IsChanged());
}

// ---- round trips ----

TEST_F(SchedParamTest, TermAndBinRoundTripWithStringsAndArrays) {
    auto* terms = NewTable<KVDBTermTable>("TERM");
    auto* bins = NewTable<KVDBBinTable>("BINS");
    {
        // The records live only inside this block, so the values checked further down can come
        // from nowhere but the tables.
        KVDBTerm term(db_.get());
        term.SetAdminKey("S1");
        term.SetCode("Sem");
        term.SetName("Semester 1");
        term.SetOrdinal(1);
        term.SetStartDate(XDate(150000));
        term.SetEndDate(XDate(150120));
        // Writes the unset value explicitly, which stands for a term without a parent.
        term.SetParentTermIdx(0xFFFFFFFFu);
        // The arrays are changed through the reference the getter returns; there is no setter to
        // call afterwards, and storing the record has to include them.
        term.GetChildTerms().Append(4);
        term.GetChildTerms().Append(5);
        term.GetLeafOrdinals().Append(2);
        terms->StoreRecord(&term);

        KVDBBin bin(db_.get());
        bin.SetAdminKey("Q1");
        bin.SetOwnerIdx(3);
        // The first entry is 0, a valid value that must not be mistaken for an unset one, so the
        // count read back has to be 2.
        bin.GetGradeDefs().Append(0);
        bin.GetGradeDefs().Append(2);
        bins->StoreRecord(&bin);
    }
    // Both tables are reopened before reading, which makes this a check of the stored data.
    Reopen(terms);
    Reopen(bins);
    auto term = terms->Read(0);
    ASSERT_TRUE(term);
    EXPECT_STREQ(term->GetAdminKey(), "S1");
    EXPECT_STREQ(term->GetCode(), "Sem");
    EXPECT_STREQ(term->GetName(), "Semester 1");
    EXPECT_EQ(term->GetOrdinal(), 1u);
    // The order was never set and has to come back as the filler, not as 0.
    EXPECT_EQ(term->GetOrder(), 0xFFFFFFFFu);
    EXPECT_EQ(term->GetStartDate().DayNumber(), 150000);
    EXPECT_EQ(term->GetEndDate().DayNumber(), 150120);
    // The count is asserted first, because the next line reads the second entry.
    ASSERT_EQ(term->GetChildTerms().GetCount(), 2u);
    EXPECT_EQ(term->GetChildTerms().GetAt(1), 5u);
    ASSERT_EQ(term->GetLeafOrdinals().GetCount(), 1u);
    EXPECT_EQ(term->GetLeafOrdinals().GetAt(0), 2u);
    auto bin = bins->Read(0);
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->GetOwnerIdx(), 3u);
    ASSERT_EQ(bin->GetGradeDefs().GetCount(), 2u);
    EXPECT_EQ(bin->GetGradeDefs().GetAt(1), 2u);
    // One term was stored, so record 1 lies past the end, and reading it gives null.
    EXPECT_EQ(terms->Read(1), nullptr);
}

// ---- finders ----

template <class Table>
class KeyFinderTest : public schooltest::SchoolFixture {};

using KeyTables =
    ::testing::Types<KVDBTermTable, KVDBBinTable, KVDBPeriodTable, KVDBTimeFrameTable>;
TYPED_TEST_SUITE(KeyFinderTest, KeyTables);

// Runs once for each table type in the list. These tables find a record by its key alone, and a
// record created on a miss takes the key as its code and name too.
TYPED_TEST(KeyFinderTest, CreatesWithKeyCodeAndNameAndFindsIgnoringCase) {
    // The base class depends on the type parameter, so members need this-> in front, and the
    // template keyword lets the compiler parse the angle brackets that follow.
    auto* table = this->template NewTable<TypeParam>("PARM");
    // On an empty table the plain finder gives null; only the FindOrCreate variant makes a record.
    EXPECT_EQ(table->FindByAdminKey("Q1"), nullptr);
    auto created = table->FindOrCreateByAdminKey("Q1");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->GetRecordNumber(), -1);
    EXPECT_TRUE(created->IsChanged());
    EXPECT_EQ(created->GetOwnerIdx(), 0u);
    EXPECT_STREQ(created->GetAdminKey(), "Q1");
    EXPECT_STREQ(created->GetCode(), "Q1");
    EXPECT_STREQ(created->GetName(), "Q1");
    // Not stored yet: a second call creates another record.
    auto again = table->FindOrCreateByAdminKey("Q1");
    // Callers therefore have to store the first record before asking again, or they end up with
    // two for the same key.
    EXPECT_NE(again.get(), created.get());
    EXPECT_EQ(again->GetRecordNumber(), -1);

    table->StoreRecord(created.get());
    // The key was stored as Q1, so finding record 0 with q1 shows that case is ignored.
    auto found = table->FindByAdminKey("q1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetRecordNumber(), 0);
    EXPECT_EQ(table->FindOrCreateByAdminKey("q1")->GetRecordNumber(), 0);

    // The key index is passed along so that it is reopened together with its table before the key
    // is looked up again.
    this->Reopen(table, table->GetKeyIndex());
    EXPECT_EQ(table->FindByAdminKey("Q1")->GetRecordNumber(), 0);
}

// A key and the name a new rotation day must get from it.
struct RotDayNameCase {
    const char* key;
    const char* name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type. It prints the key instead of the raw bytes of the struct.
void PrintTo(const RotDayNameCase& c, std::ostream* os) {
    *os << '"' << c.key << '"';
}

class RotDayNameTest : public schooltest::SchoolFixture,
                       public ::testing::WithParamInterface<RotDayNameCase> {};

// Keys of up to two characters get the prefix, so AB becomes Day AB, while the three characters of
// MON are kept as they are. The empty key counts as short and gives the prefix alone, with its
// trailing space.
TEST_P(RotDayNameTest, ShortKeysGetDayInFront) {
    auto* table = NewTable<KVDBRotDayTable>("ROTD");
    auto day = table->FindOrCreateByAdminKey(GetParam().key);
    // An empty key leaves the strings missing, which read as empty.
    EXPECT_EQ(Str(day->GetAdminKey()), GetParam().key);
    // The code is the bare key in each case; the prefix goes into the name only.
    EXPECT_EQ(Str(day->GetCode()), GetParam().key);
    EXPECT_EQ(Str(day->GetName()), GetParam().name);
    // The static helper and the finder must give the same name for the same key.
    EXPECT_EQ(KVDBRotDay::DefaultName(GetParam().key), GetParam().name);
}

// Key lengths 0, 1, 2 and 3 cover both sides of the limit between two and three characters.
INSTANTIATE_TEST_SUITE_P(Keys, RotDayNameTest,
                         ::testing::Values(RotDayNameCase{"A", "Day A"},
                                           RotDayNameCase{"AB", "Day AB"},
                                           RotDayNameCase{"MON", "MON"},
                                           RotDayNameCase{"", "Day "}));

template <class Table>
class OwnerKeyFinderTest : public schooltest::SchoolFixture {};

using OwnerKeyTables = ::testing::Types<KVDBTumblePeriodTable, KVDBBellTimeTable>;
TYPED_TEST_SUITE(OwnerKeyFinderTest, OwnerKeyTables);

// The same key may occur once under each owner, so a lookup needs both parts.
TYPED_TEST(OwnerKeyFinderTest, OwnerAndKeyTogetherNameTheRecord) {
    auto* table = this->template NewTable<TypeParam>("OWNK");
    // These tables have no index on the key alone, so code that works with any schedule parameter
    // table has to expect null here.
    EXPECT_EQ(table->GetKeyIndex(), nullptr);
    auto first = table->FindOrCreateByOwnerAdminKey(2, "P1");
    EXPECT_EQ(first->GetOwnerIdx(), 2u);
    EXPECT_STREQ(first->GetAdminKey(), "P1");
    EXPECT_STREQ(first->GetCode(), "P1");
    EXPECT_STREQ(first->GetName(), "P1");
    table->StoreRecord(first.get());

    EXPECT_EQ(table->FindByOwnerAdminKey(3, "P1"), nullptr);
    // Owner 2 already has this key in upper case. Under owner 3 it is still free, so a new record
    // is created and becomes record 1.
    auto other = table->FindOrCreateByOwnerAdminKey(3, "p1");
    EXPECT_EQ(other->GetRecordNumber(), -1);
    table->StoreRecord(other.get());
    // Now both owners have the key, and each lookup must return its own record whichever case is
    // used.
    EXPECT_EQ(table->FindByOwnerAdminKey(2, "p1")->GetRecordNumber(), 0);
    EXPECT_EQ(table->FindByOwnerAdminKey(3, "P1")->GetRecordNumber(), 1);
    // A record created without an owner keeps -1 and sorts after every owned one.
    auto orphan = std::make_unique<typename decltype(first)::element_type>(this->db_.get());
    // By key alone A would come before P1. That the record still ends up last shows that the owner
    // is compared before the key.
    orphan->SetAdminKey("A");
    table->StoreRecord(orphan.get());
    // Owner 2, then owner 3, then the record without an owner, whose 0xFFFFFFFF is the largest
    // unsigned value.
    EXPECT_EQ(this->Order(table->GetOwnerKeyIndex()), (std::vector<std::uint32_t>{0, 1, 2}));
}

// ---- orders ----

struct ParamValues {
    // The defaults equal those of a new record, so a case sets only the fields it is about and the
    // rest compare as equal.
    std::uint32_t order = 0xFFFFFFFFu;
    // Only the pointers are copied along with the struct. The cases pass string literals, which
    // live as long as the program.
    const char* code = nullptr;
    const char* key = nullptr;
    std::uint32_t ordinal = 0xFFFFFFFFu;
    std::uint32_t start = 0xFFFFFFFFu;  // StartDate / StartTime
    std::uint32_t end = 0xFFFFFFFFu;    // EndDate / EndTime
    bool afterPeriod = false;
    // Applied to terms only; Make ignores it for the other kinds.
    std::vector<std::uint32_t> leaves;
    // The number a stored record would have. It lets a tie be broken by record number without a
    // table.
    std::int32_t number = -1;
};

// Builds a maker that fills one record of kind R from the values. Ordinal, order, code, key and
// record number apply to each kind, the rest only where the branches below allow it.
template <class R>
RecordMaker Make(ParamValues s) {
    // Captures a copy of the values, because the makers are stored in the parameter list and run
    // only inside the test.
    return [s](XDBDatabase* db) {
        auto r = std::make_unique<R>(db);
        r->SetOrder(s.order);
        r->SetOrdinal(s.ordinal);
        r->SetCode(s.code);
        r->SetAdminKey(s.key);
        r->SetRecordNumber(s.number);
        // With if constexpr the branch is dropped for other kinds, so a record class without these
        // setters still compiles. Terms have dates too, but start and end are not passed on to
        // them here.
        if constexpr (std::is_same_v<R, KVDBBin>) {
            r->SetStartDate(XDate(static_cast<int>(s.start)));
            // An unset end of 0xFFFFFFFF becomes -1 in this cast, which is how a range without an
            // end reaches the record.
            r->SetEndDate(XDate(static_cast<int>(s.end)));
        }
        // For these two kinds the same start and end values are times instead of dates.
        if constexpr (std::is_same_v<R, KVDBPeriod> || std::is_same_v<R, KVDBBellTime>) {
            r->SetStartTime(XTime(static_cast<int>(s.start)));
            r->SetEndTime(XTime(static_cast<int>(s.end)));
        }
        if constexpr (std::is_same_v<R, KVDBPeriod>) r->SetIsAfterPeriod(s.afterPeriod);
        if constexpr (std::is_same_v<R, KVDBTerm>)
            for (std::uint32_t leaf : s.leaves) r->GetLeafOrdinals().Append(leaf);
        return std::unique_ptr<XDBRecord>(std::move(r));
    };
}

// Values for the orders that go by order, code and key.
ParamValues Ord(std::uint32_t order, const char* code, const char* key) {
    ParamValues s;
    s.order = order;
    s.code = code;
    s.key = key;
    return s;
}
// Order, code and key default to equal values, so the range decides unless a case says otherwise.
// After an equal start, CompareDateRange puts the longer range first, 10 to 20 before 10 to 15,
// and a range without an end counts as longest. CompareDateRangeIndex turns this round and puts 10
// to 15 first.
ParamValues Range(std::uint32_t start, std::uint32_t end, std::uint32_t order = 1,
                  const char* code = "C", const char* key = "K") {
    ParamValues s = Ord(order, code, key);
    s.start = start;
    s.end = end;
    return s;
}
// For the two leaf orders of terms. CompareLeafOrdinals looks at the count first, so {4, 5, 6}
// comes before {1}. CompareFirstLeaf takes the smallest entry wherever it stands, so {5, 3} counts
// as 3 and comes before {4}; a term without leaves goes last.
ParamValues Leaves(std::vector<std::uint32_t> leaves) {
    ParamValues s;
    s.leaves = std::move(leaves);
    return s;
}
// Only the ordinal is set. An unset one sorts behind 5, as it does behind any smaller unsigned
// value.
ParamValues Ordinal(std::uint32_t ordinal) {
    ParamValues s;
    s.ordinal = ordinal;
    return s;
}
// Marks existing values as coming after the periods. The flag is compared first: a marked period
// with order 1 still sorts behind an unmarked one with order 9, and a marked start of 1 behind an
// unmarked start of 9.
ParamValues After(ParamValues s) {
    s.afterPeriod = true;
    return s;
}
// Gives the values a record number, which decides in CompareDateRangeIndex once the ranges are
// equal: number 3 comes after number 1.
ParamValues Numbered(ParamValues s, std::int32_t number) {
    s.number = number;
    return s;
}

// Two records and the expected result of comparing them. They are kept as makers because a record
// needs the database, which does not exist yet when the cases are listed.
struct OrderCase {
    // Also used as the name of the generated test, so it must be unique and consist of letters,
    // digits and underscores.
    const char* label;
    XDBCompareFn compare;
    RecordMaker a;
    RecordMaker b;
    // Expected sign of compare(a, b): -1 when a comes first, 1 when b does, 0 when the order sees
    // no difference.
    int sign;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.label;
}

class OrdersTest : public schooltest::SchoolFixture,
                   public ::testing::WithParamInterface<OrderCase> {};

// Comparison functions promise only the sign of their result, so the size is dropped before
// comparing with the expected value.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

TEST_P(OrdersTest, ComparesAsDeclared) {
    const OrderCase& c = GetParam();
    auto a = c.a(db_.get());
    auto b = c.b(db_.get());
    EXPECT_EQ(Sign(c.compare(a.get(), b.get())), c.sign);
    // Swapping the arguments must flip the sign. A tie has to be 0 both ways, since the negation
    // of 0 is 0.
    EXPECT_EQ(Sign(c.compare(b.get(), a.get())), -c.sign);
}

using P = KVDBSchedParam;
// An order or end that is not set; as an unsigned number it is larger than any real value.
const std::uint32_t kNone = 0xFFFFFFFFu;

// Numeric orders read the text as a number: 10 comes after 9, a letter counts as 0, and -1 sorts
// after 7 as if it were a huge unsigned value. With codes x and 0 both reading as 0, the keys 3
// and 20 decide. The other orders compare the code by bytes, which puts a after B, but ignore case
// in the key.
INSTANTIATE_TEST_SUITE_P(
    Orders, OrdersTest,
    ::testing::Values(
        OrderCase{"Ordinal", P::CompareOrdinal, Make<KVDBRotDay>(Ordinal(1)),
                  Make<KVDBRotDay>(Ordinal(2)), -1},
        OrderCase{"OrdinalNoneLast", P::CompareOrdinal, Make<KVDBRotDay>(Ordinal(kNone)),
                  Make<KVDBRotDay>(Ordinal(5)), 1},
        OrderCase{"AdminKeyNumericMinusOneAfterSeven", P::CompareAdminKeyNumeric,
                  Make<KVDBRotDay>(Ord(1, "", "-1")), Make<KVDBRotDay>(Ord(1, "", "7")), 1},
        OrderCase{"AdminKeyNumericLetterEqualsZero", P::CompareAdminKeyNumeric,
                  Make<KVDBRotDay>(Ord(1, "", "A")), Make<KVDBRotDay>(Ord(1, "", "0")), 0},
        OrderCase{"AdminKeyNumericTenAfterNine", P::CompareAdminKeyNumeric,
                  Make<KVDBRotDay>(Ord(1, "", "10")), Make<KVDBRotDay>(Ord(1, "", "9")), 1},
        OrderCase{"CodeNumeric", P::CompareCodeNumeric, Make<KVDBRotDay>(Ord(1, "2", "Z")),
                  Make<KVDBRotDay>(Ord(1, "10", "A")), -1},
        OrderCase{"OrderAdminKeyNoOrderLast", P::CompareOrderAdminKey,
                  Make<KVDBRotDay>(Ord(kNone, "", "A")), Make<KVDBRotDay>(Ord(3, "", "Z")), 1},
        OrderCase{"OrderAdminKeyIgnoresCase", P::CompareOrderAdminKey,
                  Make<KVDBRotDay>(Ord(3, "", "abc")), Make<KVDBRotDay>(Ord(3, "", "ABC")), 0},
        OrderCase{"OrderAdminKeyThenKey", P::CompareOrderAdminKey,
                  Make<KVDBRotDay>(Ord(3, "", "abc")), Make<KVDBRotDay>(Ord(3, "", "ABD")), -1},
        OrderCase{"OrderCodeAdminKeyCodeInByteOrder", P::CompareOrderCodeAdminKey,
                  Make<KVDBRotDay>(Ord(3, "a", "A")), Make<KVDBRotDay>(Ord(3, "B", "B")), 1},
        OrderCase{"OrderCodeAdminKeyThenKeyIgnoringCase", P::CompareOrderCodeAdminKey,
                  Make<KVDBRotDay>(Ord(3, "X", "b")), Make<KVDBRotDay>(Ord(3, "X", "A")), 1},
        OrderCase{"OrderAdminKeyNumeric", P::CompareOrderAdminKeyNumeric,
                  Make<KVDBRotDay>(Ord(3, "", "10")), Make<KVDBRotDay>(Ord(3, "", "9")), 1},
        OrderCase{"OrderAdminKeyNumericOrderFirst", P::CompareOrderAdminKeyNumeric,
                  Make<KVDBRotDay>(Ord(2, "", "10")), Make<KVDBRotDay>(Ord(3, "", "9")), -1},
        OrderCase{"OrderCodeNumericThenKey", P::CompareOrderCodeNumeric,
                  Make<KVDBRotDay>(Ord(3, "x", "3")), Make<KVDBRotDay>(Ord(3, "0", "20")), -1},
        OrderCase{"OrderCodeNumericCode", P::CompareOrderCodeNumeric,
                  Make<KVDBRotDay>(Ord(3, "12", "1")), Make<KVDBRotDay>(Ord(3, "5", "9")), 1},
        OrderCase{"LeafOrdinalsMoreLeavesFirst", KVDBTerm::CompareLeafOrdinals,
                  Make<KVDBTerm>(Leaves({4, 5, 6})), Make<KVDBTerm>(Leaves({1})), -1},
        OrderCase{"LeafOrdinalsLeavesByOwnOrdinal", KVDBTerm::CompareLeafOrdinals,
                  Make<KVDBTerm>(Leaves({4})), Make<KVDBTerm>(Leaves({2})), 1},
        OrderCase{"FirstLeafSmallestEntry", KVDBTerm::CompareFirstLeaf,
                  Make<KVDBTerm>(Leaves({5, 3})), Make<KVDBTerm>(Leaves({4})), -1},
        OrderCase{"FirstLeafEmptyLast", KVDBTerm::CompareFirstLeaf, Make<KVDBTerm>(Leaves({})),
                  Make<KVDBTerm>(Leaves({7})), 1},
        OrderCase{"DateRangeStart", KVDBBin::CompareDateRange, Make<KVDBBin>(Range(5, 6)),
                  Make<KVDBBin>(Range(10, 20)), -1},
        OrderCase{"DateRangeLongerFirst", KVDBBin::CompareDateRange, Make<KVDBBin>(Range(10, 20)),
                  Make<KVDBBin>(Range(10, 15)), -1},
        OrderCase{"DateRangeNoEndIsLongest", KVDBBin::CompareDateRange,
                  Make<KVDBBin>(Range(10, kNone)), Make<KVDBBin>(Range(10, 20)), -1},
        OrderCase{"DateRangeThenOrder", KVDBBin::CompareDateRange, Make<KVDBBin>(Range(10, 20, 2)),
                  Make<KVDBBin>(Range(10, 20, 1)), 1},
        OrderCase{"DateRangeThenCodeBytes", KVDBBin::CompareDateRange,
                  Make<KVDBBin>(Range(10, 20, 1, "a")), Make<KVDBBin>(Range(10, 20, 1, "B")), 1},
        OrderCase{"DateRangeThenKeyNoCase", KVDBBin::CompareDateRange,
                  Make<KVDBBin>(Range(10, 20, 1, "C", "q1")),
                  Make<KVDBBin>(Range(10, 20, 1, "C", "Q1")), 0},
        OrderCase{"DateRangeNumericCode", KVDBBin::CompareDateRangeNumeric,
                  Make<KVDBBin>(Range(10, 20, 1, "10")), Make<KVDBBin>(Range(10, 20, 1, "9")), 1},
        OrderCase{"DateRangeNumericKey", KVDBBin::CompareDateRangeNumeric,
                  Make<KVDBBin>(Range(10, 20, 1, "1", "-1")),
                  Make<KVDBBin>(Range(10, 20, 1, "1", "7")), 1},
        OrderCase{"DateRangeIndexShorterFirst", KVDBBin::CompareDateRangeIndex,
                  Make<KVDBBin>(Range(10, 15)), Make<KVDBBin>(Range(10, 20)), -1},
        OrderCase{"DateRangeIndexRecordNumber", KVDBBin::CompareDateRangeIndex,
                  Make<KVDBBin>(Numbered(Range(10, 15), 3)),
                  Make<KVDBBin>(Numbered(Range(10, 15), 1)), 1},
        OrderCase{"AfterPeriodLast", KVDBPeriod::CompareAfterPeriod,
                  Make<KVDBPeriod>(After(Ord(1, "1", "A"))), Make<KVDBPeriod>(Ord(9, "9", "Z")), 1},
        OrderCase{"AfterPeriodThenOrderCodeKey", KVDBPeriod::CompareAfterPeriod,
                  Make<KVDBPeriod>(Ord(1, "b", "A")), Make<KVDBPeriod>(Ord(1, "B", "A")), 1},
        OrderCase{"AfterPeriodNumeric", KVDBPeriod::CompareAfterPeriodNumeric,
                  Make<KVDBPeriod>(Ord(1, "10", "A")), Make<KVDBPeriod>(Ord(1, "9", "A")), 1},
        OrderCase{"AfterPeriodNumericAfterLast", KVDBPeriod::CompareAfterPeriodNumeric,
                  Make<KVDBPeriod>(Ord(1, "1", "A")), Make<KVDBPeriod>(After(Ord(1, "0", "A"))),
                  -1},
        OrderCase{"AfterPeriodStartByTime", KVDBPeriod::CompareAfterPeriodStart,
                  Make<KVDBPeriod>(Range(8, 9, 5)), Make<KVDBPeriod>(Range(9, 10, 1)), -1},
        OrderCase{"AfterPeriodStartAfterFirstDecides", KVDBPeriod::CompareAfterPeriodStart,
                  Make<KVDBPeriod>(After(Range(1, 2))), Make<KVDBPeriod>(Range(9, 10)), 1},
        OrderCase{"AfterPeriodStartNumeric", KVDBPeriod::CompareAfterPeriodStartNumeric,
                  Make<KVDBPeriod>(Range(8, 9, 1, "10")), Make<KVDBPeriod>(Range(8, 9, 1, "9")), 1},
        OrderCase{"TimeRangeLongerFirst", KVDBBellTime::CompareTimeRange,
                  Make<KVDBBellTime>(Range(100, 300)), Make<KVDBBellTime>(Range(100, 200)), -1},
        OrderCase{"TimeRangeThenKeyNoCase", KVDBBellTime::CompareTimeRange,
                  Make<KVDBBellTime>(Range(100, 200, 1, "C", "b")),
                  Make<KVDBBellTime>(Range(100, 200, 1, "C", "A")), 1},
        OrderCase{"TimeRangeNumeric", KVDBBellTime::CompareTimeRangeNumeric,
                  Make<KVDBBellTime>(Range(100, 200, 1, "C", "10")),
                  Make<KVDBBellTime>(Range(100, 200, 1, "C", "9")), 1}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.label; });

// The ranges starting at 10 come first, the shorter ones before 10 to 40. Records 2 and 3 are
// identical, so their record numbers keep them in the order they were stored. Record 0 starts at
// 20 and is last.
TEST_F(SchedParamTest, DateRangeIndexOrdersStoredBins) {
    auto* bins = NewTable<KVDBBinTable>("BINS");
    const std::uint32_t ranges[][2] = {{20, 30}, {10, 40}, {10, 15}, {10, 15}};
    for (const auto& r : ranges) {
        KVDBBin bin(db_.get());
        bin.SetStartDate(XDate(static_cast<int>(r[0])));
        bin.SetEndDate(XDate(static_cast<int>(r[1])));
        bins->StoreRecord(&bin);
    }
    EXPECT_EQ(Order(bins->GetDateRangeIndex()), (std::vector<std::uint32_t>{2, 3, 1, 0}));
}

// ---- schema files ----

TEST_F(SchedParamTest, SchemaFilesMatchTheGoldenFiles) {
    // Creating the tables already writes the schema files; no records are needed.
    NewTable<KVDBTermTable>("TERM");
    NewTable<KVDBBinTable>("BINS");
    NewTable<KVDBPeriodTable>("PERD");
    // Compared byte for byte, so even a changed line ending or field order fails.
    for (const char* name : {"TERM.XML", "BINS.XML", "PERD.XML"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFileBytes(FileOf(name)), Golden(name));
    }
}

// The two kinds share one field list, so their schema files may differ in nothing but the table
// name.
TEST_F(SchedParamTest, TimeFrameAndBellTimeWriteTheSameFieldList) {
    NewTable<KVDBTimeFrameTable>("TIMF", false);
    NewTable<KVDBBellTimeTable>("BELT", false);
    std::string timf = ReadFileBytes(FileOf("TIMF.XML"));
    std::string belt = ReadFileBytes(FileOf("BELT.XML"));
    // Replaces only the first occurrence. The new name has the same length, and any further
    // difference between the files makes the comparison fail.
    timf.replace(timf.find("TIMF"), 4, "BELT");
    EXPECT_EQ(timf, belt);
    // The fields of the kind itself come directly before the admin key that all schedule
    // parameters share.
    EXPECT_NE(belt.find("<field type=\"time\">StartTime</field>\r\n"
                        "<field type=\"time\">EndTime</field>\r\n"
                        "<field type=\"string\">AdminKey</field>"),
              std::string::npos);
}

}  // namespace
