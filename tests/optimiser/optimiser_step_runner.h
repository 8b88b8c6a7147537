/*
 * Gives tests one static forwarder per optimiser step, so a step can be run and checked without a
 * whole build. Begin has to come first, because it hands the builder its school and fills the
 * caches; the later calls take only the builder and work on the state it holds. Results end up in
 * the builder and in the school's tables, not in return values, except for the group lookup.
 */
#pragma once
// Runs single steps of the table optimiser on a school database, as OptimizeTables runs them
// after the calendar pass: the record caches loaded, the generic attendance codes forgotten.
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/school/kvldbschooldatabase.h"

struct OptimiserStepRunner {
    static void Begin(KVLDBOptimTableBuilder& o, KVLDBSchoolDatabase* school) {
        // The school is set before the caches are loaded, since LoadRecordCaches takes no argument
        // and depends on what the builder already holds.
        o.SetSchoolDatabase(school);
        // Every entry goes back to -1, so codes found in an earlier run of the same builder cannot
        // carry over.
        for (std::int32_t& code : o.GenericAttCodes_) code = -1;
        o.LoadRecordCaches();
    }
    static void ExpandImportedMeetings(KVLDBOptimTableBuilder& o) { o.ExpandImportedMeetings(); }
    static void BuildClassTable(KVLDBOptimTableBuilder& o) { o.BuildClassTable(); }
    static void BuildSectionSchedules(KVLDBOptimTableBuilder& o) { o.BuildSectionSchedules(); }
    static void FillSectionDateRanges(KVLDBOptimTableBuilder& o) { o.FillSectionDateRanges(); }
    static void ExpandPeriodAttendance(KVLDBOptimTableBuilder& o) { o.ExpandPeriodAttendance(); }
    static void ExpandSectionAttendance(KVLDBOptimTableBuilder& o) { o.ExpandSectionAttendance(); }
    static void ExpandAttendanceRanges(KVLDBOptimTableBuilder& o) { o.ExpandAttendanceRanges(); }
    static void TotalPeriodAttendance(KVLDBOptimTableBuilder& o) { o.TotalPeriodAttendance(); }
    static void TotalDailyAttendance(KVLDBOptimTableBuilder& o) { o.TotalDailyAttendance(); }
    static void RecalcSchedulesAndAttendance(KVLDBOptimTableBuilder& o,
                                             const ProviderFilters* filters) {
        o.RecalcSchedulesAndAttendance(filters);
    }
    static void CollectTermKeys(KVLDBOptimTableBuilder& o, std::vector<std::uint32_t>& list,
                                std::uint32_t term) {
        o.CollectTermKeys(list, term);
    }
    static std::uint32_t FindGroupContaining(const XDBMultiUInt32Array& groups,
                                             std::uint32_t value) {
        return KVLDBOptimTableBuilder::FindGroupContaining(groups, value);
    }
    // Steps 8 to 14 in their order.
    static void MeetingsAndAttendance(KVLDBOptimTableBuilder& o) {
        // Meetings are expanded before the class rows and schedules are built, and both attendance
        // totals come after the three expansions.
        o.ExpandImportedMeetings();
        o.BuildClassTable();
        o.BuildSectionSchedules();
        o.ExpandAttendanceRanges();
        o.ExpandPeriodAttendance();
        o.ExpandSectionAttendance();
        o.TotalPeriodAttendance();
        o.TotalDailyAttendance();
    }
};
