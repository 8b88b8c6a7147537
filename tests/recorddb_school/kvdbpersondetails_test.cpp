// Person details: layouts and defaults, strings stored beyond the schema, the contact call order,
// the finders (owner and key, lockers, fees) and the fee schema.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recorddb/engine/xdbindex.h"
#include "recorddb/school/kvdbpersondetails.h"
#include "school_test_util.h"

namespace {

// The value of a 32-bit word with every bit set, which the layout test expects in each word of a
// new record that has no default of its own.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

class PersonDetailsTest : public schooltest::SchoolFixture {};

// ---- layout ----

TEST_F(PersonDetailsTest, NewRecordsHaveTheirSizeAndDefaults) {
    // One row per record kind. The size is in bytes, so a KVDBNote of 24 bytes has words 0 to 5,
    // and its row says that word 5 starts as 1 while words 0 to 4 stay unset.
    const struct {
        const char* kind;
        std::function<std::unique_ptr<XDBRecord>(XDBDatabase*)> make;
        std::uint32_t fixedSize;
        int strings;  // -1: a fixed record
        // Index of the single word that does not start unset. With -1 the loop below never meets
        // it, because it counts from 0, so every word must then equal kNone.
        int defaultWord;
        std::uint32_t defaultValue;
    } cases[] = {
        {"KVDBAddress", [](XDBDatabase* db) { return std::make_unique<KVDBAddress>(db); }, 8, 8, -1,
         0},
        {"KVDBContact", [](XDBDatabase* db) { return std::make_unique<KVDBContact>(db); }, 24, 11,
         -1, 0},
        {"KVDBLocker", [](XDBDatabase* db) { return std::make_unique<KVDBLocker>(db); }, 8, 2, -1,
         0},
        {"KVDBNote", [](XDBDatabase* db) { return std::make_unique<KVDBNote>(db); }, 24, 3, 5, 1},
        {"KVDBHistory", [](XDBDatabase* db) { return std::make_unique<KVDBHistory>(db); }, 20, 2,
         -1, 0},
        {"KVDBPersonSection",
         [](XDBDatabase* db) { return std::make_unique<KVDBPersonSection>(db); }, 12, -1, -1, 0},
        {"KVDBFee", [](XDBDatabase* db) { return std::make_unique<KVDBFee>(db); }, 48, 6, -1, 0},
        {"KVDBFeeAccount", [](XDBDatabase* db) { return std::make_unique<KVDBFeeAccount>(db); }, 12,
         3, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Built through the row's maker, so the checks below run on a base pointer and are the
        // same for each kind.
        auto rec = c.make(db_.get());
        EXPECT_EQ(rec->GetFixedSize(), c.fixedSize);
        EXPECT_TRUE(rec->IsChanged());
        for (int w = 0; w < static_cast<int>(c.fixedSize / 4); ++w)
            EXPECT_EQ(rec->GetWord(w), w == c.defaultWord ? c.defaultValue : kNone) << "word " << w;
        // The cast gives null for a record without strings, which is turned into -1 to match the
        // table. KVDBPersonSection is the row that expects this.
        auto* variable = dynamic_cast<XDBVariableRec*>(rec.get());
        EXPECT_EQ(variable != nullptr ? variable->GetStringList().GetCount() : -1, c.strings);
    }
    // The default has to show through the accessor as well as in the raw words checked above.
    EXPECT_EQ(KVDBNote(db_.get()).GetSeverity(), 1u);
}

// Walks the flag word from all ones. Clearing a bit means true for some flags and false for
// others, so a new contact reads as authorized for pick-up, while the flag saying that this is
// known reads false.
TEST_F(PersonDetailsTest, ANewContactMayBePickedUpOnlyOnceThatIsKnown) {
    KVDBContact contact(db_.get());
    EXPECT_EQ(contact.GetWord(3), 0xFFFFFFFFu);
    EXPECT_TRUE(contact.GetPickupAuthorized());
    EXPECT_FALSE(contact.GetPickupKnown());
    EXPECT_FALSE(contact.GetLivesWith() || contact.GetHasCustody() || contact.GetIsEmergency() ||
                 contact.GetDontCall());
    // Nor is any of its other flags known.
    EXPECT_FALSE(contact.GetLivesWithKnown() || contact.GetHasCustodyKnown() ||
                 contact.GetIsEmergencyKnown());
    // Authorized alone is not enough: MayPickUp stays false until the known flag is set too.
    EXPECT_FALSE(contact.MayPickUp());
    contact.SetPickupKnown(true);
    EXPECT_TRUE(contact.MayPickUp());
    // Setting the known flag to true cleared bit 0, so this flag is stored inverted.
    EXPECT_EQ(contact.GetWord(3), 0xFFFFFFFEu);
    contact.SetPickupAuthorized(false);
    contact.SetDontCall(true);
    // Two opposite calls each clear one bit: authorized goes to false and DontCall goes to true.
    // Bits 1 and 5 are now 0 beside bit 0, which leaves 0xFFFFFFDC.
    EXPECT_EQ(contact.GetWord(3), 0xFFFFFFFEu & ~(1u << 1) & ~(1u << 5));
    contact.SetConTypeIdx(4);
    contact.SetCallOrder(5);
    EXPECT_EQ(contact.GetWord(4), 4u);
    EXPECT_EQ(contact.GetWord(5), 5u);
}

// The eighth string is Zip4. It must survive a store and a read although the schema file does not
// mention it, so nobody may derive the string count from the schema.
TEST_F(PersonDetailsTest, AddressStoresEightStringsAndListsSeven) {
    auto* addresses = NewTable<KVDBAddressTable>("STUD_ADDR");
    KVDBAddress address(db_.get());
    address.SetOwnerIdx(2);
    address.SetType("Home");
    address.SetZip("12345");
    address.SetZip4("6789");
    addresses->StoreRecord(&address);
    // Reopening before the read makes the values come from what the table stored, not from the
    // record still in scope.
    Reopen(addresses);
    auto read = addresses->Read(0);
    ASSERT_TRUE(read);
    EXPECT_STREQ(read->GetZip4(), "6789");
    EXPECT_STREQ(read->GetZip(), "12345");

    const std::string schema = schooltest::ReadFileBytes(FileOf("STUD_ADDR.XML"));
    int strings = 0;
    // Counts the string fields by searching on from one character past the last match, until find
    // reports npos.
    for (std::size_t at = schema.find("type=\"string\""); at != std::string::npos;
         at = schema.find("type=\"string\"", at + 1))
        ++strings;
    EXPECT_EQ(strings, 7);
    EXPECT_EQ(schema.find("Zip4"), std::string::npos);
    // Zip has to be the last field listed, with the index entry following directly, so an eighth
    // field added after it would be caught here as well.
    EXPECT_NE(schema.find("<field type=\"string\">Zip</field>\r\n<index name=\"OTYP\">"),
              std::string::npos);
}

// ---- contact call order ----

using ContactSetter = std::function<void(KVDBContact&)>;

// Both contacts start out identical, so only what the two setters change can decide the
// comparison.
struct CallOrderCase {
    const char* rule;
    ContactSetter first;  // the contact to call first
    ContactSetter second;
};

TEST_F(PersonDetailsTest, CallOrderDecidesByTheFirstRuleThatDiffers) {
    // Leaves a contact at its defaults. Its call order is then 0xFFFFFFFF, which is why an
    // explicit 0 sorts in front of it.
    const auto none = [](KVDBContact&) {};
    const CallOrderCase cases[] = {
        {"CallOrder ascending, unset last", [](KVDBContact& c) { c.SetCallOrder(0); }, none},
        {"CallOrder before every later rule",
         [](KVDBContact& c) {
             // The later rules all favour the other contact here: this one must not be called and
             // the other has custody. Call order 1 against 2 still has to win.
             c.SetCallOrder(1);
             c.SetDontCall(true);
         },
         [](KVDBContact& c) {
             c.SetCallOrder(2);
             c.SetHasCustody(true);
         }},
        {"DontCall false first", none, [](KVDBContact& c) { c.SetDontCall(true); }},
        {"HasCustody true first", [](KVDBContact& c) { c.SetHasCustody(true); }, none},
        {"LivesWith true first", [](KVDBContact& c) { c.SetLivesWith(true); }, none},
        {"pick-up known and authorized first", [](KVDBContact& c) { c.SetPickupKnown(true); },
         none},
        {"pick-up known but refused counts as not allowed",
         [](KVDBContact& c) { c.SetPickupKnown(true); },
         [](KVDBContact& c) {
             // Both contacts are known, so the row differs only in the authorization and shows
             // that known by itself gives no precedence.
             c.SetPickupKnown(true);
             c.SetPickupAuthorized(false);
         }},
        {"IsEmergency true first", [](KVDBContact& c) { c.SetIsEmergency(true); }, none},
        {"visible first", none, [](KVDBContact& c) { c.SetVisible(false); }},
        {"Relationship ignoring case", [](KVDBContact& c) { c.SetRelationship("father"); },
         [](KVDBContact& c) { c.SetRelationship("Mother"); }},
        {"Relationship blank last", [](KVDBContact& c) { c.SetRelationship("Aunt"); }, none},
        {"last name", [](KVDBContact& c) { c.SetLastName("adams"); },
         [](KVDBContact& c) { c.SetLastName("Brown"); }},
        {"first name when the last names are blank", [](KVDBContact& c) { c.SetFirstName("Ann"); },
         [](KVDBContact& c) { c.SetFirstName("Bob"); }},
    };
    for (const CallOrderCase& c : cases) {
        SCOPED_TRACE(c.rule);
        KVDBContact a(db_.get());
        KVDBContact b(db_.get());
        c.first(a);
        c.second(b);
        // Each rule is checked in both directions and against itself, since a sort needs the
        // comparison to be consistent: a before b, b after a, and a equal to itself.
        EXPECT_LT(KVDBContact::CompareCallOrder(&a, &b), 0);
        EXPECT_GT(KVDBContact::CompareCallOrder(&b, &a), 0);
        EXPECT_EQ(KVDBContact::CompareCallOrder(&a, &a), 0);
    }
}

// ---- finders ----

TEST_F(PersonDetailsTest, OwnerAndKeyFindersIgnoreCaseAndStayWithTheirOwner) {
    auto* contacts = NewTable<KVDBContactTable>("STUD_CONT");
    auto* notes = NewTable<KVDBNoteTable>("STUD_NOTE");
    auto* history = NewTable<KVDBHistoryTable>("STUD_MEDH");
    auto* addresses = NewTable<KVDBAddressTable>("STAF_ADDR");

    // The finder returns a new record that is not in the table yet. It carries the owner and the
    // key, and the key also serves as last name until a real one is set.
    auto contact = contacts->FindOrCreateByOwnerAdminKey(3, "C1");
    EXPECT_EQ(contact->GetOwnerIdx(), 3u);
    EXPECT_STREQ(contact->GetAdminKey(), "C1");
    EXPECT_STREQ(contact->GetLastName(), "C1");
    contacts->StoreRecord(contact.get());
    // Record number 0 shows that the stored record was found in spite of the lower-case key; a
    // newly created one would not have a number yet.
    EXPECT_EQ(contacts->FindOrCreateByOwnerAdminKey(3, "c1")->GetRecordNumber(), 0);
    EXPECT_EQ(contacts->FindByOwnerAdminKey(4, "C1"), nullptr);
    EXPECT_EQ(contacts->GetIndexCount(), 1);

    auto note = notes->FindOrCreateByOwnerAdminKey(3, "N1");
    EXPECT_EQ(note->GetSeverity(), 1u);
    // Unlike a contact's last name, the title of a created note is not filled from the key and
    // stays null.
    EXPECT_EQ(note->GetTitle(), nullptr);
    notes->StoreRecord(note.get());
    ASSERT_TRUE(notes->FindByOwnerAdminKey(3, "n1"));
    EXPECT_EQ(notes->FindByOwnerAdminKey(2, "N1"), nullptr);

    auto entry = history->FindOrCreateByOwnerAdminKey(3, "H1");
    EXPECT_STREQ(entry->GetAdminKey(), "H1");
    history->StoreRecord(entry.get());
    EXPECT_EQ(history->FindOrCreateByOwnerAdminKey(3, "h1")->GetRecordNumber(), 0);

    auto address = addresses->FindOrCreateByOwnerType(1, "Home");
    EXPECT_EQ(address->GetOwnerIdx(), 1u);
    EXPECT_STREQ(address->GetType(), "Home");
    addresses->StoreRecord(address.get());
    // The address type takes the role of the key here and is compared without case too.
    ASSERT_TRUE(addresses->FindByOwnerType(1, "HOME"));
    EXPECT_EQ(addresses->FindByOwnerType(1, "Mail"), nullptr);
}

// Hiding a locker frees its number for the same owner: the finder skips the hidden record and
// creates a second one, while the indexes keep both.
TEST_F(PersonDetailsTest, HiddenLockersAreNotFoundByOwnerAndNumber) {
    auto* lockers = NewTable<KVDBLockerTable>("STUD_LOCK");
    auto locker = lockers->FindOrCreateByOwnerLockerNum(7, "A-12");
    EXPECT_EQ(locker->GetOwnerIdx(), 7u);
    EXPECT_STREQ(locker->GetLockerNum(), "A-12");
    locker->SetCombo("1-2-3");
    lockers->StoreRecord(locker.get());
    EXPECT_EQ(lockers->FindOrCreateByOwnerLockerNum(7, "a-12")->GetRecordNumber(), 0);

    // Storing the same record object again updates record 0, so the table still holds one locker,
    // now hidden.
    locker->SetVisible(false);
    lockers->StoreRecord(locker.get());
    auto again = lockers->FindOrCreateByOwnerLockerNum(7, "A-12");
    EXPECT_EQ(again->GetRecordNumber(), -1);
    lockers->StoreRecord(again.get());
    // Owner and number are equal in both records, so visibility decides: visible record 1 comes
    // before hidden record 0.
    EXPECT_EQ(Order(lockers->GetOwnerLockerIndex()), (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(Order(lockers->GetLockerIndex()), (std::vector<std::uint32_t>{1, 0}));
}

TEST_F(PersonDetailsTest, FeesAreFoundOnlyUnderTheirAccount) {
    auto* fees = NewTable<KVDBFeeTable>("STUD_FEES");
    auto fee = fees->FindOrCreateByOwnerAccountAdminKey(2, 0, "F1");
    EXPECT_EQ(fee->GetOwnerIdx(), 2u);
    EXPECT_EQ(fee->GetFeeTypeIdx(), 0u);
    EXPECT_STREQ(fee->GetAdminKey(), "F1");
    EXPECT_STREQ(fee->GetName(), "F1");
    // This setter takes the amount already scaled and stores it as it is, whereas SetDebit takes a
    // plain amount and multiplies by 10000, so 2.5 is read back as 25000.
    fee->SetCreditScaled(125000);
    fee->SetDebit(2.5f);
    fees->StoreRecord(fee.get());
    auto found = fees->FindByOwnerAccountAdminKey(2, 0, "f1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetCredit(), 125000);
    EXPECT_EQ(found->GetDebit(), 25000);
    // The key matches in both lookups, but first the account and then the owner differs, and
    // either one is enough to find nothing.
    EXPECT_EQ(fees->FindByOwnerAccountAdminKey(2, 1, "F1"), nullptr);
    EXPECT_EQ(fees->FindByOwnerAccountAdminKey(3, 0, "F1"), nullptr);

    auto* accounts = NewTable<KVDBFeeAccountTable>("FEAC");
    auto account = accounts->FindOrCreateByAdminKey("LAB");
    EXPECT_STREQ(account->GetCode(), "LAB");
    EXPECT_STREQ(account->GetName(), "LAB");
    accounts->StoreRecord(account.get());
    EXPECT_EQ(accounts->FindOrCreateByAdminKey("lab")->GetRecordNumber(), 0);
}

TEST_F(PersonDetailsTest, PersonSectionLinksUseTheLinkIndexes) {
    // The database takes ownership of the table and the test keeps a plain pointer. The table is
    // created before it is opened for writing.
    auto* links = db_->AddTable(std::make_unique<KVDBPersonSectionTable>(db_.get(), "STUD_SECT"));
    links->CreateTable();
    links->OpenWrite();
    ASSERT_EQ(links->GetIndexCount(), 2);
    auto link = links->FindOrCreate(1, 9);
    links->StoreRecord(link.get());
    // The two finders take their arguments in opposite order: the link made as owner 1 and record
    // 9 is looked up here as record 9 and owner 1.
    ASSERT_TRUE(links->FindByRecordOwner(9, 1));
    EXPECT_EQ(links->FindByOwnerRecord(1, 8), nullptr);
}

// ---- schema ----

TEST_F(PersonDetailsTest, FeeSchemaMatchesTheGoldenFile) {
    // Creating the table is enough to write its schema file, so no record is stored before the
    // byte-for-byte comparison.
    NewTable<KVDBFeeTable>("STUD_FEES");
    EXPECT_EQ(schooltest::ReadFileBytes(FileOf("STUD_FEES.XML")),
              schooltest::Golden("STUD_FEES.XML"));
}

}  // namespace
