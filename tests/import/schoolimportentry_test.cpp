/*
 * Pins the behaviour of one school's import record, of the process-wide list that holds such
 * records, and of the import exceptions. The record tests build fresh entries, call a setter
 * several times in a row and check both its return value and the stored field, since the two can
 * differ. The list test adds to state shared by the whole process, so it counts relative to what
 * it finds. The exception tests throw each kind and catch it through its base class.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/xvector.h"
#include "import/kvimpexception.h"
#include "import/schoolimportentry.h"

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
    SchoolImportEntry e;
    EXPECT_TRUE(e.SetCreator("Bridge A"));
    EXPECT_TRUE(e.SetCreator("Bridge A"));
    EXPECT_FALSE(e.SetCreator("Bridge B"));
    EXPECT_FALSE(e.SetCreator("bridge a")) << "case-sensitive";
    EXPECT_TRUE(e.Creator.Equals("Bridge A"));

    SchoolImportEntry unset;
    // A null creator is accepted but does not claim the slot, so the next real name can still be
    // stored.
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
    // The steps share one entry, so their order matters. The return value tells whether the text
    // could be read, not whether it was stored: 2014-12-31 returns true, yet 20150601 stays
    // because it is later. The time after 2015-06-02 does no harm although the mask covers only
    // the date, and unreadable or empty text leaves the stored date alone.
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
    XVector& list = SchoolImportList();
    EXPECT_EQ(&list, &SchoolImportList());
    EXPECT_EQ(list.GrowStep(), 5);
    // Other code in the process may already have added entries, so the checks are relative: with 2
    // entries before, the count becomes 3 and the new one sits at index 2.
    const int before = list.Count();
    // Entries stay until the process ends; the list never deletes them.
    auto* entry = new SchoolImportEntry();
    list.Append(entry);
    EXPECT_EQ(SchoolImportList().Count(), before + 1);
    EXPECT_EQ(SchoolImportList().GetAt(before), entry);
}

TEST(ImportExceptions, EveryKindIsAnXExceptionWithCodeZero) {
    const std::function<void()> throwers[] = {
        [] { throw EKVImpException("plain"); },
        [] { throw EKVImpWarning("warning"); },
        [] { throw EKVImpError("error"); },
        [] { throw EKVImpFatalError("fatal"); },
    };
    const char* messages[] = {"plain", "warning", "error", "fatal"};
    for (int i = 0; i < 4; ++i) {
        try {
            throwers[i]();
            // Reached only when the thrower returns normally; without it, a missing throw would
            // pass unnoticed.
            ADD_FAILURE() << "nothing thrown";
        } catch (const XException& e) {
            EXPECT_STREQ(e.what(), messages[i]);
            EXPECT_EQ(e.OsError(), 0);
            // Catching by reference keeps the thrown object's real type, which this cast needs.
            EXPECT_NE(dynamic_cast<const EKVImpException*>(&e), nullptr);
        }
    }
    // The three kinds stay apart, so each handler catches only its own.
    EXPECT_THROW(throw EKVImpWarning("w"), EKVImpWarning);
    try {
        throw EKVImpError("e");
    } catch (const EKVImpFatalError&) {
        ADD_FAILURE() << "an error is not fatal";
    } catch (const EKVImpError& e) {
        const EKVImpError copy(e);
        EXPECT_STREQ(copy.what(), "e");
    }
    // EXPECT_STREQ tells a null pointer from an empty string, so a null message has to come back
    // as real, empty text.
    EXPECT_STREQ(EKVImpException(nullptr).what(), "");
    EXPECT_EQ(EKVImpException("locked", 32).OsError(), 32);
}

}  // namespace
