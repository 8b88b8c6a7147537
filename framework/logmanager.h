#pragma once
// The process-wide logger. Every reporting component's writeLog(level, message, method) signal
// reaches the slot `log`, which writes to up to two channels:
//
//   console (bit 1 of the style): levels 0..7, the standard-output line
//       "log" TAB level name TAB hh:mm:ss TAB method TAB message
//   file (bit 2 of the style): levels 0..9, the log-file line
//       name ":" hh:mm:ss ": " level name " " method ": " message CR LF
//       A level-9 line is "proprietary:" and the Base64 of the UTF-8 bytes of that plain line.
//
// Levels 0..3 reach both channels whatever the style; -1 and anything outside 0..9 reach none.
// Level names are blank-padded to 13 characters; there is no level 6 (its name is empty).
//
// The log file is file base + "-" + yyyy-MM-dd + ".log" in the log folder, UTF-8, CR LF lines;
// at most seven dated files of one base are kept. A file line is written only while the file is
// open and exists on disk; otherwise it is dropped without notice.
//
// A line's message is a LogMessage (framework/logtext.h), whose values of the school's are marked
// by construction. The file shows each as it is, between the invisible isolate marks U+2068 and
// U+2069, so that the copy of the log that leaves the school with the support package can
// scramble it (scrubbedCopy); the console line shows it without marks.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

#include "core/xstring.h"
#include "framework/logtext.h"

class QTextStream;

// The levels of a log line, named as the log shows them. There is no level 6.
namespace loglevel {
constexpr int kNone = -1;  // reaches no channel
constexpr int kEmergency = 0;
constexpr int kAlert = 1;
constexpr int kCritical = 2;
constexpr int kError = 3;  // the last level that reaches both channels whatever the style
constexpr int kWarning = 4;
constexpr int kProgress = 5;
constexpr int kInfo = 7;         // the last level of the console channel
constexpr int kDebug = 8;        // detail: the log file only
constexpr int kProprietary = 9;  // data: the log file only, encoded
}  // namespace loglevel

class LogManager : public QObject {
    Q_OBJECT

public:
    enum Style { kConsole = 1, kFile = 2 };

    // The process-wide manager, made on the first call from name, file base and folder and kept
    // until the process ends. Later calls replace the name and the file base when given a
    // non-empty text and apply a non-empty folder as setLogFolder does. Every call then writes
    // the header block for title, version and builtOn (writeHeader).
    static LogManager* instance(const QString& name, const QString& fileBase, const QString& folder,
                                const QString& title, const QString& version,
                                const QString& builtOn);

    // A manager of its own; the program uses only the process-wide one. Style -1 (all
    // channels); an empty folder leaves the manager without a log file.
    LogManager(const QString& name, const QString& fileBase, const QString& folder);
    ~LogManager() override;
    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

    // Bit mask of channels: 1 console, 2 file. The log option gives -1 (all), 0 ("off"),
    // -2 ("consoleoff") and -3 ("fileoff").
    void setLogStyle(int style) { style_ = style; }
    int logStyle() const { return style_; }

    // An empty folder changes nothing; otherwise the folder (with its parents) is created and
    // the log file is set up again. Paths may use "\" or "/".
    void setLogFolder(const QString& folder);
    // An empty base changes nothing and returns true; otherwise the base is stored and the
    // result of setupLogFile returned.
    bool setLogFileName(const QString& fileBase);
    // Opens (appends to) the dated log file and trims old ones. False, with a report, when the
    // folder or the base is missing or the file cannot be opened; the manager then keeps the
    // new path, so nothing reaches the file channel until a file of that name can take lines.
    bool setupLogFile();

    // Writes to one channel whatever the style: channel 1 for levels 0..7, channel 2 for
    // levels 0..9; any other channel writes nothing.
    void logToChannel(int level, int channel, const LogMessage& message, const QString& method);

    // When the log file can take lines: an empty line, the maker block, the "Built on",
    // "Generated on", "Version" and system lines, a separator and an empty line. Then, when the
    // title is not empty, the console line (level 7) title + " started.", whatever the style.
    void writeHeader(const QString& title, const QString& version, const QString& builtOn);

    // Replaces the content of folder/fileName with text and CR LF, creating the folder with its
    // parents. An empty folder means the Documents folder's "Harbrell Software\Logs". The file
    // is replaced whole or not at all: false when the new content cannot be written in full,
    // and the old file then stays as it was.
    static bool writeStatusLine(const QString& folder, const QString& fileName,
                                const QString& text);
    // The name of the running operating system.
    static QString osName();

    // A log file's bytes (UTF-8) as they may leave the school: every value the file marks is
    // replaced by a scrambled form of it (each letter a random letter of its case, each digit a
    // random digit; a key the support run gave a pseudonym, that pseudonym) and the marks are
    // dropped. A mark left open runs to the end of its line. Each spelling of the data folder
    // (logtext::SpellingsOf), in its "/" and "\\" forms, becomes kDataFolderPlaceholder.
    static QByteArray scrubbedCopy(const QByteArray& logBytes,
                                   const QStringList& dataFolderSpellings = QStringList());
    // A message as it may leave the school: its text as the log file holds it, scrubbed so.
    static QByteArray scrubbedText(const LogMessage& message,
                                   const QStringList& dataFolderSpellings = QStringList());
    static constexpr char kDataFolderPlaceholder[] = "<data folder>";

    // The 13-character name of a level; empty for a level without one.
    QString levelName(int level) const { return levelNames_.value(level); }
    // The path of the current log file (empty until one is set up).
    QString logFilePath() const { return logFilePath_; }

    // Test hook: console lines go to this stream (not owned) instead of standard output; null
    // restores standard output.
#ifdef AUGURONS_TEST_HOOKS
    void setConsoleStreamForTesting(QTextStream* stream);
#endif

public slots:
    void log(int logLevel, const LogMessage& message, const QString& method);

private:
    bool fileCanTakeLines() const;
    void removeOldLogs(const QString& path);
    QString linePrefix(int level) const;
    void logToConsole(int level, const QString& text, const QString& method);
    void logToFile(const LogMessage& message, int level, const QString& method);
    void writeLine(const QString& text);
    void newLine();

    int style_;
    QString name_;
    QString fileBase_;
    std::unique_ptr<QDir> logFolder_;
    QFile logFile_;
    // The file was opened by descriptor, which leaves the QFile without a name.
    QString logFilePath_;
    QMap<int, QString> levelNames_;
    std::unique_ptr<QTextStream> ownConsole_;
    QTextStream* console_;
};
