#pragma once
// What one extract file's pragmas set: the formats its values are read with, its quote and
// separator sets and the switches that change how its lines are stored.
#include "core/xstring.h"

// Each top-level file starts from the defaults; an included file shares the settings of the
// file that includes it.
struct KVImportFileSettings {
    KVImportFileSettings();
    bool CourseKeyInSectionKey = false;
    bool TermsAreBins = false;
    bool GradesDontCreateSections = false;
    bool AttendanceDoesntCreateDates = false;
    bool PeriodAttendanceHasDaily = false;
    XString DailyAttendanceCode;
    bool UpdateMode = false;
    XString DateFormat;
    XString TimeFormat;
    XString DateTimeFormat;
    XString StartOnlyQuotes;
    XString OpenQuotes;
    XString CloseQuotes;
    XString HeaderSeparators;
};
