#pragma once
// The table optimiser of one import. After the import has applied a school's full and update
// extracts to the school's database it calls OptimizeTables once for that school; the optimiser
// rewrites the derived school tables in a fixed order (calendars, meetings, classes, schedules,
// attendance, summaries on persons), then builds the school's Augurons from the optimised tables
// (BuildAugurons) and releases what it held.
//
// One object serves every school of an import. The five limits and IgnoreStaffMultiCal are set
// only by the extracts' pragmas and keep their values from school to school; the run state
// (the term-hierarchy carry-overs, the generic attendance codes) starts afresh with every
// OptimizeTables.
//
// Reporting: writeLog reaches the log receiver's slot log(int, const LogMessage&, const QString&)
// (nowhere without a receiver); the progress signals reach the process-wide message writer. Both
// are direct connections, so a line is written before the emitting call returns. Data problems
// are reported and never stop the optimiser; a record-file failure (XException) is not caught,
// except inside the Auguron build's caching block. The build is handed back unsaved: the caller
// saves it (SaveBuild) once the night has read everything it had to, or drops it.
//
// The school database, the school entry and the filters are not owned; they must outlive the
// OptimizeTables call. Not copyable.
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/xdatetime.h"
#include "core/xstring.h"
#include "framework/logtext.h"
#include "framework/tableaccount.h"
#include "optimiser/kvldbrecordcache.h"

class AuguronCache;
class KVDBCalendar;
class KVDBMainPersonTable;
class KVDBSchedParam;
class KVDBSection;
class KVDBStudentAtt;
class KVDBStudentAttTable;
class KVDBStudentTermSched;
class KVLDBSchoolDatabase;
class XDBMultiUInt32Array;
class XDBOwnedRecordTable;
class ProviderFilters;
class SchoolImportEntry;
class XDBTable;

class KVLDBOptimTableBuilder : public QObject {
    Q_OBJECT

public:
    static constexpr std::int32_t kDefaultMaxExpectedTerms = 21;
    static constexpr std::int32_t kDefaultMaxExpectedDays = 20;
    static constexpr std::int32_t kDefaultMaxExpectedPeriods = 50;
    static constexpr std::int32_t kDefaultMaxExpectedTimeSlots = 14;
    static constexpr std::int32_t kDefaultMaxExpectedBins = 40;

    // runTime: the date and time of the run, taken by the import. logReceiver (not owned, may be
    // null): any object with the slot log(int, const QString&, const QString&); it also receives
    // the log lines of the Auguron cache of each build.
    KVLDBOptimTableBuilder(const XDateTime& runTime, QObject* logReceiver);
    ~KVLDBOptimTableBuilder() override;
    KVLDBOptimTableBuilder(const KVLDBOptimTableBuilder&) = delete;
    KVLDBOptimTableBuilder& operator=(const KVLDBOptimTableBuilder&) = delete;

    // Runs every step for one school, in order, and returns the school's Auguron build, open and
    // unsaved (null when its caching block failed; the reason is logged). An exception of a step
    // skips the remaining steps; the record caches are cleared and every table closed first (a
    // failure of that close is logged at level 3), then the exception passes to the caller.
    [[nodiscard]] std::unique_ptr<AuguronCache> OptimizeTables(KVLDBSchoolDatabase* schoolDatabase,
                                                               SchoolImportEntry* schoolEntry,
                                                               const ProviderFilters* filters);
    // The line that said why the last OptimizeTables returned null; empty when it did not.
    const LogMessage& BuildFailure() const { return BuildFailure_; }

    // Called by the import's header processing with CALE, PERD and TIMF open for writing: puts
    // every calendar's periods and time frames in order. Returns the number of calendars.
    int ReorderCalendarPeriodsAndTimeFrames(KVLDBSchoolDatabase* schoolDatabase);

    // Level 3, 4 and 7 lines with the method "KVLDBOptimTableBuilder::LogError", "::LogWarning"
    // and "::LogInfo".
    void LogError(const LogMessage& message);
    void LogWarning(const LogMessage& message);
    void LogInfo(const LogMessage& message);
    // A problem on a record: a warning when the extracts defined the record explicitly, else an
    // informational line with " (Record not explicitly defined)" appended.
    void LogRecordProblem(bool definedExplicit, const LogMessage& message);

    // Loads the Term, Day, Period, Tumble and Bin caches from TERM, ROTD, PERD, TUMB and BINS of
    // the current school database; ClearRecordCaches releases them.
    void LoadRecordCaches();
    void ClearRecordCaches();

    // ---- the Auguron build (auguronbuild.cpp) ----
    // The school the Auguron build and its caching steps read; OptimizeTables sets it.
    void SetSchoolDatabase(KVLDBSchoolDatabase* schoolDatabase) {
        SchoolDatabase_ = schoolDatabase;
    }
    // Builds the Augurons of the current school database into the entry's "Augurons\Augurons.db":
    // the kinds, the caching steps (one savepoint each), the generators, the removal of inactive
    // students' Augurons and the reports before and after. Returns the build, open and unsaved:
    // destroying it rolls it back. The caching block is protected: an exception there rolls the
    // whole build back, is logged at level 3 and ends the build with null.
    [[nodiscard]] std::unique_ptr<AuguronCache> BuildAugurons(SchoolImportEntry* schoolEntry);
    // Saves a build BuildAugurons returned, whole; XException naming the reason when the
    // database refuses it (it then holds the build before).
    void SaveBuild(std::unique_ptr<AuguronCache> build);
    // The first non-empty "yyyyMMdd" start date of the calendars in record order, or empty.
    QString GetCalendarStartDate();
    // The AdminKey of every student whose Active or Visible flag is clear, in record order.
    QStringList GetInactiveStudents();
    // A student whose key no cached student has, but whose number one cached student's key has
    // and no other student's tonight, is that student: he takes the cached key, so that a file
    // that wrote the keys with other leading zeros changes nothing of his.
    void CarryCachedStudentKeys(AuguronCache& cache);
    // Writes the 21 Auguron kinds into the cache's kinds table.
    void CacheAuguronTypeRecords(AuguronCache& cache);

    // The caching steps (cachingsteps.cpp; the grade step in cachinggrades.cpp, the attendance
    // steps in cachingattendance.cpp), in the order the build runs them. Each reads its school
    // tables in record order, hands every value to one Put operation of the cache and closes the
    // tables it opened. CacheStudentGradeRecords returns true when it found a numeric grade outside
    // 0-100.
    void CacheCalendarRecords(AuguronCache& cache);
    void CacheTumbleRecords(AuguronCache& cache);
    void CacheStudentRecords(AuguronCache& cache);
    void CacheAddressRecords(AuguronCache& cache);
    void CacheNoteRecords(AuguronCache& cache);
    void CacheMedHistRecords(AuguronCache& cache);
    void CacheConductPerpetratorRecords(AuguronCache& cache);
    void CacheConductWitnessRecords(AuguronCache& cache);
    void CacheConductVictimRecords(AuguronCache& cache);
    void CacheStudentClassRecords(AuguronCache& cache);
    void CacheStudentContactRecords(AuguronCache& cache);
    void CacheBinRecords(AuguronCache& cache);
    bool CacheStudentGradeRecords(AuguronCache& cache);
    void CacheStudentDailyAttRecords(AuguronCache& cache);
    void CacheStudentPeriodAttRecords(AuguronCache& cache);

    // True for exactly (case-sensitive) A+, A, A-, B+, B, B-, C+, C, C-, D+, D, D-, E and F.
    static bool IsLetterGrade(const QString& text);

    // ---- settings of the pragmas ----
    std::int32_t MaxExpectedTerms() const { return MaxExpectedTerms_; }
    std::int32_t MaxExpectedDays() const { return MaxExpectedDays_; }
    std::int32_t MaxExpectedPeriods() const { return MaxExpectedPeriods_; }
    std::int32_t MaxExpectedTimeSlots() const { return MaxExpectedTimeSlots_; }
    std::int32_t MaxExpectedBins() const { return MaxExpectedBins_; }
    bool IgnoreStaffMultiCal() const { return IgnoreStaffMultiCal_; }
    void SetMaxExpectedTerms(std::int32_t value) { MaxExpectedTerms_ = value; }
    void SetMaxExpectedDays(std::int32_t value) { MaxExpectedDays_ = value; }
    void SetMaxExpectedPeriods(std::int32_t value) { MaxExpectedPeriods_ = value; }
    void SetMaxExpectedTimeSlots(std::int32_t value) { MaxExpectedTimeSlots_ = value; }
    void SetMaxExpectedBins(std::int32_t value) { MaxExpectedBins_ = value; }
    void SetIgnoreStaffMultiCal(bool value) { IgnoreStaffMultiCal_ = value; }

    // ---- state of the run ----
    const XDateTime& RunTime() const { return RunTime_; }
    KVLDBSchoolDatabase* SchoolDatabase() const { return SchoolDatabase_; }
    SchoolImportEntry* SchoolEntry() const { return SchoolEntry_; }
    QObject* LogReceiver() const { return LogReceiver_; }
    std::int32_t FirstLeafTermCount() const { return FirstLeafTermCount_; }
    std::int32_t FirstRootTermIdx() const { return FirstRootTermIdx_; }
    // The generic attendance codes: 0 excused absence, 1 unexcused absence, 2 excused tardy,
    // 3 unexcused tardy; -1 until found or created in the run.
    std::int32_t GenericAttCode(int which) const { return GenericAttCodes_[which]; }

    const KVLDBRecordCache& TermCache() const { return TermCache_; }
    const KVLDBRecordCache& DayCache() const { return DayCache_; }
    const KVLDBRecordCache& PeriodCache() const { return PeriodCache_; }
    const KVLDBRecordCache& TumbleCache() const { return TumbleCache_; }
    const KVLDBRecordCache& BinCache() const { return BinCache_; }

signals:
    void writeLog(int logLevel, const LogMessage& message, const QString& method);
    void writeProgress(const QString& progress_type, int progress_total = -1);
    void writeProgressIncrement(const QString& progress_message = QString());
    void writeProgressWarning(const QString& progress_message = QString());

private:
    // ---- calendars, terms and the date grid (calendars.cpp) ----
public:
    // The calendar pass (step 6 of OptimizeTables): orders every calendar's items, builds its
    // term tree, date range, per-date list and grid, and checks its tumbles and sizes. Needs the
    // school database set; closes every table of it at the end.
    void OptimizeCalendars();
    // "DEFAULT CALENDAR" for record 0, else "Calendar " and the calendar's AdminKey.
    static XString FormatCalendarName(const class KVDBCalendar& calendar);
    // FormatCalendarName of calendar record n (CALE open); a record that does not exist is
    // named by its number alone the same way ("Calendar " for any n but 0).
    XString GetCalendarName(std::uint32_t calendar);
    // The key each time frame a calendar lists is cached under, by record number (CALE and TIMF
    // open).
    std::vector<QString> TimeFrameCacheKeys();

private:
    void NameCurrentBin();
    // Visible records of the owner in an owner-ordered index; falls back to the default
    // calendar (owner := 0) when the owner has none. Sets UnorderedItemSeen_.
    std::uint32_t CountCalendarItems(class XDBIndex* ownerIndex, std::uint32_t& owner);
    // Gives the owner's records of the table their Ordinal in the order of the numeric
    // comparator when every one has an all-digit Code or AdminKey, else of the text comparator.
    void OrderOwnedRecords(std::uint32_t owner, class KVDBSchedParamTable* table,
                           XDBCompareFn numeric, XDBCompareFn text);
    void OrderBellTimes(std::uint32_t bell);
    void OrderBins(const class KVDBCalendar& calendar, std::uint32_t owner);
    void OrderPeriods(const class KVDBCalendar& calendar, std::uint32_t owner);
    void BuildCalendarBins(class KVDBCalendar& calendar);
    void BuildCalendarPeriods(class KVDBCalendar& calendar);
    void BuildWeeklyDayRotation(class KVDBCalendar& calendar);
    void BuildCalendarTimeFrames(class KVDBCalendar& calendar);
    void BuildCalendarDates(class KVDBCalendar& calendar);
    void BuildDateTimeCalendar(class KVDBCalendar& calendar);
    void CheckCalendarTumbles(class KVDBCalendar& calendar);
    // A tumble's periods are named by key alone, and calendars may share keys: each becomes the
    // period of that key of the tumble's calendar (the one whose dates name the tumble). A tumble
    // no date names, or the dates of two calendars name, keeps the period its key found.
    void SettleTumblePeriods();
    void CheckMaxExpectedCounts(const class KVDBCalendar& calendar);
    // A calendar's defect stays on its term or day: the grid is built without it, and what the
    // later passes cannot place for it they name. Filled by the calendar pass, one run long.
    struct UndatedTerm {
        std::uint32_t calendar;
        std::uint32_t term;
        std::string label;  // "Term SUM in Calendar JC"
        std::vector<std::string> sections;
    };
    std::vector<UndatedTerm> UndatedTerms_;
    // The in-session dates of each calendar that have no rotation day, sorted.
    std::unordered_map<std::uint32_t, std::vector<std::int32_t>> DaysWithoutRotation_;
    // The date-and-slot records the attendance passes placed on the grid of a calendar the
    // student has since left (a mark made under it), with that calendar; the totals and the
    // caching read the record's range, day and period there. Few records have one, so they are
    // kept here, not in every record. One run long.
    struct GridPlace {
        std::uint32_t student;
        std::int32_t date;
        std::uint32_t slot;
        bool operator<(const GridPlace& o) const {
            return student != o.student ? student < o.student
                   : date != o.date     ? date < o.date
                                        : slot < o.slot;
        }
    };
    std::map<GridPlace, std::uint32_t> ForeignGridPlaces_;
    // The calendar of the record's grid: the one a mark placed it on, else the student's.
    std::uint32_t GridCalendarOf(std::uint32_t student, std::int32_t date, std::uint32_t slot,
                                 std::uint32_t studentCalendar) const {
        if (ForeignGridPlaces_.empty()) return studentCalendar;
        const auto found = ForeignGridPlaces_.find(GridPlace{student, date, slot});
        return found == ForeignGridPlaces_.end() ? studentCalendar : found->second;
    }
    // The term step (termhierarchy.cpp): RootTermIdx, Terms (dates still unset) and LeafTerms.
    void BuildCalendarTerms(class KVDBCalendar& calendar);
    // The calendar's term tree; returns its leaf count and gives its root and the calendar whose
    // terms make up its term list.
    std::uint32_t BuildTermHierarchy(std::uint32_t calendar, class KVDBTermTable* terms,
                                     std::uint32_t& root, std::uint32_t& termOwner);

    // ---- meetings, classes, section schedules (sectionschedules.cpp) ----
    // Tests and benchmarks run these steps one at a time through it.
    friend struct OptimiserStepRunner;
    void ExpandImportedMeetings();
    void BuildClassTable();
    void BuildSectionSchedules();
    // The steps of that pass and what they share.
    class SectionSchedulePass;
    void FillSectionDateRanges();
    // Checks the section's meetings against `calendar` (record `calendarIdx`), moving a section
    // of the default calendar to the calendar its meetings name when they all fit there. False
    // after a logged conflict. `calendar` is replaced when another calendar is tried.
    bool ResolveSectionConflicts(KVDBSection& section, std::unique_ptr<KVDBCalendar>& calendar,
                                 std::uint32_t& calendarIdx, bool& before, bool& after,
                                 bool& blank);
    bool CheckSectionMeetings(KVDBSection& section, std::unique_ptr<KVDBCalendar>& calendar,
                              std::uint32_t& calendarIdx, bool& before, bool& after, bool& blank);
    // item: a term, rotation day or period (null: nothing happens).
    void CheckMeetingCalendar(const KVDBSection& section, const char* kind,
                              const KVDBSchedParam* item, std::uint32_t& calendarIdx);
    // kind: "Student" or "Staff". False, with calendarIdx set to the person's calendar, when a
    // section still on the default calendar meets a person on another calendar.
    bool ResolveStaffCalendarConflicts(const KVDBSection& section, const char* kind,
                                       XDBOwnedRecordTable* links, KVDBMainPersonTable* persons,
                                       std::uint32_t& calendarIdx);

    // ---- attendance expansion and totals (attendance.cpp) ----
    void ExpandPeriodAttendance();
    void ExpandSectionAttendance();
    // Marks over a range of time slots (STUD_ADTM) or time frames (STUD_ATFR): each slot or time
    // frame after the first gets a mark of its own with the range's values.
    void ExpandAttendanceRanges();
    // calendarFrames: each calendar's time frames in order, for STUD_ATFR; null for STUD_ADTM.
    void ExpandRanges(KVDBStudentAttTable* marks,
                      const std::vector<std::vector<std::uint32_t>>* calendarFrames);
    void TotalPeriodAttendance();
    void TotalDailyAttendance();
    // Both totals passes over one table; periodMarks: STUD_ADTM with its range check.
    void TotalAttendance(KVDBStudentAttTable* marks, bool periodMarks);
    // Gives a mark without a code the generic code of its kind, found or created once per run.
    void AssignGenericAttendanceCode(KVDBStudentAtt& record);
    // Values of the attendance codes made by AssignGenericAttendanceCode in this run, by record
    // number, so the totals never read them back.
    struct GenericCodeValues {
        std::uint32_t number;
        std::int32_t absent;
        std::uint32_t tardy;
        bool excused;
    };
    std::vector<GenericCodeValues> MadeAttCodes_;
    // Codes that marks name but the code table lacks, named once a run.
    std::unordered_set<std::uint32_t> UnknownAttCodesReported_;
    // Marks on a day their calendar takes no attendance on count nowhere; the day is named once
    // a run per calendar, whichever pass meets its marks first. Keys: calendar << 32 | day.
    void ReportDayWithoutAttendance(std::uint32_t calendarIdx, const std::string& label,
                                    std::int32_t date);
    std::unordered_set<std::uint64_t> DaysWithoutAttendanceReported_;

public:
    // The AdminKey of a period or term: from the record cache, else read from its table; empty
    // when no record has the number.
    XString GetPeriodKey(std::uint32_t periodIdx);
    XString GetTermKey(std::uint32_t termIdx);

private:
    // ---- person and record summaries (summaries.cpp) ----
    void RemoveMissingPersons();
    void OrderContacts(XDBTable* persons, XDBTable* contacts);
    void RecalcNoteLevel(XDBTable* notes, XDBTable* persons);
    void ApplyMedConditionDefaults(XDBTable* conditions);
    void RecalcMedConditionLevel(XDBTable* conditions, XDBTable* persons);
    void RecalcConductStatus(XDBTable* students);
    void OptimizeConductRecords();
    void RecalcFeeBalances();

public:
    // The note level of one owner: the greatest Severity of its visible notes, 0 when it has
    // none. A note with neither title nor content is hidden and stored on the way, so it no
    // longer counts. `notes` is a note table (XException otherwise); it is opened for writing
    // when it is not, and left open for the caller's pass to close.
    std::uint32_t GetMaxNoteLevel(XDBTable* notes, std::uint32_t owner);

private:
    // ---- student schedules and aggregates (studentschedules.cpp) ----
    void RecalcSchedulesAndAttendance(const ProviderFilters* filters);
    // The steps of that pass and what they share (studentschedules.cpp).
    class StudentSchedulePass;
    // One student's term schedules by (student, term, rotation day), stored when the student is
    // done.
    using TermSchedMap = std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>,
                                  std::unique_ptr<KVDBStudentTermSched>>;
    // The schedule of that key, made (OwnerIdx, TermIdx, RotDayIdx set, not stored) and entered
    // in the map when it holds none. The map owns it.
    KVDBStudentTermSched& GetStudentTermSched(TermSchedMap& map, std::uint32_t student,
                                              std::uint32_t term, std::uint32_t rotDay);
    // Appends the leaf terms under `term` in child order (the term itself when it has no
    // children), through TermCache; a term the cache does not hold or one met before adds
    // nothing.
    void CollectTermKeys(std::vector<std::uint32_t>& list, std::uint32_t term);
    // The room of the first group (in list order) whose members hold `value`; when the list is
    // one group without members, -1 finds that group's room; otherwise -1.
    static std::uint32_t FindGroupContaining(const XDBMultiUInt32Array& groups,
                                             std::uint32_t value);

    // ---- the frame (kvldboptimtablebuilder.cpp) ----
    void RebuildStudentCustomFieldIndex();

    // emit writeProgressIncrement(text), then writeLog(5, text, "KVLDBOptimTableBuilder::" +
    // method).
    void ProgressStep(const LogMessage& text, const char* method);
    // One caching step inside a savepoint of the build.
    template <class Step>
    auto InStep(AuguronCache& cache, const char* site, Step step);
    // The three conduct roles share one walk over their link table.
    void CacheConductRecords(AuguronCache& cache, XDBTable* links, const char* role,
                             const char* progressText, const char* method);
    // The AdminKey of each student, by record number (read once per step).
    std::vector<QString> StudentKeys();

    XDateTime RunTime_;
    KVLDBSchoolDatabase* SchoolDatabase_ = nullptr;
    SchoolImportEntry* SchoolEntry_ = nullptr;
    QObject* LogReceiver_;
    LogMessage BuildFailure_;
    // No full extract brought the students' names tonight: the cache keeps those it has.
    bool KeepStudents_ = false;
    // Nor the grades: those cached stay, and the notice of invalid ones with them.
    bool KeepGrades_ = false;
    // Nor the names students go by: a student none is read for tonight keeps the cached one.
    bool KeepGoesByNames_ = false;
    // The kinds of records kept beside a table of theirs left out that tonight's updates bring
    // in part: a record of them that only updates brought keeps its cached row.
    std::vector<KeptValues> InPartBeside_;
    bool InPartBeside(KeptValues kind) const {
        return std::find(InPartBeside_.begin(), InPartBeside_.end(), kind) != InPartBeside_.end();
    }
    std::int32_t MaxExpectedTerms_ = kDefaultMaxExpectedTerms;
    std::int32_t MaxExpectedDays_ = kDefaultMaxExpectedDays;
    std::int32_t MaxExpectedPeriods_ = kDefaultMaxExpectedPeriods;
    std::int32_t MaxExpectedTimeSlots_ = kDefaultMaxExpectedTimeSlots;
    std::int32_t MaxExpectedBins_ = kDefaultMaxExpectedBins;
    // Working flags of the calendar pass, set before each use.
    bool WeeklyRotationValid_ = false;
    bool UnorderedItemSeen_ = false;
    bool IgnoreStaffMultiCal_ = false;
    std::int32_t FirstLeafTermCount_ = 0;
    std::int32_t FirstRootTermIdx_ = -1;
    std::int32_t GenericAttCodes_[4] = {-1, -1, -1, -1};
    KVLDBRecordCache TermCache_{"Term"};
    KVLDBRecordCache DayCache_{"Day"};
    KVLDBRecordCache PeriodCache_{"Period"};
    KVLDBRecordCache TumbleCache_{"Tumble"};
    KVLDBRecordCache BinCache_{"Bin"};
};
