#pragma once
// Anonymising helpers for the diagnostic package: letters, digits and dates are replaced by
// random ones of the same kind. The replacements keep the length, the letter case and the
// positions of punctuation of what they replace, and carry no key: they are replacements, not an
// encoding, and nothing of the original can be recovered from them.
//
// The random numbers come from one generator of the process, seeded once from the system's
// entropy source, so that no run's replacements can be replayed.
#include <cstdint>

#include "core/xdate.h"
#include "core/xstring.h"

enum class XCharClass : unsigned char { kOther, kUpper, kLower, kDigit };

// The class of the character at index of narrow text: ASCII letters and digits, the letters and
// superscript digits of Windows-1252, and a well-formed UTF-8 sequence, which counts as one
// lower-case letter of *length bytes (1 for every other character).
XCharClass XTextCharClass(const XString& text, int index, int* length);

// Each upper-case letter becomes a random upper-case letter, each lower-case letter a random
// lower-case letter, each digit a random digit, each byte of a UTF-8 letter a random lower-case
// letter; other characters stay. Letters and digits are those of XTextCharClass.
void XTextScramble(XString& text);
// Each digit becomes a random digit; other characters stay.
void XTextScrambleDigits(XString& text);
// Moves the date back by a random 0 to 10 months and 0 to 9 days (changing the date given) and
// formats it with the pattern into out. No date stays no date, and out is then empty.
void XTextScrambleDate(XString& out, XDate& date, const char* pattern);

// Test hook: restarts the generator from a fixed seed, so that a test sees the same draws.
#ifdef AUGURONS_TEST_HOOKS
void XTextScrambleSeedForTesting(std::uint32_t seed);
#endif
