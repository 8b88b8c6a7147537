#include "app/auguronsbuildercontroller.h"

#include <QFileInfo>

#include <climits>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/kvcarddbupdater.h"
#include "app/supportarchive.h"
#include "core/xpseudonyms.h"
#include "core/xstop.h"
#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "framework/paramkey.h"
#include "framework/providerfilters.h"
#include "framework/schoolimportentry.h"
#include "framework/statictables.h"
#include "import/extractsource.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "recorddb/school/kvldbdatabase.h"

using namespace framework;

namespace {

constexpr int kExtraProgressSteps = 35;
constexpr std::uint32_t kLocalDatabaseBudget = 200000000;
constexpr char kSchoolName[] = "Augurons";
constexpr char kPhotoIdentName[] = "PhotoID";
// The folder of the school's Auguron database in the data folder, and the anonymised copy the
// scramble run leaves there.
constexpr char kAuguronsFolder[] = "Augurons";
constexpr char kScrambledDatabase[] = "Augurons_Scrambled.db";
// The support run's keys and their pseudonyms, written into the data folder and never zipped.
constexpr char kPseudonymListName[] = "SupportPseudonyms.txt";
constexpr char kPackageExtension[] = ".kxi";
constexpr char kArchiveExtension[] = ".zip";
constexpr char kArchiveDateFormat[] = "yyyyMMdd_hhmmsszzz";
// The line of an archive that cannot be created.
constexpr char kArchiveOpenFailure[] = "error opening";

QString Latin1(const char* text) {
    return QString::fromLatin1(text);
}

// The step count of a run cannot wrap, however many extract files there are.
int SaturatingAdd(int a, int b) {
    return a > INT_MAX - b ? INT_MAX : a + b;
}

QString ArchiveFailureMessage(SupportArchive::Failure failure, const QString& path) {
    switch (failure) {
        case SupportArchive::Failure::OpenEntry:
            return QStringLiteral("Failed to add ") + path + QStringLiteral(" to the archive");
        case SupportArchive::Failure::OpenFile:
            return QStringLiteral("Could not open file ") + path +
                   QStringLiteral(" to add to the archive");
        case SupportArchive::Failure::Allocate:
            return QStringLiteral("Error allocating memory, while adding ") + path +
                   QStringLiteral(" to the archive");
        case SupportArchive::Failure::Read:
            return QStringLiteral("Error reading file, while adding ") + path +
                   QStringLiteral(" to the archive");
        case SupportArchive::Failure::Write:
            return QStringLiteral("Failed writing file ") + path +
                   QStringLiteral(" in the archive");
        case SupportArchive::Failure::CloseEntry:
            return QStringLiteral("Error closing file, while adding ") + path +
                   QStringLiteral(" to the archive");
        case SupportArchive::Failure::None:
            break;
    }
    return QString();
}

}  // namespace

AuguronsBuilderController::AuguronsBuilderController()
    : packageWriterFactory_(ImportPackageWriterFactory()) {
    setExtraProgressSteps(kExtraProgressSteps);
    initialize();
}

AuguronsBuilderController::~AuguronsBuilderController() {
    closeLocalDatabase();
}

void AuguronsBuilderController::defineBuilderParams() {
    using namespace paramkeys;
    addParam(kGlobal.name(), kSupportButton.name(), QStringLiteral("Generate KXI"),
             QString::fromLatin1(kTypeHidden),
             QStringLiteral("Generate a diagnostic file for this school"), QString(""));
    addGroupPrerequisite(kSupport.name(), kGlobal.name());
}

void AuguronsBuilderController::setPackageWriterFactory(DiagnosticPackageWriterFactory factory) {
    packageWriterFactory_ = std::move(factory);
}

void AuguronsBuilderController::loadLocalDatabase(QString path) {
    if (path.isEmpty()) {
        emit writeLog(loglevel::kDebug, "No path so no local database loaded.",
                      QStringLiteral("AuguronsBuilderController"));
        return;
    }
    // The last part of the path, empty parts kept, so a path ending in a separator has none.
    // "/" separates too: the path may come from a POSIX shell.
    QString internal = path;
    internal.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Through Windows-1252 like every narrow path, so the folder made and the file spec that
    // removes it name the same folder.
    const QString name =
        platform::NarrowToQt(platform::QtToNarrow(internal.split(QLatin1Char('\\')).last()));
    const QString folder = CreateTempLocalDBFolder(name);
    if (folder.isEmpty()) return;
    XFileSpec spec(folder);
    spec.GoUp();
    tempFolder_ = spec;
    openLocalDatabase(folder);
}

void AuguronsBuilderController::cleanUp() {
    closeLocalDatabase();
    if (tempFolder_.IsEmpty()) return;
    // Forgotten first: a second clean-up after a failed one must not try again.
    const XFileSpec folder = tempFolder_;
    tempFolder_ = XFileSpec();
    if (folder.Exists()) folder.Delete();
}

int AuguronsBuilderController::commandRun(int mode) {
    if (mode != 0 && mode != 1) return 1;
    const QString path = getParamValue(paramkeys::kPath.name());
    const QString dataFolder = osDataFolder();
    const QString schoolNumbers = getParamValue(paramkeys::kSchool.name());
    // QDir reads an empty path as the current folder, which is not the data folder.
    // The one listing of the data folder: made before the count, read by every step after it.
    listing_.reset();
    int files = 0;
    if (!dataFolder.isEmpty() && QDir(dataFolder).exists()) {
        listing_ = std::make_unique<ExtractListing>(QDir(dataFolder).absolutePath());
        files = ExtractSource(QDir(dataFolder).absolutePath())
                    .CountDataFolder(*listing_, missingExtractWarning());
    }
    emit writeProgress(Latin1(kTagStartProgress), SaturatingAdd(files, getExtraProgressSteps()));

    if (!LoadSchool(path, schoolNumbers) || !hasLocalDatabase()) return 1;
    // A stop request ends the command at the next step; the caller says why.
    const auto stopped = [] { return platform::TerminationSignal() != 0; };
    if (stopped()) return 1;
    // A failure of the local database or of the file layer ends the command here, so that it
    // still ends with its status file and its temporary folder removed.
    try {
        CreateLocalTables();
        KVCardDBUpdater updater(localDatabase(), &SchoolImportList(), appLogManager_, false);
        updater.setListing(listing_.get());
        updater.setAccount(&night());
        if (updateSchools(updater) != 0) {
            emit writeError(QStringLiteral("commandRun"),
                            QStringLiteral("The update of the school's Augurons failed."));
            // The package is wanted most when the run fails: what there is goes into it, and
            // the command still ends failed.
            if (mode == 1 && !stopped()) {
                emit writeLog(loglevel::kWarning, "The support package follows a failed run.",
                              QStringLiteral("commandRun"));
                makeSupportPackage(dataFolder, updater, true);
            }
            return 1;
        }
        if (stopped()) return 1;
        if (mode == 1) {
            night().Start(NightAccount::Step::Package);
            if (makeSupportPackage(dataFolder, updater, false) != 0) return 1;
            night().Finish(NightAccount::Step::Package);
        }
        if (stopped()) return 1;
    } catch (const XStopped&) {
        return 1;
    } catch (const std::exception& e) {
        const bool noMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        const LogMessage why = noMemory ? LogMessage(NightAccount::kNoMemory)
                                        : LogMessage("%1", logtext::Failure(e.what()));
        emit writeError(QStringLiteral("commandRun"), why.plain());
        night().Fail(why);
        return 1;
    }

    emit writeProgressIncrement(QStringLiteral("Augurons Generated."));
    emit writeProgress(Latin1(kTagEndProgress), -1);
    emit writeProgress(Latin1(kTagBuilderComplete), -1);
    return 0;
}

int AuguronsBuilderController::makeSupportPackage(const QString& dataFolder,
                                                  KVCardDBUpdater& updater, bool afterFailedRun) {
    // Everything the package road writes is the school's data and leaves the school in the zip:
    // readable by the running user alone.
    const platform::PrivateCreationScope privateFiles;
    // A new secret for this run's pseudonyms: no two support zips share them.
    XPseudonyms::Run().Begin();
    scrambleSchools(updater);
    XThrowIfStopped();
    DiagnosticFileGenerator generator(packageWriterFactory_);

    QDir augurons(dataFolder);
    // Emptied and filled below: a link here would empty whatever folder it points at.
    const QString auguronsPath = augurons.filePath(Latin1(kAuguronsFolder));
    platform::PathStatus status;
    if (platform::StatPath(platform::FromOsPath(auguronsPath).c_str(), &status, false) &&
        (status.isLink || !status.isFolder)) {
        emit writeError(QStringLiteral("commandRun"),
                        QStringLiteral("Not a folder of the data folder's own: ") + auguronsPath);
        return 1;
    }
    if (!augurons.exists(Latin1(kAuguronsFolder))) augurons.mkdir(Latin1(kAuguronsFolder));
    if (!augurons.cd(Latin1(kAuguronsFolder))) {
        emit writeError(QStringLiteral("commandRun"),
                        QStringLiteral("Problem creating folder: ") + auguronsPath);
        return 1;
    }

    const QString schoolName = Latin1(school_->Name.CStr());
    const QString cleanName = cleanFileName(schoolName);
    const QString target =
        augurons.absolutePath() + QLatin1Char('/') + cleanName + QLatin1Char('/');
    const ProviderFilters filters("");
    generator.GenerateDiagnostics(localDatabase(), &SchoolImportList(), filters, appLogManager_,
                                  XFileSpec(target).Path());
    XThrowIfStopped();

    // The way back from the zip's pseudonyms stays at the school, beside the extracts.
    writePseudonymList(dataFolder);
    const QStringList missing = generator.MissingFiles();

    // The folder the generator actually wrote: a target it could not empty is not it.
    QDir school(generator.TargetFolder().OsPath());
    if (!school.cd(schoolName)) return 1;

    const QString source = augurons.filePath(Latin1(kScrambledDatabase));
    const QString moved = school.filePath(Latin1(kScrambledDatabase));
    const std::string sourceFile = platform::FromOsPath(source);
    const std::string movedFile = platform::FromOsPath(moved);
    // A package without the anonymised copy of the Auguron database is not the package asked for,
    // unless the failed run left no database to copy.
    platform::PathStatus copyStatus;
    const bool copied =
        platform::StatPath(sourceFile.c_str(), &copyStatus, false) && copyStatus.isRegular;
    if (!copied && !afterFailedRun) {
        emit writeError(QStringLiteral("commandRun"),
                        QStringLiteral("The anonymised copy of the Auguron database could not be "
                                       "made: ") +
                            source);
        return 1;
    }
    if (!copied) {
        // Nothing to move.
    } else if (!platform::CopyFile(sourceFile.c_str(), movedFile.c_str(), false)) {
        emit writeLog(loglevel::kWarning, LogMessage("Unable to move: %1", logtext::File(moved)),
                      QStringLiteral("commandRun"));
    } else if (!platform::RemoveFile(sourceFile.c_str())) {
        emit writeLog(loglevel::kWarning, LogMessage("Unable to remove: %1", logtext::File(source)),
                      QStringLiteral("commandRun"));
    }

    // The package and the database copy leave the folder only once the archive holds them.
    QString archive;
    if (zipFolder(cleanName, school.absolutePath(), &archive)) {
        platform::RemoveFile(
            platform::FromOsPath(school.filePath(schoolName + Latin1(kPackageExtension))).c_str());
        platform::RemoveFile(movedFile.c_str());
        emit writeProgressIncrement(QStringLiteral("Diagnostic file generated in: ") + archive);
        if (missing.isEmpty()) return 0;
        // A package without a file it was to hold is not the package asked for: the command
        // fails and says which, here at the school where the names may be read.
        const QString lacks = QStringLiteral("The support package lacks ") +
                              missing.join(QStringLiteral(", ")) +
                              QStringLiteral(", which could not be copied.");
        emit writeError(QStringLiteral("commandRun"), lacks);
        setFailureMessage(lacks);
        return 1;
    }
    // The package was asked for and not made: the command failed.
    return 1;
}

void AuguronsBuilderController::writePseudonymList(const QString& dataFolder) {
    const std::string text = XPseudonyms::Run().ListText();
    const std::string path =
        platform::FromOsPath(QDir(dataFolder).filePath(Latin1(kPseudonymListName)));
    const std::string temp = path + ".tmp";
    platform::RemoveFile(temp.c_str());
    const int fd = platform::OpenFile(temp.c_str(), platform::FileAccess::Write,
                                      platform::FileCreation::CreateNew);
    bool written =
        fd >= 0 && platform::WriteFile(fd, text.data(), static_cast<std::int64_t>(text.size())) ==
                       static_cast<std::int64_t>(text.size());
    if (fd >= 0) platform::CloseFile(fd);
    written = written && platform::RenamePath(temp.c_str(), path.c_str());
    if (!written) {
        platform::RemoveFile(temp.c_str());
        emit writeLog(loglevel::kWarning,
                      LogMessage("Unable to create: %1",
                                 logtext::File(platform::ToOsPathString(path.c_str()))),
                      QStringLiteral("commandRun"));
    }
}

bool AuguronsBuilderController::LoadSchool(QString path, QString schoolNumbers) {
    if (path.isEmpty()) {
        emit writeError(QStringLiteral("No input Path specified"), QStringLiteral("LoadSchool"));
        return false;
    }
    auto entry = std::make_unique<SchoolImportEntry>();
    QString folder = QDir(platform::OsPathFromCommandLine(path)).absolutePath();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    entry->Folder = XFileSpec(folder);
    entry->Name.Assign(kSchoolName);
    entry->SchoolKey.Assign(platform::QtToNarrow(schoolNumbers).constData());
    for (SchoolPhotoSource* photos : {&entry->StudentPhotos, &entry->StaffPhotos}) {
        photos->Folder.SetPath("\\");
        photos->FolderFlag = false;
        photos->SecondFolder = XFileSpec();
        photos->IdentKind = 0;
        photos->IdentFlag = false;
        photos->IdentName.Assign(kPhotoIdentName);
    }
    school_ = &SchoolImportList().Append(std::move(entry));

    const LogMessage text("%1 School Settings loaded...", logtext::Program(school_->Name));
    emit writeProgressIncrement(text.plain());
    emit writeLog(loglevel::kProgress, text,
                  QStringLiteral("AuguronsBuilderController::LoadSchool"));
    return true;
}

int AuguronsBuilderController::GetNumberOfImportFiles(QDir folder) {
    if (!folder.exists()) return 0;
    ExtractSource source(folder.absolutePath());
    return source.CountDataFolder(missingExtractWarning());
}

int AuguronsBuilderController::GetNumberOfImportFilesFromKXE(QString file) {
    ExtractSource source(QFileInfo(file).absolutePath());
    return source.CountExtract(file, missingExtractWarning());
}

std::function<void(const QString&)> AuguronsBuilderController::missingExtractWarning() {
    return [this](const QString& path) {
        // Below the data folder the rest is the school's (an include's name): marked, like every
        // value of its data; the folder itself leaves the school as a placeholder.
        emit writeLog(loglevel::kWarning,
                      LogMessage("Failed to open %1, cannot correctly calculate import size",
                                 logtext::File(path)),
                      QStringLiteral("GetNumberOfImportFilesFromKXE"));
    };
}

bool AuguronsBuilderController::zipFolder(QString name, QString folder, QString* archivePath) {
    const QDir base(folder);
    QString source = base.absolutePath();
    const QFileInfo sub(base.filePath(name));
    if (!name.isEmpty() && sub.isDir() && !sub.isSymLink()) source = sub.absoluteFilePath();

    QString archive = base.absoluteFilePath(name + Latin1(kArchiveExtension));
    const std::string existing = platform::FromOsPath(archive);
    platform::PathStatus status;
    if (platform::StatPath(existing.c_str(), &status, false) &&
        (platform::IsInUse(existing.c_str()) || !platform::RemoveFile(existing.c_str()))) {
        archive =
            base.absoluteFilePath(name + platform::Now().toString(Latin1(kArchiveDateFormat)) +
                                  Latin1(kArchiveExtension));
    }
    if (archivePath != nullptr) *archivePath = archive;

    SupportArchive zip;
    if (!zip.Create(archive)) {
        emit writeProgress(Latin1(kArchiveOpenFailure), -1);
        emit writeError(QStringLiteral("zipFolder"),
                        QStringLiteral("Error opening the archive ") + archive);
        return false;
    }
    const bool complete = addFileToZip(source, QString(), zip);
    const bool closed = zip.Close();
    if (!closed) {
        emit writeError(QStringLiteral("zipFolder"),
                        QStringLiteral("Error closing the archive ") + archive);
    }
    // An archive with files missing, or cut short by a full disk, is no package to send.
    if (!complete || !closed) platform::RemoveFile(platform::FromOsPath(archive).c_str());
    return complete && closed;
}

bool AuguronsBuilderController::addFileToZip(const QString& folder, const QString& prefix,
                                             SupportArchive& archive) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(platform::FromOsPath(folder).c_str(), &entries)) return true;
    for (const platform::FolderEntry& entry : entries) {
        if (entry.isLink) continue;
        const QString name = Latin1(entry.name.c_str());
        const QString path = folder + QLatin1Char('/') + name;
        if (entry.isFolder) {
            if (!addFileToZip(path, prefix + name + QLatin1Char('/'), archive)) return false;
            continue;
        }
        // The archive being written is one of them.
        if (name.endsWith(Latin1(kArchiveExtension), Qt::CaseInsensitive)) continue;
        // Pipes, sockets and devices hold no data to ship.
        if (!QFileInfo(path).isFile()) continue;
        XThrowIfStopped();
        emit writeLog(loglevel::kInfo, LogMessage("Adding %1 to the archive", logtext::File(path)),
                      QStringLiteral("addFileToZip"));
        const SupportArchive::Failure failure = archive.AddFile(prefix + name, path);
        if (failure != SupportArchive::Failure::None) {
            emit writeError(QStringLiteral("addFileToZip"), ArchiveFailureMessage(failure, path));
            return false;
        }
    }
    return true;
}

int AuguronsBuilderController::runBuilder() {
    return commandRun(-1);
}

int AuguronsBuilderController::testParameters(QString group, QString& message) {
    emit writeProgressIncrement(QStringLiteral("Beginning test..."));
    const QString path = getParamValue(paramkeys::kPath.name());
    if (!path.isEmpty() && QDir(osDataFolder()).exists()) {
        message = QStringLiteral("All parameters are valid.");
        emit writeTest(QString::fromLatin1(kTestSuccess), group, message);
        return 0;
    }
    message = QStringLiteral("Input Folder ") + path + QStringLiteral(" does not exist.");
    emit writeError(QStringLiteral("Testing"), message);
    emit writeTest(QString::fromLatin1(kTestFail), group, message);
    return 1;
}

int AuguronsBuilderController::returnHiddenParam(const QString& key) {
    int n = 0;
    if (validationNumber(&n)) {
        emit writeHidden(key, QStringLiteral("Generate KXI"), QString(),
                         QStringLiteral("Create diagnostic file."), QString());
        return n;
    }
    const ParamDefinition* definition = paramDefinitions(key);
    if (key == paramkeys::kSupportButton.name() && definition != nullptr) {
        emit writeHidden(key, definition->type(), definition->paramname(), definition->help(),
                         QString());
        return 0;
    }
    emit writeError(QStringLiteral("param_hidden"),
                    QStringLiteral("No results specified for this type of hidden param"));
    return 1;
}

int AuguronsBuilderController::returnListParam(QString) {
    return 0;
}

void AuguronsBuilderController::openLocalDatabase(const QString& folder) {
    closeLocalDatabase();
    const QString method = QStringLiteral("AuguronsBuilderController");
    emit writeLog(loglevel::kDebug, "Loading local database.", method);
    localDatabase_ =
        std::make_unique<KVLDBDatabase>(XFileSpec(folder), kLocalDatabaseBudget, nullptr);
    emit writeLog(loglevel::kDebug, "Loaded local database.", method);
}

void AuguronsBuilderController::closeLocalDatabase() {
    // Its tables close with it, so nothing is left open in a folder about to be removed.
    localDatabase_.reset();
}

bool AuguronsBuilderController::hasLocalDatabase() const {
    return localDatabase_ != nullptr;
}

KVLDBDatabase* AuguronsBuilderController::localDatabase() const {
    return localDatabase_.get();
}

void AuguronsBuilderController::CreateLocalTables() {
    if (localDatabase_) localDatabase_->Create();
}

int AuguronsBuilderController::updateSchools(KVCardDBUpdater& updater) {
    return updater.UpdateSchools(appLogManager_);
}

void AuguronsBuilderController::scrambleSchools(KVCardDBUpdater& updater) {
    updater.ScrambleSchools(appLogManager_);
}
