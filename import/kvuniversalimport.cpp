#include "import/kvuniversalimport.h"

#include <QDir>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/xexception.h"
#include "core/xfile.h"
#include "core/xfolderiterator.h"
#include "core/xosversion.h"
#include "framework/appinfo.h"
#include "framework/reporter.h"
#include "framework/schoolimportentry.h"
#include "import/kvimpexception.h"
#include "platform/ascii.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "recorddb/school/kvldbdatabase.h"

namespace {

// Fixed input names; an exact match is preferred, any letter case is accepted.
constexpr char kUpdatesFolderName[] = "Updates";
constexpr char kUpdateFilePattern[] = "*.KXU";
constexpr char kUpdateFileExtension[] = "KXU";
// The name an update extract is copied under before it is renamed to its own.
constexpr char kStagingSuffix[] = ".staging";

std::string UpperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = platform::AsciiToUpperChar(c);
    return upper;
}

bool IsStagingName(const std::string& name) {
    const std::size_t n = sizeof kStagingSuffix - 1;
    return name.size() > n && name.compare(name.size() - n, n, kStagingSuffix) == 0;
}

// Where the scramble run puts a school's anonymised Auguron database: beside the original, in
// this sub-folder of the school folder.
constexpr char kAuguronsFolderName[] = "Augurons";
constexpr char kScrambledDatabaseName[] = "Augurons_Scrambled.db";

// The diagnostic package's first line names the program by its title and version.
constexpr const char* kPackageTitle = appinfo::kShortName;
constexpr const char* kPackageVersion = appinfo::kVersion;
constexpr char kLineEnd[] = "\r\n";

void WritePackageLine(XFile& package, const XString& text) {
    package.WriteString(text);
    package.WriteText(kLineEnd);
}

}  // namespace

KVUniversalImport::KVUniversalImport(SchoolList* schoolList, KVLDBDatabase* localDatabase,
                                     const ProviderFilters* filters, QObject* logReceiver,
                                     bool verify)
    : QObject(nullptr),
      filters_(filters != nullptr ? *filters : ProviderFilters(nullptr)),
      schoolList_(schoolList),
      localDatabase_(localDatabase),
      verify_(verify) {
    using I = KVUniversalImport;
    ConnectReporter<I>(this,
                       {&I::writeLog, &I::writeProgress, &I::writeProgressIncrement,
                        &I::writeProgressWarning, &I::writeError},
                       logReceiver);
}

KVUniversalImport::~KVUniversalImport() = default;

int KVUniversalImport::SchoolCount() const {
    return schoolList_ != nullptr ? schoolList_->Count() : 0;
}

SchoolImportEntry* KVUniversalImport::School(int index) const {
    return schoolList_->At(index);
}

void KVUniversalImport::CreateSchoolDatabase(const SchoolImportEntry* entry) {
    if (localDatabase_ == nullptr)
        XThrowError(0, "No local database for the school: %s", entry->Name.CStr());
    localDatabase_->CreateSchoolDatabase(entry->SchoolId.CStr());
}

int KVUniversalImport::CountPendingWork() {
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
    CopyUpdateExtracts(entry->Folder);
    CreateSchoolDatabase(entry);
    return true;
}

// Placeholder until the extract reader, the optimiser and the Auguron build exist: the schools
// are prepared by CountPendingWork, and no extract is read.
int KVUniversalImport::ImportUpdateSchools(QStringList* /*results*/) {
    return 0;
}

int KVUniversalImport::ScrambleAugurons() {
    for (int i = 0; i < SchoolCount(); ++i) ScrambleAuguronsDB(School(i));
    return 0;
}

// Placeholder until the anonymising copier exists: every school's copy is reported as one that
// cannot be made, and nothing on disk changes (a copy left from an earlier run stays).
void KVUniversalImport::ScrambleAuguronsDB(const SchoolImportEntry* entry) {
    const QDir schoolFolder(platform::ToOsPathString(entry->Folder.Path()));
    const QDir augurons(schoolFolder.filePath(QLatin1String(kAuguronsFolderName)));
    const QString copy = augurons.absoluteFilePath(QLatin1String(kScrambledDatabaseName));
    emit writeLog(loglevel::kError, QStringLiteral("Unable to create: ") + copy,
                  QStringLiteral("KVUniversalImport::ScrambleAuguronsDB"));
}

// Placeholder until the simulated import exists: the package holds only its first two comment
// lines, and the result says that the replay did not run to the end.
bool KVUniversalImport::GenerateDiagnosticFile(const XFileSpec& packageFile,
                                               const XString& /*schoolName*/,
                                               const XFileSpec& /*schoolFolder*/) {
    // Checked before the file is opened for writing, which would empty it.
    if (packageFile.Exists() && packageFile.IsInUse()) {
        XString message("Could not write to ");
        message.Append(packageFile.Path());
        message.Append(" because the file is locked.");
        throw EKVImpException(message.CStr());
    }
    XFile package;
    package.Open(packageFile, kXFileWrite);
    XString line("// ");
    line.Append(kPackageTitle);
    line.Append(" ");
    line.Append(kPackageVersion);
    WritePackageLine(package, line);
    line.Assign("// Using OS: ");
    line.Append(XGetOSVersionName());
    WritePackageLine(package, line);
    package.Close();
    return false;
}

void KVUniversalImport::log_slot(int logLevel, const QString& message, const QString& method) {
    emit writeLog(logLevel, message, method);
}

void KVUniversalImport::CopyUpdateExtracts(const XFileSpec& schoolFolder) {
    // An empty path or a file path names no folder; appending to it would reach the root instead.
    if (schoolFolder.IsEmpty() || !schoolFolder.IsFolder()) return;
    // One listing of each folder, whatever the number of files: a lookup of the school folder
    // per staged file made staging quadratic.
    std::vector<platform::FolderEntry> present;
    if (!platform::ListFolder(schoolFolder.Path(), &present)) return;
    std::set<std::string> taken;
    const platform::FolderEntry* updatesEntry = nullptr;
    const std::string updatesUpper = UpperName(kUpdatesFolderName);
    for (const platform::FolderEntry& entry : present) {
        taken.insert(UpperName(entry.name));
        if (entry.name == kUpdatesFolderName) updatesEntry = &entry;
    }
    for (const platform::FolderEntry& entry : present) {
        if (updatesEntry != nullptr) break;
        if (UpperName(entry.name) == updatesUpper) updatesEntry = &entry;
    }
    // Copies an interrupted command left under their staging names are never extracts.
    for (const platform::FolderEntry& entry : present) {
        if (entry.isFolder || !IsStagingName(entry.name)) continue;
        XFileSpec leftover(schoolFolder);
        leftover.SetName(entry.name.c_str());
        platform::RemoveFile(leftover.Path());
    }
    // A linked "Updates" is no folder of the school's: nothing is read through a link.
    if (updatesEntry == nullptr || !updatesEntry->isFolder || updatesEntry->isLink) return;
    XFileSpec updates(schoolFolder);
    updates.AppendFolder(updatesEntry->name.c_str());

    std::vector<platform::FolderEntry> candidates;
    if (!platform::ListFolder(updates.Path(), &candidates)) return;
    for (const platform::FolderEntry& candidate : candidates) {
        if (candidate.isFolder || candidate.isLink) continue;
        if (!XWildcardMatch(kUpdateFilePattern, candidate.name.c_str())) continue;
        XFileSpec source(updates);
        source.SetName(candidate.name.c_str());
        if (!source.HasExtension(kUpdateFileExtension)) continue;
        // "a.kxu" and "A.KXU" are one file where the extracts come from; the one already in
        // the school folder stays, whatever its case.
        const std::string upper = UpperName(candidate.name);
        if (taken.count(upper) != 0) continue;
        // A pipe, socket or device holds no extract; reading one would hang or fail every run.
        platform::PathStatus status;
        if (!platform::StatPath(source.Path(), &status, false) || !status.isRegular) continue;
        if (platform::TerminationSignal() != 0) XThrowError(0, "Staging interrupted");
        XFileSpec destination(schoolFolder);
        destination.SetName(candidate.name.c_str());
        const std::string temp = std::string(destination.Path()) + kStagingSuffix;
        if (!platform::CopyFileStaged(source.Path(), temp.c_str(), destination.Path())) {
            XThrowError(platform::LastError(), "Error copying %s to %s",
                        source.OsPath().toLatin1().constData(),
                        destination.OsPath().toLatin1().constData());
        }
        taken.insert(upper);
    }
}
