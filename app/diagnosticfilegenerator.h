#pragma once
// Assembles, for every school of the school list, a diagnostic folder that support staff can use
// to reproduce a build: the school's site file, its extract logs, its newest log file and the
// diagnostic package, a replay of the school's extracts with the data anonymised that the
// data-extract import writes. The support command runs it after the update and zips each
// school's folder afterwards.
//
// A school's diagnostic folder is the target folder's sub-folder named by the school:
//   "Siteig.xml"           copy of the school folder's site file (found without regard to case),
//                          its markup kept, its text and attribute values scrambled
//   *RunLog.txt, *ExtractLog.txt   copies of the school folder's "*.txt" files so named (any
//                          case), every letter and digit scrambled, each under its own name with
//                          the part before the ending given the support run's pseudonym
//   one "*.log"            copy of the last of the program's own logs of the school folder's
//                          listing, the values it marks scrambled
//   <school name>.kxi      the diagnostic package
//   "Diagnostic_Error.txt" only when a copy or the package failed: per failure a line of its text,
//                          " : " and its operating-system code, the last without a line end; its
//                          values scrambled as the log's copy has them
// Copies replace files of the same name. A copy that fails leaves the others, the package
// included, their place.
//
// The generator owns nothing it is given: the school list, the local database and the log
// receiver must outlive the call. Its signals are its own; the import it drives reports through
// the message writer and the log receiver.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "core/xfilespec.h"
#include "core/xstring.h"
#include "framework/logtext.h"
#include "framework/providerfilters.h"

class KVLDBDatabase;
class SchoolList;

// What the generator needs of the data-extract import for one school: its package writer. In
// the program this is a KVUniversalImport over the school list, the local database, a copy of
// the filters and the log receiver, with the diagnostic flag off.
class DiagnosticPackageWriter {
public:
    virtual ~DiagnosticPackageWriter();
    // As KVUniversalImport::GenerateDiagnosticFile: creates or replaces packageFile; false when
    // the simulation stopped early. May throw XException (a locked package file).
    virtual bool GenerateDiagnosticFile(const XFileSpec& packageFile, const XString& schoolName,
                                        const XFileSpec& schoolFolder) = 0;
};

// Makes the package writer of one school over the school list, the local database, a copy of
// the filters and the log receiver (any object with the slot log(int, QString, QString), or
// null). The caller owns the result.
using DiagnosticPackageWriterFactory = std::function<std::unique_ptr<DiagnosticPackageWriter>(
    SchoolList* schoolList, KVLDBDatabase* localDatabase, const ProviderFilters& filters,
    QObject* logReceiver)>;

// The program's package writer: for each school a KVUniversalImport over the school list, the
// local database, a copy of the filters and the log receiver, diagnostic flag off, to whose
// GenerateDiagnosticFile the call passes.
DiagnosticPackageWriterFactory ImportPackageWriterFactory();

class DiagnosticFileGenerator : public QObject {
    Q_OBJECT

public:
    // Each school's package is written by a writer from the factory, by default the import's;
    // an empty factory writes none (the diagnostic folder then holds only the copies).
    explicit DiagnosticFileGenerator(
        DiagnosticPackageWriterFactory factory = ImportPackageWriterFactory());
    ~DiagnosticFileGenerator() override;
    DiagnosticFileGenerator(const DiagnosticFileGenerator&) = delete;
    DiagnosticFileGenerator& operator=(const DiagnosticFileGenerator&) = delete;

    // The name of the folder that stands in for a target folder: the user's desktop holds it
    // when no target is given, and a target that cannot be emptied holds it.
    static const char kFallbackFolderName[];
    static const char kErrorFileName[];
    static const char kSiteFileName[];

    // Generates the diagnostic folder of every school of schoolList, in list order and whatever
    // their process flags, under targetFolder (a narrow path; null or empty: the desktop's
    // kFallbackFolderName). An existing target is emptied first; when that fails, its sub-folder
    // kFallbackFolderName is used instead, as TargetFolder then tells. Returns true. Failures to
    // create a school's folder or its package writer are not caught.
    bool GenerateDiagnostics(KVLDBDatabase* localDatabase, SchoolList* schoolList,
                             const ProviderFilters& providerFilters, QObject* logManager,
                             const char* targetFolder);
    // Generates one school's diagnostic folder, targetFolder + schoolName. A core-library
    // exception while copying or writing the package ends this school with the error file.
    void GenerateSchool(const ProviderFilters& providerFilters, const XFileSpec& targetFolder,
                        const XString& schoolName, const XFileSpec& schoolFolder,
                        QObject* logManager);

    // The folder the last GenerateDiagnostics wrote into (a folder spec); empty before.
    const XFileSpec& TargetFolder() const { return targetFolder_; }
    // The school's files the last GenerateDiagnostics could not copy, by their names in the
    // school's folder.
    const QStringList& MissingFiles() const { return missingFiles_; }

signals:
    void writeLog(int logLevel, const LogMessage& message, const QString& method);
    void writeProgress(const QString& progress_type, int progress_total = -1);
    void writeProgressIncrement(const QString& progress_message = QString());
    void writeProgressWarning(const QString& progress_message = QString());

private:
    // Copies the site file and the extract logs of schoolFolder, the logs scrambled whole.
    void CopySchoolFiles(const XFileSpec& schoolFolder, const XFileSpec& diagnostics,
                         std::vector<LogMessage>& failures);
    // The newest of the program's own dated logs, its marked values anonymised.
    void CopyOwnLog(const XFileSpec& schoolFolder, const XFileSpec& diagnostics,
                    std::vector<LogMessage>& failures);
    // copy(source) into the diagnostic folder under name; a failure is added to failures and
    // the source to the missing files.
    void CopySupportFile(const XFileSpec& source, const XFileSpec& diagnostics, const XString& name,
                         const std::function<void(const XFileSpec&)>& copy,
                         std::vector<LogMessage>& failures);
    // Replaces the error file of a school with the failures, scrubbed of the school's values and
    // of the folder's spellings.
    static void WriteErrorFile(const XFileSpec& diagnostics,
                               const std::vector<LogMessage>& failures,
                               const QStringList& spellings);

    DiagnosticPackageWriterFactory factory_;
    SchoolList* schoolList_ = nullptr;
    KVLDBDatabase* localDatabase_ = nullptr;
    XFileSpec targetFolder_;
    QStringList missingFiles_;
};
