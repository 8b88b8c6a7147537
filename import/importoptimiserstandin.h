#pragma once
// Stands in for the table optimiser until it is part of the build: it keeps the settings the
// pragmas give it, and optimising a school does nothing. It has the optimiser's constructor and
// the operations the import calls, so the import changes only its type name when the optimiser
// arrives.
#include <QObject>

#include <cstdint>

#include "core/xdatetime.h"

class KVLDBSchoolDatabase;
class ProviderFilters;
class SchoolImportEntry;

class ImportOptimiserStandIn {
public:
    static constexpr std::int32_t kDefaultMaxExpectedTerms = 21;
    static constexpr std::int32_t kDefaultMaxExpectedDays = 20;
    static constexpr std::int32_t kDefaultMaxExpectedPeriods = 50;
    static constexpr std::int32_t kDefaultMaxExpectedTimeSlots = 14;
    static constexpr std::int32_t kDefaultMaxExpectedBins = 40;

    ImportOptimiserStandIn(const XDateTime& runTime, QObject* logReceiver)
        : RunTime_(runTime), LogReceiver_(logReceiver) {}
    ImportOptimiserStandIn(const ImportOptimiserStandIn&) = delete;
    ImportOptimiserStandIn& operator=(const ImportOptimiserStandIn&) = delete;

    void OptimizeTables(KVLDBSchoolDatabase* /*schoolDatabase*/, SchoolImportEntry* /*entry*/,
                        const ProviderFilters* /*filters*/) {}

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

    const XDateTime& RunTime() const { return RunTime_; }
    QObject* LogReceiver() const { return LogReceiver_; }

private:
    XDateTime RunTime_;
    QObject* LogReceiver_;
    std::int32_t MaxExpectedTerms_ = kDefaultMaxExpectedTerms;
    std::int32_t MaxExpectedDays_ = kDefaultMaxExpectedDays;
    std::int32_t MaxExpectedPeriods_ = kDefaultMaxExpectedPeriods;
    std::int32_t MaxExpectedTimeSlots_ = kDefaultMaxExpectedTimeSlots;
    std::int32_t MaxExpectedBins_ = kDefaultMaxExpectedBins;
    bool IgnoreStaffMultiCal_ = false;
};
