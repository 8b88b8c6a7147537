/*
 * Counts steps, reports them at intervals and turns a cancel request into an exception. Progress
 * objects form a chain through parent, and both the search for a reporter and the check for
 * cancelling walk it upwards, so cancelling a parent also stops work stepped on its children.
 */
#include "core/xprogress.h"

#include "core/xexception.h"
#include "platform/clock.h"

XProgressReporter::~XProgressReporter() = default;
XProgress::XProgress() : nextReportTick(platform::TickCountMs()) {}
XProgress::~XProgress() = default;

XProgressReporter* XProgressFindReporter(XProgress* progress) {
    for (XProgress* p = progress; p != nullptr; p = p->parent)
        if (p->reporter != nullptr) return p->reporter;
    return nullptr;
}

void XProgressRefreshAll(XProgress* progress) {
    for (XProgress* p = progress; p != nullptr; p = p->parent) p->Refresh();
}

void XProgressCheckCancel(XProgress* progress) {
    XProgress* cancelled = progress;
    while (cancelled != nullptr && !cancelled->cancelled) cancelled = cancelled->parent;
    if (cancelled == nullptr) return;

    // Copied first: a reporter or Show may change the object.
    XString message = cancelled->cancelMessage;
    XProgressReporter* reporter = cancelled->reporter != nullptr
                                      ? cancelled->reporter
                                      : XProgressFindReporter(cancelled->parent);
    if (reporter != nullptr) {
        reporter->Report(5, message.CStr());
        cancelled->Refresh();
        XProgressRefreshAll(cancelled->parent);
    }
    if (cancelled->shown) {
        cancelled->Show(false);
        // Cleared before the throw so that a later check does not hide it again.
        cancelled->shown = false;
    }
    // The message goes through "%s" so that percent signs in it are not read as a format.
    XThrowError(0, "%s", message.CStr());
}

void XProgressStep(XProgress* progress) {
    if (progress == nullptr) return;
    ++progress->counter;
    // With nextReportTick 0xFFFFFFF0 and now 5, the difference is 21 and the step reports. A
    // cancel request is noticed only on steps that get past this test.
    std::uint32_t now = platform::TickCountMs();
    // Signed difference, so the comparison survives the wrap of the 32-bit tick count.
    if (static_cast<std::int32_t>(now - progress->nextReportTick) < 0) return;
    progress->nextReportTick = now + kXProgressReportIntervalMs;
    progress->ReportCount(progress->counter);
    XProgressCheckCancel(progress);
}
