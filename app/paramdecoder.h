#pragma once
// Values of password-type options arrive on the command line encoded: two symbols of a fixed
// 16-symbol alphabet per byte, the high four bits first. The front end that encodes them uses the
// same alphabet (kParamValueAlphabet). Any text decodes to something; nothing is checked.
#include <QString>

// The symbol at position p stands for the four-bit value p.
inline constexpr char kParamValueAlphabet[] = "H3kQ9vTz2MbX7wRf";

// The four-bit value of one symbol; 3 for a character that is not one of the 16.
int decodeNibble(char symbol);
// One character (code 0..255) per pair of symbols; a last symbol without a partner pairs with a
// missing one, which counts as 3.
QString decodeParamValue(const QString& encoded);
