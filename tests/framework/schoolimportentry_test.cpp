/*
 * Checks the record that describes one school to import and the list that holds such records. An
 * entry starts with fixed defaults, keeps the first creator it is given and the latest export date
 * it can read. The list takes ownership of its entries, and one list is shared by the whole
 * process, so tests that use it must allow for entries already there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/schoolimportentry.h"

namespace {

TEST(SchoolImportEntry, DefaultsOfANewEntry) {
    const SchoolImportEntry e;
    EXPECT_TRUE(e.Folder.IsEmpty());
    EXPECT_TRUE(e.Process);
    EXPECT_FALSE(e.VerifyRequested);
    EXPECT_TRUE(e.ImportDuration.IsNone());
    EXPECT_TRUE(e.UpdateDuration.IsNone());
    EXPECT_TRUE(e.ExportDate.IsNone());
    for (const XString* text :
         {&e.VerifyText1, &e.VerifyText2, &e.CreatorExtra, &e.PendingExportDate, &e.Creator,
          &e.ExtractSchoolName, &e.Name, &e.SchoolKey, &e.SchoolId, &e.StudentPhotos.IdentName,
          &e.StaffPhotos.IdentName})
        EXPECT_EQ(text->Length(), 0);
    // The import's photo steps act only on the kinds 1 to 3: students start "unset", staff 0.
    EXPECT_EQ(e.StudentPhotos.IdentKind, -1);
    EXPECT_EQ(e.StaffPhotos.IdentKind, 0);
    for (const SchoolPhotoSource* p : {&e.StudentPhotos, &e.StaffPhotos}) {
        EXPECT_TRUE(p->Folder.IsEmpty() && p->SecondFolder.IsEmpty());
        EXPECT_FALSE(p->FolderFlag || p->IdentFlag);
    }
}

TEST(SchoolImportEntry, TheFirstCreatorStays) {
    // The result tells whether the given name agrees with the stored one, not whether anything was
    // stored: the first name is kept, the same name succeeds again, another fails and changes
    // nothing.
    SchoolImportEntry e;
    EXPECT_TRUE(e.SetCreator("Bridge A"));
    EXPECT_TRUE(e.SetCreator("Bridge A"));
    EXPECT_FALSE(e.SetCreator("Bridge B"));
    EXPECT_FALSE(e.SetCreator("bridge a")) << "case-sensitive";
    EXPECT_TRUE(e.Creator.Equals("Bridge A"));

    SchoolImportEntry unset;
    // A null name succeeds but leaves the creator unset, so the next name can still become the
    // first.
    EXPECT_TRUE(unset.SetCreator(nullptr));
    EXPECT_TRUE(unset.SetCreator("Later"));
    EXPECT_TRUE(unset.Creator.Equals("Later"));
}

TEST(SchoolImportEntry, ExportDateKeepsTheLatest) {
    struct Step {
        const char* text;
        bool accepted;
        const char* storedAfter;  // yyyymmdd, or "" for no date
    };
    // The result says whether the text could be read, not whether the date was kept: 2014-12-31 is
    // accepted, yet 20150601 stays because it is later. Text after the date, such as 13:45, does
    // not hinder reading, and unreadable text leaves the stored date alone.
    const Step steps[] = {
        {"not a date", false, ""},        {"2015-06-01", true, "20150601"},
        {"2014-12-31", true, "20150601"}, {"2015-06-02 13:45", true, "20150602"},
        {"", false, "20150602"},
    };
    SchoolImportEntry e;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(e.SetExportDateTime(s.text, "YYYY-MM-DD"), s.accepted);
        EXPECT_EQ(std::string(e.ExportDate.Format("YYYYMMDD").CStr()), s.storedAfter);
    }
}

TEST(SchoolImportEntry, OneSchoolListPerProcess) {
    SchoolList& list = SchoolImportList();
    EXPECT_EQ(&list, &SchoolImportList());
    EXPECT_EQ(list.GrowStep(), 5);
    // Counted relative to this value, because the shared list may already hold entries from
    // elsewhere in the process.
    const int before = list.Count();
    // The process-wide list keeps its entries until the process ends.
    auto owned = std::make_unique<SchoolImportEntry>();
    // Taken before the move, which leaves owned null; it is the address the list must hand back.
    SchoolImportEntry* entry = owned.get();
    EXPECT_EQ(&list.Append(std::move(owned)), entry);
    EXPECT_EQ(SchoolImportList().Count(), before + 1);
    EXPECT_EQ(SchoolImportList().At(before), entry);
}

// Entries keep their order and their addresses while the array grows past its first step.
TEST(SchoolImportEntry, ListKeepsOrderAndAddressesAsItGrows) {
    SchoolList list;
    std::vector<const SchoolImportEntry*> appended;
    // Twelve entries are more than twice the growth step of 5, so the array has to grow more than
    // once while the earlier addresses must stay valid.
    for (int i = 0; i < 12; ++i) {
        SchoolImportEntry& entry = list.Append(std::make_unique<SchoolImportEntry>());
        entry.SchoolId.Assign(std::to_string(i).c_str());
        appended.push_back(&entry);
    }
    ASSERT_EQ(list.Count(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(list.At(i), appended[static_cast<std::size_t>(i)]);
        EXPECT_STREQ(list.At(i)->SchoolId.CStr(), std::to_string(i).c_str());
    }
    // The list owns the entries, so the pointers in appended must not be followed after this.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GrowStep(), 5);
}

}  // namespace
