/*
 * Runs the optimisation of one school's database from start to finish. OptimizeTables resets the
 * state of the previous school, runs a fixed list of passes that rewrite the school tables, then
 * has BuildAugurons read the result and hands that build back unsaved. The passes share the
 * current database, the record caches and the run state through members, so their order matters.
 * Caches are cleared and tables closed on success and on failure alike. The small logging helpers
 * put messages on the signals that the constructor connects.
 */
#include "optimiser/kvldboptimtablebuilder.h"

#include <functional>

#include "auguron/auguroncache.h"
#include "core/xexception.h"
#include "core/xstop.h"
#include "framework/logmanager.h"
#include "framework/reporter.h"
#include "platform/codepage.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

const QString kClass = QStringLiteral("KVLDBOptimTableBuilder::");

}  // namespace

KVLDBOptimTableBuilder::KVLDBOptimTableBuilder(const XDateTime& runTime, QObject* logReceiver)
    : RunTime_(runTime), LogReceiver_(logReceiver) {
    ReporterSignals<KVLDBOptimTableBuilder> reports;
    reports.log = &KVLDBOptimTableBuilder::writeLog;
    reports.progress = &KVLDBOptimTableBuilder::writeProgress;
    reports.progressIncrement = &KVLDBOptimTableBuilder::writeProgressIncrement;
    reports.progressWarning = &KVLDBOptimTableBuilder::writeProgressWarning;
    ConnectReporter(this, reports, logReceiver);
}

// OptimizeTables already clears the caches on both of its ways out; this covers a caller that used
// the public LoadRecordCaches on its own.
KVLDBOptimTableBuilder::~KVLDBOptimTableBuilder() {
    ClearRecordCaches();
}

void KVLDBOptimTableBuilder::LogError(const LogMessage& message) {
    emit writeLog(loglevel::kError, message, kClass + "LogError");
}

void KVLDBOptimTableBuilder::LogWarning(const LogMessage& message) {
    emit writeLog(loglevel::kWarning, message, kClass + "LogWarning");
}

void KVLDBOptimTableBuilder::LogInfo(const LogMessage& message) {
    emit writeLog(loglevel::kInfo, message, kClass + "LogInfo");
}

// With definedExplicit false, "Bad term" goes out at info level as "Bad term (Record not
// explicitly defined)".
void KVLDBOptimTableBuilder::LogRecordProblem(bool definedExplicit, const LogMessage& message) {
    if (definedExplicit) {
        LogWarning(message);
    } else {
        LogInfo(LogMessage("%1 (Record not explicitly defined)", message));
    }
}

// SchoolDatabase_ is dereferenced unchecked, so OptimizeTables or SetSchoolDatabase must have set
// it before.
void KVLDBOptimTableBuilder::LoadRecordCaches() {
    TermCache_.Load(SchoolDatabase_->TERM());
    DayCache_.Load(SchoolDatabase_->ROTD());
    PeriodCache_.Load(SchoolDatabase_->PERD());
    TumbleCache_.Load(SchoolDatabase_->TUMB());
    BinCache_.Load(SchoolDatabase_->BINS());
}

void KVLDBOptimTableBuilder::ClearRecordCaches() {
    TermCache_.Clear();
    DayCache_.Clear();
    PeriodCache_.Clear();
    TumbleCache_.Clear();
    BinCache_.Clear();
}

void KVLDBOptimTableBuilder::ProgressStep(const LogMessage& text, const char* method) {
    emit writeProgressIncrement(text.plain());
    emit writeLog(loglevel::kProgress, text, kClass + method);
}

std::unique_ptr<AuguronCache> KVLDBOptimTableBuilder::OptimizeTables(
    KVLDBSchoolDatabase* schoolDatabase, SchoolImportEntry* schoolEntry,
    const ProviderFilters* filters) {
    emit writeProgressIncrement("Optimizing Tables...");
    // Both pointers stay set after the return, so the accessors for them are good only as long as
    // the caller's objects live.
    SchoolDatabase_ = schoolDatabase;
    SchoolEntry_ = schoolEntry;
    BuildFailure_ = LogMessage();
    FirstLeafTermCount_ = 0;
    FirstRootTermIdx_ = -1;
    // The codes are record numbers of one school's table; one carried over would point at an
    // unrelated record of the next school. The same holds for the student and calendar numbers
    // that key the containers cleared below.
    for (std::int32_t& code : GenericAttCodes_) code = -1;
    DaysWithoutAttendanceReported_.clear();
    UndatedTerms_.clear();
    UnknownAttCodesReported_.clear();
    DaysWithoutRotation_.clear();
    ForeignGridPlaces_.clear();
    std::unique_ptr<AuguronCache> build;
    try {
        KVLDBSchoolDatabase* db = schoolDatabase;
        // The record caches load after the calendar pass so that they hold what it stored, and
        // before the passes that look terms and periods up in them. Condition defaults are
        // likewise applied before the levels worked out from them.
        const std::function<void()> passes[] = {
            [&] { NameCurrentBin(); },
            [&] { RebuildStudentCustomFieldIndex(); },
            [&] { RemoveMissingPersons(); },
            [&] { OptimizeCalendars(); },
            [&] { LoadRecordCaches(); },
            [&] { ExpandImportedMeetings(); },
            [&] { BuildClassTable(); },
            [&] { BuildSectionSchedules(); },
            // Ranges first: a period or section mark on one of their slots then takes it, as it
            // takes a single time-slot mark's.
            [&] { ExpandAttendanceRanges(); },
            [&] { ExpandPeriodAttendance(); },
            [&] { ExpandSectionAttendance(); },
            [&] { TotalPeriodAttendance(); },
            [&] { TotalDailyAttendance(); },
            [&] { OrderContacts(db->STUD(), db->STUD_CONT()); },
            [&] { OrderContacts(db->STAF(), db->STAF_CONT()); },
            [&] { RecalcNoteLevel(db->STUD_NOTE(), db->STUD()); },
            [&] { RecalcNoteLevel(db->STAF_NOTE(), db->STAF()); },
            [&] { ApplyMedConditionDefaults(db->STUD_MEDC()); },
            [&] { RecalcMedConditionLevel(db->STUD_MEDC(), db->STUD()); },
            [&] { ApplyMedConditionDefaults(db->STAF_MEDC()); },
            [&] { RecalcMedConditionLevel(db->STAF_MEDC(), db->STAF()); },
            [&] { RecalcConductStatus(db->STUD()); },
            [&] { OptimizeConductRecords(); },
            [&] { FillSectionDateRanges(); },
            [&] { RecalcSchedulesAndAttendance(filters); },
            [&] { RecalcFeeBalances(); },
        };
        // A stop request ends the run between any two passes (and inside the long ones).
        for (const std::function<void()>& pass : passes) {
            XThrowIfStopped();
            pass();
        }
        // The loop checks only before a pass, so a stop requested during the last one is noticed
        // here, before the build starts.
        XThrowIfStopped();
        // A null result is no exception: it takes the normal way out below, and BuildFailure tells
        // the reason.
        build = BuildAugurons(schoolEntry);
    } catch (...) {
        // The caller learns of the failure; nothing of this school stays held or open behind it.
        ClearRecordCaches();
        // An XException from the close is logged and swallowed here; let through, it would replace
        // the failure that the caller has to learn of.
        try {
            schoolDatabase->CloseAllTables();
        } catch (const XException& e) {
            emit writeLog(loglevel::kError, LogMessage("%1", logtext::Failure(e.what())),
                          kClass + "OptimizeTables");
        }
        // The inner handler has ended by now, so this rethrows the original exception with its
        // type intact, not the one from the close.
        throw;
    }
    // This close stands outside the try: if it throws, the exception goes straight to the caller
    // and the unsaved build is destroyed, which rolls it back.
    ClearRecordCaches();
    schoolDatabase->CloseAllTables();
    return build;
}

// A stale OFLD would send the owner searches of the later steps to the wrong custom values.
void KVLDBOptimTableBuilder::RebuildStudentCustomFieldIndex() {
    XDBCustomFieldTable* table = SchoolDatabase_->STUD_CUST();
    table->Close();
    table->RebuildIndex(table->GetOwnerFieldIndex());
}
