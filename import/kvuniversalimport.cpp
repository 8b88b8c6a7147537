#include "import/kvuniversalimport.h"
#include "import/kvimportstate.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "auguron/databasefiles.h"
#include "auguron/datedextracts.h"
#include "auguron/extracttables.h"
#include "auguron/retiredupdates.h"
#include "auguron/sqlliteimporter.h"
#include "core/xexception.h"
#include "core/xfile.h"
#include "core/xfolderiterator.h"
#include "core/xstop.h"
#include "core/xtextfile.h"
#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "framework/reporter.h"
#include "framework/schoolimportentry.h"
#include "import/extractlisting.h"
#include "import/extractsource.h"
#include "import/kvimpexception.h"
#include "import/kvimportfield.h"
#include "import/kvimportfiles.h"
#include "import/kvimportheaderstate.h"
#include "import/kvimportpackage.h"
#include "import/kvimportpersonline.h"
#include "import/kvimporttables.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "recorddb/engine/xdbtableerror.h"
#include "recorddb/school/kvdbschool.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace kvimport {

QString OsPath(const XFileSpec& spec) {
    return platform::ToOsPathString(spec.Path());
}

XDateTime Now() {
    XDateTime now;
    now.SetNow();
    return now;
}

}  // namespace kvimport

namespace {

using kvimport::Now;
using kvimport::OsPath;

// The budget of a school database while it is imported.
constexpr std::uint32_t kSchoolMemoryBudget = 200000000;
// The product key of the teacher edition.
constexpr char kTeacherProduct[] = "orvalin";
// How the log shows a moment an export is dated by.
constexpr char kStampPattern[] = "YYYYMMDDHHNNSS";

QString Text(const XString& text) {
    return platform::NarrowToQt(text.CStr(), text.Length());
}

// The time-of-day part of the time since start; whole days are dropped.
XTime Elapsed(const XDateTime& start) {
    return XTime(Now().Difference(start).milliseconds);
}

// Where the scramble run puts a school's anonymised Auguron database: beside the original, in
// this sub-folder of the school folder.
constexpr char kAuguronsFolderName[] = "Augurons";
constexpr char kAuguronsDatabaseName[] = "Augurons.db";
constexpr char kScrambledDatabaseName[] = "Augurons_Scrambled.db";

// Notes in the entry the kinds of the records only some students have that tonight's headers
// brought.
void NoteKindsBrought(SchoolImportEntry* entry, const std::vector<const char*>& kinds, bool known) {
    entry->KindsBrought.clear();
    for (const char* kind : kinds) entry->KindsBrought.append(QLatin1String(kind));
    entry->KindsBroughtKnown = known;
}

}  // namespace

KVUniversalImport::KVUniversalImport(SchoolList* schoolList, KVLDBDatabase* localDatabase,
                                     const ProviderFilters* filters, QObject* logReceiver,
                                     bool verify)
    : QObject(nullptr),
      personLine_(std::make_unique<PersonLine>()),
      state_(std::make_unique<State>(filters, schoolList, localDatabase, verify)),
      header_(std::make_unique<KVImportFieldList>()),
      headerState_(std::make_unique<HeaderState>()) {
    using I = KVUniversalImport;
    ConnectReporter<I>(this,
                       {&I::writeLog, &I::writeProgress, &I::writeProgressIncrement,
                        &I::writeProgressWarning, &I::writeError},
                       logReceiver);
    XDateTime now;
    now.SetNow();
    state_->optimiser = std::make_unique<Optimiser>(now, logReceiver);
    RegisterStandardFields();
}

KVUniversalImport::~KVUniversalImport() {
    ReleaseSchool();
}

void KVUniversalImport::SetListing(ExtractListing* listing) {
    state_->listing = listing;
}

void KVUniversalImport::SetAccount(NightAccount* account) {
    state_->account = account;
}

NightAccount& KVUniversalImport::Account() {
    return state_->account != nullptr ? *state_->account : state_->ownAccount;
}

XDate KVUniversalImport::FullExportDate() const {
    return state_->fullExportDate;
}

const KVUniversalImport::KVImportFieldDefList& KVUniversalImport::Vocabulary() const {
    return state_->vocabulary;
}

const KVImportFieldDef* KVUniversalImport::IgnoreDef() const {
    return state_->ignoreDef;
}

const KVImportFieldDef* KVUniversalImport::ConcatDef() const {
    return state_->concatDef;
}

const KVLut& KVUniversalImport::AliasTable() const {
    return state_->aliasTable;
}

const KVLut& KVUniversalImport::ColumnTable() const {
    return state_->columnTable;
}

const XNameFormat& KVUniversalImport::NameFormat() const {
    return state_->nameFormat;
}

const KVUniversalImport::Optimiser& KVUniversalImport::TableOptimiser() const {
    return *state_->optimiser;
}

const KVUpdateFileArray& KVUniversalImport::UpdateFiles() const {
    return state_->updateFiles;
}

const ProviderFilters& KVUniversalImport::Filters() const {
    return state_->filters;
}

void KVUniversalImport::RemoveCustomFieldDefs() {
    state_->vocabulary.RemoveCustom();
}

int KVUniversalImport::SchoolCount() const {
    return state_->schoolList != nullptr ? state_->schoolList->Count() : 0;
}

SchoolImportEntry* KVUniversalImport::School(int index) const {
    return state_->schoolList->At(index);
}

// The entry's database in the local database, every table recreated empty with its default
// records, and the school registered in the local school table with custom-field ordinal 0.
// XException without a local database. Nothing is done for a database this importer made
// afresh and has not opened since: making it again would leave the very same tables.
void KVUniversalImport::CreateSchoolDatabase(const SchoolImportEntry* entry) {
    if (state_->localDatabase == nullptr)
        XThrowError(0, "No local database for the school: %s", entry->Name.CStr());
    for (const XString& id : state_->freshSchools)
        if (id.Equals(entry->SchoolId.CStr())) return;
    state_->localDatabase->CreateSchoolDatabase(entry->SchoolId.CStr());
    state_->freshSchools.push_back(entry->SchoolId);
}

int KVUniversalImport::CountPendingWork() {
    // Each count makes every database afresh, whatever was done to it since the last one; the
    // staging and the import right after it find the databases fresh and leave them be.
    state_->freshSchools.clear();
    // The run's folders as they are now: a listing the import made for an earlier run is gone.
    state_->ownListing.reset();
    int count = 0;
    for (int i = 0; i < SchoolCount(); ++i) {
        SchoolImportEntry* entry = School(i);
        if (entry->Process) CreateSchoolDatabase(entry);
        const bool updatesDue = StageUpdateFiles(entry);
        // Staging answers exactly as the process flag does, so an entry counts 4 or 0; the
        // caller only tells zero from non-zero.
        if (entry->Process) ++count;
        if (updatesDue) ++count;
        if (entry->Process || updatesDue) count += 2;
    }
    return count;
}

// ---- the driver ----

int KVUniversalImport::ImportUpdateSchools(QStringList* results) {
    ReleaseSchool();
    state_->realImport = true;
    if (state_->account == nullptr) state_->ownAccount.Begin();
    for (int i = 0; i < SchoolCount(); ++i) {
        SchoolImportEntry* entry = School(i);
        int result = 0;
        // The position is taken before the school's files are released, so that the line
        // names the file and line the failure came from.
        try {
            result = ImportUpdateSchool(entry, results);
        } catch (const XException& e) {
            const LogMessage message("%1 %2", FilePosition(), logtext::Failure(e.what()));
            ReleaseSchool();
            Log(loglevel::kError, message, "KVUniversalImport::ImportUpdateSchools");
            Account().Fail(message);
            result = 1;
        } catch (const std::bad_alloc&) {
            const LogMessage message(NightAccount::kNoMemory);
            ReleaseSchool();
            Log(loglevel::kError, message, "KVUniversalImport::ImportUpdateSchools");
            Account().Fail(message);
            result = 1;
        } catch (...) {
            const LogMessage message("%1 Unknown error terminated import.", FilePosition());
            ReleaseSchool();
            Log(loglevel::kError, message, "KVUniversalImport::ImportUpdateSchools");
            Account().Fail(message);
            result = 1;
        }
        ReleaseSchool();
        if (result != 0) {
            // With the school's files closed.
            WithdrawUnreadCopies(entry);
            state_->ownListing.reset();
            return result;
        }
    }
    state_->ownListing.reset();
    return 0;
}

int KVUniversalImport::ImportUpdateSchool(SchoolImportEntry* entry, QStringList* results) {
    entry->ImportDuration = XTime();
    entry->UpdateDuration = XTime();
    entry->NewestUpdateDate = XDate();
    const bool importDue = entry->Process;
    if (importDue) CreateSchoolDatabase(entry);
    const bool updatesDue = StageUpdateFiles(entry);
    if (!importDue && !updatesDue) return 0;
    // Built from part of what the school sent, the night would report every value of the part
    // left out as removed: every input the listing holds must be read whole, and one that cannot
    // be stops the school before it is read.
    NightAccount& account = Account();
    account.Start(NightAccount::Step::Import);
    // How the last saved night's extracts ended their tables, and tonight's as they are read.
    entry->TablesEndedLastNight =
        auguron::ReadSavedSetting(OsPath(entry->Folder), AuguronCache::kTablesEndedSetting) ==
        QLatin1String("1");
    entry->TablesEnded = true;
    // The tables the last saved night's full extracts stored, and tonight's as they are read.
    entry->TablesLastNight = auguron::ReadExtractTables(
        OsPath(entry->Folder), &entry->TablesRemembered, &entry->ShapesLastNight);
    entry->TablesStored = false;
    entry->TableTextsLastNight = entry->TablesRemembered
                                     ? auguron::ReadTableTexts(OsPath(entry->Folder))
                                     : std::vector<TableText>();
    entry->TableTextsTonight.clear();
    entry->KeptTonight.clear();
    entry->KeptBeside.clear();
    entry->KeptInPart.clear();
    entry->StoppedBeside.clear();
    entry->KeptLeftOut.clear();
    entry->ParkingSpotsUpdated.clear();
    entry->GoesByNamesUpdated.clear();
    entry->StoppedTablesRead = false;
    ExtractListing& listing = ListingFor(entry);
    if (!ReportUnreadableInputs(listing)) return 1;
    for (const ExtractListing::Kind kind :
         {ExtractListing::Kind::FullExtract, ExtractListing::Kind::Update})
        for (const ExtractListing::Entry& input : listing.OfKind(kind)) account.Expect(input.path);
    kvimport::NameOlderCopies(listing, [this](int level, const LogMessage& message) {
        Log(level, message, "KVUniversalImport::ImportUpdateSchool");
    });
    state_->currentListing = &listing;

    XFileSpec folder;
    state_->localDatabase->GetSchoolFolder(folder, entry->SchoolId.CStr());
    // From here on the school's tables fill; the next entry of the same ID makes them again.
    state_->freshSchools.erase(
        std::remove_if(state_->freshSchools.begin(), state_->freshSchools.end(),
                       [&](const XString& id) { return id.Equals(entry->SchoolId.CStr()); }),
        state_->freshSchools.end());
    schoolDatabase_ =
        std::make_unique<KVLDBSchoolDatabase>(folder, kSchoolMemoryBudget, state_->localDatabase);
    KVDBSchoolTable* schl = state_->localDatabase->SCHL();
    schl->OpenWrite();
    state_->schoolRecord = schl->FindOrCreateById(entry->SchoolId.CStr());
    state_->customFieldOrdinal = state_->schoolRecord->GetCustomFieldDefOrdinal();
    std::fill(std::begin(state_->importedFields), std::end(state_->importedFields), 0u);
    state_->kindsBrought.clear();
    ResetStructureState();
    state_->attendanceLine = 0;

    if (importDue) {
        const XDateTime start = Now();
        emit writeProgressIncrement(QStringLiteral("Importing ") + Text(entry->Name) +
                                    QStringLiteral("..."));
        if (!ImportSchool(entry)) return 1;
        entry->ImportDuration = Elapsed(start);
    }
    // Updates alone are no night's data: full extracts without a data line are an export that
    // failed, and what the updates hold would stand for the whole school.
    const bool fullDataSeen = !importDue || state_->schoolFlags.DataSeen;
    if (updatesDue) {
        const XDateTime start = Now();
        emit writeProgressIncrement(QStringLiteral("Updating ") + Text(entry->Name) +
                                    QStringLiteral("..."));
        UpdateSchool(entry);
        entry->UpdateDuration = Elapsed(start);
    }
    ReportUnknownStudents();
    schoolDatabase_->CloseAllTables();
    state_->tableSet.clear();
    // What the passes held of the lines (the attendance marks by key above all) serves them
    // only; the optimiser and the caches after them start without it.
    events_.reset();

    state_->schoolRecord->SetCustomFieldDefOrdinal(state_->customFieldOrdinal);
    state_->schoolRecord->SetImportedStudFields(state_->importedFields[0]);
    NoteKindsBrought(entry, state_->kindsBrought, state_->realImport);
    state_->schoolRecord->SetImportedStaffFields(state_->importedFields[1]);
    state_->schoolRecord->SetImportedSectionFields(state_->importedFields[2]);
    state_->schoolRecord->SetImportedCndInFields(state_->importedFields[3]);
    state_->schoolRecord->SetImportedCndOutFields(state_->importedFields[4]);
    state_->schoolRecord->SetImportedMedFields(state_->importedFields[5]);
    state_->schoolRecord->SetImportedNoteFields(state_->importedFields[6]);
    schl->StoreRecord(state_->schoolRecord.get());
    state_->schoolRecord.reset();
    schl->Close();

    // Extracts without a single data line are a night the school's export wrote nothing, not a
    // school without students: built from them, every value cached last time would be reported
    // as removed. Nothing is built, and the run fails (the full pass has said why).
    if (!state_->schoolFlags.DataSeen || !fullDataSeen) return 1;
    // An input the listing held that no reader settled was passed over without a word: named,
    // with why when the file is no longer as listed.
    std::vector<QString> unsettled;
    for (const NightAccount::Input& input : account.Inputs())
        if (input.outcome == NightAccount::Outcome::Pending) unsettled.push_back(input.path);
    if (!unsettled.empty()) {
        std::map<QString, LogMessage> changed;
        for (const ExtractListing::Problem& change : listing.Changed())
            changed.emplace(change.path, change.message);
        for (const QString& path : unsettled) {
            const auto why = changed.find(path);
            const LogMessage message =
                why != changed.end() ? why->second
                                     : LogMessage("The file %1 was not read.", logtext::File(path));
            emit writeLog(loglevel::kError, message,
                          QStringLiteral("KVUniversalImport::ImportUpdateSchools"));
            account.NotRead(path, message);
        }
    }
    // A table the last saved night stored that tonight's full extracts do not bring would have
    // each of its values reported as removed.
    const auto log = [this](int level, const LogMessage& message) {
        emit writeLog(level, message, QStringLiteral("KVUniversalImport::ImportUpdateSchools"));
    };
    if (importDue && state_->realImport)
        kvimport::HoldTablesAgainstLastNight(*entry, account, listing.DataFolder(), log);
    // An input not read whole has said why; nothing is built without it.
    if (!account.InputsRead()) return 1;
    account.Finish(NightAccount::Step::Import);
    if (updatesDue && state_->realImport) kvimport::NoteSettledUpdates(entry, listing, account);

    const bool teacherEdition = state_->filters.productKey() == QLatin1String(kTeacherProduct);
    if (teacherEdition) {
        if (FindCurrentTeacherInfo(entry, results) != 0) {
            const LogMessage message(
                "Teacher key was not found in the data, cannot continue without a teacher.");
            Log(loglevel::kError, message, "KVUniversalImport::ImportUpdateSchools");
            account.Fail(message);
            return 1;
        }
        FindCurrentStudentsForTeacher(entry);
    }
    RunOptimiser(entry);
    if (teacherEdition) {
        const XDateTime start = Now();
        emit writeProgressIncrement(QStringLiteral("Applying filters to ") + Text(entry->Name) +
                                    QStringLiteral("..."));
        ApplyStudentDataLevelFiltersToSchool(entry);
        ApplyStaffDataLevelFiltersToSchool(entry);
        entry->UpdateDuration = Elapsed(start);
        schoolDatabase_->CloseAllTables();
    }
    if (state_->verify) VerifyTables(entry);

    // Saved only when the night is whole: every input read whole and still as the listing found
    // it, every step finished.
    for (const ExtractListing::Problem& change : listing.Changed()) {
        emit writeLog(loglevel::kError, change.message,
                      QStringLiteral("KVUniversalImport::ImportUpdateSchools"));
        account.NotRead(change.path, change.message);
    }
    if (!account.Whole()) return 1;
    if (state_->pendingBuild != nullptr) {
        account.Start(NightAccount::Step::Save);
        state_->optimiser->SaveBuild(std::move(state_->pendingBuild));
        account.Finish(NightAccount::Step::Save);
        kvimport::ForgetStoppedTables(*entry, listing.DataFolder(), log);
    }
    return 0;
}

void KVUniversalImport::ReleaseSchool() {
    // The held persons are records of this school's tables.
    ReleaseCurrentPersons();
    // The readers close their files as they go.
    state_->inputStack.clear();
    if (state_->schoolRecord != nullptr) {
        state_->schoolRecord.reset();
        if (state_->localDatabase != nullptr) state_->localDatabase->SCHL()->Close();
    }
    state_->tableSet.clear();
    events_.reset();
    if (schoolDatabase_ != nullptr) {
        schoolDatabase_->CloseAllTables();
        schoolDatabase_.reset();
    }
    state_->currentEntry = nullptr;
    state_->currentListing = nullptr;
    state_->source.reset();
    // A build not saved by now is not to be: dropped, it is rolled back.
    state_->pendingBuild.reset();
}

void KVUniversalImport::SetCurrentEntry(SchoolImportEntry* entry) {
    state_->currentEntry = entry;
    state_->source = std::make_unique<ExtractSource>(OsPath(entry->Folder));
}

void KVUniversalImport::StartFullExtract() {
    ResetForTopLevelFile();
    Echo(Package::kExtractStart);
    PushFile('\0');
    state_->expectHeader = true;
    state_->exportDateNoted = false;
    state_->declaredExportDate = XDate();
    state_->exportDateAhead = XDate();
    state_->capture = TextCapture();
    state_->capture.on = state_->realImport;
}

bool KVUniversalImport::ImportSchool(SchoolImportEntry* entry) {
    SetCurrentEntry(entry);
    state_->updatePass = false;
    OpenCoreTables();
    PrepareTablesForImport();
    state_->studentPhotoSeen = false;
    state_->staffPhotoSeen = false;
    state_->schoolFlags = SchoolFlags();
    state_->studentSectionsSeen = false;
    state_->schoolKey = entry->SchoolKey;
    state_->fullExportDate = XDate();
    state_->newestFileDate = XDate();
    state_->extractDays.clear();
    state_->oldestExtractDay = 0;
    state_->broughtDays.clear();
    state_->pendingExportDateFull = false;
    state_->unreadExportDate = LogMessage();
    if (state_->realImport && !entry->DatedExtractsRead) {
        auguron::SavedDatedExtracts saved = auguron::ReadDatedExtracts(OsPath(entry->Folder));
        // Rows saved without a salt are of an earlier version's form.
        if (saved.Salt.empty()) {
            entry->UnkeyedDatedExtracts = std::move(saved.Extracts);
        } else {
            entry->DatedExtractSalt = saved.Salt;
            entry->DatedExtracts = std::move(saved.Extracts);
        }
        entry->DatedExtractsRead = true;
    }

    // The extracts as the run listed them: an entry that is no regular file failed the school
    // before it was read.
    ExtractListing& listing = ListingFor(entry);
    state_->currentListing = &listing;
    std::vector<QString> names;
    for (const ExtractListing::Entry& extract : listing.OfKind(ExtractListing::Kind::FullExtract))
        names.push_back(platform::NarrowToQt(extract.name.c_str()));
    kvimport::FollowDatedCopies(*entry, names);
    // The package names each input the night could not read, so that its replay fails as the
    // night did.
    if (state_->package != nullptr) {
        ReportUnreadableInputs(listing);
        state_->package->CarryNotRead();
    }
    for (const ExtractListing::Entry& extract : listing.OfKind(ExtractListing::Kind::FullExtract)) {
        if (!extract.isRegular) continue;
        XFileSpec file(entry->Folder);
        file.SetName(extract.name.c_str());
        StartFullExtract();
        try {
            ProcessImportFile(file);
        } catch (const XStopped&) {
            PopFile();
            throw;
        } catch (const XException& e) {
            PopFile();
            const LogMessage message("%1", logtext::Failure(e.what()));
            Log(loglevel::kError, message, "KVUniversalImport::ImportSchool");
            Account().NotRead(QDir::cleanPath(OsPath(file)), message);
            if (state_->package == nullptr) {
                emit writeError(QStringLiteral("run"), logtext::Unmarked(e.what()));
                return false;
            }
            // The package carries the extracts after it.
            state_->package->NoteNotRead(QDir::cleanPath(OsPath(file)), message);
            state_->package->CarryNotRead();
            continue;
        }
        if (state_->exportDateNoted)
            DateExportByDeclared(file);
        else
            DateExportByFile(file, extract.modified);
        if (state_->realImport) TakeCapturedTexts(file, QFileInfo(OsPath(file)).fileName());
        // The package joins the extracts into one file: a last table left open would take the
        // next extract's header for data when the package is read.
        if (state_->diagnosticOutput != nullptr && !state_->expectHeader) Echo("*\r\n");
        if (state_->package != nullptr) state_->package->CarryNotRead();
        PopFile();
    }
    // Of the full extracts dated by their files, those written anew with the bytes they had do
    // not hold the export back: it is as new as its newest file, and no newer than any export
    // date a full extract declares.
    const XDate newest = state_->newestFileDate;
    if (!newest.IsNone() && (state_->fullExportDate.IsNone() || newest < state_->fullExportDate))
        state_->fullExportDate = newest;
    // Before the tables read again join them: their values are the last saved night's.
    NoteWhatEachExtractBrought();
    ReadTablesAgain(entry);
    PlaceMarksOfDefaultCalendar();
    PostProcessSchoolRecords();
    // The full export's date decides which updates are read: one that could not be read is
    // named before they are judged.
    ReportUnreadExportDate();
    if (state_->realImport) kvimport::ForgetOldDatedExtracts(entry);

    const char* method = "KVUniversalImport::ImportSchool";
    if (!state_->schoolFlags.DataSeen) {
        // The night fails without a data line of a full extract.
        const LogMessage message("No data found in import files.");
        Log(loglevel::kError, message, "KVUNiversalImport::ImportSchool");
        Account().Fail(message);
        return true;
    }
    if (state_->filters.includePhotos()) {
        const struct {
            bool include;
            bool seen;
            const XString& name;
            LogMessage none;
            LogMessage missing;
        } photos[] = {
            {state_->filters.includeStudentPhotos(), state_->studentPhotoSeen,
             entry->StudentPhotos.IdentName,
             "No Student Photo ID specified, skipping Student photo import.",
             LogMessage("%1 was specified as the Student Photo ID, but no fields of that type "
                        "were found in the import data.",
                        logtext::Header(entry->StudentPhotos.IdentName))},
            {state_->filters.includeStaffPhotos(), state_->staffPhotoSeen,
             entry->StaffPhotos.IdentName,
             "No Staff Photo ID specified, skipping Staff photo import.",
             LogMessage("%1 was specified as the Staff Photo ID, but no fields of that type were "
                        "found in the import data.",
                        logtext::Header(entry->StaffPhotos.IdentName))},
        };
        for (const auto& photo : photos) {
            if (photo.seen || !photo.include) continue;
            Log(loglevel::kWarning, photo.name.Length() == 0 ? photo.none : photo.missing, method);
        }
    }
    if (state_->schoolFlags.NonDefaultCalendar) {
        if (!state_->schoolFlags.StdCalRefSeen)
            Log(loglevel::kInfo, "Had non-default calendar, but no StdCalRef was specified.",
                method);
        if (!state_->schoolFlags.StaffCalRefSeen)
            Log(loglevel::kInfo, "Had non-default calendar, but no StaffCalRef was specified.",
                method);
        if (!state_->schoolFlags.SecCalRefSeen)
            Log(loglevel::kInfo, "Had non-default calendar, but no SecCalRef was specified.",
                method);
    }
    if (state_->schoolFlags.IncidentSeen && !state_->schoolFlags.PerpetratorSeen)
        Log(loglevel::kWarning, "Had conduct incidents with no perpetrator.", method);
    if (state_->schoolFlags.OutcomeSeen && !state_->schoolFlags.TargetSeen)
        Log(loglevel::kWarning, "Had conduct outcomes with no target.", method);
    return true;
}

void KVUniversalImport::UpdateSchool(SchoolImportEntry* entry) {
    Log(loglevel::kInfo, LogMessage("Updating %1", logtext::Program(entry->Name)),
        "KVUniversalImport::ProcessImportFile");
    SetCurrentEntry(entry);
    state_->updatePass = true;
    state_->schoolFlags.UnlistedDateReported = false;
    state_->schoolFlags.UnlistedDateSkipReported = false;
    OpenCoreTables();
    RestageRetiredUpdates(entry);
    BuildUpdateFileList(entry->Folder);
    std::set<QString> ordered;
    for (int i = 0; i < state_->updateFiles.Count(); ++i)
        ordered.insert(QDir::cleanPath(OsPath(state_->updateFiles.At(i).Spec)));
    RetireStaleUpdates(entry);
    // A retired update is held by the full export: nothing of it is left to read tonight.
    for (int i = 0; i < state_->updateFiles.Count(); ++i)
        ordered.erase(QDir::cleanPath(OsPath(state_->updateFiles.At(i).Spec)));
    for (const QString& retired : ordered) Account().PassOver(retired);
    // Read, an update every value of which a newer full extract brought is held by the export.
    std::vector<std::pair<int, TableColumns>> heldByExport;
    for (int i = 0; i < state_->updateFiles.Count(); ++i) {
        const XFileSpec spec = state_->updateFiles.At(i).Spec;
        const std::uint32_t marksBefore = state_->attendanceLine;
        ResetForTopLevelFile();
        Echo(Package::kExtractStart);
        PushFile('\0');
        state_->expectHeader = true;
        state_->exportDateAhead = XDate();
        state_->updateDay = state_->updateFiles.At(i).Stamp.date.DayNumber();
        state_->updateStored = false;
        state_->updateGaveWay = false;
        state_->updateHeld.clear();
        ProcessImportFile(spec);
        if (state_->realImport && state_->updateGaveWay && !state_->updateStored)
            heldByExport.emplace_back(i, state_->updateHeld);
        DateUpdateAheadByFile(spec);
        // Attendance is as recent as the newest update that brought marks, whatever the export's
        // age; an update without marks says nothing of the attendance's age.
        if (state_->attendanceLine != marksBefore &&
            entry->NewestUpdateDate < state_->updateFiles.At(i).Stamp.date)
            entry->NewestUpdateDate = state_->updateFiles.At(i).Stamp.date;
        // A last table without its terminator still ends in the package.
        if (state_->diagnosticOutput != nullptr && !state_->expectHeader) Echo("*\r\n");
        if (state_->package != nullptr) state_->package->CarryNotRead();
        PopFile();
    }
    PlaceMarksOfDefaultCalendar();
    // Named by the newest extract: a value of it came with one newer than the update.
    if (!heldByExport.empty()) {
        int newest = 0;
        for (const auto& [name, day] : state_->extractDays) newest = std::max(newest, day);
        for (const auto& [i, held] : heldByExport)
            RetireUpdate(entry, state_->updateFiles.At(i), XDate(newest), &held);
    }
    ReportUnreadExportDate();
}

void KVUniversalImport::ReportUnreadExportDate() {
    if (state_->unreadExportDate.isEmpty()) return;
    Log(loglevel::kError, state_->unreadExportDate, "KVUniversalImport::ProcessPragma");
    state_->unreadExportDate = LogMessage();
}

void KVUniversalImport::NoteExportDate(const XString& text, const XString& pattern) {
    XDate parsed;
    if (!parsed.Parse(pattern.CStr(), text.CStr()) || parsed.IsNone()) return;
    state_->exportDateNoted = true;
    // A full extract's own date counts once the file is read (DateExportByDeclared).
    XDate& date = state_->updatePass ? state_->fullExportDate : state_->declaredExportDate;
    if (date.IsNone() || parsed < date) date = parsed;
}

void KVUniversalImport::DateExportByDeclared(const XFileSpec& file) {
    const XDate declared = state_->declaredExportDate;
    state_->declaredExportDate = XDate();
    // Bytes a run dated by their file while the date they declare was ahead of it keep that
    // date once the clock passes theirs: nothing in the folder changed.
    XDateTime given;
    if (state_->realImport && !declared.IsNone() &&
        kvimport::GivenDate(state_->currentEntry, file, &given)) {
        if (state_->newestFileDate.IsNone() || state_->newestFileDate < given.date)
            state_->newestFileDate = given.date;
        NoteExtractDay(file, given.date);
        Log(loglevel::kDebug,
            LogMessage("The file %1 declares the export date %2, later than the time of the run "
                       "that first read its bytes: the export is dated %3, when its bytes were "
                       "first seen.",
                       logtext::File(file), logtext::Code(declared.Format("YYYYMMDD")),
                       logtext::Code(given.Format(kStampPattern))),
            "KVUniversalImport::ImportSchool");
        return;
    }
    if (declared.IsNone()) return;
    NoteExtractDay(file, declared);
    if (state_->fullExportDate.IsNone() || declared < state_->fullExportDate)
        state_->fullExportDate = declared;
}

void KVUniversalImport::NoteExtractDay(const XFileSpec& file, const XDate& day) {
    if (day.IsNone() || file.Name() == nullptr) return;
    const QString name = QFileInfo(OsPath(file)).fileName();
    state_->extractDays[name] = day.DayNumber();
}

void KVUniversalImport::NoteWhatEachExtractBrought() {
    const std::map<QString, int>& days = state_->extractDays;
    if (days.empty()) return;
    state_->oldestExtractDay = days.begin()->second;
    for (const auto& [name, day] : days)
        state_->oldestExtractDay = std::min(state_->oldestExtractDay, day);
    state_->broughtDays =
        kvimport::DayEachValueWasBrought(Account().Tables().StoredByExtract(), days);
}

bool KVUniversalImport::AcceptExportDate(const XString& text, const XString& pattern,
                                         bool fullExtract) {
    XDate parsed;
    if (!parsed.Parse(pattern.CStr(), text.CStr())) return false;
    // An exporter's clock a year ahead would keep every update stamped before that day from
    // being applied: a day later than the run's is not believed, the file's time stands for it.
    if (state_->realImport && !parsed.IsNone() && parsed > kvimport::Now().date) {
        if (state_->exportDateAhead < parsed) state_->exportDateAhead = parsed;
        return true;
    }
    if (state_->currentEntry != nullptr)
        state_->currentEntry->SetExportDateTime(text.CStr(), pattern.CStr());
    if (fullExtract) NoteExportDate(text, pattern);
    return true;
}

void KVUniversalImport::DateExportByFile(const XFileSpec& file,
                                         const platform::LocalTimeParts& modifiedUtc) {
    // The diagnostic package retires nothing; it needs no date.
    if (!state_->realImport) return;
    // A full extract holds what the school knew when it was written; a time later than the
    // run's is a clock gone wrong, and the run's time stands for it.
    XDateTime written = LocalTimeOfUtc(modifiedUtc);
    const XDateTime now = kvimport::Now();
    const bool later = written.IsGreater(now);
    if (later) written = now;
    if (written.date.IsNone()) return;
    // A copy of the same bytes (a sync tool, a restore with plain cp) gives the file a new time;
    // the bytes still hold what the school knew when they were first seen.
    const XDate ahead = state_->exportDateAhead;
    const bool firstSeen =
        kvimport::FirstSeen(state_->currentEntry, file, &written, !ahead.IsNone());
    if (state_->newestFileDate.IsNone() || state_->newestFileDate < written.date)
        state_->newestFileDate = written.date;
    NoteExtractDay(file, written.date);
    const logtext::Arg path = logtext::File(file);
    const logtext::Arg dated = logtext::Code(written.Format(kStampPattern));
    if (ahead.IsNone()) {
        Log(loglevel::kDebug,
            firstSeen ? LogMessage("The file %1 declares no export date that can be read: the "
                                   "export is dated %2, when its bytes were first seen.",
                                   path, dated)
            : later   ? LogMessage("The file %1 declares no export date that can be read: the "
                                     "export is dated %2, the time of this run.",
                                   path, dated)
                      : LogMessage("The file %1 declares no export date that can be read: the "
                                     "export is dated %2, when the file was written.",
                                   path, dated),
            "KVUniversalImport::ImportSchool");
        return;
    }
    SchoolImportEntry* entry = state_->currentEntry;
    if (entry != nullptr && entry->ExportDate < written.date) entry->ExportDate = written.date;
    const logtext::Arg declared = logtext::Code(ahead.Format("YYYYMMDD"));
    Log(loglevel::kWarning,
        firstSeen ? LogMessage("The file %1 declares the export date %2, later than the time of "
                               "this run: the export is dated %3, when its bytes were first seen.",
                               path, declared, dated)
        : later   ? LogMessage("The file %1 declares the export date %2, later than the time of "
                                 "this run: the export is dated %3, the time of this run.",
                               path, declared, dated)
                  : LogMessage("The file %1 declares the export date %2, later than the time of "
                                 "this run: the export is dated %3, when the file was written.",
                               path, declared, dated),
        "KVUniversalImport::ImportSchool");
}

void KVUniversalImport::DateUpdateAheadByFile(const XFileSpec& file) {
    const XDate ahead = state_->exportDateAhead;
    state_->exportDateAhead = XDate();
    if (ahead.IsNone() || !state_->realImport) return;
    const XDateTime now = kvimport::Now();
    XDateTime written = now;
    platform::PathStatus status;
    const bool known = platform::StatPath(file.Path(), &status, false);
    if (known) written = LocalTimeOfUtc(status.modifiedUtc);
    const bool later = !known || written.date.IsNone() || written.IsGreater(now);
    if (later) written = now;
    SchoolImportEntry* entry = state_->currentEntry;
    if (entry != nullptr && entry->ExportDate < written.date) entry->ExportDate = written.date;
    const logtext::Arg path = logtext::File(file);
    const logtext::Arg declared = logtext::Code(ahead.Format("YYYYMMDD"));
    const logtext::Arg dated = logtext::Code(written.Format(kStampPattern));
    Log(loglevel::kWarning,
        later ? LogMessage("The file %1 declares the export date %2, later than the time of this "
                           "run: the export is dated %3, the time of this run.",
                           path, declared, dated)
              : LogMessage("The file %1 declares the export date %2, later than the time of this "
                           "run: the export is dated %3, when the file was written.",
                           path, declared, dated),
        "KVUniversalImport::ProcessImportFile");
}

void KVUniversalImport::ProcessImportFile(const XFileSpec& file) {
    XThrowIfStopped();
    // A table's text read again is read as part of the extract it stands for, which the night
    // has read and holds already: nothing of the file it is read from is the night's.
    const bool again = !state_->rereadPath.isEmpty() && state_->inputStack.size() == 1;
    if (!again) {
        const LogMessage processing("Processing File %1", logtext::File(file.Name()));
        emit writeProgressIncrement(processing.plain());
        Log(loglevel::kProgress, processing, "KVUniversalImport::ProcessImportFile");
    }

    // Held from here on: before the build is saved, the file must still be as it was read.
    const QString inputPath = again ? state_->rereadPath : QDir::cleanPath(OsPath(file));
    state_->inputStack.back().path = inputPath;
    if (state_->currentListing != nullptr && state_->realImport && !again)
        state_->currentListing->Add(ExtractListing::Kind::Include, inputPath);
    NightAccount& account = Account();
    if (!again) account.Expect(inputPath);
    const auto notRead = [&](const LogMessage& message) {
        Log(loglevel::kError, message, "KVUniversalImport::ProcessImportFile");
        account.NotRead(inputPath, message);
    };
    if (!again && IsUtf16File(file)) {
        return notRead(
            LogMessage("The file '%1' is UTF-16 format, and cannot be read by this "
                       "version of Vorsett.",
                       logtext::File(file)));
    }
    platform::PathStatus status;
    if (!again && platform::StatPath(file.Path(), &status, false) && status.isRegular &&
        status.size == 0) {
        // An exporter that writes no header for an empty table writes nothing at all for an
        // extract of one table: that extract came, and left its table out, which the night then
        // holds as any table left out. One that held several tables is an export that failed
        // (one export does not empty them all at once): read as nothing, every value they held
        // would be reported as removed.
        if (!EmptyExtractOfOneTable(file))
            return notRead(
                LogMessage("The file '%1' is empty: the export that wrote it may have failed.",
                           logtext::File(file)));
        if (schoolDatabase_ != nullptr) AddImportedFile(file, schoolDatabase_->IFIL());
        account.ReadWhole(inputPath);
        return;
    }
    XTextFile* reader = CurrentFile();
    reader->Open(file);
    GiveQuotes(reader);
    if (reader->SourceCodePage() == platform::kCodePageMacRoman) {
        // Staff reading the log can tell why a name came out as it did.
        Log(loglevel::kDebug,
            LogMessage("The file '%1' was read as Mac Roman text.", logtext::File(file)),
            "KVUniversalImport::ProcessImportFile");
    }
    InputFile& input = state_->inputStack.back();
    // A file the import must not read (it asks for a newer program) stops at the line that says
    // so.
    LogMessage refused;
    // An extract can hold millions of lines: a stop request ends the read within them.
    XStopCheck stop;
    for (;;) {
        bool more = false;
        try {
            stop();
            more = ProcessNextLine();
        } catch (const EKVImpFileRefused& e) {
            refused = LogMessage("%1 %2", FilePosition(), logtext::Failure(e.what()));
            break;
        } catch (const EKVImpError& e) {
            Log(loglevel::kError, LogMessage("%1 %2", FilePosition(), logtext::Failure(e.what())),
                "KVUniversalImport::ProcessImportFile");
            account.Tables().CountRefusedLine();
            // The rest of the failed line is never read as a line of its own.
            if (reader->LineNumber() == input.line) reader->SkipRestOfLine();
            continue;
        } catch (const XConversionError& e) {
            // A field the code page could not convert: that line goes, the file goes on.
            Log(loglevel::kError,
                LogMessage("%1 A field could not be converted from the file's code page (%2); the "
                           "line was not imported.",
                           FilePosition(), logtext::Failure(e.what())),
                "KVUniversalImport::ProcessImportFile");
            account.Tables().CountRefusedLine();
            if (reader->LineNumber() == input.line) reader->SkipRestOfLine();
            continue;
        } catch (const XDBTableNotOpenError& e) {
            // No store should find its table closed; should one still, the line says which
            // line and which table, and the file goes on.
            Log(loglevel::kError,
                LogMessage("%1 Storing the line needed the school's table %2, which was not open "
                           "for writing; the line was not fully stored.",
                           FilePosition(), logtext::Program(e.Table().c_str())),
                "KVUniversalImport::ProcessImportFile");
            account.Tables().CountRefusedLine();
            if (reader->LineNumber() == input.line) reader->SkipRestOfLine();
            continue;
        } catch (const XStopped&) {
            reader->Close();
            throw;
        } catch (const XException& e) {
            // The night's reading ends here; the package carries every part it can, this line
            // as not read, and reads on.
            if (state_->package == nullptr) {
                reader->Close();
                throw;
            }
            state_->package->NoteNotRead(
                inputPath, LogMessage("%1 %2", FilePosition(), logtext::Failure(e.what())));
            if (reader->LineNumber() == input.line) reader->SkipRestOfLine();
            continue;
        } catch (const std::bad_alloc&) {
            // No fault of the file's: the command ends.
            reader->Close();
            throw;
        } catch (...) {
            reader->Close();
            throw XException("Unknown error terminated import.", 0);
        }
        if (!more) break;
    }
    FlushAttendanceMarks();
    if (state_->inputStack.size() == 1) {
        ReportUnreadDates();
        account.Tables().End();
    }
    if (Capturing()) CaptureFileEnd(reader);
    // Its headers of no known column are named where the file as a whole is not.
    const std::vector<std::size_t> passedOver = account.Tables().TakePassedOver(inputPath);
    if (!refused.isEmpty()) {
        reader->Close();
        return notRead(refused);
    }
    // The stack may have grown for an include since: its top is this file again.
    const InputFile& read = state_->inputStack.back();
    if (!state_->updatePass && read.headerLines > 0 && !read.tableRecognised) {
        // Read as nothing, every value the school's last build took from it would be reported
        // as removed.
        notRead(
            LogMessage("The file '%1' holds no table header this program recognises, and "
                       "cannot be read.",
                       logtext::File(file)));
    } else if (state_->diagnosticOutput == nullptr) {
        for (const std::size_t table : passedOver)
            Log(loglevel::kError, kvimport::PassedOverLine(account.Tables().At(table)),
                "KVUniversalImport::ProcessImportFile");
    }
    // An extract whose tables are all in its includes is read whole: the includes vouch for it.
    if (read.tableRecognised && state_->inputStack.size() > 1)
        state_->inputStack[state_->inputStack.size() - 2].tableRecognised = true;
    if (again) {
        reader->Close();
        return;
    }
    if (schoolDatabase_ != nullptr)
        AddImportedFile(file,
                        state_->updatePass ? schoolDatabase_->UFIL() : schoolDatabase_->IFIL());
    ReportTextOddities(file, *reader);
    ReportCutShort(file, inputPath);
    if (reader->LostCharacters()) {
        Log(loglevel::kWarning,
            reader->SourceCodePage() != platform::kCodePageMacRoman
                ? LogMessage("The file '%1' is UTF-8 text with characters outside Windows-1252; "
                             "each was read as '?'.",
                             logtext::File(file))
                : LogMessage("The file '%1' is Mac text with characters outside Windows-1252; "
                             "each was read as '?'.",
                             logtext::File(file)),
            "KVUniversalImport::ProcessImportFile");
    }
    reader->Close();
    account.ReadWhole(inputPath);
}

void KVUniversalImport::ReportTextOddities(const XFileSpec& file, const XTextFile& reader) {
    if (state_->diagnosticOutput != nullptr) return;
    const logtext::Arg shown = logtext::File(file);
    const char* method = "KVUniversalImport::ProcessImportFile";
    const int utf8Line = reader.HasByteOrderMark() ? 1 : reader.FirstUtf8Line();
    if (utf8Line > 0) {
        // Staff reading the log can tell why a name came out as it did.
        Log(loglevel::kDebug, LogMessage("The file '%1' was read as UTF-8 text.", shown), method);
    }
    // Each character was read as it was written; a file of both kinds is named with the first
    // line of each, so that the line that differs from the rest can be found.
    if (utf8Line > 0 && reader.FirstNonUtf8Line() > 0)
        Log(loglevel::kWarning,
            LogMessage("The file '%1' mixes UTF-8 text (first on line %2) with bytes that are not "
                       "UTF-8 (first on line %3); each of those bytes was read as a %4 character.",
                       shown, utf8Line, reader.FirstNonUtf8Line(),
                       logtext::Program(reader.SourceCodePage() == platform::kCodePageMacRoman
                                            ? "Mac Roman"
                                            : "Windows-1252")),
            method);
    if (reader.NulCount() > 0)
        Log(loglevel::kWarning,
            reader.NulCount() == 1
                ? LogMessage("The file '%1' holds %2 NUL byte (the first on line %3); each was "
                             "read as nothing.",
                             shown, reader.NulCount(), reader.FirstNulLine())
                : LogMessage("The file '%1' holds %2 NUL bytes (the first on line %3); each was "
                             "read as nothing.",
                             shown, reader.NulCount(), reader.FirstNulLine()),
            method);
    // A CR alone in a file of LF or CR LF lines most often stood inside a value (a note's line
    // break): it was read as a blank there, and the line went on.
    if (reader.LoneCrCount() > 0)
        Log(loglevel::kWarning,
            reader.LoneCrCount() == 1
                ? LogMessage(
                      "The file '%1' holds a CR without an LF after it on line %2, though its "
                      "lines end in LF or CR LF; it was read as a blank.",
                      shown, reader.FirstLoneCrLine())
                : LogMessage("The file '%1' holds %2 CRs without an LF after them (the first on "
                             "line %3), though its lines end in LF or CR LF; each was read as a "
                             "blank.",
                             shown, reader.LoneCrCount(), reader.FirstLoneCrLine()),
            method);
    // Two exports joined into one file leave the second one's byte-order mark at a line start.
    if (reader.ByteOrderMarkCount() > 0)
        Log(loglevel::kWarning,
            reader.ByteOrderMarkCount() == 1
                ? LogMessage("The file '%1' holds a byte-order mark at the start of line %2, as "
                             "where two files were joined; it was read as nothing.",
                             shown, reader.FirstByteOrderMarkLine())
                : LogMessage("The file '%1' holds %2 byte-order marks at the starts of lines (the "
                             "first on line %3), as where files were joined; each was read as "
                             "nothing.",
                             shown, reader.ByteOrderMarkCount(), reader.FirstByteOrderMarkLine()),
            method);
}

void KVUniversalImport::AddImportedFile(const XFileSpec& file, KVLDBImportFileTable* table) {
    if (!state_->realImport || table == nullptr) return;
    const char* name = file.Name() != nullptr ? file.Name() : "";
    std::unique_ptr<KVLDBImportFile> record = table->FindOrCreateByFileName(name);
    const XDateTime modified = file.GetModified();
    record->SetFileModDate(modified.date);
    record->SetFileModTime(modified.time);
    table->StoreRecord(record.get());
}

std::vector<XDBTable*> KVUniversalImport::CoreTables() const {
    KVLDBSchoolDatabase* db = schoolDatabase_.get();
    return {db->BELL(), db->BELT(), db->BINS(), db->CALE(), db->CIDF(), db->CODF(),
            db->CDEF(), db->GDEF(), db->IFIL(), db->PERD(), db->ROTD(), db->TERM(),
            db->TIMF(), db->TUMB(), db->TUMP(), db->UFIL()};
}

void KVUniversalImport::OpenCoreTables() {
    if (!state_->realImport || schoolDatabase_ == nullptr) return;
    state_->tableSet = CoreTables();
    schoolDatabase_->OpenTablesForWrite(state_->tableSet);
}

std::vector<XDBTable*> KVUniversalImport::ImportPassTables() const {
    std::vector<XDBTable*> tables;
    const XDBTable* skipped[] = {schoolDatabase_->IFIL(),      schoolDatabase_->UFIL(),
                                 schoolDatabase_->SECT_MEET(), schoolDatabase_->STUD_ADTM(),
                                 schoolDatabase_->STUD_APER(), schoolDatabase_->STUD_ASEC(),
                                 schoolDatabase_->STUD_ATFR()};
    for (int i = 0; i < schoolDatabase_->GetTableCount(); ++i) {
        XDBTable* table = schoolDatabase_->GetTable(i);
        if (std::find(std::begin(skipped), std::end(skipped), table) == std::end(skipped))
            tables.push_back(table);
    }
    return tables;
}

void KVUniversalImport::PrepareTablesForImport() {
    if (!state_->realImport || schoolDatabase_ == nullptr) return;
    for (XDBTable* table : ImportPassTables()) schoolDatabase_->BeginTableImport(table);
}

void KVUniversalImport::PostProcessSchoolRecords() {
    Log(loglevel::kInfo, "Post Processing School Records ",
        "KVUniversalImport::PostProcessSchoolRecords");
    if (!state_->realImport || schoolDatabase_ == nullptr || settings_.UpdateMode) return;
    for (XDBTable* table : ImportPassTables()) schoolDatabase_->EndTableImport(table);
}

void KVUniversalImport::MarkSeen(XDBTable* table, XDBRecord* record) {
    if (settings_.UpdateMode)
        table->MarkUpdated(record);
    else
        table->MarkImported(record);
}

logtext::Arg KVUniversalImport::FilePosition() const {
    if (state_->inputStack.empty()) return logtext::Program("");
    const InputFile& input = state_->inputStack.back();
    return logtext::Position(input.file->Spec().Name(), input.line + 1);
}

void KVUniversalImport::ResetForTopLevelFile() {
    ResetParserState();
    RemoveCustomFieldDefs();
    // The columns may point at the lookup tables of the previous file.
    header_->Clear();
    *headerState_ = HeaderState();
    state_->boundCustomDefs.clear();
    state_->lookupTables.Clear();
    state_->reversedRangeReported = false;
}

XTextFile* KVUniversalImport::PushFile(char separator) {
    InputFile input;
    input.file = std::make_unique<XTextFile>(separator, settings_.OpenQuotes.CStr(),
                                             settings_.CloseQuotes.CStr(),
                                             settings_.StartOnlyQuotes.CStr(), kXLineEndCrLf);
    state_->inputStack.push_back(std::move(input));
    return state_->inputStack.back().file.get();
}

void KVUniversalImport::GiveQuotes(XTextFile* file) const {
    // The sets name bytes: a byte above 0x7F is a curly quote or a guillemet in one code page
    // and a letter in another (0xC7 is a guillemet in Mac Roman, Ç in Windows-1252; 0x93 a curly
    // quote in Windows-1252, ì in Mac Roman). Each is kept only where the file's own code page
    // reads it as a quotation mark; the reader never takes a byte of a UTF-8 character for one.
    const int source = file->SourceCodePage();
    const int codePage = source != 0 ? source : platform::kCodePageWindows1252;
    const auto isQuote = [codePage](char c) {
        if (static_cast<unsigned char>(c) < 0x80) return true;
        QString wide;
        if (!platform::ToUnicode(codePage, QByteArray(1, c), &wide) || wide.size() != 1)
            return false;
        const QChar::Category category = wide.at(0).category();
        return category == QChar::Punctuation_InitialQuote ||
               category == QChar::Punctuation_FinalQuote;
    };
    const XString& open = settings_.OpenQuotes;
    const XString& close = settings_.CloseQuotes;
    std::string keptOpen;
    std::string keptClose;
    for (int i = 0; i < open.Length(); ++i) {
        const char o = open.CStr()[i];
        const char c = i < close.Length() ? close.CStr()[i] : o;
        if (!isQuote(o)) continue;
        keptOpen.push_back(o);
        keptClose.push_back(c);
    }
    std::string keptStartOnly;
    for (int i = 0; i < settings_.StartOnlyQuotes.Length(); ++i)
        if (isQuote(settings_.StartOnlyQuotes.CStr()[i]))
            keptStartOnly.push_back(settings_.StartOnlyQuotes.CStr()[i]);
    file->SetQuotes(keptOpen.c_str(), keptClose.c_str(), keptStartOnly.c_str());
}

bool KVUniversalImport::EmptyExtractOfOneTable(const XFileSpec& file) const {
    const SchoolImportEntry* entry = state_->currentEntry;
    if (state_->updatePass || state_->inputStack.size() != 1 || entry == nullptr) return false;
    const QString name = QFileInfo(OsPath(file)).fileName();
    if (!name.endsWith(QLatin1String(".kxe"), Qt::CaseInsensitive)) return false;
    // A school's first night, and an extract the last saved night did not read a line of, hold
    // nothing against it.
    const auto tables = entry->TablesLastNight.find(name);
    if (!entry->TablesRemembered || tables == entry->TablesLastNight.end()) return true;
    const auto shapes = entry->ShapesLastNight.find(name);
    int count = 0;
    for (const auto& [key, columns] : tables->second) {
        const TableShapes* ofKey = nullptr;
        if (shapes != entry->ShapesLastNight.end()) {
            const auto found = shapes->second.find(key);
            if (found != shapes->second.end()) ofKey = &found->second;
        }
        if (ofKey == nullptr) {
            ++count;
            continue;
        }
        // Past the most shapes kept, a key's tables are too many to count.
        if (ofKey->empty()) return false;
        for (const auto& [shape, times] : *ofKey) count += times;
    }
    return count <= 1;
}

void KVUniversalImport::PopFile() {
    if (!state_->inputStack.empty()) state_->inputStack.pop_back();
}

XTextFile* KVUniversalImport::CurrentFile() const {
    return state_->inputStack.empty() ? nullptr : state_->inputStack.back().file.get();
}

bool KVUniversalImport::IsReadableExtract(const XFileSpec& file) const {
    const QString path = OsPath(file);
    const QFileInfo info(path);
    // A link is never read through, wherever it leads.
    return state_->source != nullptr && !info.isSymLink() && info.isFile() &&
           state_->source->IsInside(path);
}

bool KVUniversalImport::IsUtf16File(const XFileSpec& file) {
    const int fd = platform::OpenFile(file.Path(), platform::FileAccess::Read,
                                      platform::FileCreation::OpenExisting);
    if (fd < 0) return false;
    unsigned char head[4] = {0, 0, 0, 0};
    const std::int64_t n = platform::ReadFile(fd, head, 4);
    platform::CloseFile(fd);
    return ExtractListing::IsUtf16Text(head, n);
}

namespace {

// Whether a file's last line is whole: it ends in a line end, or it is a table's one-character
// '*' line, which cannot be cut in two (many exporters write no line end after it). Ctrl-Z bytes
// after it are an old end-of-file mark, no line of the file.
bool EndsWhole(int fd) {
    constexpr std::int64_t kTail = 4096;
    const std::int64_t size = platform::FileSize(fd);
    if (size <= 0) return true;
    const std::int64_t from = std::max<std::int64_t>(0, size - kTail);
    char tail[kTail];
    const std::int64_t n = platform::ReadFileAt(fd, tail, size - from, from);
    if (n != size - from) return true;
    std::int64_t end = n;
    while (end > 0 && tail[end - 1] == '\x1A') --end;
    if (end == 0) return from == 0;
    const char last = tail[end - 1];
    if (last == '\n' || last == '\r') return true;
    if (last != '*') return false;
    if (end == 1) return from == 0;
    return tail[end - 2] == '\n' || tail[end - 2] == '\r';
}

}  // namespace

void KVUniversalImport::ReportCutShort(const XFileSpec& file, const QString& input) {
    bool lineEnd = true;
    const int fd =
        platform::OpenFile(file.Path(), platform::FileAccess::Read,
                           platform::FileCreation::OpenExisting, platform::FileLock::None);
    if (fd >= 0) {
        lineEnd = EndsWhole(fd);
        platform::CloseFile(fd);
    }
    // An included file ends where its including file goes on: only a file read on its own
    // ends its last table.
    const bool openTable = state_->inputStack.size() == 1 && !state_->expectHeader;
    if (lineEnd && !openTable) return;
    SchoolImportEntry* entry = state_->currentEntry;
    // A line cut in two is never whole. A last table without its '*' is whole for a school whose
    // export never writes it; one whose export always did was cut short.
    const bool cut = !lineEnd || (entry != nullptr && entry->TablesEndedLastNight);
    const LogMessage message =
        !lineEnd ? LogMessage("The file '%1' ends without a line end: it may have been cut short.",
                              logtext::File(file))
                 : LogMessage(
                       "The file '%1' ends inside a table, without its '*' line: it may "
                       "have been cut short.",
                       logtext::File(file));
    Log(cut ? loglevel::kError : loglevel::kWarning, message,
        "KVUniversalImport::ProcessImportFile");
    if (cut)
        Account().NotRead(input, message);
    else if (entry != nullptr)
        entry->TablesEnded = false;
}

void KVUniversalImport::Echo(const char* text) {
    if (state_->diagnosticOutput != nullptr && text != nullptr)
        state_->diagnosticOutput->WriteText(text);
}

void KVUniversalImport::Log(int level, const LogMessage& message, const char* method) {
    emit writeLog(level, message, QString::fromLatin1(method));
}

void KVUniversalImport::RunOptimiser(SchoolImportEntry* entry) {
    NightAccount& account = Account();
    account.Start(NightAccount::Step::Build);
    state_->pendingBuild =
        state_->optimiser->OptimizeTables(schoolDatabase_.get(), entry, &state_->filters);
    // A build that ended on the way has said why; the step stays unfinished.
    if (state_->pendingBuild != nullptr)
        account.Finish(NightAccount::Step::Build);
    else
        account.Fail(state_->optimiser->BuildFailure());
}

int KVUniversalImport::ScrambleAugurons() {
    for (int i = 0; i < SchoolCount(); ++i) ScrambleAuguronsDB(School(i));
    return 0;
}

void KVUniversalImport::ScrambleAuguronsDB(const SchoolImportEntry* entry) {
    const QString method = QStringLiteral("KVUniversalImport::ScrambleAuguronsDB");
    // The data folder may lie below a linked folder of the user's, as the run allows: its own
    // path is resolved, and nothing below it is followed through a link.
    const QString given = OsPath(entry->Folder);
    const QString resolved = QFileInfo(given).canonicalFilePath();
    const QDir schoolFolder(resolved.isEmpty() ? given : resolved);
    const QString folderPath = schoolFolder.absoluteFilePath(QLatin1String(kAuguronsFolderName));
    // Nothing is created through a link: a linked "Augurons" is left as it is, and the copy
    // refuses it.
    if (!QFileInfo(folderPath).isSymLink()) schoolFolder.mkdir(QLatin1String(kAuguronsFolderName));
    const QDir augurons(folderPath);
    const QString source = augurons.absoluteFilePath(QLatin1String(kAuguronsDatabaseName));
    const QString copy = augurons.absoluteFilePath(QLatin1String(kScrambledDatabaseName));
    if (!QFileInfo(folderPath).isDir())
        emit writeLog(loglevel::kDebug,
                      LogMessage("No Augurons database at: %1", logtext::File(source)), method);
    auguron::MakeScrambledCopy(source, copy, method,
                               [this](int level, const LogMessage& message, const QString& origin) {
                                   log_slot(level, message, origin);
                               });
}

void KVUniversalImport::log_slot(int logLevel, const LogMessage& message, const QString& method) {
    emit writeLog(logLevel, message, method);
}
