/*
 * Checks that the import exceptions can be caught as XException with their text and a zero system
 * code, that a handler for one kind lets the others pass, and that copying, a null text and a
 * given system code work.
 */
#include <gtest/gtest.h>

#include <functional>

#include "import/kvimpexception.h"

namespace {

TEST(ImportExceptions, EveryKindIsAnXExceptionWithCodeZero) {
    const std::function<void()> throwers[] = {
        [] { throw EKVImpException("plain"); },
        [] { throw EKVImpWarning("warning"); },
        [] { throw EKVImpError("error"); },
        [] { throw EKVImpFatalError("fatal"); },
    };
    const char* messages[] = {"plain", "warning", "error", "fatal"};
    for (int i = 0; i < 4; ++i) {
        try {
            throwers[i]();
            ADD_FAILURE() << "nothing thrown";
        } catch (const XException& e) {
            EXPECT_STREQ(e.what(), messages[i]);
            EXPECT_EQ(e.OsError(), 0);
            // The cast looks at the thrown object's real type, so it proves the shared base
            // although the handler caught an XException.
            EXPECT_NE(dynamic_cast<const EKVImpException*>(&e), nullptr);
        }
    }
    // The three kinds stay apart, so each handler catches only its own.
    EXPECT_THROW(throw EKVImpWarning("w"), EKVImpWarning);
    try {
        throw EKVImpError("e");
    } catch (const EKVImpFatalError&) {
        ADD_FAILURE() << "an error is not fatal";
    } catch (const EKVImpError& e) {
        const EKVImpError copy(e);
        EXPECT_STREQ(copy.what(), "e");
    }
    EXPECT_STREQ(EKVImpException(nullptr).what(), "");
    EXPECT_EQ(EKVImpException("locked", 32).OsError(), 32);
}

}  // namespace
