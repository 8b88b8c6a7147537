// Variable records and their parts: byte-exact stored forms, parsing in place, copy on first
// change, packing, the changed-flag rules, the part comparisons and the checks of a corrupt
// stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/xexception.h"
#include "recorddb/engine/xdbtransform.h"
#include "recorddb/engine/xdbvariablerec.h"
#include "test_util.h"

namespace {

using xdbtest::Le;

// A record with one fixed word after the header, two strings and one part of every kind.
class PartsRec : public XDBVariableRec {
public:
    // Twelve bytes: the 8-byte header (words 0 and 1) and word 2 at offset 8. Word 3 would need 16
    // bytes, and the layout tests start walking the parts from this offset.
    static constexpr std::uint32_t kFixed = 12;
    explicit PartsRec(XDBDatabase* db)
        : XDBVariableRec(db, 2, kFixed), a(this), d(this), q(this), m(this), md(this), b(this) {
        // The parts are registered in the constructor body because they are members of this class
        // and come into being after the base class. The base constructor could not register them
        // itself.
        AddAll();
    }
    // Takes over a stored form. The parts are registered here but not yet bound to the bytes, so
    // AttachParts has to be called before they are read.
    PartsRec(XDBDatabase* db, std::int32_t n, XDBBytes bytes, std::uint32_t size)
        : XDBVariableRec(db, 2, kFixed, n, std::move(bytes), size),
          a(this),
          d(this),
          q(this),
          m(this),
          md(this),
          b(this) {
        AddAll();
    }
    XDBUInt32Array a;
    XDBDualUInt32Array d;
    XDBQuadUInt32Array q;
    XDBMultiUInt32Array m;
    XDBMultiDualUInt32Array md;
    XDBBlobField b;

private:
    // The order of this list is the order in the stored form and fixes the part numbers: the
    // string list is part 0, a is 1, d 2, q 3, m 4, md 5 and b 6. The layout and corruption tables
    // use these numbers, so a reordering must be carried over to them.
    void AddAll() {
        for (XDBVariableRecStructure* p :
             std::initializer_list<XDBVariableRecStructure*>{&a, &d, &q, &m, &md, &b})
            AddPart(p);
    }
};

// A record with a string list only: its stored form is the fixed part, L, the strings.
class StringsRec : public XDBVariableRec {
public:
    // The fixed part is the bare 8-byte header, so the length word L of the string list is at
    // offset 8 and its data at 12.
    StringsRec(XDBDatabase* db, int count) : XDBVariableRec(db, count, 8) {}
    StringsRec(XDBDatabase* db, int count, XDBBytes bytes, std::uint32_t size)
        : XDBVariableRec(db, count, 8, 0, std::move(bytes), size) {}
};

// Takes a copy of the stored form, so the result stays valid when the record is changed or
// destroyed later. The size is passed explicitly because the bytes contain zeros, at which a plain
// C string would end.
std::string Flat(XDBVariableRec& rec) {
    const unsigned char* data = rec.GetData();
    return std::string(reinterpret_cast<const char*>(data),
                       static_cast<std::size_t>(rec.GetTotalSize()));
}

// The record constructors take ownership of their buffer, so each record needs a fresh one. The
// test for empty input keeps memcpy from being called with nothing to copy.
XDBBytes CopyBytes(const std::string& bytes) {
    XDBBytes out = XDBAllocBytes(bytes.size());
    if (!bytes.empty()) std::memcpy(out.get(), bytes.data(), bytes.size());
    return out;
}

// Gives a record that reads in place from its own copy of the bytes. A corrupt form makes this
// throw XException, which CorruptPartsThrow relies on; the unique_ptr then frees the half-built
// record.
std::unique_ptr<PartsRec> Parse(XDBDatabase* db, const std::string& bytes) {
    auto rec = std::make_unique<PartsRec>(db, 7, CopyBytes(bytes),
                                          static_cast<std::uint32_t>(bytes.size()));
    rec->AttachParts();
    return rec;
}

// The first 8 bytes of a new record are all 0xFF. The tests here leave words 0 and 1 alone, so
// these bytes show up unchanged in the expected forms.
const std::string kNewHeader(8, '\xFF');

// A record of every part filled in, as a stored form.
std::string FilledStoredForm() {
    // With no database there is no transform, so the stored form is plain. String 1 is left unset
    // on purpose: it is stored with length 0 and reads back as an empty string. The result has 160
    // bytes, and many later cases depend on exactly these values.
    PartsRec rec(nullptr);
    rec.SetWord(2, 42);
    rec.SetString(0, "Name");
    rec.a.Append(7);
    rec.a.Append(9);
    rec.d.Append(1, 2);
    rec.q.Append(1, 2, 3, 4);
    // Key 5 is added before key 1, so the stored form also shows that the list is sorted by key
    // and not by call order.
    rec.m.AppendToElement(5, 50);
    rec.m.AppendToElement(1, 10);
    rec.md.AppendToElement(3, 30, 31);
    rec.b.SetData("xyz", 3);
    return Flat(rec);
}

// ---- stored forms ----

struct StringLayoutCase {
    const char* name;
    std::vector<const char*> strings;
    // Each string is its length word, then the text with its terminator, padded with zeros to a
    // multiple of 4. "abcd" needs 5 bytes and takes 8, while "abc" fits in 4 exactly. A missing
    // string looks like an empty one: length 0 and four zero bytes.
    std::string part;  // the part data after L
};

TEST(XDBVariableRecTest, StringListPartLayout) {
    const StringLayoutCase cases[] = {
        {"two chars and missing", {"ab", nullptr}, Le({2}) + std::string("ab\0\0", 4) + Le({0, 0})},
        {"four chars", {"abcd"}, Le({4}) + std::string("abcd\0\0\0\0", 8)},
        {"three chars", {"abc"}, Le({3}) + std::string("abc\0", 4)},
        {"empty", {""}, Le({0, 0})},
        {"missing", {nullptr}, Le({0, 0})},
        {"no strings", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringsRec rec(nullptr, static_cast<int>(c.strings.size()));
        for (std::size_t i = 0; i < c.strings.size(); ++i)
            rec.SetString(static_cast<int>(i), c.strings[i]);
        // L counts the data after it and not itself. For "ab" and a missing string it is 4 + 4 + 8
        // = 16. With no strings L is 0 and the record ends right after it.
        const std::string expected =
            kNewHeader + Le({static_cast<std::uint32_t>(c.part.size())}) + c.part;
        EXPECT_EQ(Flat(rec), expected);
        EXPECT_EQ(rec.GetStringList().GetStoredLength(), c.part.size());
    }
}

// The stored form has no mark for a missing string, just a length of 0. Null is therefore seen
// until the record is packed, and an empty string afterwards.
TEST(XDBVariableRecTest, MissingStringReadsBackEmptyAfterPacking) {
    StringsRec rec(nullptr, 2);
    rec.SetString(0, "ab");
    EXPECT_EQ(rec.GetString(1), nullptr);
    rec.PackParts();
    ASSERT_NE(rec.GetString(1), nullptr);
    EXPECT_STREQ(rec.GetString(1), "");
}

struct PartLayoutCase {
    const char* name;
    std::function<void(PartsRec&)> fill;
    int part;            // which part of PartsRec
    // The size before padding. A blob of 5 bytes has size 4 + 5 = 9, while its L is rounded up to
    // 12; for the other parts, made of whole words, both are equal.
    std::uint64_t size;  // GetSize
    std::string stored;  // L and the data
};

TEST(XDBVariableRecTest, PartLayouts) {
    // The arrays store a count and then the entries. AppendFilled(2) adds two entries of
    // 0xFFFFFFFF, giving 4 + 3 * 4 = 16 bytes. A keyed list stores its element count, then key,
    // entry count and entries for each element: 1 + 2 + 3 + 4 words make the 40 bytes of the
    // sorted case. In the keyed pair case the second insert at position 0 pushes the first pair
    // back.
    const PartLayoutCase cases[] = {
        {"empty uint32 array", [](PartsRec&) {}, 1, 4, Le({4, 0})},
        {"uint32 array",
         [](PartsRec& r) {
             r.a.Append(5);
             r.a.AppendFilled(2);
         },
         1, 16, Le({16, 3, 5, 0xFFFFFFFF, 0xFFFFFFFF})},
        {"pair array", [](PartsRec& r) { r.d.Append(1, 2); }, 2, 12, Le({12, 1, 1, 2})},
        {"quad array", [](PartsRec& r) { r.q.Append(1, 2, 3, 4); }, 3, 20, Le({20, 1, 1, 2, 3, 4})},
        {"keyed list in key order whatever the call order",
         [](PartsRec& r) {
             r.m.AppendToElement(9, 90);
             r.m.AddElement(2);
             r.m.AppendToElement(5, 50);
             r.m.AppendToElement(9, 91);
         },
         4, 40, Le({40, 3, 2, 0, 5, 1, 50, 9, 2, 90, 91})},
        {"keyed pair list",
         [](PartsRec& r) {
             r.md.InsertAt(4, 0, 7, 8);
             r.md.InsertAt(4, 0, 5, 6);
         },
         5, 28, Le({28, 1, 4, 2, 5, 6, 7, 8})},
        {"blob of 5 bytes", [](PartsRec& r) { r.b.SetData("hello", 5); }, 6, 9,
         Le({12, 5}) + std::string("hello\0\0\0", 8)},
        {"empty blob", [](PartsRec&) {}, 6, 4, Le({4, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PartsRec rec(nullptr);
        c.fill(rec);
        EXPECT_EQ(rec.GetPart(c.part)->GetSize(), c.size);
        const std::string flat = Flat(rec);
        // Walk to the part through the length words.
        std::size_t at = PartsRec::kFixed;
        // Each step skips a length word and the data it counts. Part 0 holds two missing strings,
        // so its L is 16 and part 1 starts at 12 + 4 + 16 = 32.
        for (int p = 0; p < c.part; ++p) at += 4 + xdbtest::WordAt(flat, at);
        // Checked first because substr would quietly return a shorter string if the record ended
        // too early.
        ASSERT_LE(at + c.stored.size(), flat.size());
        EXPECT_EQ(flat.substr(at, c.stored.size()), c.stored);
    }
}

TEST(XDBVariableRecTest, TotalSizeIsFixedPlusEveryLengthAndWord) {
    // String 1 is left missing and still costs 8 bytes. The sum is 12 + 24 + 40 + 16 = 92.
    PartsRec rec(nullptr);
    rec.SetString(0, "abcd");   // 12
    rec.b.SetData("12345", 5);  // 12
    // fixed 12; strings 4+12+8; a 4+4; d 4+4; q 4+4; m 4+4; md 4+4; blob 4+12
    EXPECT_EQ(rec.GetTotalSize(), 12u + 24 + 8 * 5 + 16);
    EXPECT_EQ(Flat(rec).size(), rec.GetTotalSize());
}

// ---- reading in place, copy on change ----

TEST(XDBVariableRecTest, ReadRecordWrittenBackUnchangedGivesTheBytesRead) {
    // Reading binds the parts to the buffer without copying, so an unchanged record can hand back
    // the very bytes it was given, with no packing.
    const std::string stored = FilledStoredForm();
    auto rec = Parse(nullptr, stored);
    EXPECT_FALSE(rec->IsOwnBuffer());
    EXPECT_FALSE(rec->IsChanged());
    EXPECT_EQ(Flat(*rec), stored);
    EXPECT_FALSE(rec->IsOwnBuffer());  // not packed again
}

TEST(XDBVariableRecTest, AttachedPartsReadTheStoredValues) {
    auto rec = Parse(nullptr, FilledStoredForm());
    EXPECT_EQ(rec->GetWord(2), 42u);
    EXPECT_STREQ(rec->GetString(0), "Name");
    EXPECT_STREQ(rec->GetString(1), "");
    ASSERT_EQ(rec->a.GetCount(), 2u);
    EXPECT_EQ(rec->a.GetAt(1), 9u);
    std::uint32_t x = 0, y = 0, z = 0, w = 0;
    rec->d.GetAt(0, &x, &y);
    // Packs both values into one number, so that a swapped pair gives 21 instead of 12 and fails.
    // The quadruple below is checked the same way.
    EXPECT_EQ(x * 10 + y, 12u);
    rec->q.GetAt(0, &x, &y, &z, &w);
    EXPECT_EQ(x * 1000 + y * 100 + z * 10 + w, 1234u);
    ASSERT_EQ(rec->m.GetElementCount(), 2u);
    // Key 1 comes first although it was added second.
    EXPECT_EQ(rec->m.GetElementAt(0)->GetKey(), 1u);
    ASSERT_NE(rec->m.FindElement(5), nullptr);
    EXPECT_EQ(rec->m.FindElement(5)->GetAt(0), 50u);
    // Key 4 lies between the stored keys 1 and 5, so a search that returned the next larger
    // element would be caught.
    EXPECT_EQ(rec->m.FindElement(4), nullptr);
    const auto* element = rec->md.FindElement(3);
    ASSERT_NE(element, nullptr);
    // The second word of the first pair stored under key 3.
    EXPECT_EQ(element->GetWord(0, 1), 31u);
    ASSERT_EQ(rec->b.GetLength(), 3u);
    EXPECT_EQ(std::memcmp(rec->b.GetBytes(), "xyz", 3), 0);
}

TEST(XDBVariableRecTest, FirstChangeCopiesEveryPartOutAndKeepsTheirValues) {
    auto rec = Parse(nullptr, FilledStoredForm());
    // Changing one string is enough to move all the parts off the buffer that was read, so the
    // checks below look at parts that were not touched themselves.
    rec->SetString(1, "Other");
    EXPECT_TRUE(rec->IsChanged());
    EXPECT_TRUE(rec->IsOwnBuffer());
    EXPECT_STREQ(rec->GetString(0), "Name");
    EXPECT_EQ(rec->a.GetAt(1), 9u);
    EXPECT_EQ(rec->m.FindElement(5)->GetAt(0), 50u);
    EXPECT_EQ(std::memcmp(rec->b.GetBytes(), "xyz", 3), 0);

    // A round trip through the packed form shows that the copied parts are also stored correctly,
    // not just readable in memory.
    auto again = Parse(nullptr, Flat(*rec));
    EXPECT_STREQ(again->GetString(0), "Name");
    EXPECT_STREQ(again->GetString(1), "Other");
    EXPECT_EQ(again->GetWord(2), 42u);
    EXPECT_EQ(again->Compare(*rec), 0);
}

TEST(XDBVariableRecTest, TextTakenFromTheSameRecordSurvivesTheCopy) {
    auto rec = Parse(nullptr, FilledStoredForm());
    rec->SetString(1, rec->GetString(0));  // points into the buffer the copy frees
    EXPECT_STREQ(rec->GetString(1), "Name");
    // The record has already been copied out by now, so this is the other case of overlap: the
    // blob is given the start of its own current bytes. SetData must not drop the old data before
    // it has taken the new.
    rec->b.SetData(rec->b.GetBytes(), 2);
    EXPECT_EQ(rec->b.GetLength(), 2u);
    EXPECT_EQ(std::memcmp(rec->b.GetBytes(), "xy", 2), 0);
}

TEST(XDBVariableRecTest, FixedFieldChangeOfAReadRecordNeedsNoCopy) {
    const std::string stored = FilledStoredForm();
    auto rec = Parse(nullptr, stored);
    // Word 2 has a fixed place and size, so it is overwritten in the buffer that was read. The
    // record counts as changed, yet the parts can go on reading from that buffer.
    rec->SetWord(2, 43);
    EXPECT_TRUE(rec->IsChanged());
    EXPECT_FALSE(rec->IsOwnBuffer());
    std::string expected = stored;
    // Word 2 starts at byte 2 * 4 = 8.
    expected.replace(8, 4, Le({43}));
    EXPECT_EQ(Flat(*rec), expected);
}

TEST(XDBVariableRecTest, SetFixedWord3SetsWordsTwoAndThree) {
    struct Case {
        const char* name;
        std::uint32_t word2, word3, value;
        // True as soon as either word differs from the new value.
        bool changes;
    };
    const Case cases[] = {
        {"both differ", 1, 2, 9, true},
        {"only word 2 differs", 1, 9, 9, true},
        {"only word 3 differs", 9, 1, 9, true},
        {"both equal", 9, 9, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A record with two words after the header.
        XDBVariableRec two(nullptr, 0, 16);
        two.SetWord(2, c.word2);
        two.SetWord(3, c.word3);
        // The two SetWord calls above may have set the flag. Without this reset the "both equal"
        // case could not tell whether SetFixedWord3 left it alone.
        two.SetChanged(false);
        two.SetFixedWord3(c.value);
        EXPECT_EQ(two.GetWord(2), c.value);
        EXPECT_EQ(two.GetWord(3), c.value);
        EXPECT_EQ(two.IsChanged(), c.changes);
    }
    // Twelve bytes hold no word 3: refused, word 2 untouched.
    PartsRec narrow(nullptr);
    narrow.SetWord(2, 5);
    // The bounds check has to come before the first write; otherwise word 2 would already be 7
    // when the exception is thrown.
    EXPECT_THROW(narrow.SetFixedWord3(7), XException);
    EXPECT_EQ(narrow.GetWord(2), 5u);
}

// ---- changed-flag rules ----

struct ChangeCase {
    const char* name;
    std::function<void(PartsRec&)> op;
    bool changes;
};

TEST(XDBVariableRecTest, ChangedFlagRules) {
    // The operations run on the record from FilledStoredForm: "Name" and an empty string, a = {7,
    // 9}, one pair, one quadruple, keys 1 and 5 in m, key 3 in md and the blob "xyz". Setting a
    // value that is already there, appending zero entries or removing a missing key is no change.
    const ChangeCase cases[] = {
        {"same string", [](PartsRec& r) { r.SetString(0, "Name"); }, false},
        {"empty on an empty string", [](PartsRec& r) { r.SetString(1, ""); }, false},
        {"null on an empty string", [](PartsRec& r) { r.SetString(1, nullptr); }, false},
        {"other string", [](PartsRec& r) { r.SetString(0, "name"); }, true},
        {"append", [](PartsRec& r) { r.a.Append(1); }, true},
        {"append zero filled", [](PartsRec& r) { r.a.AppendFilled(0); }, false},
        {"set same value", [](PartsRec& r) { r.a.SetAt(0, 7); }, false},
        {"set other value", [](PartsRec& r) { r.a.SetAt(0, 8); }, true},
        {"remove", [](PartsRec& r) { r.a.RemoveAt(0); }, true},
        {"insert", [](PartsRec& r) { r.a.InsertAt(0, 3); }, true},
        {"clear", [](PartsRec& r) { r.a.Clear(); }, true},
        {"set same pair", [](PartsRec& r) { r.d.SetAt(0, 1, 2); }, false},
        {"set other pair", [](PartsRec& r) { r.d.SetAt(0, 1, 3); }, true},
        {"set same quadruple", [](PartsRec& r) { r.q.SetAt(0, 1, 2, 3, 4); }, false},
        {"set other quadruple", [](PartsRec& r) { r.q.SetAt(0, 1, 2, 3, 5); }, true},
        {"keyed add element", [](PartsRec& r) { r.m.AddElement(8); }, true},
        {"keyed append", [](PartsRec& r) { r.m.AppendToElement(1, 11); }, true},
        {"keyed remove", [](PartsRec& r) { r.m.RemoveElement(1); }, true},
        {"keyed remove of a missing key", [](PartsRec& r) { r.m.RemoveElement(2); }, false},
        {"keyed clear", [](PartsRec& r) { r.m.Clear(); }, true},
        {"keyed pair insert", [](PartsRec& r) { r.md.InsertAt(3, 0, 1, 1); }, true},
        {"same blob", [](PartsRec& r) { r.b.SetData("xyz", 3); }, false},
        {"other blob", [](PartsRec& r) { r.b.SetData("xyZ", 3); }, true},
        {"lookups",
         [](PartsRec& r) {
             (void)r.a.Contains(7);
             (void)r.md.FindElement(3);
         },
         false},
    };
    const std::string stored = FilledStoredForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for every case, since neither the flag nor the copied parts may carry over
        // from the one before.
        auto rec = Parse(nullptr, stored);
        c.op(*rec);
        EXPECT_EQ(rec->IsChanged(), c.changes);
        // A change that was not one leaves the record reading the bytes it was read from.
        if (!c.changes) {
            EXPECT_FALSE(rec->IsOwnBuffer());
        }
        auto again = Parse(nullptr, Flat(*rec));
        EXPECT_EQ(again->Compare(*rec), 0);
        // The flag must agree with the contents: the record differs from the one that was read
        // exactly when the flag says so. A flag left unset after a real change would lose that
        // change.
        EXPECT_EQ(again->Compare(*Parse(nullptr, stored)) != 0, c.changes);
    }
}

TEST(XDBVariableRecTest, OutOfRangeAccessThrows) {
    PartsRec rec(nullptr);
    rec.a.Append(1);
    // The array has one entry, so index 1 is the first one out of range.
    EXPECT_THROW(rec.a.GetAt(1), XException);
    EXPECT_THROW(rec.a.SetAt(1, 0), XException);
    EXPECT_THROW(rec.a.RemoveAt(5), XException);
    EXPECT_THROW(rec.SetString(2, "x"), XException);
    // Reading a string past the count gives null, while writing one throws.
    EXPECT_EQ(rec.GetString(2), nullptr);
    EXPECT_THROW(rec.m.GetElementAt(0), XException);
}

// ---- keyed lists ----

TEST(XDBVariableRecTest, KeyedListKeepsKeyOrderAndEqualKeysInAddOrder) {
    PartsRec rec(nullptr);
    rec.md.AddElement(7);
    rec.md.AppendToElement(7, 1, 1);
    rec.md.AddElement(7);  // a second element with key 7 goes after the first
    // There is no element with key 3 yet, so AppendToElement creates it and puts it in front of
    // the sevens.
    rec.md.AppendToElement(3, 2, 2);
    rec.md.InsertAt(9, 5, 4, 4);  // a position past the count appends
    ASSERT_EQ(rec.md.GetElementCount(), 4u);
    const std::uint32_t keys[] = {3, 7, 7, 9};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(rec.md.GetElementAt(i)->GetKey(), keys[i]);
    // The pair for key 7 went to the first element, and the one added later with the same key is
    // still empty.
    EXPECT_EQ(rec.md.GetElementAt(1)->GetCount(), 1u);
    EXPECT_EQ(rec.md.GetElementAt(2)->GetCount(), 0u);
    EXPECT_EQ(rec.md.FindElement(7), rec.md.GetElementAt(1));  // the first of the equal ones
    // Removes one element, not every one with that key. The first 7 held the pair, so the one
    // found afterwards has count 0.
    rec.md.RemoveElement(7);
    EXPECT_EQ(rec.md.GetElementCount(), 3u);
    EXPECT_EQ(rec.md.FindElement(7)->GetCount(), 0u);
}

// ---- comparisons ----

struct ArrayCompareCase {
    std::vector<std::uint32_t> left, right;
    bool equal;
};

TEST(XDBVariableRecTest, UInt32ArrayCompareIsExactAndSymmetric) {
    // An order-blind comparison would call {1,1} and {1,2} equal one way round and lose the
    // change of a stored list; equal means same values in the same order.
    const ArrayCompareCase cases[] = {
        {{1, 2}, {1, 2}, true}, {{1, 2}, {2, 1}, false}, {{1, 1}, {1, 2}, false},
        {{}, {}, true},         {{1}, {1, 1}, false},    {{0xFFFFFFFF}, {0}, false},
    };
    for (const auto& c : cases) {
        PartsRec left(nullptr), right(nullptr);
        for (auto v : c.left) left.a.Append(v);
        for (auto v : c.right) right.a.Append(v);
        const int lr = left.a.Compare(right.a), rl = right.a.Compare(left.a);
        EXPECT_EQ(lr == 0, c.equal);
        // Swapping the sides must flip the sign and keep the size of the result, so both
        // directions give a consistent order.
        EXPECT_EQ(lr, -rl);
        // The other parts are equal here, so the comparison of whole records has to follow that of
        // the array.
        EXPECT_EQ(left.Compare(right) == 0, c.equal);
    }
}

TEST(XDBVariableRecTest, PartComparisonsSeeEveryDifference) {
    using Fill = std::function<void(PartsRec&)>;
    // Each pair differs in one place: a value, a key, an entry count, a length or the case of a
    // letter. An element without entries differs from one with the single entry 0, and "ab"
    // differs from "abc" although it is a prefix of it.
    const std::pair<Fill, Fill> pairs[] = {
        {[](PartsRec& r) {
             r.d.Append(1, 2);
             r.d.Append(3, 4);
         },
         [](PartsRec& r) {
             r.d.Append(1, 3);
             r.d.Append(3, 4);
         }},
        {[](PartsRec& r) { r.q.Append(1, 2, 3, 4); }, [](PartsRec& r) { r.q.Append(1, 2, 3, 5); }},
        {[](PartsRec& r) { r.m.AppendToElement(1, 5); },
         [](PartsRec& r) { r.m.AppendToElement(2, 5); }},
        {[](PartsRec& r) { r.m.AddElement(1); }, [](PartsRec& r) { r.m.AppendToElement(1, 0); }},
        {[](PartsRec& r) { r.md.AppendToElement(1, 5, 6); },
         [](PartsRec& r) { r.md.AppendToElement(1, 5, 7); }},
        {[](PartsRec& r) { r.b.SetData("ab", 2); }, [](PartsRec& r) { r.b.SetData("ac", 2); }},
        {[](PartsRec& r) { r.b.SetData("ab", 2); }, [](PartsRec& r) { r.b.SetData("abc", 3); }},
        {[](PartsRec& r) { r.SetString(1, "x"); }, [](PartsRec& r) { r.SetString(1, "X"); }},
    };
    for (std::size_t i = 0; i < sizeof pairs / sizeof pairs[0]; ++i) {
        SCOPED_TRACE(i);
        PartsRec left(nullptr), right(nullptr), same(nullptr);
        pairs[i].first(left);
        pairs[i].second(right);
        // Built separately by the same steps, so equality has to come from the values and not from
        // shared storage.
        pairs[i].first(same);
        EXPECT_NE(left.Compare(right), 0);
        EXPECT_EQ(left.Compare(right), -right.Compare(left));
        EXPECT_EQ(left.Compare(same), 0);
    }
}

TEST(XDBVariableRecTest, MissingAndEmptyStringsCompareEqual) {
    StringsRec a(nullptr, 2), b(nullptr, 2);
    // String 0 is empty in one record and missing in the other; string 1 is missing in both.
    a.SetString(0, "");
    b.SetString(1, nullptr);
    EXPECT_EQ(a.Compare(b), 0);
    EXPECT_EQ(a.GetStringList().Compare(b.GetStringList()), 0);
    StringsRec three(nullptr, 3);
    // All strings are empty or missing on both sides, so the difference comes from the string
    // count alone, 2 against 3.
    EXPECT_NE(a.GetStringList().Compare(three.GetStringList()), 0);
}

// ---- a corrupt stored form ----

struct CorruptCase {
    const char* name;
    std::function<std::string(std::string)> corrupt;
};

// Offsets in the stored form of a StringsRec(2) holding "abcd" and "xy":
//   0 fixed (8), 8 L = 20, 12 len 4, 16 "abcd\0...", 24 len 2, 28 "xy\0\0".
std::string TwoStrings() {
    StringsRec rec(nullptr, 2);
    rec.SetString(0, "abcd");
    rec.SetString(1, "xy");
    return Flat(rec);
}

void ExpectCorrupt(const std::string& bytes, int stringCount) {
    try {
        // Construction and AttachParts are both inside the try block, because a bad form may be
        // refused by either of them.
        StringsRec rec(nullptr, stringCount, CopyBytes(bytes),
                       static_cast<std::uint32_t>(bytes.size()));
        rec.AttachParts();
        ADD_FAILURE() << "no XException";
    } catch (const XException& e) {
        // The type alone is not enough: the message has to contain "Record" as well.
        EXPECT_NE(std::string(e.what()).find("Record"), std::string::npos) << e.what();
    }
}

TEST(XDBVariableRecTest, CorruptStringListsThrow) {
    // A part length of 21 ends at 12 + 21 = 33, past the 32 bytes. The lengths near 4 GB test for
    // overflow: in 32 bits 12 + 0xFFFFFFFC wraps to 8 and would look valid. A length of 5 for "xy"
    // needs 8 bytes where 4 are left. A length of 3 for "abcd" puts the terminator where the "d"
    // is. In the last case the lengths agree, but one string is there where two are expected.
    const CorruptCase cases[] = {
        {"shorter than the fixed part", [](std::string s) { return s.substr(0, 6); }},
        {"no length word", [](std::string s) { return s.substr(0, 10); }},
        {"part past the record", [](std::string s) { return s.replace(8, 4, Le({21})); }},
        {"part length near 4 GB", [](std::string s) { return s.replace(8, 4, Le({0xFFFFFFFC})); }},
        {"string past the part", [](std::string s) { return s.replace(24, 4, Le({5})); }},
        {"string length near 4 GB",
         [](std::string s) { return s.replace(12, 4, Le({0xFFFFFFFF})); }},
        {"string without terminator", [](std::string s) { return s.replace(12, 4, Le({3})); }},
        {"second string missing",
         [](std::string s) { return s.replace(8, 4, Le({12})).substr(0, 24); }},
    };
    const std::string good = TwoStrings();
    // 8 + 4 + 20 bytes. The offsets used in the cases hold for this layout, so a change of format
    // stops the test here.
    ASSERT_EQ(good.size(), 32u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectCorrupt(c.corrupt(good), 2);
    }
}

TEST(XDBVariableRecTest, CorruptPartsThrow) {
    // Replace the data of one part (with its L) of a stored PartsRec; the parts after it stay.
    struct Case {
        const char* name;
        int part;
        // L fits the replaced data, except that the count or length inside asks for more than L
        // allows. Two pairs, for example, need 4 + 16 = 20 bytes and L is 12. A count of
        // 0x40000000 words is 2^32 bytes, which is 0 in 32-bit arithmetic, so such a product has
        // to be checked without wrapping.
        std::string replacement;  // L and data
    } cases[] = {
        {"array count past the part", 1, Le({8, 2, 1})},
        {"array count near 4 GB", 1, Le({8, 0x40000000, 1})},
        {"array part without a count", 1, Le({2}) + std::string(2, '\0')},
        {"pair count past the part", 2, Le({12, 2, 1, 1})},
        {"quad count past the part", 3, Le({20, 2, 1, 1, 1, 1})},
        {"keyed element count past the part", 4, Le({12, 2, 1, 0})},
        {"keyed entry count past the part", 4, Le({16, 1, 1, 2, 7})},
        {"keyed entry count near 4 GB", 4, Le({16, 1, 1, 0x7FFFFFFF, 7})},
        {"keyed pair entries past the part", 5, Le({16, 1, 1, 1, 7})},
        {"blob length past the part", 6, Le({8, 5, 0})},
        {"blob length near 4 GB", 6, Le({8, 0xFFFFFFFF, 0})},
    };
    const std::string good = FilledStoredForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t at = PartsRec::kFixed;
        for (int p = 0; p < c.part; ++p) at += 4 + xdbtest::WordAt(good, at);
        // The first byte after the part, its length word included. The walk uses the good form, so
        // the offsets are right whatever the replacement contains.
        const std::size_t end = at + 4 + xdbtest::WordAt(good, at);
        const std::string bad = good.substr(0, at) + c.replacement + good.substr(end);
        EXPECT_THROW(Parse(nullptr, bad), XException);
    }
}

TEST(XDBVariableRecTest, EmptyPartsAndTrailingBytesAreAccepted) {
    // A part stored with length 0 holds nothing; bytes after the last part are kept as read.
    std::string stored = kNewHeader + Le({0, 0}) + Le({0, 0, 0, 0, 0, 0}) + Le({0xDEADBEEF});
    stored.replace(8, 4, Le({0}));  // the fixed word
    // The form holds seven lengths of 0, one for the string list and six for the other parts,
    // followed by one extra word.
    auto rec = Parse(nullptr, stored);
    EXPECT_EQ(rec->a.GetCount(), 0u);
    EXPECT_EQ(rec->m.GetElementCount(), 0u);
    EXPECT_EQ(rec->b.GetLength(), 0u);
    // Null and not an empty string: a stored length of 0 for one string reads as "", but here even
    // that length word is absent.
    EXPECT_EQ(rec->GetString(0), nullptr);  // no string list data at all
    // The trailing word comes back too, because an unchanged record returns its bytes as they were
    // read.
    EXPECT_EQ(Flat(*rec), stored);
}

// ---- the transform hook ----

// Stores every part XOR-ed with a key byte and one word longer than its plain size.
class XorTransform : public XDBTransform {
public:
    void SetKey(const char*) override {}
    // Makes the stored part longer than the plain one, so code that mixes up the two sizes fails.
    std::uint32_t Size(std::uint32_t n) override { return n + 4; }
    void Encode(unsigned char* bytes, std::uint32_t n) override {
        for (std::uint32_t i = 0; i < n; ++i) bytes[i] ^= 0x5A;
    }
    // XOR with the same byte undoes itself, so decoding is encoding once more.
    void Decode(unsigned char* bytes, std::uint32_t n) override { Encode(bytes, n); }
    const char* KeyText() const override { return "k"; }
};

class TransformDb : public XDBDatabase {
public:
    explicit TransformDb(XDBTransform* t) : XDBDatabase("\\tmp\\xdbtransform\\", 0, t) {}
    // This and VerifyKey answer true without looking at any file, so the record can be tested
    // without a stored database.
    bool Exists() override { return true; }
    bool VerifyKey() override { return true; }
};

TEST(XDBVariableRecTest, TransformEncodesTheStoredFormAndDecodesOnRead) {
    // Declared before the database that is given its address, so it is destroyed after it.
    XorTransform transform;
    TransformDb db(&transform);
    PartsRec rec(&db);
    rec.SetString(0, "Name");
    rec.b.SetData("hello", 5);
    // Encoding must work on the bytes that go out and leave the parts of the record as they are,
    // which the GetString check below confirms.
    const std::string stored = Flat(rec);
    // The string part: plain 12 + 8 bytes, stored 24, encoded.
    EXPECT_EQ(xdbtest::WordAt(stored, 12), 24u);
    // Offset 16 is the first data byte, the low byte of the length 4 of "Name", stored as 0x5E.
    // The length word L before it is not encoded; otherwise the walk from part to part could not
    // read it.
    EXPECT_EQ(static_cast<unsigned char>(stored[16]), 4u ^ 0x5A);
    // The record itself still reads plain data.
    EXPECT_STREQ(rec.GetString(0), "Name");

    auto read = std::make_unique<PartsRec>(&db, 0, CopyBytes(stored),
                                           static_cast<std::uint32_t>(stored.size()));
    // The parts are decoded here, before the checks below read plain values from them.
    read->AttachParts();
    EXPECT_STREQ(read->GetString(0), "Name");
    EXPECT_EQ(std::memcmp(read->b.GetBytes(), "hello", 5), 0);
    EXPECT_EQ(read->Compare(rec), 0);
    EXPECT_EQ(Flat(*read), stored);  // unchanged: encoded again to the same bytes
}

}  // namespace
