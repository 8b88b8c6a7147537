#include "import/kvuniversalimport.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "auguron/retiredupdates.h"
#include "auguron/sqlliteimporter.h"
#include "core/xexception.h"
#include "core/xfile.h"
#include "core/xfolderiterator.h"
#include "core/xstop.h"
#include "core/xtextfile.h"
#include "framework/logmanager.h"
#include "framework/reporter.h"
#include "framework/schoolimportentry.h"
#include "import/extractlisting.h"
#include "import/extractsource.h"
#include "import/kvimpexception.h"
#include "import/kvimportfield.h"
#include "import/kvimportheaderstate.h"
#include "import/kvimportpersonline.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "recorddb/engine/xdbtableerror.h"
#include "recorddb/school/kvdbschool.h"
#include "recorddb/school/kvldbdatabase.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

// The name an update extract is copied under before it is renamed to its own.
constexpr char kStagingSuffix[] = ".staging";

std::string UpperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = platform::AsciiToUpperChar(c);
    return upper;
}

// An update extract names its time stamp on a "#pragma update" line among its first lines.
constexpr int kUpdatePragmaLines = 200;
constexpr char kUpdateStampPattern[] = "YYYYMMDDHHNNSS";

// The budget of a school database while it is imported.
constexpr std::uint32_t kSchoolMemoryBudget = 200000000;
// The product key of the teacher edition.
constexpr char kTeacherProduct[] = "orvalin";

QString Text(const XString& text) {
    return platform::NarrowToQt(text.CStr(), text.Length());
}

QString OsPath(const XFileSpec& spec) {
    return platform::ToOsPathString(spec.Path());
}

// A file of the school's folder as a log line shows it: its folder, then its name marked, so
// that the log's copy in the support package carries neither (the data folder goes as a
// placeholder, the name scrambled).
QByteArray ShownFile(const XFileSpec& spec) {
    const QByteArray path = platform::QtToNarrow(OsPath(spec));
    const int slash = path.lastIndexOf('/');
    return path.left(slash + 1) +
           QByteArray(LogManager::markValue(path.mid(slash + 1).constData()).CStr());
}

// A file's modification time as retired updates remember it: YYYYMMDDHHNNSSZZZ.
std::string ModifiedText(const platform::LocalTimeParts& utc) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", utc.year, utc.month, utc.day,
                  utc.hour, utc.minute, utc.second, utc.millisecond);
    return text;
}

// A copy keeps its source's size and modification time: a file of another size or time is
// another file, whatever its name.
bool SameFile(std::int64_t size, const std::string& modified, const platform::PathStatus& other) {
    return other.isRegular && other.size == size && ModifiedText(other.modifiedUtc) == modified;
}

// The school folder's entries by upper-cased name (the name they have there as the value).
using NamesByUpper = std::map<std::string, std::string>;

// The name under which the file `name` of "Updates", of this size and modification time, is
// staged into the school folder; empty when it is not to be staged there: a copy of it is there
// already, or its names are held by something else (a file that is not a regular one blocks the
// update aloud, see ReportBlockedUpdates; nothing there is ever overwritten).
std::string StagingNameFor(const XFileSpec& schoolFolder, const NamesByUpper& present,
                           const std::string& name, std::int64_t size,
                           const std::string& modified) {
    // Staged beside an older copy before: that copy stays, even once the older one is gone.
    const std::string beside = StagingNameBeside(name, modified);
    if (present.count(UpperName(beside)) != 0) return {};
    const auto same = present.find(UpperName(name));
    if (same == present.end()) return name;
    XFileSpec held(schoolFolder);
    held.SetName(same->second.c_str());
    platform::PathStatus status;
    if (!platform::StatPath(held.Path(), &status, false) || !status.isRegular) return {};
    if (SameFile(size, modified, status)) return {};
    // The staged copy of the night before holds the name: this one goes beside it.
    return beside;
}

// Copies the update into the school folder under the name, through a staging name, so that a
// cut copy never stands under an extract's name; the copy joins the run's listing, from which the
// updates are read.
void StageCopy(const char* source, const XFileSpec& schoolFolder, const std::string& name,
               ExtractListing* listing) {
    if (platform::TerminationSignal() != 0) XThrowError(0, "Staging interrupted");
    XFileSpec destination(schoolFolder);
    destination.SetName(name.c_str());
    const std::string temp = std::string(destination.Path()) + kStagingSuffix;
    if (!platform::CopyFileStaged(source, temp.c_str(), destination.Path())) {
        XThrowError(platform::LastError(), "Error copying %s to %s",
                    platform::QtToNarrow(platform::ToOsPathString(source)).constData(),
                    platform::QtToNarrow(destination.OsPath()).constData());
    }
    listing->Add(ExtractListing::Kind::Update, destination.OsPath());
}

// The updates of the school folder as the run listed them (staged copies included), by
// upper-cased name.
NamesByUpper UpdatesByUpper(const ExtractListing& listing) {
    NamesByUpper names;
    for (const ExtractListing::Entry& update : listing.OfKind(ExtractListing::Kind::Update))
        names.emplace(UpperName(update.name), update.name);
    return names;
}

// The program's path of the file `name` in the listed "Updates" folder (an OS path).
std::string UpdateSourcePath(const QString& updatesFolder, const std::string& name) {
    return platform::FromOsPath(updatesFolder + QLatin1Char('/') +
                                platform::NarrowToQt(name.c_str()));
}

XDateTime Now() {
    XDateTime now;
    now.SetNow();
    return now;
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

}  // namespace

KVUniversalImport::KVUniversalImport(SchoolList* schoolList, KVLDBDatabase* localDatabase,
                                     const ProviderFilters* filters, QObject* logReceiver,
                                     bool verify)
    : QObject(nullptr),
      personLine_(std::make_unique<PersonLine>()),
      filters_(filters != nullptr ? *filters : ProviderFilters(nullptr)),
      schoolList_(schoolList),
      localDatabase_(localDatabase),
      verify_(verify),
      header_(std::make_unique<KVImportFieldList>()),
      headerState_(std::make_unique<HeaderState>()) {
    using I = KVUniversalImport;
    ConnectReporter<I>(this,
                       {&I::writeLog, &I::writeProgress, &I::writeProgressIncrement,
                        &I::writeProgressWarning, &I::writeError},
                       logReceiver);
    XDateTime now;
    now.SetNow();
    optimiser_ = std::make_unique<Optimiser>(now, logReceiver);
    RegisterStandardFields();
}

KVUniversalImport::~KVUniversalImport() {
    ReleaseSchool();
}

int KVUniversalImport::SchoolCount() const {
    return schoolList_ != nullptr ? schoolList_->Count() : 0;
}

SchoolImportEntry* KVUniversalImport::School(int index) const {
    return schoolList_->At(index);
}

void KVUniversalImport::CreateSchoolDatabase(const SchoolImportEntry* entry) {
    if (localDatabase_ == nullptr)
        XThrowError(0, "No local database for the school: %s", entry->Name.CStr());
    for (const XString& id : freshSchools_)
        if (id.Equals(entry->SchoolId.CStr())) return;
    localDatabase_->CreateSchoolDatabase(entry->SchoolId.CStr());
    freshSchools_.push_back(entry->SchoolId);
}

int KVUniversalImport::CountPendingWork() {
    // Each count makes every database afresh, whatever was done to it since the last one; the
    // staging and the import right after it find the databases fresh and leave them be.
    freshSchools_.clear();
    // The run's folders as they are now: a listing the import made for an earlier run is gone.
    ownListing_.reset();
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

bool KVUniversalImport::StageUpdateFiles(SchoolImportEntry* entry) {
    if (!entry->Process) return false;
    if (!entry->RetiredUpdatesRead) {
        entry->RetiredUpdates = auguron::ReadRetiredUpdates(OsPath(entry->Folder));
        entry->RetiredUpdatesRead = true;
    }
    // A retired update is remembered only while its file in "Updates" stays as it was retired.
    std::vector<RetiredUpdate>& retired = entry->RetiredUpdates;
    std::map<std::string, std::size_t> byName;
    for (std::size_t i = 0; i < retired.size(); ++i) byName.emplace(retired[i].Name, i);
    std::vector<bool> present(retired.size(), false);
    CopyUpdateExtracts(
        entry->Folder,
        [&](const std::string& name, const platform::PathStatus& status) {
            const auto found = byName.find(name);
            if (found == byName.end()) return false;
            const RetiredUpdate& update = retired[found->second];
            if (update.Size != status.size || update.Modified != ModifiedText(status.modifiedUtc))
                return false;
            present[found->second] = true;
            return true;
        },
        &ListingFor(entry));
    std::vector<RetiredUpdate> kept;
    for (std::size_t i = 0; i < retired.size(); ++i)
        if (present[i]) kept.push_back(retired[i]);
    if (kept.size() != retired.size()) {
        retired.swap(kept);
        entry->RetiredUpdatesChanged = true;
    }
    CreateSchoolDatabase(entry);
    return true;
}

// ---- the driver ----

int KVUniversalImport::ImportUpdateSchools(QStringList* results) {
    ReleaseSchool();
    realImport_ = true;
    for (int i = 0; i < SchoolCount(); ++i) {
        SchoolImportEntry* entry = School(i);
        int result = 0;
        // The position is taken before the school's files are released, so that the line
        // names the file and line the failure came from.
        try {
            result = ImportUpdateSchool(entry, results);
        } catch (const XException& e) {
            const XString position = FilePosition();
            ReleaseSchool();
            XString message(position);
            message.Append(" ");
            message.Append(e.what());
            Log(loglevel::kError, message, "KVUniversalImport::ImportUpdateSchools");
            ownListing_.reset();
            return 1;
        } catch (...) {
            XString message(FilePosition());
            ReleaseSchool();
            message.Append(" Unknown error terminated import.");
            Log(loglevel::kError, message, "KVUniversalImport::ImportUpdateSchools");
            ownListing_.reset();
            return 1;
        }
        ReleaseSchool();
        if (result != 0) {
            ownListing_.reset();
            return result;
        }
    }
    ownListing_.reset();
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
    // left out as removed: an input that cannot be read whole stops the school before it is read.
    ExtractListing& listing = ListingFor(entry);
    if (!ReportUnreadableInputs(listing)) return 1;
    currentListing_ = &listing;
    unreadableInput_ = false;

    XFileSpec folder;
    localDatabase_->GetSchoolFolder(folder, entry->SchoolId.CStr());
    // From here on the school's tables fill; the next entry of the same ID makes them again.
    freshSchools_.erase(
        std::remove_if(freshSchools_.begin(), freshSchools_.end(),
                       [&](const XString& id) { return id.Equals(entry->SchoolId.CStr()); }),
        freshSchools_.end());
    schoolDatabase_ =
        std::make_unique<KVLDBSchoolDatabase>(folder, kSchoolMemoryBudget, localDatabase_);
    KVDBSchoolTable* schl = localDatabase_->SCHL();
    schl->OpenWrite();
    schoolRecord_ = schl->FindOrCreateById(entry->SchoolId.CStr());
    customFieldOrdinal_ = schoolRecord_->GetCustomFieldDefOrdinal();
    std::fill(std::begin(importedFields_), std::end(importedFields_), 0u);
    ResetStructureState();
    attendanceLine_ = 0;

    if (importDue) {
        const XDateTime start = Now();
        emit writeProgressIncrement(QStringLiteral("Importing ") + Text(entry->Name) +
                                    QStringLiteral("..."));
        if (!ImportSchool(entry)) return 1;
        entry->ImportDuration = Elapsed(start);
    }
    // Updates alone are no night's data: full extracts without a data line are an export that
    // failed, and what the updates hold would stand for the whole school.
    const bool fullDataSeen = !importDue || schoolFlags_.DataSeen;
    if (updatesDue) {
        const XDateTime start = Now();
        emit writeProgressIncrement(QStringLiteral("Updating ") + Text(entry->Name) +
                                    QStringLiteral("..."));
        UpdateSchool(entry);
        entry->UpdateDuration = Elapsed(start);
    }
    schoolDatabase_->CloseAllTables();
    tableSet_.clear();
    // What the passes held of the lines (the attendance marks by key above all) serves them
    // only; the optimiser and the caches after them start without it.
    events_.reset();

    schoolRecord_->SetCustomFieldDefOrdinal(customFieldOrdinal_);
    schoolRecord_->SetImportedStudFields(importedFields_[0]);
    schoolRecord_->SetImportedStaffFields(importedFields_[1]);
    schoolRecord_->SetImportedSectionFields(importedFields_[2]);
    schoolRecord_->SetImportedCndInFields(importedFields_[3]);
    schoolRecord_->SetImportedCndOutFields(importedFields_[4]);
    schoolRecord_->SetImportedMedFields(importedFields_[5]);
    schoolRecord_->SetImportedNoteFields(importedFields_[6]);
    schl->StoreRecord(schoolRecord_.get());
    schoolRecord_.reset();
    schl->Close();

    // Extracts without a single data line are a night the school's export wrote nothing, not a
    // school without students: built from them, every value cached last time would be reported
    // as removed. Nothing is built, and the run fails (the full pass has said why).
    if (!schoolFlags_.DataSeen || !fullDataSeen) return 1;
    // A file that could not be read has said why; nothing is built without it.
    if (unreadableInput_) return 1;

    const bool teacherEdition = filters_.productKey() == QLatin1String(kTeacherProduct);
    if (teacherEdition) {
        if (FindCurrentTeacherInfo(entry, results) != 0) {
            Log(loglevel::kError,
                "Teacher key was not found in the data, cannot continue without a teacher.",
                "KVUniversalImport::ImportUpdateSchools");
            return 1;
        }
        FindCurrentStudentsForTeacher(entry);
    }
    // The build is saved only when every file read is still as the listing found it.
    struct SaveCheck {
        SchoolImportEntry* entry;
        ~SaveCheck() { entry->CheckBeforeSave = nullptr; }
    } saveCheck{entry};
    entry->CheckBeforeSave = [&listing] { return listing.Changed(); };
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
    if (verify_) VerifyTables(entry);
    return 0;
}

void KVUniversalImport::ReleaseSchool() {
    // The held persons are records of this school's tables.
    ReleaseCurrentPersons();
    // The readers close their files as they go.
    inputStack_.clear();
    if (schoolRecord_ != nullptr) {
        schoolRecord_.reset();
        if (localDatabase_ != nullptr) localDatabase_->SCHL()->Close();
    }
    tableSet_.clear();
    events_.reset();
    if (schoolDatabase_ != nullptr) {
        schoolDatabase_->CloseAllTables();
        schoolDatabase_.reset();
    }
    currentEntry_ = nullptr;
    currentListing_ = nullptr;
    source_.reset();
}

void KVUniversalImport::SetCurrentEntry(SchoolImportEntry* entry) {
    currentEntry_ = entry;
    source_ = std::make_unique<ExtractSource>(OsPath(entry->Folder));
}

bool KVUniversalImport::ImportSchool(SchoolImportEntry* entry) {
    SetCurrentEntry(entry);
    updatePass_ = false;
    OpenCoreTables();
    PrepareTablesForImport();
    studentPhotoSeen_ = false;
    staffPhotoSeen_ = false;
    schoolFlags_ = SchoolFlags();
    studentSectionsSeen_ = false;
    schoolKey_ = entry->SchoolKey;
    fullExportDate_ = XDate();
    pendingExportDateFull_ = false;
    unreadExportDate_.Assign("");

    // The extracts as the run listed them: an entry that is no regular file failed the school
    // before it was read.
    ExtractListing& listing = ListingFor(entry);
    currentListing_ = &listing;
    for (const ExtractListing::Entry& extract : listing.OfKind(ExtractListing::Kind::FullExtract)) {
        if (!extract.isRegular) continue;
        XFileSpec file(entry->Folder);
        file.SetName(extract.name.c_str());
        ResetForTopLevelFile();
        PushFile('\0');
        expectHeader_ = true;
        try {
            ProcessImportFile(file);
        } catch (const XStopped&) {
            PopFile();
            throw;
        } catch (const XException& e) {
            PopFile();
            emit writeError(QStringLiteral("run"), platform::NarrowToQt(e.what()));
            return false;
        }
        // The package joins the extracts into one file: a last table left open would take the
        // next extract's header for data when the package is read.
        if (diagnosticOutput_ != nullptr && !expectHeader_) Echo("*\r\n");
        PopFile();
    }
    PostProcessSchoolRecords();
    // The full export's date decides which updates are read: one that could not be read is
    // named before they are judged.
    ReportUnreadExportDate();

    const char* method = "KVUniversalImport::ImportSchool";
    if (!schoolFlags_.DataSeen) {
        Log(loglevel::kError, "No data found in import files.", "KVUNiversalImport::ImportSchool");
        return true;
    }
    if (filters_.includePhotos()) {
        const struct {
            bool include;
            bool seen;
            const XString& name;
            const char* none;
            const char* missing;
        } photos[] = {
            {filters_.includeStudentPhotos(), studentPhotoSeen_, entry->StudentPhotos.IdentName,
             "No Student Photo ID specified, skipping Student photo import.",
             " was specified as the Student Photo ID, but no fields of that type were found in "
             "the import data."},
            {filters_.includeStaffPhotos(), staffPhotoSeen_, entry->StaffPhotos.IdentName,
             "No Staff Photo ID specified, skipping Staff photo import.",
             " was specified as the Staff Photo ID, but no fields of that type were found in the "
             "import data."},
        };
        for (const auto& photo : photos) {
            if (photo.seen || !photo.include) continue;
            if (photo.name.Length() == 0) {
                Log(loglevel::kWarning, photo.none, method);
            } else {
                XString message(photo.name);
                message.Append(photo.missing);
                Log(loglevel::kWarning, message, method);
            }
        }
    }
    if (schoolFlags_.NonDefaultCalendar) {
        if (!schoolFlags_.StdCalRefSeen)
            Log(loglevel::kInfo, "Had non-default calendar, but no StdCalRef was specified.",
                method);
        if (!schoolFlags_.StaffCalRefSeen)
            Log(loglevel::kInfo, "Had non-default calendar, but no StaffCalRef was specified.",
                method);
        if (!schoolFlags_.SecCalRefSeen)
            Log(loglevel::kInfo, "Had non-default calendar, but no SecCalRef was specified.",
                method);
    }
    if (schoolFlags_.IncidentSeen && !schoolFlags_.PerpetratorSeen)
        Log(loglevel::kWarning, "Had conduct incidents with no perpetrator.", method);
    if (schoolFlags_.OutcomeSeen && !schoolFlags_.TargetSeen)
        Log(loglevel::kWarning, "Had conduct outcomes with no target.", method);
    return true;
}

void KVUniversalImport::UpdateSchool(SchoolImportEntry* entry) {
    XString text("Updating ");
    text.Append(entry->Name.CStr());
    Log(loglevel::kInfo, text, "KVUniversalImport::ProcessImportFile");
    SetCurrentEntry(entry);
    updatePass_ = true;
    schoolFlags_.UnlistedDateReported = false;
    schoolFlags_.UnlistedDateSkipReported = false;
    OpenCoreTables();
    RestageRetiredUpdates(entry);
    BuildUpdateFileList(entry->Folder);
    RetireStaleUpdates(entry);
    for (int i = 0; i < updateFiles_.Count(); ++i) {
        const XFileSpec spec = updateFiles_.At(i).Spec;
        // Attendance is as recent as the newest update read, whatever the export's age.
        if (entry->NewestUpdateDate < updateFiles_.At(i).Stamp.date)
            entry->NewestUpdateDate = updateFiles_.At(i).Stamp.date;
        ResetForTopLevelFile();
        PushFile('\0');
        expectHeader_ = true;
        ProcessImportFile(spec);
        // A last table without its terminator still ends in the package.
        if (diagnosticOutput_ != nullptr && !expectHeader_) Echo("*\r\n");
        PopFile();
    }
    ReportUnreadExportDate();
}

void KVUniversalImport::RestageRetiredUpdates(SchoolImportEntry* entry) {
    std::vector<RetiredUpdate>& retired = entry->RetiredUpdates;
    // Without an export date nothing tells a retired update from one the export holds: the
    // list stands, as every update not retired is read.
    if (!realImport_ || retired.empty() || fullExportDate_.IsNone()) return;
    if (currentListing_ == nullptr || currentListing_->UpdatesFolder().isEmpty()) return;
    const QString updatesFolder = currentListing_->UpdatesFolder();
    // The list spares reading again what an export held; it never outranks the export read
    // tonight: an older export put back holds none of the updates stamped since its day.
    std::vector<RetiredUpdate> kept;
    std::vector<const RetiredUpdate*> due;
    for (const RetiredUpdate& update : retired) {
        XDateTime stamp;
        if (ParseUpdateStamp(update.Stamp.c_str(), &stamp) && stamp.date < fullExportDate_)
            kept.push_back(update);
        else
            due.push_back(&update);
    }
    if (due.empty()) return;
    NamesByUpper taken = UpdatesByUpper(*currentListing_);
    for (const RetiredUpdate* update : due) {
        const std::string source = UpdateSourcePath(updatesFolder, update->Name);
        platform::PathStatus status;
        // A file gone or written anew since is not the update that was retired; staging has
        // taken a new one already.
        if (!platform::StatPath(source.c_str(), &status, false) ||
            !SameFile(update->Size, update->Modified, status))
            continue;
        const std::string name =
            StagingNameFor(entry->Folder, taken, update->Name, update->Size, update->Modified);
        if (name.empty()) continue;
        StageCopy(source.c_str(), entry->Folder, name, currentListing_);
        taken.emplace(UpperName(name), name);
    }
    std::vector<RetiredUpdate> remaining(kept);
    retired.swap(remaining);
    entry->RetiredUpdatesChanged = true;
}

void KVUniversalImport::ReportUnreadExportDate() {
    if (unreadExportDate_.Length() == 0) return;
    Log(loglevel::kError, unreadExportDate_, "KVUniversalImport::ProcessPragma");
    unreadExportDate_.Assign("");
}

void KVUniversalImport::RetireStaleUpdates(SchoolImportEntry* entry) {
    if (!realImport_ || fullExportDate_.IsNone()) return;
    // The files are in stamp order: the stale ones come first.
    int stale = 0;
    while (stale < updateFiles_.Count() && updateFiles_.At(stale).Stamp.date < fullExportDate_)
        ++stale;
    if (stale == 0) return;

    const char* method = "KVUniversalImport::UpdateSchool";
    // The "Updates" folder as the run listed it; nothing is staged through a linked one, so
    // nothing there is remembered either.
    const QString updatesFolder =
        currentListing_ != nullptr ? currentListing_->UpdatesFolder() : QString();
    const bool haveUpdates = !updatesFolder.isEmpty();
    const XString exportDate = fullExportDate_.Format("YYYYMMDD");
    for (int i = 0; i < stale; ++i) {
        const KVUpdateFile& file = updateFiles_.At(i);
        const XString stamp = file.Stamp.Format(kUpdateStampPattern);
        XString message("The file ");
        message.Append(ShownFile(file.Spec).constData());
        message.Append(" was stamped ");
        message.Append(stamp.CStr());
        message.Append(", before the full export of ");
        message.Append(exportDate.CStr());
        message.Append(", and was not applied.");
        Log(loglevel::kWarning, message, method);

        // The file it was staged from stays in "Updates", as the export tool left it, and is
        // remembered so that it is not staged again. Only that file: one written anew there
        // since (a copy keeps its source's size and modification time) is another update. A
        // copy staged beside an older one of its name came from the file of that name.
        const std::string staged = file.Spec.Name() != nullptr ? file.Spec.Name() : "";
        platform::PathStatus copy;
        if (haveUpdates && platform::StatPath(file.Spec.Path(), &copy, false)) {
            const std::string modified = ModifiedText(copy.modifiedUtc);
            platform::PathStatus status;
            const auto copiedFrom = [&](const std::string& source) {
                return platform::StatPath(UpdateSourcePath(updatesFolder, source).c_str(), &status,
                                          false) &&
                       SameFile(copy.size, modified, status);
            };
            std::string name = staged;
            bool found = copiedFrom(name);
            if (!found && !(name = SourceOfStagingName(staged)).empty()) found = copiedFrom(name);
            if (found) {
                RetiredUpdate update;
                update.Name = name;
                update.Stamp = stamp.CStr();
                update.Size = status.size;
                update.Modified = ModifiedText(status.modifiedUtc);
                std::vector<RetiredUpdate>& retired = entry->RetiredUpdates;
                retired.erase(std::remove_if(retired.begin(), retired.end(),
                                             [&](const RetiredUpdate& known) {
                                                 return known.Name == update.Name;
                                             }),
                              retired.end());
                retired.push_back(update);
                entry->RetiredUpdatesChanged = true;
            }
        }
        if (platform::RemoveFile(file.Spec.Path())) {
            if (currentListing_ != nullptr) currentListing_->Forget(OsPath(file.Spec));
        } else {
            XString failed("The file ");
            failed.Append(ShownFile(file.Spec).constData());
            failed.Append(" could not be removed.");
            Log(loglevel::kWarning, failed, method);
        }
    }
    updateFiles_.RemoveFirst(stale);
}

void KVUniversalImport::NoteExportDate(const XString& text, const XString& pattern) {
    XDate parsed;
    if (!parsed.Parse(pattern.CStr(), text.CStr()) || parsed.IsNone()) return;
    if (fullExportDate_.IsNone() || parsed < fullExportDate_) fullExportDate_ = parsed;
}

void KVUniversalImport::ProcessImportFile(const XFileSpec& file) {
    XThrowIfStopped();
    XString text("Processing File ");
    text.Append(file.Name());
    emit writeProgressIncrement(Text(text));
    XString logged("Processing File ");
    logged.Append(LogManager::markValue(file.Name()).CStr());
    Log(loglevel::kProgress, logged, "KVUniversalImport::ProcessImportFile");

    // Held from here on: before the build is saved, the file must still be as it was read.
    if (currentListing_ != nullptr && realImport_)
        currentListing_->Add(ExtractListing::Kind::Include, OsPath(file));
    if (IsUtf16File(file)) {
        XString message("The file '");
        message.Append(ShownFile(file).constData());
        message.Append("' is UTF-16 format, and cannot be read by this version of Vorsett.");
        Log(loglevel::kError, message, "KVUniversalImport::ProcessImportFile");
        unreadableInput_ = true;
        return;
    }
    platform::PathStatus status;
    if (platform::StatPath(file.Path(), &status, false) && status.isRegular && status.size == 0) {
        // An export that failed leaves its files empty; read as nothing, every value they held
        // would be reported as removed.
        XString message("The file '");
        message.Append(platform::QtToNarrow(OsPath(file)).constData());
        message.Append("' is empty: the export that wrote it may have failed.");
        Log(loglevel::kError, message, "KVUniversalImport::ProcessImportFile");
        unreadableInput_ = true;
        return;
    }
    XTextFile* reader = CurrentFile();
    reader->Open(file);
    GiveQuotes(reader);
    if (reader->SourceCodePage() != 0) {
        // Staff reading the log can tell why a name came out as it did.
        XString message("The file '");
        message.Append(platform::QtToNarrow(OsPath(file)).constData());
        message.Append(reader->SourceCodePage() == platform::kCodePageUtf8
                           ? "' was read as UTF-8 text."
                           : "' was read as Mac Roman text.");
        Log(loglevel::kDebug, message, "KVUniversalImport::ProcessImportFile");
    }
    InputFile& input = inputStack_.back();
    // An extract can hold millions of lines: a stop request ends the read within them.
    XStopCheck stop;
    for (;;) {
        bool more = false;
        try {
            stop();
            more = ProcessNextLine();
        } catch (const EKVImpError& e) {
            XString message(FilePosition());
            message.Append(" ");
            message.Append(e.what());
            Log(loglevel::kError, message, "KVUniversalImport::ProcessImportFile");
            // The rest of the failed line is never read as a line of its own.
            if (reader->LineNumber() == input.line) reader->SkipRestOfLine();
            continue;
        } catch (const XConversionError& e) {
            // A field the code page could not convert: that line goes, the file goes on.
            XString message(FilePosition());
            message.Append(" A field could not be converted from the file's code page (");
            message.Append(e.what());
            message.Append("); the line was not imported.");
            Log(loglevel::kError, message, "KVUniversalImport::ProcessImportFile");
            if (reader->LineNumber() == input.line) reader->SkipRestOfLine();
            continue;
        } catch (const XDBTableNotOpenError& e) {
            // No store should find its table closed; should one still, the line says which
            // line and which table, and the file goes on.
            XString message(FilePosition());
            message.Append(" Storing the line needed the school's table ");
            message.Append(e.Table().c_str());
            message.Append(", which was not open for writing; the line was not fully stored.");
            Log(loglevel::kError, message, "KVUniversalImport::ProcessImportFile");
            if (reader->LineNumber() == input.line) reader->SkipRestOfLine();
            continue;
        } catch (const XException&) {
            reader->Close();
            throw;
        } catch (...) {
            reader->Close();
            throw XException("Unknown error terminated import.", 0);
        }
        if (!more) break;
    }
    FlushAttendanceMarks();
    if (schoolDatabase_ != nullptr)
        AddImportedFile(file, updatePass_ ? schoolDatabase_->UFIL() : schoolDatabase_->IFIL());
    if (inputStack_.size() == 1) ReportCutShort(file);
    if (reader->LostCharacters()) {
        XString message("The file '");
        message.Append(ShownFile(file).constData());
        message.Append(reader->SourceCodePage() == platform::kCodePageUtf8
                           ? "' is UTF-8 text with characters outside Windows-1252; each was "
                             "read as '?'."
                           : "' is Mac text with characters outside Windows-1252; each was read "
                             "as '?'.");
        Log(loglevel::kWarning, message, "KVUniversalImport::ProcessImportFile");
    }
    reader->Close();
}

void KVUniversalImport::AddImportedFile(const XFileSpec& file, KVLDBImportFileTable* table) {
    if (!realImport_ || table == nullptr) return;
    const char* name = file.Name() != nullptr ? file.Name() : "";
    std::unique_ptr<KVLDBImportFile> record = table->FindOrCreateByFileName(name);
    const XDateTime modified = file.GetModified();
    record->SetFileModDate(modified.date);
    record->SetFileModTime(modified.time);
    table->StoreRecord(record.get());
}

void KVUniversalImport::BuildUpdateFileList(const XFileSpec& folder) {
    updateFiles_.Clear();
    if (currentListing_ == nullptr) return;
    // The updates as listed, and the copies staging added since.
    for (const ExtractListing::Entry& update :
         currentListing_->OfKind(ExtractListing::Kind::Update)) {
        if (!update.isRegular) continue;
        XFileSpec file(folder);
        file.SetName(update.name.c_str());
        if (!IsReadableExtract(file)) continue;
        if (schoolDatabase_ != nullptr) {
            KVLDBImportFileTable* ufil = schoolDatabase_->UFIL();
            std::unique_ptr<KVLDBImportFile> applied = ufil->FindByFileName(file.Name());
            if (applied != nullptr) {
                const XDateTime modified = file.GetModified();
                if (applied->GetFileModDate() == modified.date &&
                    applied->GetFileModTime().Milliseconds() == modified.time.Milliseconds())
                    continue;
            }
        }
        OrderUpdateFile(file);
    }
}

void KVUniversalImport::OrderUpdateFile(const XFileSpec& file) {
    const char* method = "KVUniversalImport::OrderUpdateFile";
    const QByteArray path = ShownFile(file);
    if (file.IsInUse()) {
        XString message("The file ");
        message.Append(path.constData());
        message.Append(" was locked and was ignored.");
        Log(loglevel::kWarning, message, method);
        return;
    }
    // Its "#pragma update" line cannot be found in UTF-16 text: passed over as no update, the
    // school's changes would be lost without a word.
    if (IsUtf16File(file)) {
        XString message("The file '");
        message.Append(path.constData());
        message.Append("' is UTF-16 format, and cannot be read by this version of Vorsett.");
        Log(loglevel::kError, message, method);
        unreadableInput_ = true;
        return;
    }
    XTextFile reader('\0', "\"", "\"", "", kXLineEndNone);
    reader.Open(file);
    while (!reader.AtEnd()) {
        reader.SkipLineEnds();
        if (reader.AtEnd() || reader.LineNumber() >= kUpdatePragmaLines) break;
        XString word;
        char end = ' ';
        reader.ReadFieldToLower(word, end, 0);
        if (word.Equals("#pragma") && end == ' ') {
            end = ' ';
            reader.ReadFieldToLower(word, end, 0);
            if (word.Equals("update") && end == ' ') {
                XString stamp;
                end = ' ';
                reader.ReadFieldTo(stamp, end, 0);
                XDateTime parsed;
                if (ParseUpdateStamp(stamp.CStr(), &parsed)) {
                    // A clock gone wrong where the update was made would order it after every
                    // later export; it is taken as made now.
                    const XDateTime now = Now();
                    if (parsed.IsGreater(now)) {
                        parsed = now;
                        XString message("The file ");
                        message.Append(path.constData());
                        message.Append(" was stamped ");
                        message.Append(stamp.CStr());
                        message.Append(
                            ", later than the time of this run, and was applied as "
                            "stamped ");
                        message.Append(now.Format(kUpdateStampPattern).CStr());
                        message.Append(".");
                        Log(loglevel::kWarning, message, method);
                    }
                    updateFiles_.Add(std::make_unique<KVUpdateFile>(parsed, file));
                    reader.Close();
                    return;
                }
                break;
            }
        }
        reader.SkipRestOfLine();
    }
    reader.Close();
    XString message("The file ");
    message.Append(path.constData());
    message.Append(" was not a valid update file and was ignored.");
    Log(loglevel::kWarning, message, method);
}

std::vector<XDBTable*> KVUniversalImport::CoreTables() const {
    KVLDBSchoolDatabase* db = schoolDatabase_.get();
    return {db->BELL(), db->BELT(), db->BINS(), db->CALE(), db->CIDF(), db->CODF(),
            db->CDEF(), db->GDEF(), db->IFIL(), db->PERD(), db->ROTD(), db->TERM(),
            db->TIMF(), db->TUMB(), db->TUMP(), db->UFIL()};
}

void KVUniversalImport::OpenCoreTables() {
    if (!realImport_ || schoolDatabase_ == nullptr) return;
    tableSet_ = CoreTables();
    schoolDatabase_->OpenTablesForWrite(tableSet_);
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
    if (!realImport_ || schoolDatabase_ == nullptr) return;
    for (XDBTable* table : ImportPassTables()) schoolDatabase_->BeginTableImport(table);
}

void KVUniversalImport::PostProcessSchoolRecords() {
    Log(loglevel::kInfo, "Post Processing School Records ",
        "KVUniversalImport::PostProcessSchoolRecords");
    if (!realImport_ || schoolDatabase_ == nullptr || settings_.UpdateMode) return;
    for (XDBTable* table : ImportPassTables()) schoolDatabase_->EndTableImport(table);
}

void KVUniversalImport::MarkSeen(XDBTable* table, XDBRecord* record) {
    if (settings_.UpdateMode)
        table->MarkUpdated(record);
    else
        table->MarkImported(record);
}

XString KVUniversalImport::FilePosition() const {
    if (inputStack_.empty()) return XString();
    const InputFile& input = inputStack_.back();
    const char* name = input.file->Spec().Name();
    XString position(name != nullptr ? name : "");
    position.Append(", ");
    position.Append(XString(input.line + 1).CStr());
    position.Append(": ");
    return position;
}

void KVUniversalImport::ResetForTopLevelFile() {
    ResetParserState();
    RemoveCustomFieldDefs();
    // The columns may point at the lookup tables of the previous file.
    header_->Clear();
    *headerState_ = HeaderState();
    boundCustomDefs_.clear();
    lookupTables_.Clear();
    reversedRangeReported_ = false;
}

XTextFile* KVUniversalImport::PushFile(char separator) {
    InputFile input;
    input.file = std::make_unique<XTextFile>(separator, settings_.OpenQuotes.CStr(),
                                             settings_.CloseQuotes.CStr(),
                                             settings_.StartOnlyQuotes.CStr(), kXLineEndCrLf);
    inputStack_.push_back(std::move(input));
    return inputStack_.back().file.get();
}

void KVUniversalImport::GiveQuotes(XTextFile* file) const {
    // The sets name bytes: a byte above 0x7F is a curly quote or a guillemet in one code page
    // and a letter in another (0xC7 is a guillemet in Mac Roman, Ç in Windows-1252; 0x93 a curly
    // quote in Windows-1252, ì in Mac Roman), and only part of a character in UTF-8. Each is
    // kept only where the file's own code page reads it as a quotation mark.
    const int source = file->SourceCodePage();
    const int codePage = source != 0 ? source : platform::kCodePageWindows1252;
    const auto isQuote = [codePage](char c) {
        if (static_cast<unsigned char>(c) < 0x80) return true;
        if (codePage == platform::kCodePageUtf8) return false;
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

void KVUniversalImport::PopFile() {
    if (!inputStack_.empty()) inputStack_.pop_back();
}

XTextFile* KVUniversalImport::CurrentFile() const {
    return inputStack_.empty() ? nullptr : inputStack_.back().file.get();
}

bool KVUniversalImport::IsReadableExtract(const XFileSpec& file) const {
    const QString path = OsPath(file);
    const QFileInfo info(path);
    // A link is never read through, wherever it leads.
    return source_ != nullptr && !info.isSymLink() && info.isFile() && source_->IsInside(path);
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

void KVUniversalImport::ReportCutShort(const XFileSpec& file) {
    if (diagnosticOutput_ != nullptr) return;
    const char* cut = nullptr;
    const int fd =
        platform::OpenFile(file.Path(), platform::FileAccess::Read,
                           platform::FileCreation::OpenExisting, platform::FileLock::None);
    if (fd >= 0) {
        const std::int64_t size = platform::FileSize(fd);
        char last = '\n';
        if (size > 0 && platform::ReadFileAt(fd, &last, 1, size - 1) == 1 && last != '\n' &&
            last != '\r')
            cut = "' ends without a line end: it may have been cut short.";
        platform::CloseFile(fd);
    }
    if (cut == nullptr && !expectHeader_)
        cut = "' ends inside a table, without its '*' line: it may have been cut short.";
    if (cut == nullptr) return;
    XString message("The file '");
    message.Append(platform::QtToNarrow(OsPath(file)).constData());
    message.Append(cut);
    Log(loglevel::kWarning, message, "KVUniversalImport::ProcessImportFile");
}

void KVUniversalImport::Echo(const char* text) {
    if (diagnosticOutput_ != nullptr && text != nullptr) diagnosticOutput_->WriteText(text);
}

void KVUniversalImport::Log(int level, const XString& message, const char* method) {
    emit writeLog(level, platform::NarrowToQt(message.CStr(), message.Length()),
                  QString::fromLatin1(method));
}

void KVUniversalImport::RunOptimiser(SchoolImportEntry* entry) {
    optimiser_->OptimizeTables(schoolDatabase_.get(), entry, &filters_);
}

int KVUniversalImport::ScrambleAugurons() {
    for (int i = 0; i < SchoolCount(); ++i) ScrambleAuguronsDB(School(i));
    return 0;
}

void KVUniversalImport::ScrambleAuguronsDB(const SchoolImportEntry* entry) {
    const QString method = QStringLiteral("KVUniversalImport::ScrambleAuguronsDB");
    const QDir schoolFolder(OsPath(entry->Folder));
    const QString folderPath = schoolFolder.absoluteFilePath(QLatin1String(kAuguronsFolderName));
    // Nothing is created through a link: a linked "Augurons" is left as it is, and the copy
    // refuses it.
    if (!QFileInfo(folderPath).isSymLink()) schoolFolder.mkdir(QLatin1String(kAuguronsFolderName));
    const QDir augurons(folderPath);
    const QString source = augurons.absoluteFilePath(QLatin1String(kAuguronsDatabaseName));
    const QString copy = augurons.absoluteFilePath(QLatin1String(kScrambledDatabaseName));
    if (!QFileInfo(folderPath).isDir())
        emit writeLog(loglevel::kDebug, QStringLiteral("No Augurons database at: ") + source,
                      method);
    auguron::MakeScrambledCopy(source, copy, method,
                               [this](int level, const QString& message, const QString& origin) {
                                   log_slot(level, message, origin);
                               });
}

void KVUniversalImport::log_slot(int logLevel, const QString& message, const QString& method) {
    emit writeLog(logLevel, message, method);
}

ExtractListing& KVUniversalImport::ListingFor(const SchoolImportEntry* entry) {
    const QString folder = QDir::cleanPath(OsPath(entry->Folder));
    if (listing_ != nullptr && QDir::cleanPath(listing_->DataFolder()) == folder) return *listing_;
    if (ownListing_ == nullptr || QDir::cleanPath(ownListing_->DataFolder()) != folder)
        ownListing_ = std::make_unique<ExtractListing>(folder);
    return *ownListing_;
}

bool KVUniversalImport::ReportUnreadableInputs(const ExtractListing& listing) {
    const char* method = "KVUniversalImport::ImportUpdateSchools";
    bool whole = true;
    // The program's paths cannot name these files, so nothing of theirs can be read.
    for (const QString& shown : listing.Unnamable()) {
        emit writeError(QStringLiteral("run"),
                        QStringLiteral("The file cannot be read, its name has characters outside "
                                       "Windows-1252: ") +
                            shown);
        whole = false;
    }
    for (const QString& problem : listing.Problems()) {
        emit writeLog(loglevel::kError, problem, QString::fromLatin1(method));
        whole = false;
    }
    // An update staging cannot copy beside an entry of its name that is no regular file.
    std::map<std::string, QString> blockers;
    for (const ExtractListing::Entry& update : listing.OfKind(ExtractListing::Kind::Update))
        if (!update.isRegular) blockers.emplace(UpperName(update.name), update.path);
    for (const ExtractListing::Entry& source : listing.OfKind(ExtractListing::Kind::UpdateSource)) {
        if (!source.isRegular) continue;
        const auto blocker = blockers.find(UpperName(source.name));
        if (blocker == blockers.end()) continue;
        emit writeError(QStringLiteral("run"), QStringLiteral("The update ") + source.path +
                                                   QStringLiteral(" cannot be read: ") +
                                                   blocker->second +
                                                   QStringLiteral(", which has its name, is not "
                                                                  "a regular file."));
        whole = false;
    }
    return whole;
}

void KVUniversalImport::CopyUpdateExtracts(
    const XFileSpec& schoolFolder,
    const std::function<bool(const std::string&, const platform::PathStatus&)>& passOver,
    ExtractListing* listing) {
    // An empty path or a file path names no folder; appending to it would reach the root instead.
    if (schoolFolder.IsEmpty() || !schoolFolder.IsFolder()) return;
    std::unique_ptr<ExtractListing> own;
    if (listing == nullptr) {
        own = std::make_unique<ExtractListing>(OsPath(schoolFolder));
        listing = own.get();
    }
    // Copies an interrupted command left under their staging names are never extracts.
    for (const std::string& name : listing->StagingLeftovers()) {
        XFileSpec leftover(schoolFolder);
        leftover.SetName(name.c_str());
        platform::RemoveFile(leftover.Path());
    }
    // "a.kxu" and "A.KXU" are one name where the extracts come from; a file already in the
    // school folder under it stays, whatever its case, and a newer update goes beside it.
    NamesByUpper taken = UpdatesByUpper(*listing);
    // Taken out first: each copy is added to the listing as it is made.
    std::vector<ExtractListing::Entry> candidates;
    for (const ExtractListing::Entry& source : listing->OfKind(ExtractListing::Kind::UpdateSource))
        candidates.push_back(source);
    for (const ExtractListing::Entry& candidate : candidates) {
        // A link is never read through; a pipe, socket or device holds no extract.
        if (!candidate.isRegular) continue;
        const std::string sourcePath = platform::FromOsPath(candidate.path);
        platform::PathStatus status;
        if (!platform::StatPath(sourcePath.c_str(), &status, false) || !status.isRegular) continue;
        if (passOver && passOver(candidate.name, status)) continue;
        const std::string name = StagingNameFor(schoolFolder, taken, candidate.name, status.size,
                                                ModifiedText(status.modifiedUtc));
        if (name.empty()) continue;
        StageCopy(sourcePath.c_str(), schoolFolder, name, listing);
        taken.emplace(UpperName(name), name);
    }
}
