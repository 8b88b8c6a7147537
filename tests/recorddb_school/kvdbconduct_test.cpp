// Conduct incidents, outcomes and codes: layouts and defaults, the orders of their indexes, the
// finders, and the schema of an incident link table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/school/kvdbconduct.h"
#include "school_test_util.h"

namespace {

// All ones: the filler of words without a default and the value of an index that points to no
// record.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Adds nothing to the school fixture; it gives the tests below their own suite name.
class ConductTest : public schooltest::SchoolFixture {};

// ---- layout ----

TEST_F(ConductTest, NewRecordsHaveTheirSizeAndDefaults) {
    // One row per record class. The factory returns the common base, so one loop can check all
    // three kinds through GetFixedSize, GetWord and the string list.
    const struct {
        const char* kind;
        std::function<std::unique_ptr<KVDBVariableRecord>(XDBDatabase*)> make;
        std::uint32_t fixedSize;
        int strings;
        std::vector<std::pair<int, std::uint32_t>> defaults;  // words that are not 0xFF filler
    } cases[] = {
        {"KVDBCndIn", [](XDBDatabase* db) { return std::make_unique<KVDBCndIn>(db); }, 68, 26, {}},
        {"KVDBCndOut",
         [](XDBDatabase* db) { return std::make_unique<KVDBCndOut>(db); },
         88,
         9,
         {{15, 0}, {16, 0}, {17, 0}}},
        {"KVDBCndType",
         [](XDBDatabase* db) { return std::make_unique<KVDBCndType>(db); },
         24,
         7,
         {{3, 4}, {4, 0}, {5, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto rec = c.make(db_.get());
        EXPECT_EQ(rec->GetFixedSize(), c.fixedSize);
        EXPECT_EQ(rec->GetStringList().GetCount(), c.strings);
        // A new record counts as changed from the start, whereas one read from a table is
        // unchanged until a setter alters it.
        EXPECT_TRUE(rec->IsChanged());
        // Goes through the whole fixed part, for example 68 / 4 = 17 words for an incident, so a
        // default that the row does not name fails as well.
        for (int w = 0; w < static_cast<int>(c.fixedSize / 4); ++w) {
            std::uint32_t expected = kNone;
            for (const auto& d : c.defaults)
                if (d.first == w) expected = d.second;
            EXPECT_EQ(rec->GetWord(w), expected) << "word " << w;
        }
    }
    // Every flag is stored inverted: a new record reads false, and setting one clears its bit.
    KVDBCndIn incident(db_.get());
    EXPECT_FALSE(incident.GetPositive() || incident.GetAmbCalled());
    incident.SetAmbCalled(true);
    // The flag owns bit 8 of word 2, so setting it leaves 0xFFFFFEFF.
    EXPECT_EQ(incident.GetWord(2), ~(1u << 8));
    KVDBCndOut outcome(db_.get());
    EXPECT_FALSE(outcome.GetCompleted());
    EXPECT_EQ(outcome.GetMerits(), 0);
    EXPECT_EQ(outcome.GetTargetIdx(), kNone);
    KVDBCndType code(db_.get());
    EXPECT_FALSE(code.GetIsPositive() || code.GetHateCrime());
    // This is the 4 that the table above expects in word 3 of a new code record.
    EXPECT_EQ(code.GetSeverity(), 4u);
}

TEST_F(ConductTest, ImportedMeritsMarkAStoredOutcomeOnlyOnADifference) {
    auto* outcomes = NewTable<KVDBCndOutTable>("CDOU");
    auto created = outcomes->FindOrCreateByOwnerAdminKey(0, "O1");
    created->SetImportedMerits(3);
    // Demerits can be negative, so the value has to come back signed.
    created->SetImportedDemerits(-2);
    outcomes->StoreRecord(created.get());
    auto read = outcomes->Read(0);
    ASSERT_TRUE(read);
    // Both setters get the values already stored and must leave the record unmarked.
    read->SetImportedMerits(3);
    read->SetImportedDemerits(-2);
    EXPECT_FALSE(read->IsChanged());
    EXPECT_EQ(read->GetImportedDemerits(), -2);
    // A single differing number is enough to set the mark.
    read->SetImportedDemerits(-3);
    EXPECT_TRUE(read->IsChanged());
}

TEST_F(ConductTest, IncidentRoundTripsWithAllItsStrings) {
    auto* incidents = NewTable<KVDBCndInTable>("CDIN");
    KVDBCndIn incident(db_.get());
    // Gives each of the 26 strings its own text, s0 to s25, so that two swapped slots would be
    // noticed.
    for (int i = 0; i < 26; ++i) incident.SetString(i, ("s" + std::to_string(i)).c_str());
    incident.SetDate(XDate(150000));
    incident.SetTime(XTime(3600000));
    incident.SetAmbTime(XTime(7));
    incident.SetFightRelated(true);
    incidents->StoreRecord(&incident);
    Reopen(incidents);
    auto read = incidents->Read(0);
    ASSERT_TRUE(read);
    // Compare returns 0 for equal records. The checks after it tie single getters to their places,
    // which a comparison of two records of the same class cannot do.
    EXPECT_EQ(read->Compare(incident), 0);
    // The admin key is the first string and the ambulance report below is the last.
    EXPECT_STREQ(read->GetAdminKey(), "s0");
    EXPECT_STREQ(read->GetAmbReport(), "s25");
    // Word 16 is the last of the 17 words, so this also shows that the end of the fixed part was
    // stored.
    EXPECT_EQ(read->GetWord(16), 7u);
    EXPECT_TRUE(read->GetFightRelated());
    EXPECT_FALSE(read->GetDrugRelated());
}

// ---- orders ----

using OutcomeSetter = std::function<void(KVDBCndOut&)>;

// Each of these helpers returns a function that fills the sort fields of one outcome, so a row of
// the order table can list its records in place. The text is captured as a pointer and must
// outlive the returned function; the string literals used below do.
OutcomeSetter Duration(const char* text) {
    return [text](KVDBCndOut& o) { o.SetDuration(text); };
}
OutcomeSetter DisplayName(const char* text) {
    return [text](KVDBCndOut& o) { o.SetDisplayName(text); };
}
// Sets both names at once, since the TARG order compares the last name first and the first name on
// a tie.
OutcomeSetter Target(const char* last, const char* first) {
    return [last, first](KVDBCndOut& o) {
        o.SetTargetLastName(last);
        o.SetTargetFirstName(first);
    };
}
// A day of -1 leaves the date unset.
OutcomeSetter Start(int day) {
    return [day](KVDBCndOut& o) { o.SetStartDate(XDate(day)); };
}
OutcomeSetter End(int day) {
    return [day](KVDBCndOut& o) { o.SetEndDate(XDate(day)); };
}
OutcomeSetter Severity(std::uint32_t value) {
    return [value](KVDBCndOut& o) { o.SetSeverity(value); };
}
// Serves the three orders that work on owner and target. The type differs between some rows to
// show that it does not come ahead of them.
OutcomeSetter OwnerTarget(std::uint32_t owner, std::uint32_t target, std::uint32_t type) {
    return [=](KVDBCndOut& o) {
        o.SetOwnerIdx(owner);
        o.SetTargetIdx(target);
        o.SetTypeIdx(type);
    };
}

// One index order to check: the slot picks the index, the setters make the records, and expected
// lists their record numbers as the index should deliver them.
struct OrderCase {
    const char* name;
    int slot;
    std::vector<OutcomeSetter> records;  // stored in this order, numbers 0, 1, ...
    std::vector<std::uint32_t> expected;
};

TEST_F(ConductTest, OutcomeIndexesSortAsTheirOrdersSay) {
    using T = KVDBCndOutTable;
    // In DURA "10" comes before "9" because bytes are compared, not numbers. Unset dates and an
    // unset severity are all ones and sort last, where a signed comparison of -1 would put them
    // first. In TIDX records 0 and 2 share target 2 and keep their record order although their
    // owners are 3 and 1, which shows that the owner plays no part.
    const OrderCase cases[] = {
        {"DURA compares bytes",
         T::kDurationSlot,
         {Duration("9"), Duration("10"), Duration(""), Duration("1")},
         {2, 3, 1, 0}},
        {"DNAM ignores case, then record number",
         T::kDisplayNameSlot,
         {DisplayName("abd"), DisplayName("ABC"), DisplayName("abc"), DisplayName("")},
         {3, 1, 2, 0}},
        {"TARG by last then first name ignoring case",
         T::kTargetNameSlot,
         {Target("Smith", "Bob"), Target("adams", "Zed"), Target("SMITH", "amy")},
         {1, 2, 0}},
        {"STRT puts unset dates last",
         T::kStartSlot,
         {Start(150005), Start(-1), Start(150001), Start(150005)},
         {2, 0, 3, 1}},
        {"ENDD puts unset dates last", T::kEndSlot, {End(-1), End(150009), End(3)}, {2, 1, 0}},
        {"SEVE unsigned", T::kSeveritySlot, {Severity(3), Severity(kNone), Severity(1)}, {2, 0, 1}},
        {"OTTD owner first",
         T::kOwnerTargetSlot,
         {OwnerTarget(1, 2, 0), OwnerTarget(0, 5, 0), OwnerTarget(1, 1, 9), OwnerTarget(1, 2, 0)},
         {1, 2, 0, 3}},
        {"TOTD target first",
         T::kTargetOwnerSlot,
         {OwnerTarget(1, 2, 0), OwnerTarget(0, 5, 0), OwnerTarget(1, 1, 9), OwnerTarget(0, 2, 7)},
         {2, 3, 0, 1}},
        {"TIDX target, record number",
         T::kTargetIdxSlot,
         {OwnerTarget(3, 2, 0), OwnerTarget(0, 1, 5), OwnerTarget(1, 2, 0)},
         {1, 0, 2}},
    };
    int n = 0;
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own table, CDOU0, CDOU1 and so on, so its files and records stay
        // apart from those of the other cases.
        const std::string stem = "CDOU" + std::to_string(n++);
        auto* outcomes = NewTable<KVDBCndOutTable>(stem.c_str());
        for (const OutcomeSetter& set : c.records) {
            // A fresh record per row keeps fields of the row before from leaking into this one.
            KVDBCndOut outcome(db_.get());
            set(outcome);
            outcomes->StoreRecord(&outcome);
        }
        EXPECT_EQ(Order(outcomes->GetSlotIndex(c.slot)), c.expected);
    }
}

TEST_F(ConductTest, IncidentIndexesSortByNameAndByDateAndTime) {
    auto* incidents = NewTable<KVDBCndInTable>("CDIN");
    // The rows cover both orders. By name the empty one is first, and Fight and fight tie and fall
    // back to the record number. By date rows 1 and 2 share a day: 500 ms comes before the unset
    // time, and the unset date ends the list.
    const struct {
        const char* name;
        int day;
        int ms;
    } rows[] = {{"Fight", 150002, 0}, {"fight", 150001, -1}, {"Damage", 150001, 500}, {"", -1, 0}};
    for (const auto& r : rows) {
        KVDBCndIn incident(db_.get());
        incident.SetDisplayName(r.name);
        incident.SetDate(XDate(r.day));
        incident.SetTime(XTime(r.ms));
        incidents->StoreRecord(&incident);
    }
    EXPECT_EQ(Order(incidents->GetDisplayNameIndex()), (std::vector<std::uint32_t>{3, 2, 0, 1}));
    EXPECT_EQ(Order(incidents->GetDateIndex()), (std::vector<std::uint32_t>{2, 1, 0, 3}));
}

TEST_F(ConductTest, TargetOrdersKeepSeparateIndexFiles) {
    auto* outcomes = NewTable<KVDBCndOutTable>("CDOU");
    std::vector<std::string> codes;
    // Collects the codes in index order, so the comparison fixes the position of each index as
    // well as its presence.
    for (int i = 0; i < outcomes->GetIndexCount(); ++i)
        codes.push_back(outcomes->GetIndex(i)->GetKeyCode());
    EXPECT_EQ(codes, (std::vector<std::string>{"OTTD", "TOTD", "DNAM", "TARG", "STRT", "ENDD",
                                               "DURA", "SEVE", "OADM", "TIDX"}));
    // TARG and TIDX both sort by target, one by name and one by index. Each needs a file of its
    // own, named after its key code; "<missing>" is what ReadFileBytes gives for a file that is
    // not there.
    EXPECT_NE(schooltest::ReadFileBytes(FileOf("CDOU_TARG.IDX")), "<missing>");
    EXPECT_NE(schooltest::ReadFileBytes(FileOf("CDOU_TIDX.IDX")), "<missing>");
}

// ---- finders ----

TEST_F(ConductTest, OutcomesAreFoundOnlyUnderTheirIncident) {
    auto* outcomes = NewTable<KVDBCndOutTable>("CDOU");
    // An admin key identifies an outcome only together with its owner, here incident 4.
    auto created = outcomes->FindOrCreateByOwnerAdminKey(4, "X1");
    EXPECT_EQ(created->GetOwnerIdx(), 4u);
    EXPECT_STREQ(created->GetAdminKey(), "X1");
    outcomes->StoreRecord(created.get());
    // Same owner and the key in lower case: the stored record is found.
    EXPECT_EQ(outcomes->FindOrCreateByOwnerAdminKey(4, "x1")->GetRecordNumber(), 0);
    // The same key under incident 5 is a different outcome, so a new record with that owner is
    // made.
    auto other = outcomes->FindOrCreateByOwnerAdminKey(5, "X1");
    EXPECT_EQ(other->GetRecordNumber(), -1);
    EXPECT_EQ(other->GetOwnerIdx(), 5u);
    // The record for incident 5 was not stored, so a plain search finds nothing.
    EXPECT_EQ(outcomes->FindByOwnerAdminKey(5, "X1"), nullptr);
    ASSERT_TRUE(outcomes->FindByOwnerAdminKey(4, "X1"));
}

TEST_F(ConductTest, IncidentAndCodeFindersIgnoreCase) {
    auto* incidents = NewTable<KVDBCndInTable>("CDIN");
    auto incident = incidents->FindOrCreateByAdminKey("INC7");
    EXPECT_STREQ(incident->GetAdminKey(), "INC7");
    // A new incident takes over the admin key alone; a new code record, below, copies its key into
    // code and name too.
    EXPECT_EQ(incident->GetCode(), nullptr);
    incidents->StoreRecord(incident.get());
    ASSERT_TRUE(incidents->FindByAdminKey("inc7"));
    // The whole key has to match; the start of a stored key is not enough.
    EXPECT_EQ(incidents->FindByAdminKey("INC"), nullptr);

    // The same code table class is used here under the stem of the outcome statuses and below
    // under CDIN_TYPE.
    auto* statuses = NewTable<KVDBCndTypeTable>("CDOU_STAT");
    auto status = statuses->FindOrCreateByAdminKey("Open");
    EXPECT_EQ(status->GetRecordNumber(), -1);
    EXPECT_STREQ(status->GetAdminKey(), "Open");
    EXPECT_STREQ(status->GetCode(), "Open");
    EXPECT_STREQ(status->GetName(), "Open");
    EXPECT_EQ(status->GetSeverity(), 4u);
    statuses->StoreRecord(status.get());
    EXPECT_EQ(statuses->FindOrCreateByAdminKey("OPEN")->GetRecordNumber(), 0);
}

TEST_F(ConductTest, KeyIndexesComeOnlyFromTheLocalDatabase) {
    auto* incidents = NewTable<KVDBCndInTable>("CDIN", false);
    auto* codes = NewTable<KVDBCndTypeTable>("CDIN_TYPE", false);
    // The two that remain are the display name and the date index; only the key index depends on
    // this argument.
    EXPECT_EQ(incidents->GetIndexCount(), 2);
    EXPECT_EQ(incidents->GetKeyIndex(), nullptr);
    EXPECT_EQ(codes->GetIndexCount(), 0);
    // Without a key index the finder throws. Returning null would read as "no such incident".
    EXPECT_FALSE(schooltest::ErrorOf([&] { incidents->FindByAdminKey("A"); }).empty());
}

// ---- schema ----

TEST_F(ConductTest, IncidentTypeLinkSchemaMatchesTheGoldenFile) {
    // The database takes over the table and returns a plain pointer to it, so the test must not
    // delete it.
    auto* links = db_->AddTable(std::make_unique<XDBOwnedRecordTable>(db_.get(), "CDIN_TYLK"));
    links->CreateTable();
    // Compares byte for byte, line ends included.
    EXPECT_EQ(schooltest::ReadFileBytes(FileOf("CDIN_TYLK.XML")),
              schooltest::Golden("CDIN_TYLK.XML"));
}

}  // namespace
