#pragma once
// The update driver through which the run and support commands hand the process-wide school
// list to the data-extract import. The update run imports, updates, optimises and builds every
// school marked to be processed; the scramble run (support command only) makes each school's
// anonymised copy of its Auguron database. All that work is the import's: the driver resets the
// teacher key, sets the import up over filters of no product, and starts it. Each run builds
// and destroys an import of its own.
//
// The driver declares the common reporting signals and routes them, but emits none itself; every
// message of a run comes from the import and the objects it drives.
//
// Nothing it points to is owned: the local database, the log receiver and the school list must
// outlive the driver. Neither run catches an exception: one raised while the import is built or
// counts its work leaves the run, after the run's import and lists have been released.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "framework/logtext.h"

class ExtractListing;
class KVLDBDatabase;
class NightAccount;
class KVUniversalImport;
class SchoolList;

class KVCardDBUpdater : public QObject {
    Q_OBJECT

public:
    // When logReceiver is not null,
    // writeLog reaches its slot log(int, const QString&, const QString&); the progress signals
    // reach the process-wide message writer. flag is kept; neither run consults it.
    KVCardDBUpdater(KVLDBDatabase* localDatabase, SchoolList* schoolList, QObject* logReceiver,
                    bool flag);
    ~KVCardDBUpdater() override;
    KVCardDBUpdater(const KVCardDBUpdater&) = delete;
    KVCardDBUpdater& operator=(const KVCardDBUpdater&) = delete;

    // The update run: teacher key reset, one import over the school list asked for its pending
    // work, and ImportUpdateSchools only when there is some. logReceiver receives the import's
    // log lines.
    // Returns the import's result: 0, or 1 when a failure stopped it.
    int UpdateSchools(QObject* logReceiver);
    // The scramble run: teacher key reset, one import of its own, ScrambleAugurons.
    void ScrambleSchools(QObject* logReceiver);

    // Sets the process-wide teacher key from the first entry that begins with "teacherkey"
    // (case-sensitive): everything after its first "=" (empty without one), double quotes
    // removed, as Latin-1. Without such an entry the key becomes empty.
    void ReadTeacherKey(QStringList parameters);
    // The run's listing of its data folder, given to every import this updater makes (not
    // owned; it must outlive the updater's runs). Without one each import lists the folder.
    void setListing(ExtractListing* listing) { listing_ = listing; }
    // The night's account, given to every import this updater makes (not owned; it must outlive
    // the updater's runs): the import reports into it what it read and which steps finished.
    // Without one each import keeps an account of its own.
    void setAccount(NightAccount* account) { account_ = account; }

signals:
    void writeLog(int logLevel, const LogMessage& message, const QString& method);
    void writeProgress(const QString& progress_type, int progress_total = -1);
    void writeProgressIncrement(const QString& progress_message = QString());
    void writeProgressWarning(const QString& progress_message = QString());

protected:
    // The runs' calls into their import, one each, so that a test can watch the runs and make
    // them fail; in the program they only pass the call on.
    virtual int countPendingWork(KVUniversalImport& import);
    virtual int importUpdateSchools(KVUniversalImport& import, QStringList* results);
    virtual int scrambleAugurons(KVUniversalImport& import);

private:
    // The import of one run, over filters of no product; the filters die before it returns.
    std::unique_ptr<KVUniversalImport> MakeImport(QObject* logReceiver);

    KVLDBDatabase* localDatabase_;
    QObject* logReceiver_;
    SchoolList* schoolList_;
    bool flag_;
    ExtractListing* listing_ = nullptr;
    NightAccount* account_ = nullptr;
};
