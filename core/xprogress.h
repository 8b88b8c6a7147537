#pragma once
// The optional progress object of long deletions (XFileSpec::Delete and DeleteTree). Nothing in
// the program shows progress through it yet; an implementation derives from XProgress and,
// when it can show messages, from XProgressReporter. Progress objects form a chain through
// their parent: a cancel anywhere up the chain stops the work below it.
#include <cstdint>

#include "core/xstring.h"

class XProgressReporter {
public:
    virtual ~XProgressReporter();
    // kind 5 announces a cancel.
    virtual void Report(int kind, const char* text) = 0;
};

class XProgress {
public:
    XProgress();
    XProgress(const XProgress&) = delete;
    XProgress& operator=(const XProgress&) = delete;
    virtual ~XProgress();

    virtual void Show(bool show) = 0;
    virtual void Refresh() = 0;
    virtual void ReportCount(int count) = 0;

    // The chain and the reporter only observe; their owners keep them alive while this object
    // is in use.
    XProgress* parent = nullptr;
    bool cancelled = false;
    XString cancelMessage;
    bool shown = false;
    XProgressReporter* reporter = nullptr;
    int counter = 0;
    // Tick count (platform::TickCountMs) from which the next count may be reported; the first
    // entry is reported at once.
    std::uint32_t nextReportTick = 0;
};

// Between two count reports of a deletion.
constexpr std::uint32_t kXProgressReportIntervalMs = 125;

// The nearest reporter: the object's own, else the first one up its parent chain; null when
// there is none (or progress is null).
XProgressReporter* XProgressFindReporter(XProgress* progress);
// Refresh of the object, then of each parent up the chain. Null does nothing.
void XProgressRefreshAll(XProgress* progress);
// Returns when nothing from the object up its chain is cancelled. Otherwise the cancelled object
// reports its cancel message (kind 5), is refreshed with its chain, is hidden when shown, and
// XException with the cancel message (OS error 0) is thrown.
void XProgressCheckCancel(XProgress* progress);
// One more entry done: raises the counter and, at most once per report interval, reports the
// count and checks for a cancel (which throws).
void XProgressStep(XProgress* progress);
