#include "platform/ascii.h"

#include <locale.h>
#include <clocale>
#include <cstdlib>

namespace platform {

double AsciiToDouble(const char* text) {
    if (text == nullptr) return 0.0;
    // strtod follows LC_NUMERIC; a private "C" locale keeps the decimal point a dot even when a
    // caller forgot to reset the process locale.
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (classic == static_cast<locale_t>(0)) return std::strtod(text, nullptr);
    return strtod_l(text, nullptr, classic);
}

}  // namespace platform
