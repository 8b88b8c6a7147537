#pragma once
// Classifying and recasing words of names and free text. Letters and digits are the ASCII ones
// only: bytes from 0x80 up are neither, and keep their case.
#include "core/xstring.h"

// At least one upper-case and one lower-case letter of Windows-1252 ("Zo\xEB", "M\xDCller").
bool XTextIsMixedCase(const XString& text);
// Every character a letter or a digit (true for the empty text).
bool XTextIsAlnum(const XString& text);
// Every character one of "IiVvXxLlCcMm" (true for the empty text).
bool XTextIsRoman(const XString& text);
// Upper-cases the first character and each one after a blank, "'", "-", "/" or "`"; lower-cases
// every other ("mary-ann VAN/DYKE" becomes "Mary-Ann Van/Dyke"), the letters of Windows-1252
// included ("M\xDCLLER JOS\xC9" becomes "M\xFCller Jos\xE9").
void XTextCapitalize(XString& text);
// Upper-cases each word (between blanks and dots) made only of roman-numeral letters, so that
// generations read "VIII"; other words stay as they are.
void XTextProperName(XString& text);
