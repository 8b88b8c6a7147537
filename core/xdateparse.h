#pragma once
// Reading a date from text with a date pattern (the letters of XDate::Format).
//
// Pattern and value are cut into runs in step: each step skips both sides to the next letter or
// digit; the pattern run is a run of letters (a run beginning with "MMM" takes every following
// M; any other letter run stops before an "MMM"), the value run is a run of letters or a run of
// digits. The runs are paired in order until either side ends. In each upper-cased pattern run,
// at the first occurrence k of each group, the value run read from offset k gives:
//   YYYY exactly four digits as the year; failing that, YY one or two digits as a year of the
//   two-digit window (XDateExpandTwoDigitYear);
//   MMM up to three characters, the first month of January to November whose name begins with
//   them ignoring case, December when none does; failing an MMM, MM one or two digits;
//   DD one or two digits as the day.
// Offsets outside the value run read nothing; a run longer than 24 characters on either side
// reads nothing. Nothing is kept between calls and no buffer can be overrun.
class XDate;

// When year, month and day were all read, date becomes XDate::SetYMD of them (which may still
// be no date) and the result is true; otherwise date is no date and the result is false.
// A null pattern or value reads nothing.
bool XDateParsePattern(XDate& date, const char* pattern, const char* value);

// The date the value says under the pattern, read as XDateParsePattern pairs the runs, but
// exactly: every value run a date run of the pattern meets is read to its last character (a run
// of several groups, such as "YYYYMMDD", as long as the pattern run), a month name is one of the
// twelve by its first three letters, a weekday name (a run of W, or of three or more D) is the
// date's, and the date exists (no 30 February, no month 13). Whatever separates the runs is
// passed over; nothing may stand before the first. The pairing ends where the pattern's date
// runs end; the result is the rest of the value from there (empty when the date took all of it),
// or null, with no date, when the value says no date.
const char* XDateParseExact(XDate& date, const char* pattern, const char* value);
