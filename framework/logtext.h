#pragma once
// The text of a log line. A LogMessage is made only from a literal format and typed arguments,
// so that every value of the school's that a line quotes is marked by construction: the log file
// shows it between invisible isolates, the copy of the log that leaves with the support package
// scrambles it (LogManager::scrubbedCopy), and the console shows it as it is.
//
//   LogMessage("Log file %1 cannot be opened.", File(path))
//   LogMessage("%1 Date value [%2] in column %3 could not be translated.", position, Value(text),
//              Header(name))
//
// %1 to %9 stand for the arguments in order; any other text of the format is written as it
// stands. The kinds of argument:
//
//   File(path)     a file or folder of the school's, a name or a path: marked, except the data
//                  folder at its start (SetDataFolder), which the copy names by a placeholder
//   Key(text)      a key of the school's records: marked (the copy gives it the run's pseudonym)
//   Keys(list)     keys joined by ", ", each marked
//   Files(list)    files or folders joined by ", ", each as File marks it
//   Value(text)    any other value of the school's data or of the command line: marked
//   Header(text)   a column of an extract's header as the school wrote it: marked
//   Code(text)     a key of the school's structure or code tables (a calendar, term, day, period,
//                  bell schedule, bin, tumble, room or course; an attendance, conduct or medical
//                  type or code): it names nobody and the package keeps it in clear, so the line
//                  does too
//   Failure(text)  a text some failure gave (an exception's message, a database's or Qt's error):
//                  the values it marks stay marked, every path in it below the data folder is
//                  marked, and every other path of the program's form ("\tmp\x.db") is marked
//                  whole; each is shown in the system's form
//   Program(text)  a text of the program's own making (a table, a step, an SQL statement): as
//                  it stands
//   a whole number (int, unsigned, 64-bit): in decimal, as it stands
//   a LogMessage   as it was made
//
// Converting a call that builds its message by hand is mechanical: each runtime text becomes an
// argument of the kind it is, and the literal texts between them the format:
//
//   emit writeLog(4, QStringLiteral("Failed to open ") + path + QStringLiteral(", cannot ..."), m)
//   emit writeLog(4, LogMessage("Failed to open %1, cannot ...", File(path)), m)
//
//   Log(3, Message(FilePosition(), {" Unknown column ", name.CStr()}), method)
//   Log(3, LogMessage("%1 Unknown column %2", FilePosition(), Header(name)), method)
//
// A message without arguments is its literal alone: writeLog(7, "Done.", method). A format
// chosen at run time among literals is a LogMessage of each: cond ? LogMessage("a") :
// LogMessage("b"). No runtime text becomes a line by itself: a QString, an XString or a char
// pointer passed where a LogMessage or an argument is wanted does not compile.
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/xstring.h"

class XFileSpec;

class LogMessage;

namespace logtext {

// The marks around a value inside a message. Text decoded from the extracts' code page can hold
// neither; a value that holds one has it replaced by a blank.
constexpr char kMarkOpen = '\x02';
constexpr char kMarkClose = '\x03';

// The data folder of the command, in every spelling its paths take in the program's lines: the
// path given, made absolute and cleaned, and with its links resolved. A path at or below it is
// shown with the folder's part unmarked. The setting holds for the process.
void SetDataFolder(const QString& folder);
// Those spellings, the longest first; empty before SetDataFolder.
const QStringList& DataFolderSpellings();
// The spellings of a folder: absolute and cleaned, and with its links resolved (when it exists).
QStringList SpellingsOf(const QString& folder);
// A failure's text (narrow, Windows-1252) as a message line of the console shows it: the marks
// of the values it quotes removed, and its paths in the system's form.
QString Unmarked(const char* text);
// Whether a character of a quoted value would break the line it is written in (a control
// character, a line or paragraph separator): a value of the school's may hold one, as a file
// name may, and the lines that quote it are written with a blank in its place.
bool BreaksLine(QChar c);

// One argument of a message, formatted as its kind asks when it is made. Only the functions
// below, a whole number and a LogMessage make one.
class Arg {
public:
    // A whole number, in decimal.
    template <class Number,
              std::enable_if_t<std::is_integral_v<Number> && !std::is_same_v<Number, bool> &&
                                   !std::is_same_v<Number, char>,
                               int> = 0>
    Arg(Number number)  // NOLINT(google-explicit-constructor): a number stands as it is
        : text_(QString::number(number)) {}
    Arg(const LogMessage& message);  // NOLINT(google-explicit-constructor)

    const QString& text() const { return text_; }

private:
    explicit Arg(QString text) : text_(std::move(text)) {}
    QString text_;

    friend struct ArgMaker;
};

// Narrow text (XString, char*) is Windows-1252, as the extracts' values are.
Arg File(const QString& path);
Arg File(const XFileSpec& file);
Arg File(const XString& path);
Arg File(const char* path);
Arg Key(const QString& key);
Arg Key(const XString& key);
Arg Key(const char* key);
Arg Keys(const QStringList& keys);
// Files joined by ", ", each as File gives it.
Arg Files(const QStringList& paths);
Arg Keys(const std::vector<std::string>& keys);
Arg Value(const QString& value);
Arg Value(const XString& value);
Arg Value(const char* value);
Arg Value(const std::string& value);
Arg Header(const QString& text);
Arg Header(const XString& text);
Arg Header(const char* text);
Arg Code(const QString& text);
Arg Code(const XString& text);
Arg Code(const char* text);
Arg Code(const std::string& text);
Arg Failure(const QString& text);
Arg Failure(const char* text);
Arg Program(const QString& text);
Arg Program(const XString& text);
Arg Program(const char* text);
// The place of an extract line: the file's name, marked, a comma, a blank, the line number, a
// colon and a blank ("name, 30: " with the name marked).
Arg Position(const char* fileName, long long line);

// The length of a literal, up to its terminating NUL.
template <std::size_t N>
constexpr int LiteralLength(const char (&text)[N]) {
    std::size_t n = 0;
    while (n < N && text[n] != '\0') ++n;
    return static_cast<int>(n);
}

}  // namespace logtext

class LogMessage {
public:
    LogMessage() = default;
    // The literal alone.
    template <std::size_t N>
    LogMessage(const char (&text)[N])  // NOLINT(google-explicit-constructor)
        : text_(QString::fromUtf8(text, logtext::LiteralLength(text))) {}
    template <std::size_t N, class First, class... Rest>
    LogMessage(const char (&format)[N], const First& first, const Rest&... rest) {
        const logtext::Arg args[] = {logtext::Arg(first), logtext::Arg(rest)...};
        Format(format, logtext::LiteralLength(format), args, 1 + static_cast<int>(sizeof...(Rest)));
    }

    // The text with its values marked, as the log file takes it.
    const QString& text() const { return text_; }
    // The text without the marks, as the console shows it.
    QString plain() const;
    // The text with its values between invisible isolates (U+2068, U+2069), as the log file
    // shows it.
    QString isolated() const;
    bool isEmpty() const { return text_.isEmpty(); }

private:
    void Format(const char* format, int length, const logtext::Arg* args, int count);
    QString text_;
};

Q_DECLARE_METATYPE(LogMessage)

inline logtext::Arg::Arg(const LogMessage& message) : text_(message.text()) {}
