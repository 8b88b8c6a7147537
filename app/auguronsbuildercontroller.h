#pragma once
// The program's controller: the one builder that main constructs. It fills the builder's hooks
// with this program's work: the run and support commands, the test command's check of the data
// folder, the answer for its hidden parameter "supportbutton", the command's local database in a
// temporary folder of its own, and the removal of that folder at the end of every command.
//
// A run: "start_progress" with the number of steps its extract files will take plus 35, the
// school entry of the data folder ("Augurons", appended to the process-wide school list), the
// local tables, the update driver. A support command then adds the diagnostic folder of the
// school, D/Augurons/<school>/<school>, with the anonymised Auguron database moved into it, and
// packs that folder into <school>.zip there.
//
// It declares no Qt meta-object of its own: it answers to the class name "BuilderBase".
#include <QDir>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/builderbase.h"
#include "app/diagnosticfilegenerator.h"
#include "core/xfilespec.h"
#include "import/extractlisting.h"

class KVCardDBUpdater;
class KVLDBDatabase;
class SchoolImportEntry;
class SupportArchive;

class AuguronsBuilderController : public BuilderBase {
public:
    // Sets 35 extra progress steps and registers the parameters.
    AuguronsBuilderController();
    ~AuguronsBuilderController() override;

    // Closes and deletes the local database, then removes the command's temporary folder with
    // everything in it, when there is one.
    void cleanUp() override;
    // mode 0: run, 1: support; any other mode returns 1 at once.
    int commandRun(int mode) override;
    // Succeeds when the data folder (option "path") exists.
    int testParameters(QString group, QString& message) override;
    int returnHiddenParam(const QString& key) override;
    // No list parameters: 0, and nothing written.
    int returnListParam(QString key) override;
    // Makes the command's temporary folder, named after the last part of the data path, and the
    // local database in its "localDB" folder.
    void loadLocalDatabase(QString path) override;
    // commandRun(-1), so 1.
    int runBuilder() override;
    void defineBuilderParams() override;

    // Appends the school entry of the data folder to the process-wide school list: name
    // "Augurons", the absolute folder, the school numbers (option "school") and the photo
    // settings; every other field as the entry's constructor leaves it. False, after an "error"
    // line, when path is empty.
    bool LoadSchool(QString path, QString schoolNumbers);
    // Creates every table of the local database afresh with its initial data.
    void CreateLocalTables();

    // The progress steps of the extract files of a data folder (ExtractSource::CountDataFolder).
    // A folder that does not exist counts 0.
    int GetNumberOfImportFiles(QDir folder);
    // The steps of one full extract (ExtractSource::CountExtract), with the folder of file as
    // the data folder. Each file that cannot be opened, or may not be, is a warning.
    int GetNumberOfImportFilesFromKXE(QString file);

    // Writes name + ".zip" into folder (or name + local date-time + ".zip" when a file of that
    // name is there and cannot be deleted), holding every regular file below folder, or below
    // its sub-folder name when there is one; files whose names end in ".zip" stay out. True
    // when the archive is complete. archivePath (may be null) receives the archive's path.
    bool zipFolder(QString name, QString folder, QString* archivePath = nullptr);
    // Adds every regular file below folder to the archive, entry names prefixed by prefix;
    // symbolic links are not followed. False, after an "error" line, at the first file that
    // cannot be added.
    bool addFileToZip(const QString& folder, const QString& prefix, SupportArchive& archive);

    // Who writes the diagnostic package of the support command: the import's package writer
    // by default (ImportPackageWriterFactory); an empty factory writes no package.
    void setPackageWriterFactory(DiagnosticPackageWriterFactory factory);

    // The folder that holds the local database's folder; empty when there is none.
    const XFileSpec& tempFolder() const { return tempFolder_; }

private:
    // The warning line of an extract file the count cannot open.
    std::function<void(const QString&)> missingExtractWarning();
    // The support command's steps after the update: the scrambled copy, the diagnostic folder,
    // the archive. 1 when one of its folders cannot be entered. After a failed run the package
    // goes without the anonymised copy where there is no database to copy.
    int makeSupportPackage(const QString& dataFolder, KVCardDBUpdater& updater,
                           bool afterFailedRun);

    // Creates the local database in folder (memory budget 200000000, no transform) with its log
    // lines, replacing the database of an earlier command.
    void openLocalDatabase(const QString& folder);
    // Closes and deletes the local database; runs before its folder is removed.
    void closeLocalDatabase();
    bool hasLocalDatabase() const;
    KVLDBDatabase* localDatabase() const;
    // KVCardDBUpdater::UpdateSchools and KVCardDBUpdater::ScrambleSchools with the log manager.
    int updateSchools(KVCardDBUpdater& updater);
    // Replaces the data folder's list of the support run's keys and their pseudonyms.
    void writePseudonymList(const QString& dataFolder);
    void scrambleSchools(KVCardDBUpdater& updater);

    XFileSpec tempFolder_;
    // The command's local database, in tempFolder_'s "localDB"; null when there is none.
    std::unique_ptr<KVLDBDatabase> localDatabase_;
    // The entry the last LoadSchool appended; the school list keeps it until the process ends.
    SchoolImportEntry* school_ = nullptr;
    DiagnosticPackageWriterFactory packageWriterFactory_;
    // The run's one listing of its data folder, made before the count; the count, the import,
    // the staging and the check before the save read it.
    std::unique_ptr<ExtractListing> listing_;
};
