#include "import/kvimporttables.h"

#include <QDir>

#include "auguron/extracttables.h"
#include "framework/logmanager.h"
#include "framework/schoolimportentry.h"

namespace kvimport {

LogMessage PassedOverLine(const TableAccount::Table& table) {
    const logtext::Arg columns = logtext::Header(table.columns);
    if (table.linesPassedOver == 0)
        return LogMessage(
            "%1 No column of this header is one the program knows (%2): it was passed over.",
            table.where, columns);
    if (table.linesPassedOver == 1)
        return LogMessage(
            "%1 No column of this header is one the program knows (%2): it and the line after it "
            "were passed over.",
            table.where, columns);
    return LogMessage(
        "%1 No column of this header is one the program knows (%2): it and the %3 lines after it "
        "were passed over.",
        table.where, columns, table.linesPassedOver);
}

namespace {

// The level 3 line of an extract that lacks tables the last saved night read from it.
LogMessage MissingLine(const ExtractKeys& missing, bool present) {
    const logtext::Arg file = logtext::File(missing.extract);
    const logtext::Arg keys = logtext::Program(missing.keys.join(QStringLiteral(", ")));
    const bool one = missing.keys.size() == 1;
    if (!present)
        return one ? LogMessage(
                         "The file '%1' is missing: the last saved night read its table of %2. If "
                         "the school no longer sends it, write the line '%1' into "
                         "Augurons/StoppedTables.txt in the data folder.",
                         file, keys)
                   : LogMessage(
                         "The file '%1' is missing: the last saved night read its tables of %2. "
                         "If the school no longer sends them, write the line '%1' into "
                         "Augurons/StoppedTables.txt in the data folder.",
                         file, keys);
    return one ? LogMessage(
                     "The file '%1' did not bring its table of %2 that the last saved night read. "
                     "If the school no longer sends it, write the line '%1 %2' into "
                     "Augurons/StoppedTables.txt in the data folder.",
                     file, keys)
               : LogMessage(
                     "The file '%1' did not bring its tables of %2 that the last saved night "
                     "read. If the school no longer sends them, write the line '%1' into "
                     "Augurons/StoppedTables.txt in the data folder.",
                     file, keys);
}

}  // namespace

bool HoldTablesAgainstLastNight(SchoolImportEntry& entry, NightAccount& account,
                                const QString& dataFolder, const TableLog& log) {
    entry.TablesTonight = account.Tables().StoredByExtract();
    entry.TablesStored = true;
    // The school's word is read, and goes with the build, whatever the night holds: left for a
    // later night, it would give up a table that night lost by accident.
    QString stopped;
    QString why;
    entry.StoppedTablesRead = auguron::ReadStoppedTables(dataFolder, &stopped, &why);
    if (!why.isEmpty())
        log(loglevel::kWarning,
            LogMessage("Augurons/StoppedTables.txt was not read: %1.", logtext::Program(why)));
    // A school's first night, or the first since the program kept its tables: nothing to hold.
    if (!entry.TablesRemembered) return true;
    const TableComparison compared =
        CompareTables(entry.TablesLastNight, entry.TablesTonight, stopped);
    for (const ExtractKeys& gone : compared.stopped) {
        const logtext::Arg file = logtext::File(gone.extract);
        const logtext::Arg keys = logtext::Program(gone.keys.join(QStringLiteral(", ")));
        log(loglevel::kWarning,
            gone.keys.size() == 1
                ? LogMessage("The table of %2 that the last saved night read from the file '%1' "
                             "is no longer expected: Augurons/StoppedTables.txt names it.",
                             file, keys)
                : LogMessage("The tables of %2 that the last saved night read from the file "
                             "'%1' are no longer expected: Augurons/StoppedTables.txt names "
                             "them.",
                             file, keys));
    }
    bool whole = true;
    for (const ExtractKeys& missing : compared.missing) {
        const QString path = QDir::cleanPath(dataFolder + QLatin1Char('/') + missing.extract);
        const NightAccount::Outcome outcome = account.OutcomeOf(path);
        // An extract not read whole has said why.
        if (outcome == NightAccount::Outcome::NotRead) continue;
        const LogMessage message = MissingLine(missing, outcome != NightAccount::Outcome::Pending);
        log(loglevel::kError, message);
        account.NotRead(path, message);
        whole = false;
    }
    return whole;
}

void ForgetStoppedTables(SchoolImportEntry& entry, const QString& dataFolder, const TableLog& log) {
    if (!entry.StoppedTablesRead) return;
    entry.StoppedTablesRead = false;
    // Its word holds for the build that read it: left in place, it would also give up a table
    // the school sends again and then loses by accident.
    if (auguron::RemoveStoppedTables(dataFolder))
        log(loglevel::kInfo, "Augurons/StoppedTables.txt was read, and removed.");
    else
        log(loglevel::kWarning,
            "Augurons/StoppedTables.txt was read and could not be removed: it is read again each "
            "night until it is.");
}

}  // namespace kvimport
