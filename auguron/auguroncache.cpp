#include "auguron/auguroncache.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <set>

#include "auguron/cachefamilies.h"
#include "auguron/cachetables.h"
#include "auguron/databasefiles.h"
#include "auguron/datedextracts.h"
#include "auguron/extracttables.h"
#include "auguron/retiredupdates.h"
#include "framework/appinfo.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/signals.h"

using auguron::kTables;

const char auguron::kNotOpenText[] = "The Auguron database is not open for a build.";

namespace {

// The kinds of records only some students have, by the cache table that keeps them: a school may
// send none of a kind for months.
constexpr struct {
    const char* kind;
    const char* table;
} kKindsOfSomeStudents[] = {
    {auguron::kConductPerpetrators, "conduct_incident_cache"},
    {auguron::kConductVictims, "conduct_incident_cache"},
    {auguron::kConductWitnesses, "conduct_incident_cache"},
    {auguron::kMedicalAlerts, "medical_condition_cache"},
    {auguron::kMedicalConditions, "medical_condition_cache"},
    {auguron::kMedicalHistory, "medical_history_cache"},
    {auguron::kNotes, "note_cache"},
    {auguron::kNoteColumns, "note_cache"},
    {auguron::kLegalAlerts, "note_cache"},
    {auguron::kLicensePlates, "license_plate_cache"},
    {auguron::kParkingSpots, "parking_spot_cache"},
};

const char kOrigin[] = "AuguronCache::";
const char* const kNotOpen = auguron::kNotOpenText;

// How long a build waits for another program that holds the database once the build has begun:
// a staff tool reading it delays the commit. Past it the build fails and the next run builds
// again. Waiting for the lock at the start is the driver's own busy wait.
constexpr int kLockWaitMs = 60000;
constexpr int kLockWaitStepMs = 50;
std::atomic<int> lockWaitMs{kLockWaitMs};
// QtSql's own busy wait, which the build's wait replaces while the build is open.
constexpr int kDriverBusyTimeoutMs = 5000;

const char kInUse[] = "the Auguron database is in use by another program";

// SQLite's reason for the last failure on the connection, in words a user can act on.
QString Reason(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return kInUse;
    return QString::fromUtf8(sqlite3_errmsg(db));
}

QString OsPath(const QString& internalPath) {
    return platform::ToOsPathString(platform::QtToNarrow(internalPath).constData());
}

// Creates a missing folder with its parents; the result shows later as an open failure.
void MakeFolderPath(const QString& internalPath) {
    platform::PathStatus status;
    if (platform::StatPath(platform::QtToNarrow(internalPath).constData(), &status)) return;
    QDir().mkpath(OsPath(internalPath));
}

// Compares two school years by number when both are numbers, else as text.
int CompareYears(const QString& a, const QString& b) {
    bool okA = false;
    bool okB = false;
    const long long na = a.toLongLong(&okA);
    const long long nb = b.toLongLong(&okB);
    if (okA && okB) return na < nb ? -1 : (na > nb ? 1 : 0);
    return QString::compare(a, b);
}

}  // namespace

AuguronBuildFailure::AuguronBuildFailure(const QString& reason)
    : XException(reason.toLatin1().constData(), 0) {}

AuguronCache::AuguronCache() : QObject(nullptr) {}

#ifdef AUGURONS_TEST_HOOKS
void AuguronCache::SetLockWaitForTesting(int milliseconds) {
    lockWaitMs.store(milliseconds > 0 ? milliseconds : kLockWaitMs);
}
#endif

int AuguronCache::WaitForLock(void* cache, int count) {
    auto* self = static_cast<AuguronCache*>(cache);
    if (count == 0 && !self->waitReported_) {
        self->waitReported_ = true;
        emit self->log(4,
                       "The Auguron database is in use by another program; the build waits for "
                       "it.",
                       "AuguronCache::WaitForLock");
    }
    // One budget for the whole build: SQLite asks again at every page it would write early,
    // and waits that each start afresh would add up without bound.
    if (platform::TerminationSignal() != 0 || self->waitedMs_ >= lockWaitMs.load()) return 0;
    QThread::msleep(kLockWaitStepMs);
    self->waitedMs_ += kLockWaitStepMs;
    return 1;
}

void AuguronCache::AbandonOpening(const QString& reason) {
    emit log(8, LogMessage("%1", logtext::Failure(reason)), "AuguronCache::init");
    buildOpen_ = false;
    EndStatements();
    statements_.clear();
    QString error;
    if (!RunDirect(QString(), "ROLLBACK", &error))
        emit log(8, LogMessage("%1", logtext::Failure(error)), "AuguronCache::init");
    unusable_ = reason;
}

void AuguronCache::CheckStop() {
    if (!buildOpen_) return;
    if (const int signal = platform::TerminationSignal()) {
        AbandonBuild("The Auguron build was stopped by signal " + QString::number(signal) + ".");
    }
}

// A failure after which nothing of the build is sound, whether or not SQLite kept the transaction.
// A database that refuses writes (made read-only, its journal not to be created) refuses every
// later one too: what the build wrote before stays in its transaction, unsaved.
static bool Spoiled(int code) {
    code &= 0xff;
    return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_NOMEM ||
           code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_READONLY ||
           code == SQLITE_CANTOPEN;
}

void AuguronCache::EndBuildIfLost(const QString& error) {
    const int injected = auguron::TakeInjectedCode();
    if (!buildOpen_ || !db_) return;
    const int code = injected ? injected : sqlite3_errcode(db_);
    if (!Spoiled(code) && sqlite3_get_autocommit(db_) == 0) return;
    emit log(8, LogMessage("%1", logtext::Failure(error)), "AuguronCache::EndBuildIfLost");
    AbandonBuild("The Auguron build failed: " +
                 (injected ? QString::fromUtf8(sqlite3_errstr(injected)) : Reason(db_)));
}

void AuguronCache::BeforeStatement() {
    if (!buildOpen_) return;
    CheckStop();
    if (!db_) return;
    // A failed step that no check saw (a walk's next row) is still the connection's last
    // failure: no statement began since.
    const int code = sqlite3_errcode(db_) & 0xff;
    if (sqlite3_get_autocommit(db_) == 0 && !Spoiled(code)) return;
    AbandonBuild("The Auguron build failed: " +
                 (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE
                      ? Reason(db_)
                      : QString("the database ended the build's transaction")));
}

bool AuguronCache::StepChecked(sqlite3_stmt* statement, bool* row, QString* error) {
    if (!sqlite3_stmt_busy(statement)) BeforeStatement();
    if (auguron::StepStatement(statement, row, error)) return true;
    EndBuildIfLost(*error);
    return false;
}

void AuguronCache::AbandonBuild(const QString& reason) {
    buildOpen_ = false;
    EndStatements();
    if (db_ && sqlite3_get_autocommit(db_) == 0) {
        QString error;
        if (!RunDirect(QString(), "ROLLBACK", &error))
            emit log(8, LogMessage("%1", logtext::Failure(error)), "AuguronCache::AbandonBuild");
    }
    if (db_) sqlite3_busy_timeout(db_, kDriverBusyTimeoutMs);
    unusable_ = reason;
    throw AuguronBuildFailure(reason);
}

AuguronCache::~AuguronCache() {
    families_.clear();
    periodMerge_.reset();
    if (buildOpen_) {
        EndStatements();
        QSqlQuery rollback(QSqlDatabase::database(QSqlDatabase::defaultConnection, false));
        if (rollback.exec("ROLLBACK")) {
            emit log(8, "The unfinished build was rolled back.", "AuguronCache::~AuguronCache");
        } else {
            emit log(8, LogMessage("%1", logtext::Failure(rollback.lastError().text())),
                     "AuguronCache::~AuguronCache");
        }
        buildOpen_ = false;
        if (db_) sqlite3_busy_timeout(db_, kDriverBusyTimeoutMs);
    }
    statements_.clear();
}

QString AuguronCache::Today() {
    return platform::Now().date().toString("yyyyMMdd");
}

QString AuguronCache::BuildDay() const {
    return buildDay_.isEmpty() ? Today() : buildDay_;
}

// Entries dated on or before it (today minus 30 days) are outside the attendance window.
QString AuguronCache::AttendanceCutOff() const {
    return cutOff_.isEmpty() ? platform::Now().date().addDays(-30).toString("yyyyMMdd") : cutOff_;
}

QString AuguronCache::auguronDatabasePath(const QString& folder) {
    MakeFolderPath(folder);
    const QString subFolder = folder + "Augurons" + '\\';
    MakeFolderPath(subFolder);
    return subFolder + "Augurons.db";
}

void AuguronCache::Report(const QString& operation, const QString& errorText) {
    Report(operation, LogMessage("%1", logtext::Failure(errorText)), operation + ": " + errorText);
}

void AuguronCache::NoteFailedStatement(const QString& operation, const LogMessage& text) {
    if (buildOpen_ && failedStatement_.isEmpty()) failedStatement_ = operation + ": " + text.text();
}

void AuguronCache::EndBuildIfFailed() {
    if (buildOpen_ && !failedStatement_.isEmpty())
        AbandonBuild("The Auguron build failed: " + failedStatement_);
}

void AuguronCache::EndFailedBuild() {
    // A build the database already ended says why it ended.
    if (!buildOpen_ && !unusable_.isEmpty()) throw AuguronBuildFailure(unusable_);
    AbandonBuild("The Auguron build failed: " +
                 (failedStatement_.isEmpty()
                      ? QStringLiteral("a write of the build did not happen.")
                      : failedStatement_));
}

void AuguronCache::Report(const QString& operation, const LogMessage& logText,
                          const QString& message) {
    ++failures_;
    if (firstFailure_.isEmpty()) firstFailure_ = logText.plain();
    NoteFailedStatement(operation, logText);
    emit log(8, logText, kOrigin + operation);
    emit errorMsg(tr("Auguron Cache"), message);
}

QSqlQuery* AuguronCache::Prepare(const QString& sql, QString* error) {
    if (!buildOpen_) {
        *error = kNotOpen;
        return nullptr;
    }
    // Before a new statement is prepared, which would clear the connection's last failure.
    BeforeStatement();
    if ((periodMarksStale_ || periodMerge_) &&
        sql.contains(QLatin1String("period_attendance_cache")))
        SettlePeriodMarks();
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second.get();
    auto query =
        std::make_unique<QSqlQuery>(QSqlDatabase::database(QSqlDatabase::defaultConnection, false));
    // Walks read each row once; forward-only keeps Qt from caching the rows already read.
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        *error = query->lastError().text();
        EndBuildIfLost(*error);
        return nullptr;
    }
    return statements_.emplace(sql, std::move(query)).first->second.get();
}

QSqlQuery* AuguronCache::ExecPrepared(QSqlQuery* query, const QVariant* values, int count,
                                      QString* error) {
    if (!buildOpen_) {
        *error = kNotOpen;
        return nullptr;
    }
    BeforeStatement();
    for (int position = 0; position < count; ++position) {
        const QVariant& value = values[position];
        // A null text would be bound as NULL, and "col = NULL" never matches.
        if (value.type() == QVariant::String && value.isNull()) {
            query->bindValue(position, QString(""));
        } else {
            query->bindValue(position, value);
        }
    }
    const bool failedByTest = auguron::FailedByTest(db_, error);
    if (failedByTest || !query->exec()) {
        if (!failedByTest) *error = query->lastError().text();
        EndBuildIfLost(*error);
        return nullptr;
    }
    return query;
}

QSqlQuery* AuguronCache::Execute(const QString& sql, std::initializer_list<QVariant> values,
                                 QString* error) {
    QSqlQuery* query = Prepare(sql, error);
    if (!query) return nullptr;
    return ExecPrepared(query, values.begin(), static_cast<int>(values.size()), error);
}

QSqlQuery* AuguronCache::Run(const QString& operation, const QString& sql,
                             std::initializer_list<QVariant> values) {
    QString error;
    QSqlQuery* query = Execute(sql, values, &error);
    if (!query) Report(operation, error);
    return query;
}

bool AuguronCache::RunDirect(const QString& operation, const QString& sql, QString* error) {
    QSqlQuery query(QSqlDatabase::database(QSqlDatabase::defaultConnection, false));
    if (!connected_) {
        *error = kNotOpen;
    } else {
        BeforeStatement();
        const bool failedByTest = buildOpen_ && auguron::FailedByTest(db_, error);
        if (!failedByTest && query.exec(sql)) return true;
        if (!failedByTest) *error = query.lastError().text();
        EndBuildIfLost(*error);
    }
    if (!operation.isEmpty()) Report(operation, *error);
    return false;
}

void AuguronCache::EndStatements() {
    for (auto& entry : statements_) entry.second->finish();
}

bool AuguronCache::init(const QString& folder, const QString& schoolYear) {
    const QString origin = "AuguronCache::init";
    DatabasePath = auguronDatabasePath(folder);
    // Read once: a stat of the time zone a call, per cached row, adds up.
    const QDate day = platform::Now().date();
    buildDay_ = day.toString("yyyyMMdd");
    cutOff_ = day.addDays(-30).toString("yyyyMMdd");
    periodMarksStale_ = false;
    periodMerge_.reset();
    lastContacts_.reset();

    // The previous school's connection goes first, so that Qt does not warn about a duplicate.
    const QString connection = QLatin1String(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(connection)) QSqlDatabase::removeDatabase(connection);
    bool opened = false;
    QString openError;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
        emit log(8,
                 LogMessage("Checking for driver in:: %1",
                            logtext::Files(QCoreApplication::libraryPaths())),
                 origin);
        opened = auguron::OpenDatabase(db, OsPath(DatabasePath), &openError);
        const QVariant handle = opened ? db.driver()->handle() : QVariant();
        db_ = qstrcmp(handle.typeName(), "sqlite3*") == 0
                  ? *static_cast<sqlite3* const*>(handle.constData())
                  : nullptr;
    }
    if (!opened) {
        emit log(8, LogMessage("Could not open database. %1", logtext::Failure(openError)), origin);
        emit log(
            8, LogMessage("Drivers are : %1", logtext::Program(QSqlDatabase::drivers().join(", "))),
            origin);
        const QString message =
            "The auguron database could not be opened.  Please check your permissions for " +
            OsPath(DatabasePath) + ".  Please contact Harbrell Support for additional assistance.";
        emit errorMsg(tr("Auguron Cache"), message);
        emit log(3,
                 LogMessage("The auguron database could not be opened.  Please check your "
                            "permissions for %1.  Please contact Harbrell Support for additional "
                            "assistance.",
                            logtext::File(OsPath(DatabasePath))),
                 origin);
        unusable_ =
            "The Auguron database " + OsPath(DatabasePath) + " could not be opened: " + openError;
        return false;
    }
    connected_ = true;
    const QString named = "The Auguron database " + OsPath(DatabasePath);
    // SQLite opens a file the user may not write for reading only; every write of the build
    // would then fail, one by one, and the build end with nothing in it.
    if (db_ && sqlite3_db_readonly(db_, "main") == 1) {
        unusable_ = named + " cannot be written: the user the program runs as may not write it.";
        emit log(8, LogMessage("%1", logtext::Failure(unusable_)), origin);
        return false;
    }

    SetupDBPragmas();
    QString error;
    if (!RunDirect(QString(), "BEGIN IMMEDIATE", &error)) {
        Report("init", error);
        emit log(3, LogMessage("init: %1", logtext::Failure(error)), origin);
        unusable_ = named + " could not be used: " + (db_ ? Reason(db_) : error);
        return false;
    }
    buildOpen_ = true;
    failedStatement_.clear();
    emptyAtStart_.assign(auguron::kTableCount, false);
    firstBuild_.assign(auguron::kTableCount, false);

    // Every failure from here ends the build before it has written anything: a build that
    // began on a half-prepared database would report what it did not see.
    const int failuresBefore = failures_;
    firstFailure_.clear();
    QString reason;
    if (!RecogniseDatabase(&reason) || !ProbeWrite(&reason) || !PrepareTables(schoolYear) ||
        failures_ != failuresBefore) {
        if (reason.isEmpty())
            reason = named + " could not be prepared for the build: " + firstFailure_;
        AbandonOpening(reason);
        return false;
    }
    return true;
}

bool AuguronCache::RecogniseDatabase(QString* reason) {
    const QString named = "The Auguron database " + OsPath(DatabasePath);
    QString error;
    auto failed = [&]() {
        Report("init", error);
        *reason = named + " could not be used: " + (db_ ? Reason(db_) : error);
        return false;
    };
    QSqlQuery* entries = Execute("SELECT type, name FROM sqlite_master", {}, &error);
    if (!entries) return failed();
    bool any = false;
    std::set<QString> tables;
    while (entries->next()) {
        any = true;
        if (entries->value(0).toString() == QLatin1String("table"))
            tables.insert(entries->value(1).toString());
    }
    entries->finish();
    // An empty file is a database still to be made.
    if (!any) return true;

    // Ours only when dbinfo has our columns and a row this program wrote: another program's
    // database in our place is not ours to fill or to empty, even with a table of that name.
    bool ours = false;
    if (tables.count("dbinfo") != 0) {
        QStringList columns;
        QSqlQuery* info = Execute("PRAGMA table_info(dbinfo)", {}, &error);
        if (!info) return failed();
        while (info->next()) columns << info->value(1).toString();
        info->finish();
        if (columns == QStringList({"table_name", "db_version", "created", "create_app"})) {
            QSqlQuery* rows = Execute(
                "SELECT count(*) FROM dbinfo WHERE substr(create_app, 1, 17) = 'Augurons Builder '",
                {}, &error);
            if (!rows) return failed();
            ours = rows->next() && rows->value(0).toInt() > 0;
            rows->finish();
        }
    }
    if (!ours) {
        *reason = named + " is not an Auguron database: it holds tables of another program.";
        return false;
    }

    // A table that was made (its dbinfo row says so) and is gone is damage, not a table to make
    // again: the rows it held, and the changes they stood for, are lost.
    QSqlQuery* made = Execute("SELECT table_name FROM dbinfo", {}, &error);
    if (!made) return failed();
    QStringList missing;
    while (made->next()) {
        const QString name = made->value(0).toString();
        if (auguron::TableIndex(name) >= 0 && tables.count(name) == 0) missing << name;
    }
    made->finish();
    if (!missing.isEmpty()) {
        missing.sort();
        *reason = named + " is damaged: " + (missing.size() == 1 ? "its table " : "its tables ") +
                  missing.join(", ") + (missing.size() == 1 ? " is" : " are") + " missing.";
        return false;
    }
    return true;
}

bool AuguronCache::ProbeWrite(QString* reason) {
    // A folder the user may not write leaves the file writable but no room for its journal:
    // the first write of the build would fail, and every one after it. Writing the header's
    // user version as it stands finds that out before anything else is written.
    // Run apart from the build's statements: its failure is said here, naming the file.
    QSqlQuery probe(QSqlDatabase::database(QSqlDatabase::defaultConnection, false));
    int value = 0;
    bool written = probe.exec("PRAGMA user_version");
    if (written && probe.next()) value = probe.value(0).toInt();
    probe.finish();
    written = written && probe.exec("PRAGMA user_version = " + QString::number(value));
    if (written) return true;
    const QString error = probe.lastError().text();
    emit log(8, LogMessage("%1", logtext::Failure(error)), "AuguronCache::init");
    *reason = "The Auguron database " + OsPath(DatabasePath) +
              " cannot be written: " + (db_ ? Reason(db_) : error);
    return false;
}

bool AuguronCache::PrepareTables(const QString& schoolYear) {
    const QString origin = "AuguronCache::init";
    QString error;
    // From here a wait for another program is bounded and said.
    if (db_) sqlite3_busy_handler(db_, &AuguronCache::WaitForLock, this);

    // The school year begins in this build: its tables were emptied.
    bool yearBegins = false;
    auto makeTable = [this, &yearBegins](int table, const QString& reset) {
        const auguron::TableInfo& info = kTables[table];
        const int rows = MakeTable(info.name, info.create, reset);
        if (info.startRows) this->*info.startRows = rows;
        if (rows < 0) return false;
        firstBuild_[table] = madeTable_ || yearBegins;
        // Only a reset gives the row count; the other tables answer 0 whatever they hold.
        emptyAtStart_[table] = rows == 0 && !reset.isEmpty();
        const QString columns = auguron::IndexColumns(table);
        return columns.isEmpty() || MakeIndex(info.name, columns);
    };

    for (int table = 0; table < 4; ++table) {
        if (!makeTable(table, QString())) return false;
    }

    // Kept across a new year's reset of the settings: the first incident of a year is no
    // school's first.
    const QString sent = GetSettingValue(kKindsSentSetting);
    kindsRemembered_ = sent.startsWith(QLatin1String("sent:"));
    kindsNoted_ = false;
    lastMarksKept_ = false;
    broughtByUpdates_.clear();
    kindsSent_.clear();
    for (const QString& word : sent.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The version before named the tables, each for every kind it keeps.
        bool table = false;
        for (const auto& kind : kKindsOfSomeStudents) {
            if (word != QLatin1String(kind.table)) continue;
            table = true;
            if (!kindsSent_.contains(QLatin1String(kind.kind)))
                kindsSent_.append(QLatin1String(kind.kind));
        }
        if (!table && !kindsSent_.contains(word)) kindsSent_.append(word);
    }

    const QString storedYear = GetSettingValue("SCHOOL_YEAR");
    // A stored year that begins after today was never this school's: one extract with a wrong
    // calendar must not keep every correct year after it from starting afresh.
    bool storedIsYear = false;
    const int storedNumber = storedYear.toInt(&storedIsYear);
    const bool storedInFuture = storedIsYear && storedNumber > platform::Now().date().year();
    if (storedYear.isEmpty()) {
        if (!schoolYear.isEmpty() && !PutSettingValue("SCHOOL_YEAR", schoolYear)) return false;
    } else if (!schoolYear.isEmpty() && storedInFuture &&
               CompareYears(schoolYear, storedYear) < 0) {
        emit log(4,
                 LogMessage("The stored school year %1 begins after today; the Auguron database "
                            "is emptied for the school year %2.",
                            logtext::Value(storedYear), logtext::Value(schoolYear)),
                 origin);
        if (!ResetAllTables() || !PutSettingValue("SCHOOL_YEAR", schoolYear)) return false;
        yearBegins = true;
    } else if (schoolYear.isEmpty() || CompareYears(schoolYear, storedYear) < 0) {
        emit log(4,
                 LogMessage("School year '%1' is not later than the stored school year %2, the "
                            "Auguron database is kept.",
                            logtext::Value(schoolYear), logtext::Value(storedYear)),
                 origin);
    } else if (CompareYears(schoolYear, storedYear) > 0) {
        if (!ResetAllTables() || !PutSettingValue("SCHOOL_YEAR", schoolYear)) return false;
        yearBegins = true;
    }

    const QString storedSequence = GetSettingValue("SEQUENCE");
    if (!storedSequence.isEmpty()) {
        bool ok = false;
        const int value = storedSequence.toInt(&ok);
        Sequence = ok ? value : 0;
    }

    if (TablesCreated) {
        const QString insert = "insert into settings(key, value) values (:key, :value)";
        for (const char* key : {"GRADE_TIMER", "GENERATE_START_SCHOOL_AUGURONS-"}) {
            if (!Execute(insert, {QString(key), QString("")}, &error)) {
                Report("init", LogMessage("%1", logtext::Failure(error)), "Create: " + error);
                return false;
            }
        }
        if (!PutSettingValue("SCHOOL_YEAR", schoolYear)) return false;
    }

    if (!makeTable(4, QString())) return false;
    const int periodTable = auguron::TableIndex("period_attendance_cache");
    for (int table = auguron::kFirstResetTable; table < auguron::kTableCount; ++table) {
        // The period marks, by far the most rows, are only counted here when a merge will set
        // them (see SettlePeriodMarks).
        const QString reset = table == periodTable && deferPeriodReset_
                                  ? QString("SELECT count(*) FROM ") + kTables[table].name
                                  : QString("UPDATE ") + kTables[table].name + " SET updated=0";
        if (!makeTable(table, reset)) return false;
    }
    periodMarksStale_ = deferPeriodReset_ && PeriodAttendanceStartRows > 0;
    // A kind the school first sends in the middle of a year brings every record of it so far:
    // held back as in the school's first build, and a table none of whose kinds came before
    // with it.
    kindsHeld_.clear();
    if (kindsRemembered_)
        for (const auto& kind : kKindsOfSomeStudents)
            if (!kindsSent_.contains(QLatin1String(kind.kind)))
                kindsHeld_.append(QLatin1String(kind.kind));
    const QString lastNight = GetSettingValue(kLastSavedNightSetting);
    lastSavedNight_ = lastNight.size() == 8 ? lastNight : QString();
    datedBefore_.clear();
    return true;
}

void AuguronCache::NoteKindsBrought(const QStringList& kinds) {
    kindsBrought_ = kinds;
    kindsNoted_ = true;
}

bool AuguronCache::KindHeldBack(const char* kind) const {
    if (kind == nullptr) return false;
    for (const auto& known : kKindsOfSomeStudents)
        if (std::strcmp(known.kind, kind) == 0 && FirstBuildOf(known.table)) return true;
    return kindsHeld_.contains(QLatin1String(kind));
}

void AuguronCache::NoteRecordDate(const char* table, const QString& admin_key,
                                  const QString& record_key, const QString& date) {
    // Dates "yyyyMMdd" compare as text.
    if (date.size() == 8 && !lastSavedNight_.isEmpty() && date < lastSavedNight_)
        datedBefore_[table].emplace(admin_key, record_key);
}

bool AuguronCache::RecordHeldBack(const char* kind, const char* table, const QString& admin_key,
                                  const QString& record_key) const {
    if (!KindHeldBack(kind)) return false;
    if (lastSavedNight_.isEmpty()) return true;
    const auto dated = datedBefore_.find(table);
    return dated != datedBefore_.end() && dated->second.count({admin_key, record_key}) != 0;
}

bool AuguronCache::PutKindsSent() {
    // A build told nothing of what its extracts brought leaves the memory as it was.
    if (!kindsNoted_) return true;
    for (const auto& kind : kKindsOfSomeStudents)
        if (kindsBrought_.contains(QLatin1String(kind.kind)) &&
            !kindsSent_.contains(QLatin1String(kind.kind)))
            kindsSent_.append(QLatin1String(kind.kind));
    QString value = QStringLiteral("sent:");
    for (const QString& kind : kindsSent_) value += QLatin1Char(' ') + kind;
    return PutSettingValue(kKindsSentSetting, value);
}

bool AuguronCache::SetupDBPragmas() {
    QString error;
    // A build touches every page of the period marks and their index; with SQLite's small
    // default cache each page would be read and written again and again.
    if (RunDirect(QString(), "PRAGMA synchronous = FULL", &error) &&
        RunDirect(QString(), "PRAGMA cache_size = -131072", &error))
        return true;
    Report("SetupDBPragmas", LogMessage("%1", logtext::Failure(error)),
           "Cannot setup DB: " + error);
    return false;
}

bool AuguronCache::MakeIndex(const QString& tableName, const QString& columns) {
    const QString index = tableName + "_idx";
    QString error;
    auto fail = [&]() {
        Report("MakeTable", LogMessage("%1", logtext::Failure(error)), "Create: " + error);
        return false;
    };
    // A database kept from a version whose key was another has the index of that key: made again
    // on today's, the rows staying as they are.
    QSqlQuery* existing =
        Execute("SELECT name FROM pragma_index_info(:index) ORDER BY seqno", {index}, &error);
    if (!existing) return fail();
    QStringList held;
    while (existing->next()) held << existing->value(0).toString();
    existing->finish();
    if (held.join(", ") == columns) return true;
    if (!held.isEmpty() && !Execute("DROP INDEX " + index, {}, &error)) return fail();
    if (!Execute("CREATE INDEX " + index + " ON " + tableName + " (" + columns + ")", {}, &error))
        return fail();
    return true;
}

int AuguronCache::MakeTable(const QString& tableName, const QString& createStatement,
                            const QString& resetStatement) {
    auto fail = [this](const QString& prefix, const QString& error) {
        Report("MakeTable", LogMessage("%1", logtext::Failure(error)), prefix + error);
        return -1;
    };
    QString error;
    QSqlQuery* exists = Execute(
        "SELECT * FROM sqlite_master WHERE type='table' AND name=:table_name", {tableName}, &error);
    if (!exists) return fail("Create: ", error);
    const bool found = exists->next();
    exists->finish();
    madeTable_ = !found;
    if (found) {
        if (resetStatement.isEmpty()) return 0;
        QSqlQuery* reset = Execute(resetStatement, {}, &error);
        if (!reset) return fail("UPDATE FLAG: ", error);
        if (!reset->isSelect()) return reset->numRowsAffected();
        const int rows = reset->next() ? reset->value(0).toInt() : 0;
        reset->finish();
        return rows;
    }
    TablesCreated = true;
    if (!Execute(createStatement, {}, &error)) return fail("Create: ", error);
    if (!Execute("insert into dbinfo(table_name, db_version, created, create_app) values( "
                 ":table_name, :db_version, :created_date, :create_app)",
                 {tableName, QString("1.0.0.0"), Today(),
                  QString("Augurons Builder ") + appinfo::kVersion},
                 &error)) {
        return fail("Create: ", error);
    }
    return 0;
}

QString AuguronCache::GetSettingValue(const QString& key) {
    QSqlQuery* query = Run("GetSettingValue", "SELECT value FROM settings WHERE key=:key", {key});
    if (!query || !query->next()) return QString();
    const QString value = query->value(0).toString();
    query->finish();
    return value;
}

bool AuguronCache::PutSettingValue(const QString& key, const QString& value) {
    QSqlQuery* update =
        Run("PutSettingValue", "UPDATE settings SET value=:value WHERE key=:key", {value, key});
    if (!update) return false;
    if (update->numRowsAffected() > 0) return true;
    return Run("PutSettingValue", "insert into settings(key, value) values (:key, :value)",
               {key, value}) != nullptr;
}

bool AuguronCache::PutRetiredUpdates(const std::vector<RetiredUpdate>& updates) {
    for (const char* text : {auguron::kRetiredUpdatePrefix, auguron::kRetiredDataUpdatePrefix}) {
        const QString prefix = QLatin1String(text);
        if (!Run("PutRetiredUpdates",
                 "DELETE FROM settings WHERE substr(key, 1, :length) = :prefix",
                 {prefix.size(), prefix}))
            return false;
    }
    for (const RetiredUpdate& update : updates) {
        if (!Run("PutRetiredUpdates", "insert into settings(key, value) values (:key, :value)",
                 {auguron::RetiredUpdateKey(update), auguron::RetiredUpdateValue(update)}))
            return false;
    }
    return true;
}

bool AuguronCache::PutDatedExtracts(const std::vector<DatedExtract>& extracts,
                                    const std::string& salt) {
    if (!salt.empty() && !PutSettingValue(QLatin1String(auguron::kDatedExtractSaltKey),
                                          QString::fromStdString(salt)))
        return false;
    const QString prefix = QLatin1String(auguron::kDatedExtractPrefix);
    if (!Run("PutDatedExtracts", "DELETE FROM settings WHERE substr(key, 1, :length) = :prefix",
             {prefix.size(), prefix}))
        return false;
    for (const DatedExtract& extract : extracts) {
        if (!Run("PutDatedExtracts", "insert into settings(key, value) values (:key, :value)",
                 {auguron::DatedExtractKey(extract), auguron::DatedExtractValue(extract)}))
            return false;
    }
    return true;
}

bool AuguronCache::PutExtractTables(const ExtractTables& tables, const ExtractShapes* shapes) {
    const QString prefix = QLatin1String(auguron::kExtractTablesPrefix);
    if (!Run("PutExtractTables", "DELETE FROM settings WHERE substr(key, 1, :length) = :prefix",
             {prefix.size(), prefix}))
        return false;
    for (const auto& [extract, keys] : tables) {
        if (!Run("PutExtractTables", "insert into settings(key, value) values (:key, :value)",
                 {auguron::ExtractTablesKey(extract),
                  auguron::ExtractTablesValue(keys, shapes != nullptr && shapes->count(extract) != 0
                                                        ? &shapes->at(extract)
                                                        : nullptr)}))
            return false;
    }
    return true;
}

bool AuguronCache::PutTableTexts(const std::vector<TableText>& texts) {
    const QString prefix = QLatin1String(auguron::kTableTextPrefix);
    if (!Run("PutTableTexts", "DELETE FROM settings WHERE substr(key, 1, :length) = :prefix",
             {prefix.size(), prefix}))
        return false;
    std::size_t ordinal = 0;
    for (const TableText& text : texts) {
        if (!Run("PutTableTexts", "insert into settings(key, value) values (:key, :value)",
                 {auguron::TableTextKey(ordinal++, text.extract), auguron::TableTextValue(text)}))
            return false;
    }
    return true;
}

bool AuguronCache::FirstBuildOf(const char* table) const {
    const int index = auguron::TableIndex(QLatin1String(table));
    return index >= 0 && static_cast<std::size_t>(index) < firstBuild_.size() && firstBuild_[index];
}

bool AuguronCache::ResetTable(const QString& statement) {
    return Run("ResetTable", statement) != nullptr;
}

bool AuguronCache::ResetAllTables() {
    static const char* const kOrder[] = {
        "auguron",
        "augr_type",
        "settings",
        "grading_period_cache",
        "locker_cache",
        "student_cache",
        "address_cache",
        "license_plate_cache",
        "parking_spot_cache",
        "medical_condition_cache",
        "medical_history_cache",
        "note_cache",
        "conduct_incident_cache",
        "student_schedule_cache",
        "student_contact_cache",
        "student_grades_cache",
        "daily_attendance_cache",
        "period_attendance_cache",
        "calendar_date_cache",
        "tumble_cache",
        "timeframe_cache",
    };
    bool emptied = true;
    for (const char* table : kOrder)
        if (!ResetTable(QString("DELETE FROM ") + table)) emptied = false;
    return emptied;
}

bool AuguronCache::beginStep() {
    return Run("beginStep", "SAVEPOINT build_step") != nullptr;
}

bool AuguronCache::endStep() {
    if (periodMerge_) SettlePeriodMarks();
    return Run("endStep", "RELEASE build_step") != nullptr;
}

bool AuguronCache::finishBuild() {
    const QString origin = "AuguronCache::finishBuild";
    if (!buildOpen_) {
        Report("finishBuild", kNotOpen);
        return false;
    }
    SettlePeriodMarks();
    const bool sequenceStored =
        PutSettingValue("SEQUENCE", QString::number(Sequence)) && PutKindsSent() &&
        PutLastMarkDates() &&
        PutSettingValue(kLastSavedNightSetting, platform::Now().date().toString("yyyyMMdd"));
    EndStatements();
    QString error;
    // A build that lacks what a failed statement was to write is not saved: the next night
    // builds from the last saved one.
    const bool failed = !sequenceStored || !failedStatement_.isEmpty();
    const bool committed = !failed && RunDirect(QString(), "COMMIT", &error);
    if (failed) {
        unusable_ = "The Auguron build failed: " + failedStatement_;
        emit log(3, LogMessage("The Auguron build failed: %1", logtext::Failure(failedStatement_)),
                 origin);
        emit errorMsg(tr("Auguron Cache"), unusable_);
    } else if (!committed) {
        const QString reason =
            db_ && (sqlite3_errcode(db_) & 0xff) == SQLITE_BUSY ? QString(kInUse) : error;
        const QString message = "The Auguron build could not be saved: " + reason;
        unusable_ = message;
        emit log(3,
                 LogMessage("The Auguron build could not be saved: %1", logtext::Failure(reason)),
                 origin);
        emit errorMsg(tr("Auguron Cache"), message);
    }
    if (!committed) {
        QString rollbackError;
        if (!RunDirect(QString(), "ROLLBACK", &rollbackError)) {
            emit log(8, LogMessage("%1", logtext::Failure(rollbackError)), origin);
        }
    }
    buildOpen_ = false;
    if (db_) sqlite3_busy_timeout(db_, kDriverBusyTimeoutMs);
    families_.clear();
    periodMerge_.reset();
    statements_.clear();
    return committed;
}

namespace {

// The keys the import gives the notes of one column of a person's table (StdNote) and of the
// legal alert column (kvimportpersons.cpp): their rows come from those columns, the others from
// tables of notes.
#define KV_COLUMN_NOTE_KEY "'EGLETQBEDJ_MEZMZATC_DMLA_UNL'"
#define KV_LEGAL_ALERT_KEY "'KESTRAVANE_LEGAL_ALERT_ADMINKEY'"

// The rows of a kind of value, and what makes two rows one record: a record a row of this build
// replaced (an update brought it) is told as changed, not kept.
struct KeptRows {
    KeptValues kind;
    const char* table;
    const char* rows;    // a condition on the table's rows, or null
    const char* record;  // the columns besides admin_key that tell a record (by ","), or null
};

constexpr KeptRows kKeptRows[] = {
    {KeptValues::Students, "student_cache", nullptr, nullptr},
    {KeptValues::Addresses, "address_cache", nullptr, nullptr},
    {KeptValues::Lockers, "locker_cache", nullptr, nullptr},
    {KeptValues::LicensePlates, "license_plate_cache", nullptr, nullptr},
    {KeptValues::ParkingSpots, "parking_spot_cache", nullptr, nullptr},
    {KeptValues::ColumnNotes, "note_cache", "note_key=" KV_COLUMN_NOTE_KEY, "note_key"},
    {KeptValues::LegalAlerts, "note_cache", "note_key=" KV_LEGAL_ALERT_KEY, "note_key"},
    {KeptValues::Notes, "note_cache",
     "IFNULL(note_key, '') NOT IN (" KV_COLUMN_NOTE_KEY ", " KV_LEGAL_ALERT_KEY ")", "note_key"},
    // A medical alert column's condition has no condition type.
    {KeptValues::MedicalAlerts, "medical_condition_cache", "IFNULL(type, '')=''", "type"},
    {KeptValues::MedicalConditions, "medical_condition_cache", "IFNULL(type, '')<>''", "type"},
    {KeptValues::MedicalHistory, "medical_history_cache", nullptr, "hist_key"},
    {KeptValues::Conduct, "conduct_incident_cache", nullptr, "incident_key"},
    {KeptValues::Contacts, "student_contact_cache", nullptr, "con_key"},
    {KeptValues::Attendance, "daily_attendance_cache", nullptr, "attendance_date"},
    {KeptValues::Attendance, "period_attendance_cache", nullptr, "attendance_date"},
    {KeptValues::Schedules, "student_schedule_cache", nullptr, "sec_key"},
    {KeptValues::Grades, "student_grades_cache", nullptr, "sec_key,bin_key,grade_name"},
};

#undef KV_COLUMN_NOTE_KEY
#undef KV_LEGAL_ALERT_KEY

}  // namespace

void AuguronCache::KeepLastMarkDates() {
    if (lastMarksKept_) return;
    lastMarksKept_ = true;
    const QString stored = GetSettingValue(kLastMarksSetting);
    if (!stored.startsWith(QLatin1String("marks\n"))) return;
    for (const QStringRef& line : stored.midRef(6).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int blank = line.indexOf(QLatin1Char(' '));
        if (blank <= 0 || blank + 1 >= line.size()) continue;
        NoteAttendanceMark(line.mid(blank + 1).toString(), line.left(blank).toString());
    }
}

bool AuguronCache::PutLastMarkDates() {
    // A school whose marks speak against no one's attendance has no row.
    if (LastMarkDates.isEmpty())
        return Run("PutLastMarkDates", "DELETE FROM settings WHERE key=:key",
                   {QLatin1String(kLastMarksSetting)}) != nullptr;
    QString value = QStringLiteral("marks\n");
    for (auto it = LastMarkDates.constBegin(); it != LastMarkDates.constEnd(); ++it) {
        // A line of its own each: a key or date that would break one is not remembered.
        if (it.key().contains(QLatin1Char('\n')) || it.value().contains(QLatin1Char(' ')) ||
            it.value().contains(QLatin1Char('\n')))
            continue;
        value += it.value() + QLatin1Char(' ') + it.key() + QLatin1Char('\n');
    }
    return PutSettingValue(kLastMarksSetting, value);
}

void AuguronCache::NoteBroughtByUpdates(KeptValues kind, const QStringList& record) {
    broughtByUpdates_[kind].push_back(record);
}

bool AuguronCache::NameBroughtByUpdates(KeptValues kind, const char* record) {
    if (!Run("KeepValues",
             "CREATE TEMP TABLE IF NOT EXISTS brought_by_updates (admin_key TEXT, value1 TEXT, "
             "value2 TEXT, value3 TEXT)") ||
        !Run("KeepValues",
             "CREATE INDEX IF NOT EXISTS temp.brought_by_updates_record ON brought_by_updates "
             "(admin_key, value1)") ||
        !Run("KeepValues", "DELETE FROM temp.brought_by_updates"))
        return false;
    const int columns =
        record == nullptr ? 0 : QString::fromLatin1(record).count(QLatin1Char(',')) + 1;
    for (const QStringList& named : broughtByUpdates_[kind]) {
        if (named.size() != columns + 1) continue;
        QVariant values[4];
        for (int i = 0; i < named.size(); ++i) values[i] = named[i];
        if (!Run("KeepValues",
                 "INSERT INTO temp.brought_by_updates (admin_key, value1, value2, value3) VALUES "
                 "(?, ?, ?, ?)",
                 {values[0], values[1], values[2], values[3]}))
            return false;
    }
    return true;
}

bool AuguronCache::KeepValues(KeptValues kind, bool inPart, bool beside) {
    if (kind == KeptValues::Attendance) {
        // The period marks of the last build count as 0 only once they are settled.
        SettlePeriodMarks();
        // A kept mark whose cached row holds no absence (an unknown code), or that has no row,
        // speaks against perfect attendance as it did.
        KeepLastMarkDates();
    }
    for (const KeptRows& kept : kKeptRows) {
        if (kept.kind != kind) continue;
        const QString table = QLatin1String(kept.table);
        // Another row of the table's record, of the rows `which` names.
        const auto sameRecord = [&](const QString& which) {
            QString exists = "EXISTS (SELECT 1 FROM " + table + " o WHERE o." + which +
                             " AND o.admin_key=" + table + ".admin_key";
            if (kept.record != nullptr)
                for (const QString& column :
                     QString::fromLatin1(kept.record).split(QLatin1Char(',')))
                    exists += QStringLiteral(" AND IFNULL(o.%1, '')=IFNULL(%2.%1, '')")
                                  .arg(column, table);
            return exists + QLatin1Char(')');
        };
        const QString rows =
            kept.rows != nullptr ? QStringLiteral(" AND ") + QLatin1String(kept.rows) : QString();
        // Tonight's rows that bring no value of the kind give way to the cached row of their
        // record: all of them where updates bring the records in part (the part alone would
        // lose the rest, and the update's change comes with the table), and the empty parking
        // spots, which every student the night sees gets.
        const bool partly = inPart && kind != KeptValues::Students;
        // The rows of the records NoteBroughtByUpdates named, or (`none`) of the others.
        const auto noted = [&](bool none) {
            QString named =
                QStringLiteral(" AND ") + (none ? "NOT " : "") +
                "EXISTS (SELECT 1 FROM temp.brought_by_updates u WHERE u.admin_key=" + table +
                ".admin_key";
            int n = 0;
            if (kept.record != nullptr)
                for (const QString& column :
                     QString::fromLatin1(kept.record).split(QLatin1Char(',')))
                    named += QStringLiteral(" AND u.value%1=IFNULL(%2.%3, '')")
                                 .arg(++n)
                                 .arg(table, column);
            return named + QLatin1Char(')');
        };
        // Beside another table of the kind, the records tonight's full extracts brought are
        // whole: only those the updates alone brought give way. An empty spot an update gave is
        // the update's, and stays.
        QString given;
        if ((partly && beside) || (!partly && kind == KeptValues::ParkingSpots)) {
            if (!NameBroughtByUpdates(kind, kept.record)) return false;
            given = noted(!partly);
        }
        if ((partly || kind == KeptValues::ParkingSpots) &&
            !Run("KeepValues",
                 "DELETE FROM " + table + " WHERE updated IN (2, 3)" +
                     (partly ? QString() : QStringLiteral(" AND IFNULL(parking_spot, '')=''")) +
                     rows + given + " AND " + sameRecord(QStringLiteral("updated=0"))))
            return false;
        QString sql = "UPDATE " + table + " SET updated=1 WHERE updated=0" + rows;
        // A student or record this build gave a new row keeps none of the old ones: they are
        // told as changed.
        if (kind != KeptValues::Students)
            sql += " AND NOT " + sameRecord(QStringLiteral("updated IN (2, 3)"));
        if (!Run("KeepValues", sql)) return false;
    }
    // A time frame the night knows only from the daily marks (the import makes one for them)
    // stays while marks kept name it.
    if (kind == KeptValues::Attendance &&
        !Run("KeepValues",
             "UPDATE timeframe_cache SET updated=1 WHERE updated=0 AND name IN (SELECT time_frame "
             "FROM daily_attendance_cache WHERE updated<>0)"))
        return false;
    // A grade links its student to its section: the class of a grade kept stays with it, as the
    // grade would have kept it.
    if (kind == KeptValues::Grades &&
        !Run("KeepValues",
             "UPDATE student_schedule_cache SET updated=1 WHERE updated=0 AND EXISTS (SELECT 1 "
             "FROM student_grades_cache g WHERE g.updated<>0 AND "
             "g.admin_key=student_schedule_cache.admin_key AND "
             "IFNULL(g.sec_key, '')=IFNULL(student_schedule_cache.sec_key, ''))"))
        return false;
    return true;
}

bool AuguronCache::ForgetValues(KeptValues kind) {
    if (kind == KeptValues::Attendance) SettlePeriodMarks();
    for (const KeptRows& kept : kKeptRows) {
        if (kept.kind != kind) continue;
        const QString table = QLatin1String(kept.table);
        QString sql = "DELETE FROM " + table + " WHERE updated=0";
        if (kept.rows != nullptr) sql += QStringLiteral(" AND ") + QLatin1String(kept.rows);
        // A record tonight gave a new row is told as changed, from its old rows.
        sql += " AND NOT EXISTS (SELECT 1 FROM " + table +
               " o WHERE o.updated IN (2, 3) AND o.admin_key=" + table + ".admin_key";
        if (kept.record != nullptr)
            for (const QString& column : QString::fromLatin1(kept.record).split(QLatin1Char(',')))
                sql += QStringLiteral(" AND IFNULL(o.%1, '')=IFNULL(%2.%1, '')").arg(column, table);
        if (!Run("ForgetValues", sql + QLatin1Char(')'))) return false;
    }
    return true;
}

QStringList AuguronCache::KeepStudentsWhoLeft() {
    const QString operation = "KeepStudentsWhoLeft";
    QStringList keys;
    QSqlQuery* left =
        Run(operation, "SELECT admin_key FROM student_cache WHERE updated=0 ORDER BY rowid");
    if (!left) return keys;
    while (left->next()) keys << left->value(0).toString();
    left->finish();
    if (keys.isEmpty()) return keys;
    // The student rows last: the others find the students by them.
    static const char* const kTables[] = {"address_cache",
                                          "locker_cache",
                                          "license_plate_cache",
                                          "parking_spot_cache",
                                          "medical_condition_cache",
                                          "medical_history_cache",
                                          "note_cache",
                                          "conduct_incident_cache",
                                          "student_schedule_cache",
                                          "student_contact_cache",
                                          "student_grades_cache",
                                          "student_cache"};
    for (const char* table : kTables) {
        if (!Run(operation, QString("UPDATE ") + table +
                                " SET updated=1 WHERE updated=0 AND admin_key IN (SELECT "
                                "admin_key FROM student_cache WHERE updated=0)"))
            break;
    }
    return keys;
}

QStringList AuguronCache::CachedStudentKeys() {
    QStringList keys;
    QSqlQuery* cached =
        Run("CachedStudentKeys", "SELECT admin_key FROM student_cache ORDER BY rowid");
    if (!cached) return keys;
    while (cached->next()) keys << cached->value(0).toString();
    cached->finish();
    return keys;
}

QHash<QString, QString> AuguronCache::CachedGoesByNames() {
    QHash<QString, QString> names;
    QSqlQuery* cached = Run("CachedGoesByNames",
                            "SELECT admin_key, goes_by_name FROM student_cache WHERE "
                            "IFNULL(goes_by_name, '') NOT IN ('', IFNULL(first_name, ''))");
    if (!cached) return names;
    while (cached->next()) names.insert(cached->value(0).toString(), cached->value(1).toString());
    cached->finish();
    return names;
}

bool AuguronCache::DeleteUnseenRows(const QString& table) {
    const int index = auguron::TableIndex(table);
    if (index < auguron::kFirstResetTable) {
        Report("DeleteUnseenRows", "Not a reset cache table: " + table);
        return false;
    }
    return Run("DeleteUnseenRows",
               QString("DELETE FROM ") + kTables[index].name + " WHERE updated=0") != nullptr;
}
