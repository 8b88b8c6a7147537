// Attendance codes, reasons, attendance records and scores: layouts and defaults, the absence
// and score encodings, the finders and the STDT / STTD orders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbindexsearch.h"
#include "recorddb/school/kvdbattendance.h"
#include "school_test_util.h"

namespace {

// A word with all bits set stands for an unset reference. Compared as unsigned it is the highest
// value, so it sorts behind real numbers.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

class AttendanceTest : public schooltest::SchoolFixture {};

// ---- layout ----

struct LayoutCase {
    const char* kind;
    // A factory is needed because the record types differ and each must be built on the fixture's
    // database, which doesn't exist until the test runs.
    std::function<std::unique_ptr<XDBRecord>(XDBDatabase*)> make;
    std::uint32_t fixedSize;
    int strings;                       // -1: a fixed record
    std::vector<std::uint32_t> words;  // every word of a new record
};

TEST_F(AttendanceTest, NewRecordsHaveTheirSizeAndDefaults) {
    const LayoutCase cases[] = {
        {"KVDBAttCode",
         [](XDBDatabase* db) { return std::make_unique<KVDBAttCode>(db); },
         24,
         3,
         {kNone, kNone, kNone, 0, 0, kNone}},
        {"KVDBAttReason",
         [](XDBDatabase* db) { return std::make_unique<KVDBAttReason>(db); },
         12,
         3,
         {kNone, kNone, kNone}},
        {"KVDBStudentAtt",
         [](XDBDatabase* db) { return std::make_unique<KVDBStudentAtt>(db); },
         48,
         -1,
         {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 1, kNone}},
        {"KVDBStudentBinScore",
         [](XDBDatabase* db) { return std::make_unique<KVDBStudentBinScore>(db); },
         24,
         -1,
         {kNone, kNone, kNone, kNone, kNone, kNone}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.kind);
        auto rec = c.make(db_.get());
        EXPECT_EQ(rec->GetFixedSize(), c.fixedSize);
        EXPECT_EQ(rec->GetRecordNumber(), -1);
        // A new record counts as changed from the start; the tests of unchanged records must
        // therefore store and read one first.
        EXPECT_TRUE(rec->IsChanged());
        // Ensures that the expected words cover the whole fixed part, 48 / 4 = 12 for
        // KVDBStudentAtt, before the loop reads them by number.
        ASSERT_EQ(c.words.size(), c.fixedSize / 4);
        for (std::size_t w = 0; w < c.words.size(); ++w)
            EXPECT_EQ(rec->GetWord(static_cast<int>(w)), c.words[w]) << "word " << w;
        auto* variable = dynamic_cast<XDBVariableRec*>(rec.get());
        EXPECT_EQ(variable != nullptr ? variable->GetStringList().GetCount() : -1, c.strings);
    }
}

TEST_F(AttendanceTest, FlagsAreStoredInvertedInWordTwo) {
    KVDBAttCode code(db_.get());
    EXPECT_FALSE(code.GetExcused());
    EXPECT_EQ(code.GetReasonIdx(), kNone);
    code.SetExcused(true);
    // Setting a flag clears its bit, here bit 0. That is why a new record, whose flags word has
    // all bits set, reads as having no flag set.
    EXPECT_EQ(code.GetWord(2), 0xFFFFFFFEu);

    KVDBAttReason reason(db_.get());
    EXPECT_FALSE(reason.GetSick() || reason.GetDiscipline() || reason.GetTruant());
    reason.SetDiscipline(true);
    reason.SetTruant(true);
    // Two flags set means bits 1 and 2 cleared: 0xFFFFFFFF without 6 is 0xFFFFFFF9.
    EXPECT_EQ(reason.GetWord(2), 0xFFFFFFF9u);
    EXPECT_FALSE(reason.GetSick());

    KVDBStudentAtt att(db_.get());
    att.SetExcused(true);
    att.SetTimeFrameIdx(3);
    att.SetDate(XDate(150000));
    EXPECT_EQ(att.GetWord(2), 0xFFFFFFFEu);
    EXPECT_EQ(att.GetWord(3), 3u);
    EXPECT_EQ(att.GetWord(4), 150000u);
}

// ---- fixed point ----

struct AbsentCase {
    float value;
    std::uint32_t stored;
};

TEST_F(AttendanceTest, SetAbsentStoresHundredths) {
    // A negative value is kept in two's complement: -0.25 becomes -25, which is 0xFFFFFFE7 as an
    // unsigned word. NaN has no integer value and is stored as 0.
    const AbsentCase cases[] = {
        {0.5f, 50}, {1.0f, 100},           {0.25f, 25},
        {0.0f, 0},  {-0.25f, 0xFFFFFFE7u}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const AbsentCase& c : cases) {
        SCOPED_TRACE(c.value);
        KVDBAttCode code(db_.get());
        code.SetAbsent(c.value);
        EXPECT_EQ(code.GetWord(KVDBAttCode::kAbsentWord), c.stored);
        // The code and the attendance record must encode alike, so both are run through the same
        // values.
        KVDBStudentAtt att(db_.get());
        att.SetAbsent(c.value);
        EXPECT_EQ(att.GetWord(KVDBStudentAtt::kAbsentWord), c.stored);
    }
}

TEST_F(AttendanceTest, SettingTheHeldAbsenceLeavesAStoredCodeUnchanged) {
    auto* codes = NewTable<KVDBAttCodeTable>("ATTC");
    KVDBAttCode code(db_.get());
    code.SetAdminKey("A");
    code.SetAbsent(1.0f);
    codes->StoreRecord(&code);
    // Reading the stored record back gives one that isn't marked as changed, which the next check
    // needs as its starting point.
    auto read = codes->Read(0);
    ASSERT_TRUE(read);
    read->SetAbsent(1.0f);
    EXPECT_FALSE(read->IsChanged());
    // The getter returns the stored hundredths, not the fraction that was set.
    EXPECT_EQ(read->GetAbsent(), 100);
    read->SetAbsent(0.25f);
    EXPECT_TRUE(read->IsChanged());
    EXPECT_EQ(read->GetAbsent(), 25);
}

struct ScoreCase {
    float value;
    std::uint32_t stored;
};

TEST_F(AttendanceTest, SetScoreStoresThousandthsWithBitThirtyOneFlipped) {
    constexpr std::uint32_t kBias = 0x80000000u;
    // The value is multiplied by 1000, cut towards zero and added to the bias, so 87.5 becomes
    // 0x80000000 + 87500. -0.0005 gives -0.5, which is cut to 0. NaN and infinity are stored like
    // a score of 0.
    const ScoreCase cases[] = {
        {0.0f, kBias},
        {1.0f, kBias + 1000},
        {-1.0f, kBias - 1000},
        {87.5f, kBias + 87500},
        {100.0f, kBias + 100000},
        {-0.0005f, kBias},      // truncation gives 0
        {0.251f, kBias + 250},  // 0.251f * 1000 in single precision is just below 251
        {0.25f, kBias + 250},
        {std::numeric_limits<float>::quiet_NaN(), kBias},
        {std::numeric_limits<float>::infinity(), kBias},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.value);
        KVDBStudentBinScore score(db_.get());
        score.SetScore(c.value);
        EXPECT_EQ(score.GetScore(), c.stored);
        // Even a score of 0 counts as present, because its stored word is the bias and not the
        // unset value.
        EXPECT_TRUE(score.HasScore());
    }
    EXPECT_DOUBLE_EQ(KVDBStudentBinScore::DecodeScore(kBias + 87500), 87.5);
    EXPECT_DOUBLE_EQ(KVDBStudentBinScore::DecodeScore(kBias - 1000), -1.0);
}

TEST_F(AttendanceTest, ScoresOrderAsUnsignedWords) {
    // With the bias -0.001 is 0x7FFFFFFF, 0 is 0x80000000 and 0.001 is 0x80000001, which rises as
    // it should. Without it -1 would be 0xFFFFFFFF and sort above the positive scores.
    const float ascending[] = {-1000.0f, -5.0f, -0.001f, 0.0f, 0.001f, 5.0f, 87.5f, 1000.0f};
    for (std::size_t i = 1; i < sizeof ascending / sizeof ascending[0]; ++i)
        EXPECT_LT(KVDBStudentBinScore::EncodeScore(ascending[i - 1]),
                  KVDBStudentBinScore::EncodeScore(ascending[i]))
            << ascending[i - 1] << " before " << ascending[i];
}

TEST_F(AttendanceTest, ScoreWordHoldsNoneANumberOrARecordNumber) {
    KVDBStudentBinScore score(db_.get());
    EXPECT_FALSE(score.HasScore());
    EXPECT_FALSE(score.IsNumericScore());
    score.SetScore(92.0f);
    EXPECT_TRUE(score.IsNumericScore());
    // The number goes into the same word without the bias and replaces the score of 92; the record
    // can hold one or the other, not both.
    score.SetScoreRecord(7);
    EXPECT_TRUE(score.HasScore());
    EXPECT_FALSE(score.IsNumericScore());
    EXPECT_EQ(score.GetScore(), 7u);
    // Storing the unset value as a record number is the way to take the score away again.
    score.SetScoreRecord(kNone);
    EXPECT_FALSE(score.HasScore());
}

TEST_F(AttendanceTest, SettingTheHeldScoreLeavesAStoredScoreUnchanged) {
    auto* scores = NewTable<KVDBStudentBinScoreTable>("STUD_BSCR");
    auto created = scores->FindOrCreate(1, 2, 3, 4);
    created->SetScore(87.5f);
    scores->StoreRecord(created.get());
    auto read = scores->Read(0);
    ASSERT_TRUE(read);
    read->SetScore(87.5f);
    EXPECT_FALSE(read->IsChanged());
    // The held word is 87500 above the bias and this makes it 87000, so the record has to become
    // changed.
    read->SetScore(87.0f);
    EXPECT_TRUE(read->IsChanged());
}

// ---- finders ----

TEST_F(AttendanceTest, CodeAndReasonFindersIgnoreCaseAndFillTheirStrings) {
    auto* codes = NewTable<KVDBAttCodeTable>("ATTC");
    auto* reasons = NewTable<KVDBAttReasonTable>("ATTR");
    ASSERT_NE(codes->GetKeyIndex(), nullptr);

    // Nothing is stored yet: the finder hands back a filled record without a number, and the
    // caller must store it. The key it was asked for also serves as code and name.
    auto code = codes->FindOrCreateByAdminKey("ABS");
    EXPECT_EQ(code->GetRecordNumber(), -1);
    EXPECT_STREQ(code->GetCode(), "ABS");
    EXPECT_STREQ(code->GetName(), "ABS");
    EXPECT_EQ(code->GetTardy(), 0u);
    EXPECT_EQ(code->GetAbsent(), 0);
    codes->StoreRecord(code.get());
    auto found = codes->FindByAdminKey("abs");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetRecordNumber(), 0);
    // A different spelling of the case must lead to record 0 and not to a second code.
    EXPECT_EQ(codes->FindOrCreateByAdminKey("Abs")->GetRecordNumber(), 0);
    // The start of a key is not a match.
    EXPECT_EQ(codes->FindByAdminKey("AB"), nullptr);

    auto reason = reasons->FindOrCreateByAdminKey("SICK");
    EXPECT_STREQ(reason->GetAdminKey(), "SICK");
    EXPECT_STREQ(reason->GetCode(), "SICK");
    EXPECT_STREQ(reason->GetDesc(), "SICK");
    reasons->StoreRecord(reason.get());
    ASSERT_TRUE(reasons->FindByAdminKey("sick"));
}

TEST_F(AttendanceTest, AttendanceRecordsAreFoundByStudentDateAndUnitHiddenOrNot) {
    auto* att = NewTable<KVDBStudentAttTable>("STUD_APER");
    // Unit 2 is stored first, so storage order is the reverse of unit order and a finder that
    // merely took the first record would be caught.
    for (std::uint32_t unit : {2u, 1u}) {
        auto rec = att->FindOrCreateByOwnerDateTimeFrame(5, XDate(150000), unit);
        EXPECT_EQ(rec->GetRecordNumber(), -1);
        EXPECT_EQ(rec->GetOwnerIdx(), 5u);
        EXPECT_EQ(rec->GetDate().DayNumber(), 150000);
        EXPECT_EQ(rec->GetTimeFrameIdx(), unit);
        EXPECT_EQ(rec->GetDuration(), 1u);
        EXPECT_EQ(rec->GetSectionIdx(), kNone);
        // Unit 1 is hidden before it is stored, to show that the finder doesn't skip hidden
        // records.
        if (unit == 1) rec->SetVisible(false);
        att->StoreRecord(rec.get());
    }
    Reopen(att, att->GetDateIndex());
    auto first = att->FindByOwnerDateTimeFrame(5, XDate(150000), 2);
    auto second = att->FindByOwnerDateTimeFrame(5, XDate(150000), 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetRecordNumber(), 0);
    EXPECT_EQ(second->GetRecordNumber(), 1);
    EXPECT_FALSE(second->IsVisible());
    // The next day and the next student each differ in one part of the key, and neither may fall
    // back to the nearest record.
    EXPECT_EQ(att->FindByOwnerDateTimeFrame(5, XDate(150001), 2), nullptr);
    EXPECT_EQ(att->FindByOwnerDateTimeFrame(6, XDate(150000), 2), nullptr);
}

TEST_F(AttendanceTest, AttendanceRecordRoundTripsThroughItsTable) {
    auto* att = NewTable<KVDBStudentAttTable>("STUD_ATFR");
    KVDBStudentAtt rec(db_.get());
    rec.SetOwnerIdx(1);
    rec.SetExcused(true);
    rec.SetTimeFrameIdx(2);
    rec.SetDate(XDate(150003));
    rec.SetSectionIdx(4);
    rec.SetAttCodeIdx(5);
    rec.SetAttReasonIdx(6);
    rec.SetAbsent(0.5f);
    rec.SetTardy(7);
    rec.SetDuration(3);
    att->StoreRecord(&rec);
    Reopen(att);
    auto read = att->Read(0);
    ASSERT_TRUE(read);
    // A result of 0 means that the two records are equal.
    EXPECT_EQ(read->Compare(rec), 0);
    EXPECT_TRUE(read->GetExcused());
    EXPECT_EQ(read->GetAbsent(), 50);
    // The data file of a fixed table is a 4-byte word followed by the records, here a single one
    // of 48 bytes.
    EXPECT_EQ(schooltest::ReadFileBytes(FileOf("STUD_ATFR.TBL")).size(), 4u + 48u);
}

TEST_F(AttendanceTest, ScoresAreFoundByAllFourKeys) {
    auto* scores = NewTable<KVDBStudentBinScoreTable>("STUD_BSCR");
    auto created = scores->FindOrCreate(1, 2, 3, 4);
    EXPECT_EQ(created->GetRecordNumber(), -1);
    EXPECT_EQ(created->GetOwnerIdx(), 1u);
    EXPECT_EQ(created->GetSectionIdx(), 2u);
    EXPECT_EQ(created->GetBinIdx(), 3u);
    EXPECT_EQ(created->GetGradeDefIdx(), 4u);
    EXPECT_FALSE(created->HasScore());
    scores->StoreRecord(created.get());
    ASSERT_TRUE(scores->Find(1, 2, 3, 4));
    // Only the last of the four keys differs, which is enough to make it another score.
    EXPECT_EQ(scores->Find(1, 2, 3, 5), nullptr);
    EXPECT_EQ(scores->FindOrCreate(1, 2, 4, 4)->GetRecordNumber(), -1);
}

// ---- indexes ----

TEST_F(AttendanceTest, OnlySectionAttendanceGetsTheSecondOrder) {
    const struct {
        // The table's name alone decides whether it gets the second index; the class is the same
        // in all four cases.
        const char* stem;
        int indexes;
    } cases[] = {{"STUD_ADTM", 1}, {"STUD_ATFR", 1}, {"STUD_APER", 1}, {"STUD_ASEC", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        auto* table = NewTable<KVDBStudentAttTable>(c.stem);
        EXPECT_EQ(table->GetIndexCount(), c.indexes);
        EXPECT_STREQ(table->GetIndex(0)->GetKeyCode(), "STDT");
        // Tables without the second order return null here, so callers have to test the pointer.
        EXPECT_EQ(table->GetTimeFrameIndex() != nullptr, c.indexes == 2);
        const std::string schema =
            schooltest::ReadFileBytes(FileOf((std::string(c.stem) + ".XML").c_str()));
        EXPECT_EQ(schema.find("<index name=\"STTD\">") != std::string::npos, c.indexes == 2);
    }
}

TEST_F(AttendanceTest, SectionOrderWalksOneStudentAndSection) {
    auto* att = NewTable<KVDBStudentAttTable>("STUD_ASEC");
    // (student, section, date) in storage order.
    const std::uint32_t rows[][3] = {
        {1, 20, 150002}, {1, 10, 150001}, {2, 10, 150000}, {1, 20, 150000}, {1, 10, 150003}};
    for (const auto& row : rows) {
        // This table keeps the section number in the time-frame field, hence row[1] as the third
        // argument.
        auto rec =
            att->FindOrCreateByOwnerDateTimeFrame(row[0], XDate(static_cast<int>(row[2])), row[1]);
        att->StoreRecord(rec.get());
    }
    // By date, student 1 gives 150000, 150001, 150002 and 150003, that is rows 3, 1, 0 and 4 with
    // the sections mixed; student 2 follows.
    EXPECT_EQ(Order(att->GetDateIndex()), (std::vector<std::uint32_t>{3, 1, 0, 4, 2}));
    // By section, student 1 gives section 10 (rows 1 and 4) and then section 20 (rows 3 and 0),
    // each by date, so one section's records lie side by side.
    EXPECT_EQ(Order(att->GetTimeFrameIndex()), (std::vector<std::uint32_t>{1, 4, 3, 0, 2}));

    // The date stays unset: the comparison used below looks at student and section only, so it
    // matches the whole run.
    KVDBStudentAtt key(db_.get());
    key.SetOwnerIdx(1);
    key.SetTimeFrameIdx(20);
    XDBIndexSearch search(att->GetTimeFrameIndex());
    std::vector<std::int32_t> walked;
    // The search object remembers its place, so FindFirstWith has to come first and FindNextWith
    // must get the same key and comparison. The walk ends with null when the pair no longer
    // matches.
    for (auto rec = search.FindFirstWith(key, KVDBStudentAtt::CompareOwnerTimeFrame); rec;
         rec = search.FindNextWith(key, KVDBStudentAtt::CompareOwnerTimeFrame))
        walked.push_back(rec->GetRecordNumber());
    EXPECT_EQ(walked, (std::vector<std::int32_t>{3, 0}));
}

TEST_F(AttendanceTest, ScoreIndexOrdersByStudentSectionBinAndGradeDefinition) {
    auto* scores = NewTable<KVDBStudentBinScoreTable>("STUD_BSCR");
    const std::uint32_t rows[][4] = {{1, 2, 3, 5}, {1, 2, 3, 4}, {0, 9, 9, 9}, {1, kNone, 0, 0}};
    for (const auto& r : rows) {
        auto rec = scores->FindOrCreate(r[0], r[1], r[2], r[3]);
        scores->StoreRecord(rec.get());
    }
    // Student 0 comes first. Rows 1 and 0 agree up to the grade definition, where 4 precedes 5.
    // Row 3 has no section, and the unset value sorts as the largest, so it is last.
    EXPECT_EQ(Order(scores->GetScoreIndex()), (std::vector<std::uint32_t>{2, 1, 0, 3}));
}

}  // namespace
