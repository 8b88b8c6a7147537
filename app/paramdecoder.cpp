/*
 * Decodes option text by taking its symbols in pairs and using each symbol's position in the
 * alphabet as four bits of the result.
 */
#include "app/paramdecoder.h"

namespace {

constexpr int kNotASymbol = 3;

static_assert(sizeof(kParamValueAlphabet) == 17, "16 symbols and the terminator");

int NibbleOf(QChar c) {
    // A character above Latin-1 is no symbol; it must not be narrowed onto one.
    return c.unicode() <= 0xFF ? decodeNibble(static_cast<char>(c.unicode())) : kNotASymbol;
}

}  // namespace

int decodeNibble(char symbol) {
    // Stopping at 16 keeps the array's terminator from matching, so a null character counts as no
    // symbol.
    for (int p = 0; p < 16; ++p) {
        if (kParamValueAlphabet[p] == symbol) return p;
    }
    return kNotASymbol;
}

QString decodeParamValue(const QString& encoded) {
    QString plain;
    for (int i = 0; i < encoded.size(); i += 2) {
        const int high = NibbleOf(encoded.at(i));
        const int low = i + 1 < encoded.size() ? NibbleOf(encoded.at(i + 1)) : kNotASymbol;
        // High 1 and low 2 give 16 * 1 + 2 = 18.
        plain.append(QChar(static_cast<ushort>((16 * high + low) & 0xFF)));
    }
    return plain;
}
