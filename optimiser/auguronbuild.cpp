// The Auguron build of one school: the cache's database opened for the school's data folder,
// the kinds and the caching steps inside the build's transaction, the generators in their fixed
// order, the removal of inactive students' Augurons, and the reports before and after.
#include <QSet>
#include <QSqlDatabase>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "auguron/auguroncache.h"
#include "auguron/auguronkinds.h"
#include "core/xdate.h"
#include "core/xexception.h"
#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "framework/reporter.h"
#include "framework/schoolimportentry.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "platform/codepage.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

const char* const kBuild = "BuildAugurons";
const QString kBuildMethod = QStringLiteral("KVLDBOptimTableBuilder::BuildAugurons");

// The cache tables whose generators the start-of-year gate holds back. While it does, their rows
// still marked 0 are removed as the generators would remove them: a value that disappears in
// the first weeks of the year is absorbed then, not reported as removed weeks later.
const char* const kGatedTables[] = {
    "address_cache",      "locker_cache",          "license_plate_cache",
    "parking_spot_cache", "student_cache",         "medical_condition_cache",
    "note_cache",         "medical_history_cache", "student_contact_cache",
};

// No generator reads these; rows of dates, tumbles and time frames the school no longer has
// would otherwise stay for ever (a former school day would keep counting).
const char* const kUngeneratedTables[] = {"calendar_date_cache", "tumble_cache", "timeframe_cache"};

}  // namespace

// A step in which a statement failed ends the build: what the step did not write would be
// reported as removed, or missed, the next night.
template <class Step>
auto KVLDBOptimTableBuilder::InStep(AuguronCache& cache, const char* site, Step step) {
    AuguronCache::SetStatementSite(site);
    if (!cache.beginStep()) cache.EndFailedBuild();
    if constexpr (std::is_void_v<decltype(step())>) {
        step();
        if (!cache.endStep()) cache.EndFailedBuild();
        cache.EndBuildIfFailed();
    } else {
        auto result = step();
        if (!cache.endStep()) cache.EndFailedBuild();
        cache.EndBuildIfFailed();
        return result;
    }
}

QString KVLDBOptimTableBuilder::GetCalendarStartDate() {
    KVDBCalendarTable* calendars = SchoolDatabase_->CALE();
    calendars->OpenRead(nullptr);
    QString result;
    const std::uint32_t count = calendars->GetRecordCount();
    for (std::uint32_t n = 0; n < count && result.isEmpty(); ++n) {
        std::unique_ptr<KVDBCalendar> calendar = calendars->Read(static_cast<std::int32_t>(n));
        if (calendar)
            result = QString::fromLatin1(calendar->GetCalStartDate().Format("yyyyMMdd").CStr());
    }
    calendars->Close();
    return result;
}

QStringList KVLDBOptimTableBuilder::GetInactiveStudents() {
    emit writeLog(loglevel::kDebug, "Retrieve Inactive Students",
                  "KVLDBOptimTableBuilder::GetInactiveStudents");
    KVDBStudentTable* students = SchoolDatabase_->STUD();
    students->OpenRead(nullptr);
    QStringList keys;
    const std::uint32_t count = students->GetRecordCount();
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBStudent> student = students->Read(static_cast<std::int32_t>(n));
        // A hidden student (one only references name) is none of the school's: what his records
        // would say goes with him.
        if (student && (!student->IsActive() || !student->IsVisible()))
            keys << platform::NarrowToQt(student->GetAdminKey());
    }
    students->Close();
    return keys;
}

namespace {

// A key of digits alone without its leading zeros; empty for any other.
std::string NumberOfKey(const std::string& key) {
    if (key.empty()) return std::string();
    for (const char c : key)
        if (c < '0' || c > '9') return std::string();
    const std::size_t first = key.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : key.substr(first);
}

}  // namespace

void KVLDBOptimTableBuilder::CarryCachedStudentKeys(AuguronCache& cache) {
    const QStringList cachedKeys = cache.CachedStudentKeys();
    if (cachedKeys.isEmpty()) return;
    std::unordered_set<std::string> cached;
    // The cached key of each number; a number two cached keys share names neither.
    std::unordered_map<std::string, std::string> cachedOfNumber;
    for (const QString& text : cachedKeys) {
        const std::string key = text.toStdString();
        cached.insert(key);
        const std::string number = NumberOfKey(key);
        if (number.empty()) continue;
        const auto [at, added] = cachedOfNumber.emplace(number, key);
        if (!added) at->second.clear();
    }
    KVDBStudentTable* students = SchoolDatabase_->STUD();
    students->OpenWrite();
    const std::uint32_t count = students->GetRecordCount();
    std::unordered_set<std::string> tonight;
    std::unordered_map<std::string, int> studentsOfNumber;
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBStudent> student = students->Read(static_cast<std::int32_t>(n));
        if (!student) continue;
        const std::string key(student->GetAdminKey());
        tonight.insert(key);
        const std::string number = NumberOfKey(key);
        if (!number.empty()) ++studentsOfNumber[number];
    }
    for (std::uint32_t n = 0; n < count; ++n) {
        std::unique_ptr<KVDBStudent> student = students->Read(static_cast<std::int32_t>(n));
        if (!student || !student->IsVisible()) continue;
        const std::string key(student->GetAdminKey());
        if (cached.count(key) != 0) continue;
        const std::string number = NumberOfKey(key);
        if (number.empty() || studentsOfNumber[number] != 1) continue;
        const auto found = cachedOfNumber.find(number);
        if (found == cachedOfNumber.end() || found->second.empty() ||
            tonight.count(found->second) != 0)
            continue;
        student->SetAdminKey(found->second.c_str());
        students->StoreRecord(student.get());
        LogInfo(
            LogMessage("The student of key %1 is the one the last saved night keyed %2, the "
                       "same number: he keeps that key.",
                       logtext::Key(key.c_str()), logtext::Key(found->second.c_str())));
    }
    students->Close();
}

void KVLDBOptimTableBuilder::CacheAuguronTypeRecords(AuguronCache& cache) {
    ProgressStep("Creating Auguron Type Records", "CacheAuguronTypeRecords");
    if (!::CacheAuguronTypeRecords(cache)) cache.EndFailedBuild();
}

std::unique_ptr<AuguronCache> KVLDBOptimTableBuilder::BuildAugurons(
    SchoolImportEntry* schoolEntry) {
    ProgressStep("Generating Augurons", kBuild);

    // Deleting the cache before finishBuild rolls the whole build back: a failed build leaves the
    // database as the previous build left it, so the next build reports every change.
    auto cache = std::make_unique<AuguronCache>();
    ReporterSignals<AuguronCache> reports;
    reports.log = &AuguronCache::log;
    reports.progress = &AuguronCache::progress;
    reports.progressIncrement = &AuguronCache::progressIncrement;
    reports.progressWarning = &AuguronCache::progressWarning;
    ConnectReporter(cache.get(), reports, LogReceiver_);

    QString schoolYear = GetCalendarStartDate();
    schoolYear.chop(4);
    // The period attendance step sets every period mark itself; the reset would write them twice.
    cache->DeferPeriodMarkReset();
    AuguronCache::SetStatementSite("init");
    // An empty year never empties the database, nor does an earlier one unless the stored year
    // has not even begun (init's guard).
    // A database that could not be opened, locked, written, recognised as ours or prepared builds
    // nothing: the run fails and the file stays as it was.
    if (!cache->init(platform::NarrowToQt(schoolEntry->Folder.Path()), schoolYear)) {
        QString reason = cache->unusableReason();
        if (reason.isEmpty()) reason = "The Auguron database could not be opened.";
        cache.reset();
        throw XException(platform::QtToNarrow(reason).constData(), 0);
    }

    emit writeLog(loglevel::kInfo, "Beginning report: Starting values", kBuildMethod);
    AuguronCache::SetStatementSite("ReportSummary");
    cache->ReportSummary();
    // Written in the build, after a new year's reset of the settings, so that they stand or
    // fall with it: retired updates not written would be applied again the next night.
    AuguronCache::SetStatementSite("BuildSettings");
    if ((!schoolEntry->RetiredUpdates.empty() || schoolEntry->RetiredUpdatesChanged) &&
        !cache->PutRetiredUpdates(schoolEntry->RetiredUpdates))
        cache->EndFailedBuild();
    const QString tablesEnded =
        schoolEntry->TablesEnded ? QStringLiteral("1") : QStringLiteral("0");
    if (!cache->PutSettingValue(AuguronCache::kTablesEndedSetting, tablesEnded))
        cache->EndFailedBuild();
    if ((!schoolEntry->DatedExtracts.empty() || schoolEntry->DatedExtractsChanged) &&
        !cache->PutDatedExtracts(schoolEntry->DatedExtracts, schoolEntry->DatedExtractSalt))
        cache->EndFailedBuild();
    if (schoolEntry->TablesStored &&
        !cache->PutExtractTables(schoolEntry->TablesTonight, &schoolEntry->ShapesTonight))
        cache->EndFailedBuild();
    if (schoolEntry->TablesStored && !cache->PutTableTexts(schoolEntry->TableTextsTonight))
        cache->EndFailedBuild();
    if (schoolEntry->KindsBroughtKnown) cache->NoteKindsBrought(schoolEntry->KindsBrought);
    cache->NoteKindsLeftOut(schoolEntry->KeptLeftOut);
    if (schoolEntry->UpdatesSettledKnown) {
        QString settled = QStringLiteral("settled\n");
        for (const std::string& update : schoolEntry->UpdatesSettled)
            settled += QString::fromLatin1(update.data(), static_cast<int>(update.size())) +
                       QLatin1Char('\n');
        if (!cache->PutSettingValue(AuguronCache::kUpdatesSettledSetting, settled))
            cache->EndFailedBuild();
    }
    cache->EndBuildIfFailed();

    bool skipGrades = false;
    QStringList left;
    const std::vector<KeptValues>& kept = schoolEntry->KeptTonight;
    KeepStudents_ = std::find(kept.begin(), kept.end(), KeptValues::Students) != kept.end();
    KeepGrades_ = std::find(kept.begin(), kept.end(), KeptValues::Grades) != kept.end();
    const std::vector<KeptValues>& beside = schoolEntry->KeptBeside;
    KeepGoesByNames_ =
        std::find(kept.begin(), kept.end(), KeptValues::GoesByNames) != kept.end() ||
        std::find(beside.begin(), beside.end(), KeptValues::GoesByNames) != beside.end();
    // Of the kinds whose caching notes the records only updates brought.
    InPartBeside_.clear();
    for (const KeptValues kind : beside)
        if (std::find(schoolEntry->KeptInPart.begin(), schoolEntry->KeptInPart.end(), kind) !=
                schoolEntry->KeptInPart.end() &&
            (kind == KeptValues::Notes || kind == KeptValues::Contacts ||
             kind == KeptValues::MedicalConditions || kind == KeptValues::MedicalHistory ||
             kind == KeptValues::Conduct))
            InPartBeside_.push_back(kind);
    try {
        AuguronCache::SetStatementSite("CacheAuguronTypeRecords");
        CacheAuguronTypeRecords(*cache);
        AuguronCache& c = *cache;
        InStep(c, "CacheCalendarRecords", [&] { CacheCalendarRecords(c); });
        InStep(c, "CacheTumbleRecords", [&] { CacheTumbleRecords(c); });
        InStep(c, "CarryCachedStudentKeys", [&] { CarryCachedStudentKeys(c); });
        InStep(c, "CacheStudentRecords", [&] { CacheStudentRecords(c); });
        InStep(c, "CacheAddressRecords", [&] { CacheAddressRecords(c); });
        InStep(c, "CacheNoteRecords", [&] { CacheNoteRecords(c); });
        InStep(c, "CacheMedHistRecords", [&] { CacheMedHistRecords(c); });
        InStep(c, "CacheConductPerpetratorRecords", [&] { CacheConductPerpetratorRecords(c); });
        InStep(c, "CacheConductWitnessRecords", [&] { CacheConductWitnessRecords(c); });
        InStep(c, "CacheConductVictimRecords", [&] { CacheConductVictimRecords(c); });
        InStep(c, "CacheStudentClassRecords", [&] { CacheStudentClassRecords(c); });
        InStep(c, "CacheStudentContactRecords", [&] { CacheStudentContactRecords(c); });
        InStep(c, "CacheBinRecords", [&] { CacheBinRecords(c); });
        skipGrades =
            InStep(c, "CacheStudentGradeRecords", [&] { return CacheStudentGradeRecords(c); });

        // Extracts exported two weeks ago or earlier would report old attendance as new. The
        // updates read tonight are as recent as their stamps: a school that sends its export
        // monthly sends its attendance with them.
        XDate cutOff;
        cutOff.SetToday();
        cutOff.Subtract(0, 0, 14);
        XDate dataDate = schoolEntry->ExportDate;
        if (!dataDate.IsNone() && dataDate < schoolEntry->NewestUpdateDate)
            dataDate = schoolEntry->NewestUpdateDate;
        if (dataDate.IsNone() || dataDate > cutOff) {
            InStep(c, "CacheStudentDailyAttRecords", [&] { CacheStudentDailyAttRecords(c); });
            InStep(c, "CacheStudentPeriodAttRecords", [&] { CacheStudentPeriodAttRecords(c); });
        } else {
            LogWarning(
                LogMessage("Attendance was not cached: the newest attendance the extracts "
                           "bring is of %1, 14 or more days ago.",
                           logtext::Code(dataDate.Format("YYYY/MM/DD"))));
        }
        // What no full extract brought tonight stays as the last build cached it: a table left
        // out is no value removed.
        InStep(c, "KeepValues", [&] {
            const std::vector<KeptValues>& inPart = schoolEntry->KeptInPart;
            for (const KeptValues kind : kept)
                if (!c.KeepValues(kind,
                                  std::find(inPart.begin(), inPart.end(), kind) != inPart.end()))
                    c.EndFailedBuild();
            for (const KeptValues kind : schoolEntry->KeptBeside)
                if (!c.KeepValues(kind, InPartBeside(kind), true)) c.EndFailedBuild();
            for (const KeptValues kind : schoolEntry->StoppedBeside)
                if (!c.ForgetValues(kind)) c.EndFailedBuild();
        });
        // After the values kept: a time frame of the marks kept stays with them.
        AuguronCache::SetStatementSite("DeleteUnseenRows");
        for (const char* table : kUngeneratedTables)
            if (!c.DeleteUnseenRows(table)) c.EndFailedBuild();
        // A student no line of the export names any more has left, as an inactive one has:
        // what was cached of him stays as it was, and his Augurons go at the end.
        left = InStep(c, "KeepStudentsWhoLeft", [&] { return c.KeepStudentsWhoLeft(); });
    } catch (const AuguronBuildFailure&) {
        // The build was rolled back and cannot go on: the run fails with its reason.
        cache.reset();
        SchoolDatabase_->CloseAllTables();
        throw;
    } catch (const XException& e) {
        // Rolled back; without a build the night cannot end as if it had one.
        cache.reset();
        BuildFailure_ = LogMessage("%1", logtext::Failure(e.what()));
        emit writeLog(loglevel::kError, BuildFailure_, kBuildMethod);
        SchoolDatabase_->CloseAllTables();
        return nullptr;
    } catch (const std::bad_alloc&) {
        cache.reset();
        BuildFailure_ = LogMessage(NightAccount::kNoMemory);
        emit writeLog(loglevel::kError, BuildFailure_, kBuildMethod);
        SchoolDatabase_->CloseAllTables();
        return nullptr;
    } catch (...) {
        cache.reset();
        BuildFailure_ = LogMessage(" Unknown error terminated augurons generations.");
        emit writeLog(loglevel::kError, BuildFailure_, kBuildMethod);
        SchoolDatabase_->CloseAllTables();
        return nullptr;
    }

    // From here an exception passes to the caller; the cache's destructor rolls the build back
    // on the way.
    AuguronCache& c = *cache;
    // Each generator's statements under its own name, for the test hook of the sites. A
    // generator may run no statement at all: a stop request is looked at before each one.
    const auto generate = [&](const char* progress, const char* site, bool (AuguronCache::*run)()) {
        c.CheckStop();
        ProgressStep(LogMessage("%1", logtext::Program(progress)), kBuild);
        AuguronCache::SetStatementSite(site);
        if (!(c.*run)()) c.EndFailedBuild();
        c.EndBuildIfFailed();
    };
    AuguronCache::SetStatementSite("GenerateStartOfYearAugurons");
    const bool gate = c.GenerateStartOfYearAugurons();
    c.EndBuildIfFailed();
    if (gate) {
        generate("Generating Address Augurons", "GenerateAddressAugurons",
                 &AuguronCache::GenerateAddressAugurons);
        generate("Generating Locker Augurons", "GenerateLockerAugurons",
                 &AuguronCache::GenerateLockerAugurons);
        generate("Generating Vehicle Augurons", "GenerateVehicleAugurons",
                 &AuguronCache::GenerateVehicleAugurons);
        generate("Generating New Student Augurons", "GenerateNewStudentAugurons",
                 &AuguronCache::GenerateNewStudentAugurons);
        generate("Generating Medical Conditions Augurons", "GenerateMedicalConditionAugurons",
                 &AuguronCache::GenerateMedicalConditionAugurons);
        generate("Generating Note Augurons", "GenerateNoteAugurons",
                 &AuguronCache::GenerateNoteAugurons);
        generate("Generating Medical History Augurons", "GenerateMedicalHistoryAugurons",
                 &AuguronCache::GenerateMedicalHistoryAugurons);
    } else {
        AuguronCache::SetStatementSite("DeleteUnseenRows");
        for (const char* table : kGatedTables)
            if (!c.DeleteUnseenRows(table)) c.EndFailedBuild();
    }
    generate("Generating Conduct Augurons", "GenerateConductIncidentAugurons",
             &AuguronCache::GenerateConductIncidentAugurons);
    generate("Generating Section Augurons", "GenerateSectionAugurons",
             &AuguronCache::GenerateSectionAugurons);
    if (gate) {
        generate("Generating Student Contacts Augurons", "GenerateStudentContactsAugurons",
                 &AuguronCache::GenerateStudentContactsAugurons);
    }
    if (skipGrades) {
        c.CheckStop();
        ProgressStep("Skipping Student Grades Augurons", kBuild);
    } else {
        generate("Generating Student Grades Augurons", "GenerateStudentGradesAugurons",
                 &AuguronCache::GenerateStudentGradesAugurons);
    }
    generate("Generating Student Attendance Augurons", "GenerateStudentAttendanceAugurons",
             &AuguronCache::GenerateStudentAttendanceAugurons);
    generate("Generating Data Issue Augurons", "GenerateDataIssueAugurons",
             &AuguronCache::GenerateDataIssueAugurons);
    emit writeLog(loglevel::kInfo, "Finished Data Issue Augurons", kBuildMethod);

    QStringList inactive = GetInactiveStudents();
    // The hidden ones were named as students only references name.
    const QSet<QString> inactiveOrHidden(inactive.begin(), inactive.end());
    QStringList named;
    for (const QString& key : left) {
        if (inactiveOrHidden.contains(key)) continue;
        named << key;
        inactive << key;
    }
    if (!named.isEmpty())
        emit writeLog(loglevel::kWarning,
                      LogMessage("Found some students that are no longer in the export, kept as "
                                 "students who left: %1",
                                 logtext::Keys(named)),
                      kBuildMethod);
    c.CheckStop();
    emit writeProgressIncrement("Removing Inactive Student Augurons");
    AuguronCache::SetStatementSite("RemoveInactiveStudentAugurons");
    if (!c.RemoveInactiveStudentAugurons(inactive)) c.EndFailedBuild();

    SchoolDatabase_->CloseAllTables();
    emit writeLog(loglevel::kInfo, "Starting report: End values", kBuildMethod);
    AuguronCache::SetStatementSite("ReportSummary");
    c.ReportSummary();
    c.EndBuildIfFailed();
    // A build the database ended on the way (a full disk) left the alert database as it was;
    // the school's run must not end as if its Augurons were there.
    if (!c.isBuildOpen()) {
        QString reason = c.unusableReason();
        if (reason.isEmpty()) reason = "The Auguron build ended before it could be saved.";
        throw XException(platform::QtToNarrow(reason).constData(), 0);
    }
    return cache;
}

void KVLDBOptimTableBuilder::SaveBuild(std::unique_ptr<AuguronCache> build) {
    // A stop that came while the night was checked keeps the build before.
    build->CheckStop();
    AuguronCache::SetStatementSite("finishBuild");
    if (!build->finishBuild()) throw XException(build->unusableReason().toLatin1().constData(), 0);
    build.reset();
    ProgressStep("Finished Building Augurons", kBuild);
}
