// The update extracts of a school: staged from its "Updates" folder, ordered by their stamps,
// retired when the full export already holds them; and the listing they are all read from.
#include <QDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auguron/retiredupdates.h"
#include "core/xexception.h"
#include "core/xtextfile.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"
#include "import/extractlisting.h"
#include "import/kvimportfiles.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

using kvimport::Now;
using kvimport::OsPath;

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

}  // namespace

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

void KVUniversalImport::RestageRetiredUpdates(SchoolImportEntry* entry) {
    std::vector<RetiredUpdate>& retired = entry->RetiredUpdates;
    // Without an export date nothing tells a retired update from one the export holds: the
    // list stands, as every update not retired is read.
    if (!state_->realImport || retired.empty() || state_->fullExportDate.IsNone()) return;
    if (state_->currentListing == nullptr || state_->currentListing->UpdatesFolder().isEmpty())
        return;
    const QString updatesFolder = state_->currentListing->UpdatesFolder();
    // The list spares reading again what an export held; it never outranks the export read
    // tonight: an older export put back holds none of the updates stamped since its day.
    std::vector<RetiredUpdate> kept;
    std::vector<const RetiredUpdate*> due;
    for (const RetiredUpdate& update : retired) {
        XDateTime stamp;
        if (ParseUpdateStamp(update.Stamp.c_str(), &stamp) && stamp.date < state_->fullExportDate)
            kept.push_back(update);
        else
            due.push_back(&update);
    }
    if (due.empty()) return;
    NamesByUpper taken = UpdatesByUpper(*state_->currentListing);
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
        StageCopy(source.c_str(), entry->Folder, name, state_->currentListing);
        taken.emplace(UpperName(name), name);
    }
    std::vector<RetiredUpdate> remaining(kept);
    retired.swap(remaining);
    entry->RetiredUpdatesChanged = true;
}

void KVUniversalImport::RetireStaleUpdates(SchoolImportEntry* entry) {
    if (!state_->realImport || state_->fullExportDate.IsNone()) return;
    // The files are in stamp order: the stale ones come first.
    int stale = 0;
    while (stale < state_->updateFiles.Count() &&
           state_->updateFiles.At(stale).Stamp.date < state_->fullExportDate)
        ++stale;
    if (stale == 0) return;

    const char* method = "KVUniversalImport::UpdateSchool";
    // The "Updates" folder as the run listed it; nothing is staged through a linked one, so
    // nothing there is remembered either.
    const QString updatesFolder =
        state_->currentListing != nullptr ? state_->currentListing->UpdatesFolder() : QString();
    const bool haveUpdates = !updatesFolder.isEmpty();
    const XString exportDate = state_->fullExportDate.Format("YYYYMMDD");
    for (int i = 0; i < stale; ++i) {
        const KVUpdateFile& file = state_->updateFiles.At(i);
        const XString stamp = file.Stamp.Format(kUpdateStampPattern);
        Log(loglevel::kWarning,
            LogMessage("The file %1 was stamped %2, before the full export of %3, and was not "
                       "applied.",
                       logtext::File(file.Spec), logtext::Code(stamp), logtext::Code(exportDate)),
            method);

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
            if (state_->currentListing != nullptr)
                state_->currentListing->Forget(OsPath(file.Spec));
        } else {
            Log(loglevel::kWarning,
                LogMessage("The file %1 could not be removed.", logtext::File(file.Spec)), method);
        }
    }
    state_->updateFiles.RemoveFirst(stale);
}

void KVUniversalImport::BuildUpdateFileList(const XFileSpec& folder) {
    state_->updateFiles.Clear();
    if (state_->currentListing == nullptr) return;
    // The updates as listed, and the copies staging added since.
    for (const ExtractListing::Entry& update :
         state_->currentListing->OfKind(ExtractListing::Kind::Update)) {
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
    const logtext::Arg path = logtext::File(file);
    if (file.IsInUse()) {
        Log(loglevel::kWarning, LogMessage("The file %1 was locked and was ignored.", path),
            method);
        return;
    }
    // Its "#pragma update" line cannot be found in UTF-16 text: passed over as no update, the
    // school's changes would be lost without a word.
    if (IsUtf16File(file)) {
        Log(loglevel::kError,
            LogMessage("The file '%1' is UTF-16 format, and cannot be read by this version of "
                       "Vorsett.",
                       path),
            method);
        state_->unreadableInput = true;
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
                        Log(loglevel::kWarning,
                            LogMessage("The file %1 was stamped %2, later than the time of this "
                                       "run, and was applied as stamped %3.",
                                       path, logtext::Code(stamp),
                                       logtext::Code(now.Format(kUpdateStampPattern))),
                            method);
                    }
                    state_->updateFiles.Add(std::make_unique<KVUpdateFile>(parsed, file));
                    reader.Close();
                    return;
                }
                break;
            }
        }
        reader.SkipRestOfLine();
    }
    reader.Close();
    Log(loglevel::kWarning,
        LogMessage("The file %1 was not a valid update file and was ignored.", path), method);
}

ExtractListing& KVUniversalImport::ListingFor(const SchoolImportEntry* entry) {
    const QString folder = QDir::cleanPath(OsPath(entry->Folder));
    if (state_->listing != nullptr && QDir::cleanPath(state_->listing->DataFolder()) == folder)
        return *state_->listing;
    if (state_->ownListing == nullptr ||
        QDir::cleanPath(state_->ownListing->DataFolder()) != folder)
        state_->ownListing = std::make_unique<ExtractListing>(folder);
    return *state_->ownListing;
}

// Reports every input of the listing that cannot be read whole: a level-3 line for each
// problem, an "error" line for each name the program's paths cannot carry and for each update
// in "Updates" whose name an entry of the school folder that is no regular file blocks.
// False when there was any: the school is not imported.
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
    for (const LogMessage& problem : listing.Problems()) {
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
