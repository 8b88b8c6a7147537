#pragma once
#include <string>

#include <gtest/gtest.h>

#include "core/xexception.h"
#include "core/xstring.h"

// The whole text by its length, so that a wrong length or a lost embedded NUL shows.
inline std::string Text(const XString& s) {
    return std::string(s.CStr(), s.Length());
}

// Runs f and returns the XException it throws; a test failure when it throws none.
template <typename F>
XException ThrownBy(F f) {
    try {
        f();
    } catch (const XException& e) {
        return e;
    }
    ADD_FAILURE() << "no XException thrown";
    return XException("", -999);
}
