// The summaries on persons and their records: implicit persons hidden, contacts put in calling
// order, note, medical and conduct levels, completed conduct records and fee balances. Schools
// are built through the record classes and checked in their records.
#include <limits>

#include "core/xexception.h"

#include "optimiser_test_support.h"

namespace {

using optimtest::SchoolTest;

using SummariesTest = SchoolTest;

constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();

std::unique_ptr<KVDBNote> ReadNote(KVDBNoteTable* table, std::uint32_t n) {
    table->OpenRead(nullptr);
    std::unique_ptr<KVDBNote> note =
        XDBRecordAs<KVDBNote>(table->ReadRecord(static_cast<std::int32_t>(n)));
    table->Close();
    return note;
}

TEST_F(SummariesTest, NoteLevelIsTheHighestVisibleNoteAndEmptyNotesAreHidden) {
    KVDBNoteTable* notes = school_->SECT_NOTE();
    struct Note {
        std::uint32_t owner;
        const char* title;
        const char* content;
        std::uint32_t severity;
        bool visible;
    };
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

    const struct {
        std::uint32_t owner;
        std::uint32_t level;
    } cases[] = {{0, 3}, {1, 4}, {2, kUnset}, {3, 0}};
    optimiser_->SetSchoolDatabase(school_.get());
    for (const auto& c : cases)
        EXPECT_EQ(optimiser_->GetMaxNoteLevel(notes, c.owner), c.level) << c.owner;
    EXPECT_EQ(notes->GetOpenMode(), kXDBOpenWrite);  // the caller's pass closes it
    school_->CloseAllTables();

    EXPECT_TRUE(ReadNote(notes, 0)->IsVisible());
    EXPECT_TRUE(ReadNote(notes, 1)->IsVisible());
    EXPECT_FALSE(ReadNote(notes, 2)->IsVisible());
    EXPECT_EQ(ReadNote(notes, 2)->GetSeverity(), 5u);
    // Hidden, it no longer takes part.
    EXPECT_EQ(optimiser_->GetMaxNoteLevel(notes, 0), 3u);
    school_->CloseAllTables();
    EXPECT_THROW(optimiser_->GetMaxNoteLevel(school_->STUD(), 0), XException);
}

}  // namespace
