/*
 * Local wall-clock time comes from the system or from a pinned value kept in two unlocked
 * file-level variables; tick counts read the steady clock instead, so the pin does not affect
 * them.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {

namespace {
bool g_fixed = false;
QDateTime g_fixedNow;
}  // namespace

QDateTime Now() {
    return g_fixed ? g_fixedNow : QDateTime::currentDateTime();
}

LocalTimeParts NowParts() {
    // A single reading supplies all the fields, so date and time cannot fall on different sides of
    // midnight.
    QDateTime now = Now();
    QDate d = now.date();
    QTime t = now.time();
    return LocalTimeParts{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

std::uint32_t TickCountMs() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

#ifdef AUGURONS_TEST_HOOKS
void SetFixedNowForTesting(const QDateTime& fixed) {
    g_fixed = true;
    g_fixedNow = fixed;
}
#endif

#ifdef AUGURONS_TEST_HOOKS
void ClearFixedNowForTesting() {
    g_fixed = false;
}
#endif

}  // namespace platform
