/*
 * Filters messages by level, writes those that pass and can turn a message into an exception.
 * LogFormat goes through LogV to Log, which calls the virtual Write; XLogFile sends the line to
 * standard output or to its file. Whether file_ is set decides between the two: Start sets it,
 * Close clears it. Between writes the file itself is closed, and each write reopens it through
 * OpenFile. The format buffer and the global logger are shared by the whole process.
 */
#include "core/xlog.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/xdatetime.h"
#include "core/xexception.h"
#include "core/xosversion.h"
#include "core/xtextfile.h"
#include "platform/codepage.h"

namespace {

constexpr char kCrLf[] = "\r\n";

// The format buffer of every logger: kXLogMaxFormatted characters and the terminator.
char g_formatBuffer[kXLogMaxFormatted + 1];

std::unique_ptr<XLogFile>& GlobalLogger() {
    static std::unique_ptr<XLogFile> logger;
    return logger;
}

// Closes the file on every way out of a write.
class CloseOnExit {
public:
    explicit CloseOnExit(XFile& file) : file_(file) {}
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;
    ~CloseOnExit() { file_.Close(); }

private:
    XFile& file_;
};

}  // namespace

const char* ILogLevelName(XLogLevel level) {
    // Indexed by the enum's value, so the order must follow XLogLevel: kNote is 6 and gives
    // "Note".
    static const char* const kNames[] = {"Proprietary", "Verbose",  "Debug", "Time",
                                         "Info",        "Progress", "Note",  "Warning",
                                         "Error",       "Fatal",    "None"};
    const int index = static_cast<int>(level);
    if (index < 0 || index >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "Unknown";
    return kNames[index];
}

ILog::~ILog() = default;

// ---- XLog ----

XLog::XLog() = default;
XLog::~XLog() = default;

void XLog::Start() {
    Close();
}

void XLog::Close() {}

const char* XLog::Log(XLogLevel level, const char* text) {
    if (text == nullptr) text = "";
    // The two thresholds are independent. With the defaults, Error (8) is written and returned,
    // Fatal (9) is written and thrown, and Debug (2) is just returned; a throw level below the
    // minimum throws without writing.
    if (static_cast<int>(level) >= static_cast<int>(minimumLevel_)) Write(level, text);
    if (static_cast<int>(level) >= static_cast<int>(throwLevel_)) throw XException(text, 0);
    return text;
}

const char* XLog::LogFormat(XLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Log may throw from inside LogV, and va_end must run on that way out too.
    try {
        const char* text = LogV(level, format, args);
        va_end(args);
        return text;
    } catch (...) {
        va_end(args);
        throw;
    }
}

const char* XLog::LogV(XLogLevel level, const char* format, va_list args) {
    // Formatted apart first: an argument may point into the shared buffer.
    char formatted[kXLogMaxFormatted + 1];
    // A null format or a failed conversion becomes the empty text, which still goes through the
    // level checks.
    if (format == nullptr || std::vsnprintf(formatted, sizeof formatted, format, args) < 0)
        formatted[0] = '\0';
    formatted[kXLogMaxFormatted] = '\0';
    std::memcpy(g_formatBuffer, formatted, sizeof formatted);
    return Log(level, g_formatBuffer);
}

// ---- XLogFile ----

XLogFile::XLogFile() = default;

XLogFile::~XLogFile() {
    XLogFile::Close();
}

bool XLogFile::HasFile() const {
    return !spec_.IsEmpty();
}

void XLogFile::Close() {
    file_.reset();
}

void XLogFile::OpenFile(int mode) {
    try {
        file_->Open(spec_, mode, false);
    } catch (const XException& e) {
        const std::string error = e.what();
        // The new name stays in spec_, so later writes go straight to the dated file. It is opened
        // with kXFileKeep even when Start asked for a fresh file, so what it already holds
        // survives.
        spec_.SetNameString(spec_.MakeDatedName());
        file_->Open(spec_, kXFileWrite | kXFileKeep, false);
        file_->WriteText("XLogFile::Start(): ");
        file_->WriteText(error.c_str());
        file_->WriteText(kCrLf);
    }
}

void XLogFile::Start() {
    Close();
    if (!HasFile()) return;
    file_ = std::make_unique<XTextFile>('\t', "", "", "", kXLineEndNone);
    try {
        // Declared inside the try block so that unwinding closes the file before the handler below
        // destroys it; the closer holds a mere reference.
        CloseOnExit closer(*file_);
        OpenFile(kXFileWrite);
        XDateTime now;
        now.SetNow();
        XString time;
        now.time.Format(time, "HH:NN:SS AA");
        file_->WriteString(title_);
        file_->WriteText(kCrLf);
        file_->WriteString(now.date.Format("WWW, MMM DD, YYYY: "));
        file_->WriteString(time);
        file_->WriteText(kCrLf);
        file_->WriteText("OS: ");
        file_->WriteText(XGetOSVersionName());
        file_->WriteText(kCrLf);
        file_->WriteText(kCrLf);
    } catch (...) {
        file_.reset();
        throw;
    }
}

void XLogFile::Write(XLogLevel level, const char* text) {
    // Disabling stops just the writing: Log still throws at the throw level, and Start still
    // writes its header.
    if (disabled_) return;
    if (file_ == nullptr) {
        std::string line;
        if (level != XLogLevel::kNote) {
            char prefix[32];
            // Short names are padded and long ones kept whole: "[Error  ] ", "[Progress] ". The
            // longest, "[Proprietary] ", has 14 characters and fits the buffer.
            std::snprintf(prefix, sizeof prefix, "[%-7s] ", ILogLevelName(level));
            line = prefix;
        }
        const QByteArray utf8 = platform::NarrowToQt(text).toUtf8();
        line.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return;
    }
    CloseOnExit closer(*file_);
    // If the dated variant fails too, the exception reaches the caller of Log while file_ stays
    // set, so the next line tries the file again.
    OpenFile(kXFileWrite | kXFileKeep);
    file_->WriteText(text);
    file_->WriteText(kCrLf);
}

// ---- the process's logger ----

void XLogInitGlobal() {
    // A second call destroys the earlier logger, and pointers got from XLogGlobal before it
    // dangle.
    GlobalLogger() = std::make_unique<XLogFile>();
}

XLogFile* XLogGlobal() {
    return GlobalLogger().get();
}
