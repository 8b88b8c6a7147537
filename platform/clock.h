#pragma once
// The program's only source of the current date and time. Tests pin it with the hook below;
// whole-program tests pin the system clock with faketime instead.
#include <QDateTime>
#include <cstdint>

namespace platform {

struct LocalTimeParts {
    int year;
    int month;  // 1..12
    int day;    // 1..31
    int hour;
    int minute;
    int second;
    int millisecond;
};

// Local date and time now.
QDateTime Now();
LocalTimeParts NowParts();
// Milliseconds from an arbitrary fixed point, for measuring durations; wraps like a 32-bit
// tick count.
std::uint32_t TickCountMs();

// Test hook: every later call of Now answers `fixed` until ClearFixedNowForTesting.
#ifdef AUGURONS_TEST_HOOKS
void SetFixedNowForTesting(const QDateTime& fixed);
void ClearFixedNowForTesting();
#endif

}  // namespace platform
