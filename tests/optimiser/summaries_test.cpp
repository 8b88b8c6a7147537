// The summaries on persons and their records: implicit persons hidden, contacts put in calling
// order, note, medical and conduct levels, completed conduct records and fee balances. Schools
// are built through the record classes and checked in their records.
#include <functional>
#include <limits>

#include "core/xexception.h"
#include "optimiser_test_support.h"

namespace {

using optimtest::Rows;
using optimtest::SchoolTest;

// The largest 32-bit value marks a level, a definition or a target that was not set. It differs
// from 0, which is a real level and the result for an owner without any notes.
constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();

// Each Add helper returns the number of the record it stored, and other records refer to it by
// that number as owner, target, type or link. Numbers start at 0 in each table and follow the
// order of adding, which several tests rely on when they use an array position as a record number.
// A test stores its records, calls Run once and then compares what Read finds.
class SummariesTest : public SchoolTest {
protected:
    // Stored record n of the table as class R.
    template <class R>
    std::unique_ptr<R> Read(XDBTable* table, std::uint32_t n) {
        // The table is opened and closed for each record, so a test can read from several tables
        // in turn without leaving one open. The record belongs to the caller and is used after the
        // close.
        table->OpenRead(nullptr);
        std::unique_ptr<R> record = XDBRecordAs<R>(table->ReadRecord(static_cast<std::int32_t>(n)));
        table->Close();
        EXPECT_TRUE(record) << table->GetName() << " " << n;
        return record;
    }

    std::uint32_t AddStaff(const char* key, const char* last) {
        return Add<KVDBStaff>(school_->STAF(), [&](KVDBStaff& s) {
            s.SetAdminKey(key);
            s.SetLastName(last);
        });
    }

    // No content is set, so a note with an empty title is wholly empty and the run hides it. The
    // tests use this to show that its severity does not count.
    std::uint32_t AddNote(XDBTable* notes, std::uint32_t owner, const char* title,
                          std::uint32_t severity) {
        return Add<KVDBNote>(notes, [&](KVDBNote& n) {
            n.SetOwnerIdx(owner);
            n.SetTitle(title);
            n.SetSeverity(severity);
        });
    }

    // The name serves as the key too. Merits and demerits stay unset here; the test that needs
    // them builds its outcome types with a lambda of its own.
    std::uint32_t AddType(XDBTable* types, const char* name, std::uint32_t severity,
                          bool positive = false) {
        return Add<KVDBCndType>(types, [&](KVDBCndType& t) {
            t.SetAdminKey(name);
            t.SetName(name);
            t.SetSeverity(severity);
            t.SetIsPositive(positive);
        });
    }

    std::uint32_t AddIncident(const char* key) {
        return Add<KVDBCndIn>(school_->CDIN(), [&](KVDBCndIn& i) { i.SetAdminKey(key); });
    }

    // The owner is the incident in both link tables used here, and the record is a type in
    // CDIN_TYLK but a student in CDIN_PERP. Neither number is checked, so that tests can link to
    // records that do not exist.
    void Link(XDBTable* links, std::uint32_t owner, std::uint32_t record, bool visible = true) {
        Add<XDBOwnedRecord>(links, [&](XDBOwnedRecord& l) {
            l.SetOwnerIdx(owner);
            l.SetRecordIdx(record);
            l.SetVisible(visible);
        });
    }

    void Run() { Optimise(school_.get(), &entry_); }
};

// Opens and closes the table itself. GetMaxNoteLevel leaves it open for writing, so the test
// closes all tables before it reads notes back.
std::unique_ptr<KVDBNote> ReadNote(KVDBNoteTable* table, std::uint32_t n) {
    table->OpenRead(nullptr);
    std::unique_ptr<KVDBNote> note =
        XDBRecordAs<KVDBNote>(table->ReadRecord(static_cast<std::int32_t>(n)));
    table->Close();
    return note;
}

// Calls GetMaxNoteLevel directly instead of running the whole optimiser, so that its return value,
// the mode it leaves the table in and the notes it hides can be checked one by one.
TEST_F(SummariesTest, NoteLevelIsTheHighestVisibleNoteAndEmptyNotesAreHidden) {
    KVDBNoteTable* notes = school_->SECT_NOTE();
    struct Note {
        std::uint32_t owner;
        const char* title;
        const char* content;
        std::uint32_t severity;
        bool visible;
    };
    // Owner 0 has four notes: the levels 2 and 3 count, because a title or a content alone is
    // enough, while the empty 5 and the hidden 7 do not. His level is therefore 3.
    const Note stored[] = {
        {0, "Seating", "", 2, true},
        {0, "", "Allergy", 3, true},
        {0, "", "", 5, true},          // empty: hidden, not counted
        {0, "Old", "gone", 7, false},  // hidden already
        {1, "Other owner", "x", 4, true},
        {2, "Unset level", "x", kUnset, true},
    };
    for (const Note& n : stored)
        Add<KVDBNote>(notes, [&](KVDBNote& note) {
            note.SetOwnerIdx(n.owner);
            note.SetTitle(n.title);
            note.SetContent(n.content);
            note.SetSeverity(n.severity);
            note.SetVisible(n.visible);
        });

    // Owner 3 has no notes and gets 0, whereas owner 2, whose only note has no level, gets the
    // unset value back unchanged.
    const struct {
        std::uint32_t owner;
        std::uint32_t level;
    } cases[] = {{0, 3}, {1, 4}, {2, kUnset}, {3, 0}};
    // The full run is bypassed, so the optimiser is given its database here before the first call.
    optimiser_->SetSchoolDatabase(school_.get());
    for (const auto& c : cases)
        EXPECT_EQ(optimiser_->GetMaxNoteLevel(notes, c.owner), c.level) << c.owner;
    EXPECT_EQ(notes->GetOpenMode(), kXDBOpenWrite);  // the caller's pass closes it
    // Ends the write mode so that the notes can be opened again for reading.
    school_->CloseAllTables();

    EXPECT_TRUE(ReadNote(notes, 0)->IsVisible());
    EXPECT_TRUE(ReadNote(notes, 1)->IsVisible());
    // Hiding changes the visible flag alone: the empty note still holds its severity of 5.
    EXPECT_FALSE(ReadNote(notes, 2)->IsVisible());
    EXPECT_EQ(ReadNote(notes, 2)->GetSeverity(), 5u);
    // Hidden, it no longer takes part.
    EXPECT_EQ(optimiser_->GetMaxNoteLevel(notes, 0), 3u);
    school_->CloseAllTables();
    // The student table holds no notes, and asking it for a note level is answered with an
    // exception rather than a level of 0.
    EXPECT_THROW(optimiser_->GetMaxNoteLevel(school_->STUD(), 0), XException);
}

// A student no student line defined is one only references name, whatever his key: hidden and
// listed. Staff members are known so by the placeholder name the import gives a digits-only key.
TEST_F(SummariesTest, PersonsCreatedOnlyByReferenceAreHiddenAndListed) {
    // The defined flag alone decides for students. 1239 carries exactly the placeholder name of
    // its key and stays visible because a line defined it, while ABC is hidden although its name
    // has no tilde.
    const struct {
        const char* key;
        const char* last;
        bool defined;  // by a student line
        bool visible;
    } students[] = {
        {"1234", "~1234", false, false},
        {"1236", "~1236x", true, true},
        {"1235", "~1235", false, false},
        {"1237", "Lee", true, true},
        {"ABC", "ABC", false, false},
        {"1238", "~", true, true},
        // A student line without a name does not make its student a mere reference.
        {"1239", "~1239", true, true},
    };
    for (const auto& s : students) {
        Add<KVDBStudent>(school_->STUD(), [&](KVDBStudent& student) {
            student.SetAdminKey(s.key);
            // All of them have a first name, which shows that having one does not save a student
            // who is only referenced.
            student.SetFirstName("Ann");
            student.SetLastName(s.last);
            student.SetDefinedExplicit(s.defined);
        });
    }
    // Key 77 with the name ~77 matches the placeholder and is hidden; 78 has a real last name and
    // stays.
    AddStaff("77", "~77");
    AddStaff("78", "Smith");
    Run();

    // The students were stored in array order into an empty table, so n is both the record number
    // and the position of the case.
    for (std::uint32_t n = 0; n < std::size(students); ++n)
        EXPECT_EQ(Read<KVDBStudent>(school_->STUD(), n)->IsVisible(), students[n].visible)
            << students[n].key;
    EXPECT_FALSE(Read<KVDBStaff>(school_->STAF(), 0)->IsVisible());
    EXPECT_TRUE(Read<KVDBStaff>(school_->STAF(), 1)->IsVisible());
    // There is one line for students and one for staff, each listing the keys in stored order.
    // Three of the seven students are hidden, which leaves four rows in the cache below.
    EXPECT_EQ(log_.From("KVLDBOptimTableBuilder::RemoveMissingPersons"),
              (std::vector<std::string>{
                  "4 KVLDBOptimTableBuilder::RemoveMissingPersons Found some students that were "
                  "implicitly added: 1234, 1235, ABC",
                  "4 KVLDBOptimTableBuilder::RemoveMissingPersons Found some staff that were "
                  "implicitly added: 77"}));
    // Hidden, they no longer reach the Augurons.
    EXPECT_EQ(Rows("SELECT admin_key FROM student_cache ORDER BY admin_key"),
              (std::vector<std::string>{"1236", "1237", "1238", "1239"}));
}

// Each case gives one student two visible contacts, stored in the order (later, earlier), that
// only the named rule tells apart: after the run the second contact stored is called first.
TEST_F(SummariesTest, ContactsAreNumberedInCallingOrderOneRuleAtATime) {
    using Set = std::function<void(KVDBContact&)>;
    // Changes nothing, so the contact keeps its default flags and an unset call order. Two
    // contacts without a call order tie on that rule, and the decision falls to the rule the case
    // names.
    const Set plain = [](KVDBContact&) {};
    // Each pair differs in one rule only, so the table fixes the direction of each rule but not
    // which rule goes before another. Text compares by byte value: Z is 90 and a is 97, so Zia
    // comes before aunt, and the byte 0xE9, 233 when unsigned, comes after the Z of Zoe.
    const struct {
        const char* rule;
        Set later;
        Set earlier;
    } cases[] = {
        {"call order", [](KVDBContact& c) { c.SetCallOrder(4); },
         [](KVDBContact& c) { c.SetCallOrder(3); }},
        {"unset call order last", plain, [](KVDBContact& c) { c.SetCallOrder(9); }},
        {"may call", [](KVDBContact& c) { c.SetDontCall(true); }, plain},
        {"custody", plain, [](KVDBContact& c) { c.SetHasCustody(true); }},
        {"lives with", plain, [](KVDBContact& c) { c.SetLivesWith(true); }},
        {"pick-up needs both flags",
         [](KVDBContact& c) {
             // Both contacts have the known flag, so it is the authorisation that puts the second
             // one first.
             c.SetPickupKnown(true);
             c.SetPickupAuthorized(false);
         },
         [](KVDBContact& c) {
             c.SetPickupKnown(true);
             c.SetPickupAuthorized(true);
         }},
        {"emergency", plain, [](KVDBContact& c) { c.SetIsEmergency(true); }},
        {"relationship, case-sensitive", [](KVDBContact& c) { c.SetRelationship("aunt"); },
         [](KVDBContact& c) { c.SetRelationship("Zia"); }},
        {"last name", [](KVDBContact& c) { c.SetLastName("Roe"); },
         [](KVDBContact& c) { c.SetLastName("Doe"); }},
        {"first name", [](KVDBContact& c) { c.SetFirstName("\xe9va"); },
         [](KVDBContact& c) { c.SetFirstName("Zoe"); }},  // bytes above 127 sort last
        {"middle name", [](KVDBContact& c) { c.SetMiddleName("B"); },
         [](KVDBContact& c) { c.SetMiddleName("A"); }},
        {"salutation", [](KVDBContact& c) { c.SetSalutation("Mr"); },
         [](KVDBContact& c) { c.SetSalutation("Dr"); }},
    };
    // Holds two numbers per student: the later contact at 2 * owner and the earlier one at 2 *
    // owner + 1.
    std::vector<std::uint32_t> stored;
    for (std::uint32_t owner = 0; owner < std::size(cases); ++owner) {
        AddStudent(("S" + std::to_string(owner)).c_str());
        // The contact expected last is stored first. If a rule were ignored and the stored order
        // kept, the numbers would come out reversed and the case would fail.
        for (const Set* set : {&cases[owner].later, &cases[owner].earlier})
            stored.push_back(Add<KVDBContact>(school_->STUD_CONT(), [&](KVDBContact& c) {
                c.SetOwnerIdx(owner);
                // Set before the case's own changes, so that the last name case can replace it
                // while all others tie on the name.
                c.SetLastName("Same");
                (*set)(c);
            }));
    }
    Run();
    for (std::uint32_t owner = 0; owner < std::size(cases); ++owner) {
        // Numbers are rewritten from 0 for each student, whatever was imported: the call orders 4
        // and 3 of the first case become 1 and 0.
        EXPECT_EQ(Read<KVDBContact>(school_->STUD_CONT(), stored[2 * owner])->GetCallOrder(), 1u)
            << cases[owner].rule;
        EXPECT_EQ(Read<KVDBContact>(school_->STUD_CONT(), stored[2 * owner + 1])->GetCallOrder(),
                  0u)
            << cases[owner].rule;
    }
}

// The first student's contacts have call orders 2, unset, 1 and a hidden 0, and the three visible
// ones become 1, 2 and 0. The second student's have none and are ordered by flags, custody before
// emergency before neither, although they are stored the other way round.
TEST_F(SummariesTest, ImportedCallOrdersCloseUpAndFlagsOrderContactsWithout) {
    const std::uint32_t first = AddStudent("S1");
    const std::uint32_t second = AddStudent("S2");
    const std::uint32_t staff = AddStaff("T1", "Smith");
    auto contact = [&](XDBTable* table, std::uint32_t owner,
                       const std::function<void(KVDBContact&)>& set) {
        return Add<KVDBContact>(table, [&](KVDBContact& c) {
            c.SetOwnerIdx(owner);
            set(c);
        });
    };
    KVDBContactTable* contacts = school_->STUD_CONT();
    const std::uint32_t two = contact(contacts, first, [](KVDBContact& c) { c.SetCallOrder(2); });
    const std::uint32_t unset = contact(contacts, first, [](KVDBContact&) {});
    const std::uint32_t one = contact(contacts, first, [](KVDBContact& c) { c.SetCallOrder(1); });
    // With its call order of 0 this contact would be called first and push the others back by one.
    // Being hidden, it takes no part in the numbering and keeps its own value.
    const std::uint32_t hidden = contact(contacts, first, [](KVDBContact& c) {
        c.SetCallOrder(0);
        c.SetVisible(false);
    });
    const std::uint32_t rest = contact(contacts, second, [](KVDBContact&) {});
    const std::uint32_t emergency =
        contact(contacts, second, [](KVDBContact& c) { c.SetIsEmergency(true); });
    const std::uint32_t custody =
        contact(contacts, second, [](KVDBContact& c) { c.SetHasCustody(true); });
    // Staff contacts live in a table of their own but follow the same rule: 7 and 5 close up to 1
    // and 0.
    const std::uint32_t staffLater =
        contact(school_->STAF_CONT(), staff, [](KVDBContact& c) { c.SetCallOrder(7); });
    const std::uint32_t staffEarlier =
        contact(school_->STAF_CONT(), staff, [](KVDBContact& c) { c.SetCallOrder(5); });
    Run();

    const struct {
        XDBTable* table;
        std::uint32_t contact;
        std::uint32_t callOrder;
    } expected[] = {
        {contacts, two, 1},
        {contacts, unset, 2},
        {contacts, one, 0},
        {contacts, hidden, 0},
        {contacts, custody, 0},
        {contacts, emergency, 1},
        {contacts, rest, 2},
        {school_->STAF_CONT(), staffEarlier, 0},
        {school_->STAF_CONT(), staffLater, 1},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Read<KVDBContact>(e.table, e.contact)->GetCallOrder(), e.callOrder)
            << e.table->GetName() << " " << e.contact;
}

// The first student and the staff member have the same record number, 0, in different tables.
// Their levels 2 and 4 thus also show that each is taken from the right note table.
TEST_F(SummariesTest, NoteLevelsOfStudentsAndStaff) {
    const std::uint32_t withNotes = AddStudent("S1");
    const std::uint32_t without = AddStudent("S2");
    const std::uint32_t staff = AddStaff("T1", "Smith");
    AddNote(school_->STUD_NOTE(), withNotes, "Seating", 2);
    // Were this empty note counted, the student's level would be 5 instead of 2.
    const std::uint32_t empty = AddNote(school_->STUD_NOTE(), withNotes, "", 5);
    AddNote(school_->STAF_NOTE(), staff, "Keys", 4);
    Run();

    EXPECT_EQ(Read<KVDBStudent>(school_->STUD(), withNotes)->GetNoteSeverity(), 2u);
    EXPECT_EQ(Read<KVDBStudent>(school_->STUD(), without)->GetNoteSeverity(), 0u);
    EXPECT_EQ(Read<KVDBStaff>(school_->STAF(), staff)->GetNoteSeverity(), 4u);
    EXPECT_FALSE(Read<KVDBNote>(school_->STUD_NOTE(), empty)->IsVisible());
}

TEST_F(SummariesTest, MedicalLevelsTakeTheDefinitionsLevelAndTheHighestCondition) {
    // A definition carries its level in the value type field, the same field that holds the level
    // of a condition.
    auto definition = [&](std::uint32_t level) {
        return Add<XDBCustomFieldDef>(school_->MECT(),
                                      [&](XDBCustomFieldDef& d) { d.SetValueType(level); });
    };
    const std::uint32_t three = definition(3);
    const std::uint32_t unsetDefinition = definition(kUnset);
    // The result is the higher of the condition's level and its definition's. An unset level
    // counts as nothing: 1 with 3 gives 3, 4 with 3 stays 4, and unset on both sides ends as 0,
    // not as the unset value. A definition number without a record, 99, leaves the level of 2
    // alone.
    const struct {
        const char* what;
        std::uint32_t level;
        std::uint32_t definition;
        std::uint32_t result;
    } cases[] = {
        {"raised to the definition", 1, three, 3},
        {"above the definition", 4, three, 4},
        {"unset takes the definition", kUnset, three, 3},
        {"unset and unset", kUnset, unsetDefinition, 0},
        {"no definition record", 2, 99, 2},
        {"no definition at all", kUnset, kUnset, 0},
    };
    std::vector<std::uint32_t> students;
    std::vector<std::uint32_t> stored;
    // Each case has a student of its own, so the student's level must equal that of the case's
    // condition.
    for (const auto& c : cases) {
        students.push_back(AddStudent(c.what));
        stored.push_back(Add<XDBCustomField>(school_->STUD_MEDC(), [&](XDBCustomField& f) {
            f.SetOwnerIdx(students.back());
            f.SetFieldDefIdx(c.definition);
            f.SetValueType(c.level);
        }));
    }
    // A second, lower condition of the first student and a hidden high one of the second.
    Add<XDBCustomField>(school_->STUD_MEDC(), [&](XDBCustomField& f) {
        // It has no definition and stays at 1, below the 3 of the student's first condition.
        f.SetOwnerIdx(students[0]);
        f.SetValueType(1);
    });
    Add<XDBCustomField>(school_->STUD_MEDC(), [&](XDBCustomField& f) {
        f.SetOwnerIdx(students[1]);
        // If hidden conditions counted, this student's level would be 9 instead of 4.
        f.SetValueType(9);
        f.SetVisible(false);
    });
    const std::uint32_t staff = AddStaff("T1", "Smith");
    const std::uint32_t staffCondition =
        Add<XDBCustomField>(school_->STAF_MEDC(), [&](XDBCustomField& f) {
            f.SetOwnerIdx(staff);
            f.SetFieldDefIdx(three);
            f.SetValueType(1);
        });
    const std::uint32_t without = AddStudent("none");
    Run();

    // Checks both places the run writes to: the raised level in the condition itself and the
    // summary in the student's record.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Read<XDBCustomField>(school_->STUD_MEDC(), stored[i])->GetValueType(),
                  cases[i].result)
            << cases[i].what;
        EXPECT_EQ(Read<KVDBStudent>(school_->STUD(), students[i])->GetMedSeverity(),
                  cases[i].result)
            << cases[i].what;
    }
    EXPECT_EQ(Read<KVDBStudent>(school_->STUD(), without)->GetMedSeverity(), 0u);
    EXPECT_EQ(Read<XDBCustomField>(school_->STAF_MEDC(), staffCondition)->GetValueType(), 3u);
    EXPECT_EQ(Read<KVDBStaff>(school_->STAF(), staff)->GetMedSeverity(), 3u);
}

// The highest outcome severity counts first, and a perpetrated negative incident gives 3 even
// beside a mild outcome. Positive incidents alone give 1, but they do not lift an outcome of
// severity 0. A student with neither gets 2. The incident type's own severity of 4 does not appear
// in any result.
TEST_F(SummariesTest, ConductStatusFromOutcomeSeveritiesThenPerpetratedIncidents) {
    KVLDBSchoolDatabase& db = *school_;
    const std::uint32_t none = AddType(db.CDOU_TYPE(), "Talk", 0);
    const std::uint32_t mild = AddType(db.CDOU_TYPE(), "Warning", 1);
    const std::uint32_t severe = AddType(db.CDOU_TYPE(), "Suspension", 3);
    const std::uint32_t negative = AddType(db.CDIN_TYPE(), "Fighting", 4);
    const std::uint32_t positive = AddType(db.CDIN_TYPE(), "Helping", 4, true);
    const std::uint32_t fight = AddIncident("I1");
    const std::uint32_t help = AddIncident("I2");
    const std::uint32_t broken = AddIncident("I3");
    Link(db.CDIN_TYLK(), fight, negative);
    Link(db.CDIN_TYLK(), help, positive);
    Link(db.CDIN_TYLK(), broken, 99);             // a type that does not exist
    // If this link counted, the helping incident would have a negative type and the student who
    // perpetrated only that one would no longer get 1.
    Link(db.CDIN_TYLK(), help, negative, false);  // hidden: not counted

    using Setup = std::function<void(std::uint32_t)>;
    // Returns a step that is run later, once the student exists. The type is captured by value
    // because the parameter is gone by then. All outcomes belong to the fight, yet being the
    // target of one does not make a student its perpetrator: the mild outcome alone gives 1, not
    // 3.
    auto outcome = [&](std::uint32_t type) {
        return [&, type](std::uint32_t student) {
            Add<KVDBCndOut>(db.CDOU(), [&](KVDBCndOut& o) {
                o.SetOwnerIdx(fight);
                o.SetTargetIdx(student);
                o.SetTypeIdx(type);
            });
        };
    };
    // Captures the incident by value for the same reason as the outcome steps do their type.
    auto perpetrated = [&](std::uint32_t incident) {
        return [&, incident](std::uint32_t student) { Link(db.CDIN_PERP(), incident, student); };
    };
    const struct {
        const char* what;
        std::vector<Setup> setup;
        std::uint32_t severity;
    } cases[] = {
        {"outcomes of severity 1 and 3", {outcome(mild), outcome(severe)}, 3},
        {"an outcome of severity 1", {outcome(mild)}, 1},
        {"perpetrated a negative incident", {perpetrated(fight)}, 3},
        {"perpetrated positive incidents only", {perpetrated(help)}, 1},
        {"neither", {}, 2},
        {"a mild outcome and a negative incident", {outcome(mild), perpetrated(fight)}, 3},
        {"an outcome of severity 0 and a positive incident", {outcome(none), perpetrated(help)}, 0},
        {"an outcome without type, links to nothing",
         {outcome(99), perpetrated(broken), perpetrated(42)},
         2},
    };
    std::vector<std::uint32_t> students;
    for (const auto& c : cases) {
        students.push_back(AddStudent(c.what));
        // The steps need the student's record number, so they run right after the student is added
        // and before the optimiser does.
        for (const Setup& setup : c.setup) setup(students.back());
    }
    Run();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Read<KVDBStudent>(db.STUD(), students[i])->GetCndSeverity(), cases[i].severity)
            << cases[i].what;
}

// One incident has several types, one has a single type, two have none and one is hidden. All
// outcomes belong to the first incident and vary in type, imported merits and target.
TEST_F(SummariesTest, IncidentsAndOutcomesAreCompletedFromTheirTypesNotesAndTargets) {
    KVLDBSchoolDatabase& db = *school_;
    const std::uint32_t student = AddStudent("S1", "Ann", "Lee");
    const std::uint32_t fighting = AddType(db.CDIN_TYPE(), "Fighting", 4);
    const std::uint32_t helping = AddType(db.CDIN_TYPE(), "Helping", 1, true);
    const std::uint32_t mixed = AddIncident("I1");
    const std::uint32_t good = AddIncident("I2");
    const std::uint32_t untyped = AddIncident("I3");
    const std::uint32_t alsoUntyped = AddIncident("I4");
    const std::uint32_t hidden = Add<KVDBCndIn>(db.CDIN(), [](KVDBCndIn& i) {
        i.SetAdminKey("I5");
        i.SetVisible(false);
    });
    // The names of the types found are joined in link order, and the link to 99 adds nothing. One
    // negative type is enough to make the incident not positive, although Helping is.
    Link(db.CDIN_TYLK(), mixed, fighting);
    Link(db.CDIN_TYLK(), mixed, helping);
    Link(db.CDIN_TYLK(), mixed, 99);
    Link(db.CDIN_TYLK(), good, helping);
    AddNote(db.CDIN_NOTE(), mixed, "Statement", 6);
    // Empty, so it is hidden and the incident's note level stays at 6.
    AddNote(db.CDIN_NOTE(), mixed, "", 8);

    auto type = [&](const char* name, std::uint32_t severity, std::uint32_t merits,
                    std::uint32_t demerits) {
        return Add<KVDBCndType>(db.CDOU_TYPE(), [&](KVDBCndType& t) {
            t.SetName(name);
            t.SetSeverity(severity);
            t.SetMerits(merits);
            t.SetDemerits(demerits);
        });
    };
    const std::uint32_t detention = type("Detention", 3, 0, 5);
    const std::uint32_t award = type("Award", 1, 3, 0);
    // Target 77 has no student record, so the target name is used, or the [No Name] text if that
    // is empty. O1 points at a stored student, whose own name wins over the text given. Types 98
    // and 99 do not exist.
    const struct {
        const char* key;
        std::uint32_t type;
        std::int32_t importedMerits;
        std::int32_t importedDemerits;
        std::uint32_t target;
        const char* targetName;
    } outcomes[] = {
        {"O1", detention, 2, 0, student, "ignored"},
        {"O2", award, 0, 0, 77, "Pat Roe"},
        {"O3", detention, 0, 0, 77, ""},
        {"O4", 99, 0, 4, kUnset, ""},
        {"O5", 98, 0, 0, kUnset, ""},
    };
    for (const auto& o : outcomes)
        Add<KVDBCndOut>(db.CDOU(), [&](KVDBCndOut& r) {
            r.SetOwnerIdx(mixed);
            r.SetAdminKey(o.key);
            r.SetTypeIdx(o.type);
            r.SetImportedMerits(o.importedMerits);
            r.SetImportedDemerits(o.importedDemerits);
            r.SetTargetIdx(o.target);
            r.SetTargetName(o.targetName);
        });
    // Record 1 is O2, the second outcome stored, and it is the only one expected to have a note
    // level above 0.
    AddNote(db.CDOU_NOTE(), 1, "Parent called", 5);
    Run();

    const struct {
        std::uint32_t incident;
        const char* name;
        bool positive;
        std::uint32_t noteLevel;
    } incidents[] = {
        {mixed, "Fighting, Helping", false, 6},
        {good, "Helping", true, 0},
        {untyped, "[No Name]", false, 0},
        {alsoUntyped, "[No Name]", false, 0},
    };
    for (const auto& e : incidents) {
        std::unique_ptr<KVDBCndIn> incident = Read<KVDBCndIn>(db.CDIN(), e.incident);
        EXPECT_STREQ(incident->GetDisplayName(), e.name);
        EXPECT_EQ(incident->GetPositive(), e.positive) << e.name;
        EXPECT_EQ(incident->GetNoteSeverity(), e.noteLevel) << e.name;
    }
    // A hidden incident is skipped: its note level is still unset, where a visible one without
    // notes ends at 0.
    std::unique_ptr<KVDBCndIn> untouched = Read<KVDBCndIn>(db.CDIN(), hidden);
    EXPECT_TRUE(untouched->GetDisplayName() == nullptr || *untouched->GetDisplayName() == '\0');
    EXPECT_EQ(untouched->GetNoteSeverity(), kUnset);

    // Imported numbers go before those of the type. O1 keeps its imported 2 although Detention
    // carries 5 demerits; without imports O2 takes Award's 3 and O3 takes Detention's 5 as -5. O4
    // has no type and gets -4 from its import. Without a type the severity is 2. A name that comes
    // from the target text goes whole into the last name.
    const struct {
        const char* name;
        std::uint32_t severity;
        std::int32_t merits;
        const char* lastName;
        const char* firstName;
        std::uint32_t noteLevel;
    } expected[] = {
        {"Detention", 3, 2, "Lee", "Ann", 0},  // imported merits win over the demerits
        {"Award", 1, 3, "Pat Roe", "", 5},        {"Detention", 3, -5, "[No Name]", "", 0},
        {"[No Name]", 2, -4, "[No Name]", "", 0},  // imported demerits count down
        {"[No Name]", 2, 0, "[No Name]", "", 0},
    };
    for (std::uint32_t n = 0; n < std::size(expected); ++n) {
        std::unique_ptr<KVDBCndOut> outcome = Read<KVDBCndOut>(db.CDOU(), n);
        const auto& e = expected[n];
        EXPECT_STREQ(outcome->GetDisplayName(), e.name) << n;
        EXPECT_EQ(outcome->GetSeverity(), e.severity) << n;
        EXPECT_EQ(outcome->GetMerits(), e.merits) << n;
        EXPECT_STREQ(outcome->GetTargetLastName(), e.lastName) << n;
        EXPECT_STREQ(outcome->GetTargetFirstName(), e.firstName) << n;
        EXPECT_EQ(outcome->GetNoteSeverity(), e.noteLevel) << n;
    }
    // One line for the first incident and the first outcome without a type.
    std::vector<std::string> untypedLines;
    // Other messages may come from the same place in the log, so only those about missing types
    // are kept. I4 and O5 lack a type too but add no line.
    for (const std::string& line : log_.From("KVLDBOptimTableBuilder::LogInfo"))
        if (line.find("no type assigned") != std::string::npos) untypedLines.push_back(line);
    EXPECT_EQ(untypedLines,
              (std::vector<std::string>{
                  "7 KVLDBOptimTableBuilder::LogInfo Incident I3 has no type assigned.",
                  "7 KVLDBOptimTableBuilder::LogInfo Outcome O4 has no type assigned."}));
}

// Balances are whole numbers in ten-thousandths: 10.00 + 5.50 - 20.00 is -4.50, stored as -45000,
// and 1.25 is stored as 12500.
TEST_F(SummariesTest, FeeBalanceIsTheSumOfCreditsLessDebitsOfVisibleFees) {
    const std::uint32_t owing = AddStudent("S1");
    const std::uint32_t other = AddStudent("S2");
    const std::uint32_t none = AddStudent("S3");
    auto fee = [&](std::uint32_t owner, float credit, float debit, bool visible = true) {
        Add<KVDBFee>(school_->STUD_FEES(), [&](KVDBFee& f) {
            f.SetOwnerIdx(owner);
            f.SetAdminKey(std::to_string(credit).c_str());
            f.SetCredit(credit);
            f.SetDebit(debit);
            f.SetVisible(visible);
        });
    };
    fee(owing, 10.00f, 0);
    fee(owing, 0, 20.00f);
    fee(other, 1.25f, 0);
    fee(owing, 5.50f, 0);
    // Counted, this hidden debit would lower the balance to -103.50.
    fee(owing, 0, 99.0f, false);
    Run();

    // The balance is returned unsigned, so -45000 arrives as 4294922296 and the cast brings the
    // sign back.
    EXPECT_EQ(static_cast<std::int32_t>(Read<KVDBStudent>(school_->STUD(), owing)->GetFeeBalance()),
              -45000);
    EXPECT_EQ(Read<KVDBStudent>(school_->STUD(), other)->GetFeeBalance(), 12500u);
    EXPECT_EQ(Read<KVDBStudent>(school_->STUD(), none)->GetFeeBalance(), 0u);
}

}  // namespace
