#pragma once
// The importer of the universal data-extract format. The update driver constructs one importer
// over the process-wide school list, the local database and the provider filters, asks it for
// its pending work and, when there is some, lets it import and update every school marked to be
// processed; the scramble run and the diagnostic-package generator construct importers of their
// own.
//
// Calling order: constructor, CountPendingWork, ImportUpdateSchools only when the count is not
// 0, destructor.
//
// The importer keeps the school list and the local database without owning them; it owns its
// copy of the filters and everything it creates. It reports only through its signals, which the
// constructor connects directly, so a line is written before the emitting call returns.
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/xfilespec.h"
#include "core/xstring.h"
#include "framework/providerfilters.h"

class KVLDBDatabase;
class SchoolImportEntry;
class SchoolList;

class KVUniversalImport : public QObject {
    Q_OBJECT

public:
    // filters is copied, so the caller may
    // destroy its object as soon as the constructor returns; null is taken as the filters of no
    // product. When logReceiver is not null, writeLog reaches its slot
    // log(int, const QString&, const QString&); the progress and error signals reach the
    // process-wide message writer. verify asks for the table verification dump after each
    // school. The importer has no parent.
    KVUniversalImport(SchoolList* schoolList, KVLDBDatabase* localDatabase,
                      const ProviderFilters* filters, QObject* logReceiver, bool verify);
    ~KVUniversalImport() override;
    KVUniversalImport(const KVUniversalImport&) = delete;
    KVUniversalImport& operator=(const KVUniversalImport&) = delete;

    // 4 per entry marked to be processed, 0 when none is. Each such entry's database is created
    // afresh and its update extracts are staged (StageUpdateFiles). Failures of the local
    // database and the file layer (XException) pass to the caller.
    int CountPendingWork();
    // Imports, updates and optimises every entry marked to be processed, in list order. 0 when
    // every entry was handled, 1 when a failure stopped the run (it is logged at level 3; the
    // entries after it are not processed). Throws nothing. results receives the teacher-edition
    // parameters ("teachername=", "teacherid=").
    // Until the extract reader exists it reads no extract and returns 0.
    int ImportUpdateSchools(QStringList* results);
    // Replaces each school's "Augurons\Augurons_Scrambled.db" by an anonymised copy of its
    // "Augurons.db", for every entry whatever its process flag; a copy that cannot be made is
    // logged at level 3 and the next school follows. Returns 0.
    // Until the anonymising copier exists no copy is made: every school is logged as failed.
    int ScrambleAugurons();
    // Writes the school's diagnostic package (packageFile, created or replaced): a simulated
    // import of its extracts with every data line anonymised. False when a failure stopped the
    // simulation (the failure is written into the package). Throws EKVImpException when the
    // package file exists and is locked, before anything is written.
    // Until the simulated import exists the package holds only its title and system lines,
    // and the result is false.
    bool GenerateDiagnosticFile(const XFileSpec& packageFile, const XString& schoolName,
                                const XFileSpec& schoolFolder);

    // False at once for an entry not marked to be processed. Otherwise stages its update
    // extracts (CopyUpdateExtracts on its folder), creates its database afresh and returns true.
    // Failures pass to the caller as for CountPendingWork.
    bool StageUpdateFiles(SchoolImportEntry* entry);

    // Copies every "*.KXU" file (any letter case) of the "Updates" sub-folder of schoolFolder
    // (found without regard to case) into schoolFolder under the same name, unless an entry of
    // that name, in any letter case, is already there: an existing file is never replaced, and
    // the file in "Updates" stays. Copies keep their modification time. Nothing happens when
    // the sub-folder is missing or schoolFolder does not name a folder. A failed copy throws
    // XException "Error copying %s to %s".
    static void CopyUpdateExtracts(const XFileSpec& schoolFolder);

    // The importer's own copy of the filters; the table optimiser is handed a pointer to it.
    const ProviderFilters& Filters() const { return filters_; }

signals:
    void writeLog(int logLevel, const QString& message, const QString& method);
    void writeProgress(const QString& progress_type, int progress_total = -1);
    void writeProgressIncrement(const QString& progress_message = QString());
    void writeProgressWarning(const QString& progress_message = QString());
    void writeError(const QString& key, const QString& message);

public slots:
    // Passes a log line of a helper (the anonymised-copy maker) on as writeLog.
    void log_slot(int logLevel, const QString& message, const QString& method);

private:
    // The entry's database in the local database, every table recreated empty with its default
    // records, and the school registered in the local school table with custom-field ordinal 0.
    // XException without a local database.
    void CreateSchoolDatabase(const SchoolImportEntry* entry);
    // The anonymised copy of one school's Auguron database.
    void ScrambleAuguronsDB(const SchoolImportEntry* entry);
    // The school list's entries, in order; none for a null list.
    int SchoolCount() const;
    SchoolImportEntry* School(int index) const;

    ProviderFilters filters_;
    SchoolList* schoolList_;
    KVLDBDatabase* localDatabase_;
    bool verify_;
};
