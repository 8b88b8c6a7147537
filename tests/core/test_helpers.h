#pragma once
#include <string>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>

#include "core/xexception.h"
#include "core/xfilespec.h"
#include "core/xstring.h"
#include "platform/fs.h"
#include "platform/path.h"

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

// A fresh folder per test, removed with everything in it afterwards. root_ is the folder in the
// program's own form: backslashes, ending in one.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = platform::FromOsPath(dir_.path()) + "\\";
    }
    std::string PathOf(const std::string& relative) const { return root_ + relative; }
    XFileSpec At(const std::string& relative) const {
        return XFileSpec(PathOf(relative).c_str(), kXFileCodeUnknown, kXFileCodeUnknown);
    }
    // Creates or replaces the file with exactly these bytes.
    void Put(const std::string& relative, const std::string& bytes) {
        int fd = platform::OpenFile(PathOf(relative).c_str(), platform::FileAccess::Write,
                                    platform::FileCreation::CreateAlways);
        ASSERT_GE(fd, 0) << relative;
        platform::WriteFile(fd, bytes.data(), static_cast<std::int64_t>(bytes.size()));
        platform::CloseFile(fd);
    }
    // The bytes on disk; "<missing>" when there is no such file.
    std::string Get(const std::string& relative) const {
        int fd = platform::OpenFile(PathOf(relative).c_str(), platform::FileAccess::Read,
                                    platform::FileCreation::OpenExisting, platform::FileLock::None);
        if (fd < 0) return "<missing>";
        std::string bytes(static_cast<std::size_t>(platform::FileSize(fd)), '\0');
        platform::ReadFile(fd, &bytes[0], static_cast<std::int64_t>(bytes.size()));
        platform::CloseFile(fd);
        return bytes;
    }

    QTemporaryDir dir_;
    std::string root_;
};
