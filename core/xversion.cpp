/*
 * Packs dotted version text into one word and writes its leading parts back as text; parsing stops
 * at the first missing ".", which leaves the remaining parts 0.
 */
#include "core/xversion.h"

#include <cstdio>
#include <string>

#include "core/xstring.h"
#include "core/xstrutil.h"

std::uint32_t XVersionParse(const char* text) {
    if (text == nullptr) return 0;
    std::uint32_t parts[4] = {0, 0, 0, 0};
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        parts[i] = static_cast<std::uint32_t>(XAtoi(p));
        p = XStrChr(p, '.');
        if (p == nullptr) break;
        ++p;
    }
    // Unsigned throughout: the major's high bits simply fall off the top.
    return (parts[0] << 27) | ((parts[1] & 0x1Fu) << 22) | ((parts[2] & 0x3Fu) << 16) |
           (parts[3] & 0xFFFFu);
}

XString XVersion::Format(int count) const {
    const int parts[4] = {Major(), Minor(), Build(), Revision()};
    if (count > 4) count = 4;
    std::string text;
    for (int i = 0; i < count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, i == 0 ? "%d" : ".%d", parts[i]);
        text += number;
    }
    return XString(text.c_str());
}
