#pragma once
// One entry of the process-wide school list: a school whose extracts the import reads. The
// builder controller creates the entry, fills the fields it knows (folder, name, school key,
// school ID, photo settings) and appends it to the list; the import, the optimiser and the
// diagnostic-package generator read it, and the extracts' pragmas fill the rest while a school
// is imported.
#include "core/xdate.h"
#include "core/xfilespec.h"
#include "core/xstring.h"
#include "core/xtime.h"
#include "core/xvector.h"
#include "framework/tableaccount.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Where the photos of one kind of person come from. The controller sets folder "\", kind 0 and
// name "PhotoID"; the import reads the kind (its photo steps act only on the kinds 1, 2 and 3)
// and the name, and nothing reads the other four.
struct SchoolPhotoSource {
    explicit SchoolPhotoSource(int identKind) : IdentKind(identKind) {}

    XFileSpec Folder;
    bool FolderFlag = false;
    XFileSpec SecondFolder;
    // The photo-identifier kind.
    int IdentKind;
    bool IdentFlag = false;
    // The photo-identifier name: the extract column that identifies a person's photo.
    XString IdentName;
};

// An update extract that the school's full export already held, so that it was not applied.
// Kept from night to night so that the file is not staged or read again while it stays as it
// was: a file of "Updates" whose staged copy was removed, or a file of the data folder itself,
// which stays where it is (the school wrote it there, or it is a staged copy whose source in
// "Updates" has been written over since).
struct RetiredUpdate {
    // The file's name in its folder, as the file system's bytes.
    std::string Name;
    // The stamp it was ordered by, YYYYMMDDHHNNSS.
    std::string Stamp;
    // Size and modification time (UTC, YYYYMMDDHHNNSSZZZ) of the file when it was retired, and
    // a hash of its bytes in hex (empty when remembered without): a file written anew under the
    // same name is another update unless its bytes are the same. Keyed: the hash is keyed by the
    // school's salt (DatedExtractSalt); else it is the plain SHA-256 a row of an earlier version
    // keeps.
    std::int64_t Size = 0;
    std::string Modified;
    std::string Hash;
    bool Keyed = false;
    // The file is in the data folder itself, not in "Updates".
    bool InDataFolder = false;
    // Of one read before it was retired, the columns its tables held by key column: it stays
    // retired while full extracts newer than it bring them all. Unknown for one retired unread.
    TableColumns Held;
    bool HeldKnown = false;
};

// A full extract the run dated by its file, because it declares no export date the run can
// believe, remembered by a hash of its bytes: those bytes stand for the time they were first
// seen, whatever time a later copy gives their file (a sync tool, a restore with plain cp), and
// keep it once the date they declare is believed. Kept from night to night in the saved build.
struct DatedExtract {
    // The hash of the bytes, in lower-case hex: keyed by the school's salt, over the bytes with
    // each CR LF read as LF (see kvimport::FirstSeen); in a row of an earlier version, the plain
    // SHA-256 of the bytes.
    std::string Hash;
    // The local time (YYYYMMDDHHNNSS) the bytes stand for: the earliest time a file of them had,
    // or the run's time when that was later.
    std::string Dated;
    // The file the bytes were last seen as: its name (a hash of its bytes, keyed as Hash, in hex),
    // size and modification time (UTC, YYYYMMDDHHNNSSmmm); no name when unknown. While a file of
    // that name keeps that size and time it holds these bytes, and is not read again to tell.
    std::string Name;
    std::int64_t Size = -1;
    std::string Modified;
    // The bytes declare an export date of their own, which the run could not believe when it
    // dated them (one later than the run): once the run's clock passes it, the bytes keep the
    // date they were given.
    bool Declared = false;
    // Seen among tonight's full extracts (not kept).
    bool SeenTonight = false;
};

class SchoolImportEntry {
public:
    SchoolImportEntry() = default;
    SchoolImportEntry(const SchoolImportEntry&) = delete;
    SchoolImportEntry& operator=(const SchoolImportEntry&) = delete;

    // Stores the creator when none is stored yet or it is the same text; false (and the stored
    // value kept) when the extracts name another creator. Null is taken as the empty text.
    bool SetCreator(const char* text);
    // Parses the text as a date with the pattern (XDate::Parse); false when it cannot be read.
    // Otherwise keeps the later of the stored and the parsed date (no date is the earliest) and
    // returns true. Only the date is kept.
    bool SetExportDateTime(const char* text, const char* pattern);

    // The school's data folder: absolute, ending in a separator.
    XFileSpec Folder;
    // The school is to be imported and updated in this run.
    bool Process = true;
    bool VerifyRequested = false;
    XString VerifyText1;
    XString VerifyText2;
    XTime ImportDuration;
    XTime UpdateDuration;
    XString CreatorExtra;
    XDate ExportDate;
    // The day of the newest stamp of an update read in this run that brought attendance marks
    // (stamps later than the run's clock count as now); no date when none did.
    XDate NewestUpdateDate;
    // An export date whose text did not parse under the date format then in force.
    XString PendingExportDate;
    XString Creator;
    XString ExtractSchoolName;
    // The school's name in progress texts, log texts and the diagnostic package's name.
    XString Name;
    // The value of the "school" option: a comma-separated list, or empty.
    XString SchoolKey;
    // Names the school database's sub-folder and the school's record in the local database.
    XString SchoolId;
    SchoolPhotoSource StudentPhotos{-1};
    SchoolPhotoSource StaffPhotos{0};
    // The retired updates the program remembers for the school: read before the first staging,
    // brought up to date by the import, written back by the Auguron build. Changed: they differ
    // from what was read.
    std::vector<RetiredUpdate> RetiredUpdates;
    bool RetiredUpdatesRead = false;
    bool RetiredUpdatesChanged = false;
    // The full extracts the program remembers dating by their files: read by the import's first
    // full extract without a believed date, brought up to date by it, written back by the Auguron
    // build. Changed: they differ from what was read.
    std::vector<DatedExtract> DatedExtracts;
    bool DatedExtractsRead = false;
    bool DatedExtractsChanged = false;
    // The salt of their hashes (hex; made by the first run that needs one, saved with them), and
    // the rows an earlier version saved without a salt: each is taken into DatedExtracts, keyed,
    // when its file is met, and those not met tonight are not saved again.
    std::string DatedExtractSalt;
    std::vector<DatedExtract> UnkeyedDatedExtracts;
    // Whether every extract of the last saved build's night ended its last table with its "*"
    // line (read before the import), and whether every one read tonight did (saved with the
    // build): a school whose export always ends its tables has an extract cut short when one
    // does not.
    bool TablesEndedLastNight = false;
    bool TablesEnded = true;
    // The tables each full extract stored on the last saved build's night (read before the
    // import; Remembered: that build kept them), and those stored tonight (Stored: the full
    // extracts were read, and the build saves them): a night that no longer brings one of the
    // remembered tables is not built.
    ExtractTables TablesLastNight;
    bool TablesRemembered = false;
    ExtractTables TablesTonight;
    // The same, table by table: two tables of one key in one extract are two.
    ExtractShapes ShapesLastNight;
    ExtractShapes ShapesTonight;
    bool TablesStored = false;
    // The texts of the tables no cache keeps that the last saved night's full extracts stored
    // (read before the import), and tonight's, read from the extracts or again from those.
    std::vector<TableText> TableTextsLastNight;
    std::vector<TableText> TableTextsTonight;
    // The school's word on what it no longer sends was read tonight, and its bytes as read:
    // removed once the build is saved, if it still holds them.
    bool StoppedTablesRead = false;
    QByteArray StoppedTablesBytes;
    // The kinds of values no full extract brought tonight: the build keeps them as the last
    // saved build cached them.
    std::vector<KeptValues> KeptTonight;
    // The kinds of records a table left out held that another table brought tonight: the build
    // keeps the records of them it cached that tonight did not bring again.
    std::vector<KeptValues> KeptBeside;
    // Of the kinds kept tonight, those of a table left out that tonight's updates bring in
    // part (their tables lack columns it held): a record of them the last build cached keeps
    // its cached values, as the update's part alone would make it anew without the rest.
    std::vector<KeptValues> KeptInPart;
    // The kinds of records a table the school's word stopped held that another table brought
    // tonight: the records of them the build cached that tonight did not bring again are
    // forgotten without a word, as a stopped table is.
    std::vector<KeptValues> StoppedBeside;
    // The kinds of values kept tonight (KeptTonight, KeptBeside) that a table left out held: the
    // night holds them as the last saved night had them, so an evaluation made once (a grading
    // period's grades, a calendar's first school days) waits for the table to come again.
    std::vector<KeptValues> KeptLeftOut;
    // The students (by record number) to whom tonight's updates gave a parking spot, an empty
    // one too: where the spots are kept, such a spot is the update's, not one the night lacks.
    std::set<std::int32_t> ParkingSpotsUpdated;
    // Those to whom they gave a name to go by: kept, a goes-by name that is his first name is the
    // update's, not one the night lacks.
    std::set<std::int32_t> GoesByNamesUpdated;
    // The updates of the data folder tonight's night read whole or passed over, each as
    // "size name" (the name as the file system's bytes), saved
    // with the build (Settled: the night's updates were read). A staged copy no saved build
    // settled was never read whole: it gives way to what its source in "Updates" holds later.
    std::vector<std::string> UpdatesSettled;
    bool UpdatesSettledKnown = false;
    // The kinds of the records only some students have (the names auguron::kConductPerpetrators
    // and the others give them) tonight's extracts brought, a table or column of the kind even
    // without a line; Known: the import told.
    QStringList KindsBrought;
    bool KindsBroughtKnown = false;
};

// The schools of a run, in the order they were appended. The list owns its entries and deletes
// them when it is cleared or destroyed; a pointer or reference to an entry stays valid until
// then, however the list grows. Its array grows by 5 entries at a time.
class SchoolList {
public:
    SchoolList();
    ~SchoolList();
    SchoolList(const SchoolList&) = delete;
    SchoolList& operator=(const SchoolList&) = delete;

    int Count() const { return entries_.Count(); }
    // The entry at index, 0 <= index < Count().
    SchoolImportEntry* At(int index) const {
        return static_cast<SchoolImportEntry*>(entries_.GetAt(index));
    }
    // Takes the entry (not null) and returns it.
    SchoolImportEntry& Append(std::unique_ptr<SchoolImportEntry> entry);
    // Deletes every entry.
    void Clear();
    // The number of entries by which the array grows.
    int GrowStep() const { return entries_.GrowStep(); }

private:
    // The only untyped store of the entries; every entry in it is owned.
    XVector entries_{5};
};

// The process-wide school list, made on first use and never destroyed, so that its entries stay
// reachable until the process ends.
SchoolList& SchoolImportList();
