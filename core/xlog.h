#pragma once
// The core library's own levelled logger: ILog, the level filter XLog (which can also turn a
// message into an XException), and XLogFile, which writes lines to standard output or, once
// started, to a text file with a short header. Its level scale is its own and unrelated to the
// application's log manager; the program reports through the log manager, not through this.
//
// Single-threaded: the format buffer is shared by every logger of the process.
#include <cstdarg>
#include <memory>

#include "core/xfilespec.h"
#include "core/xstring.h"

class XTextFile;

// The levels, lowest first.
enum class XLogLevel : int {
    kProprietary = 0,
    kVerbose = 1,
    kDebug = 2,
    kTime = 3,
    kInfo = 4,
    kProgress = 5,
    kNote = 6,
    kWarning = 7,
    kError = 8,
    kFatal = 9,
    kNone = 10,
};

// "Proprietary" to "None"; "Unknown" for any other value.
const char* ILogLevelName(XLogLevel level);

// The formatted text of LogFormat and LogV is cut to this many characters.
constexpr int kXLogMaxFormatted = 2048;

class ILog {
public:
    virtual ~ILog();
    virtual void Start() = 0;
    virtual void Close() = 0;
    virtual bool HasFile() const = 0;
    // Each returns the text it logged.
    virtual const char* Log(XLogLevel level, const char* text) = 0;
    virtual const char* LogFormat(XLogLevel level, const char* format, ...)
        __attribute__((format(printf, 3, 4))) = 0;
    virtual const char* LogV(XLogLevel level, const char* format, va_list args)
        __attribute__((format(printf, 3, 0))) = 0;
};

class XLog : public ILog {
public:
    XLog();
    ~XLog() override;

    void Start() override;  // Close
    void Close() override;  // nothing
    // Writes the text when level >= the minimum level, then throws it as an XException (OS
    // error 0) when level >= the throw level; otherwise returns it. Null is the empty text.
    const char* Log(XLogLevel level, const char* text) override;
    // printf into the process-wide format buffer (cut to kXLogMaxFormatted characters), then
    // Log; returns that buffer, valid until the next LogFormat or LogV.
    const char* LogFormat(XLogLevel level, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    const char* LogV(XLogLevel level, const char* format, va_list args) override
        __attribute__((format(printf, 3, 0)));
    // Writes one line.
    virtual void Write(XLogLevel level, const char* text) = 0;

    XLogLevel MinimumLevel() const { return minimumLevel_; }
    void SetMinimumLevel(XLogLevel level) { minimumLevel_ = level; }
    XLogLevel ThrowLevel() const { return throwLevel_; }
    void SetThrowLevel(XLogLevel level) { throwLevel_ = level; }

private:
    XLogLevel minimumLevel_ = XLogLevel::kInfo;
    XLogLevel throwLevel_ = XLogLevel::kFatal;
};

class XLogFile : public XLog {
public:
    XLogFile();
    XLogFile(const XLogFile&) = delete;
    XLogFile& operator=(const XLogFile&) = delete;
    ~XLogFile() override;

    // Writes the header to the log file (replacing its content) and sends every later line
    // there: the title, the local date and time ("WWW, MMM DD, YYYY: HH:NN:SS AA"), "OS: " and
    // the system's name, an empty line; lines end in CR LF. Without a log file path the
    // logger stays on standard output. A file that cannot be opened is replaced by its dated
    // variant (XFileSpec::MakeDatedName), which is used from then on and first receives
    // "XLogFile::Start(): " and the error; when that fails too the exception propagates and the
    // logger stays on standard output.
    void Start() override;
    // Back to standard output.
    void Close() override;
    // A log file path is set.
    bool HasFile() const override;
    // Nothing while disabled. Before Start: standard output (UTF-8), the text alone for Note,
    // "[" + level name left-aligned in 7 + "] " + text otherwise, then LF, flushed. After it:
    // the text and CR LF appended to the file, which is closed again.
    void Write(XLogLevel level, const char* text) override;

    bool IsDisabled() const { return disabled_; }
    void SetDisabled(bool disabled) { disabled_ = disabled; }
    const XFileSpec& FileSpec() const { return spec_; }
    void SetFileSpec(const XFileSpec& spec) { spec_ = spec; }
    const XString& Title() const { return title_; }
    void SetTitle(const char* title) { title_.Assign(title); }

private:
    // Opens the file with the mode, falling back to the dated variant.
    void OpenFile(int mode);

    bool disabled_ = false;
    XFileSpec spec_;
    XString title_;
    std::unique_ptr<XTextFile> file_;  // present between Start and Close
};

// Builds the process's logger afresh: minimum level Info, throw level Fatal, enabled, no file,
// empty title, writing to standard output. main calls it once at start.
void XLogInitGlobal();
// The process's logger; null before XLogInitGlobal. It lives until the process ends.
XLogFile* XLogGlobal();
