#include "framework/logtext.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "core/xfilespec.h"
#include "platform/codepage.h"
#include "platform/path.h"

namespace logtext {

// The invisible isolates that stand for the marks in the log file: a value holding one would
// end its own mark early there.
constexpr char16_t kIsolateOpen = 0x2068;
constexpr char16_t kIsolateClose = 0x2069;

struct ArgMaker {
    static Arg Make(QString text) { return Arg(std::move(text)); }
};

namespace {

QStringList& Spellings() {
    static QStringList spellings;
    return spellings;
}

bool IsMark(QChar c) {
    return c == QLatin1Char(kMarkOpen) || c == QLatin1Char(kMarkClose) ||
           c.unicode() == kIsolateOpen || c.unicode() == kIsolateClose;
}

// The text with every mark it holds made a blank.
QString WithoutMarks(QString text) {
    for (QChar& c : text)
        if (IsMark(c)) c = QLatin1Char(' ');
    return text;
}

void AppendMarked(QString& out, const QString& text) {
    out += QLatin1Char(kMarkOpen);
    out += WithoutMarks(text);
    out += QLatin1Char(kMarkClose);
}

bool IsSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// The length of the data folder's spelling that text holds at position at, followed by a
// separator or the text's end; 0 for none. Either separator counts, as the program writes paths
// in both forms.
int FolderAt(const QString& text, int at) {
    for (const QString& spelling : Spellings()) {
        const int n = spelling.size();
        if (at + n > text.size()) continue;
        bool same = true;
        for (int i = 0; i < n && same; ++i) {
            const QChar a = text[at + i];
            const QChar b = spelling[i];
            same = a == b || (IsSeparator(a) && IsSeparator(b));
        }
        if (same && (at + n == text.size() || IsSeparator(text[at + n]))) return n;
    }
    return 0;
}

Arg Marked(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    AppendMarked(out, text);
    return ArgMaker::Make(std::move(out));
}

QString Wide(const XString& text) {
    return platform::NarrowToQt(text.CStr(), text.Length());
}

QString Wide(const char* text) {
    return text != nullptr ? platform::NarrowToQt(text) : QString();
}

}  // namespace

void SetDataFolder(const QString& folder) {
    QStringList spellings = SpellingsOf(folder);
    std::sort(spellings.begin(), spellings.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    Spellings() = spellings;
}

const QStringList& DataFolderSpellings() {
    return Spellings();
}

QStringList SpellingsOf(const QString& folder) {
    QStringList spellings;
    if (folder.isEmpty()) return spellings;
    const QFileInfo info(folder);
    for (QString spelling : {QDir::cleanPath(info.absoluteFilePath()), info.canonicalFilePath()}) {
        while (spelling.size() > 1 && IsSeparator(spelling.back())) spelling.chop(1);
        // The root alone is in every path.
        if (spelling.size() > 1 && !spellings.contains(spelling)) spellings.append(spelling);
    }
    return spellings;
}

QString Unmarked(const char* text) {
    return LogMessage("%1", Failure(text)).plain();
}

bool BreaksLine(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

Arg File(const QString& path) {
    QString out;
    out.reserve(path.size() + 2);
    const int folder = FolderAt(path, 0);
    if (folder == 0) {
        AppendMarked(out, path);
    } else {
        out += WithoutMarks(path.left(folder));
        if (folder + 1 < path.size()) {
            out += path[folder];
            AppendMarked(out, path.mid(folder + 1));
        } else if (folder < path.size()) {
            out += path[folder];
        }
    }
    return ArgMaker::Make(std::move(out));
}

Arg File(const XFileSpec& file) {
    return File(platform::ToOsPathString(file.Path()));
}
Arg File(const XString& path) {
    return File(Wide(path));
}
Arg File(const char* path) {
    return File(Wide(path));
}

Arg Key(const QString& key) {
    return Marked(key);
}
Arg Key(const XString& key) {
    return Marked(Wide(key));
}
Arg Key(const char* key) {
    return Marked(Wide(key));
}
Arg Keys(const QStringList& keys) {
    QString out;
    for (const QString& key : keys) {
        if (!out.isEmpty()) out += QStringLiteral(", ");
        AppendMarked(out, key);
    }
    return ArgMaker::Make(std::move(out));
}
Arg Files(const QStringList& paths) {
    QString out;
    for (const QString& path : paths) {
        if (!out.isEmpty()) out += QStringLiteral(", ");
        out += File(path).text();
    }
    return ArgMaker::Make(std::move(out));
}
Arg Keys(const std::vector<std::string>& keys) {
    QStringList wide;
    for (const std::string& key : keys)
        wide.append(platform::NarrowToQt(key.c_str(), static_cast<int>(key.size())));
    return Keys(wide);
}
Arg Value(const QString& value) {
    return Marked(value);
}
Arg Value(const XString& value) {
    return Marked(Wide(value));
}
Arg Value(const char* value) {
    return Marked(Wide(value));
}
Arg Value(const std::string& value) {
    return Marked(platform::NarrowToQt(value.c_str(), static_cast<int>(value.size())));
}
Arg Header(const QString& text) {
    return Marked(text);
}
Arg Header(const XString& text) {
    return Marked(Wide(text));
}
Arg Header(const char* text) {
    return Marked(Wide(text));
}

Arg Code(const QString& text) {
    return ArgMaker::Make(WithoutMarks(text));
}
Arg Code(const XString& text) {
    return Code(Wide(text));
}
Arg Code(const char* text) {
    return Code(Wide(text));
}
Arg Code(const std::string& text) {
    return Code(platform::NarrowToQt(text.c_str(), static_cast<int>(text.size())));
}

namespace {

// A path of the program's form ("\tmp\hrb\x.db"), as the core's failures name every file,
// begins at text[at]: a backslash that starts a word and is followed by a name.
bool ProgramPathAt(const QString& text, int at) {
    if (text[at] != QLatin1Char('\\') || at + 1 >= text.size()) return false;
    const QChar before = at > 0 ? text[at - 1] : QLatin1Char(' ');
    const QChar next = text[at + 1];
    return QStringLiteral(" \t'\"([<:=").contains(before) && !next.isSpace() &&
           !IsSeparator(next) && next != QLatin1Char('\'') && next != QLatin1Char('"') &&
           !BreaksLine(next);
}

// Where a path that begins at text[from] ends. Nothing says; it runs to the next mark, line
// end or spelling of the data folder, so that no name of it is left out, or to the quote that
// closes the one before it.
int PathEnd(const QString& text, int from) {
    const QChar before = from > 0 ? text[from - 1] : QChar();
    const bool quoted = before == QLatin1Char('\'') || before == QLatin1Char('"');
    int end = from;
    while (end < text.size() && text[end] != QLatin1Char(kMarkOpen) &&
           text[end] != QLatin1Char(kMarkClose) && text[end] != QLatin1Char('\r') &&
           text[end] != QLatin1Char('\n') && !(quoted && text[end] == before) &&
           (end == from || FolderAt(text, end) == 0))
        ++end;
    return end;
}

// A path as the system names it: every separator a "/".
QString SystemForm(QString path) {
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

}  // namespace

Arg Failure(const QString& text) {
    // The marks the text holds are the thrower's; the isolates of a log line are no marks here.
    QString out;
    out.reserve(text.size() + 8);
    int depth = 0;
    for (int i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == QLatin1Char(kMarkOpen) || c == QLatin1Char(kMarkClose)) {
            depth = c == QLatin1Char(kMarkOpen) ? 1 : 0;
            out += c;
            ++i;
            continue;
        }
        const int folder = depth == 0 ? FolderAt(text, i) : 0;
        if (folder == 0 && depth == 0 && ProgramPathAt(text, i)) {
            // A path elsewhere (the temporary folder's, the program's) may name the user: it is
            // marked whole.
            const int end = PathEnd(text, i);
            AppendMarked(out, SystemForm(text.mid(i, end - i)));
            i = end;
            continue;
        }
        if (folder == 0) {
            out += c.unicode() == kIsolateOpen || c.unicode() == kIsolateClose ? QChar(' ') : c;
            ++i;
            continue;
        }
        out += SystemForm(text.mid(i, folder));
        i += folder;
        if (i >= text.size()) break;
        out += SystemForm(QString(text[i++]));
        const int end = PathEnd(text, i);
        if (end > i) AppendMarked(out, SystemForm(text.mid(i, end - i)));
        i = end;
    }
    return ArgMaker::Make(std::move(out));
}

Arg Failure(const char* text) {
    return Failure(Wide(text));
}

Arg Program(const QString& text) {
    return ArgMaker::Make(WithoutMarks(text));
}
Arg Program(const XString& text) {
    return Program(Wide(text));
}
Arg Program(const char* text) {
    return Program(Wide(text));
}

Arg Position(const char* fileName, long long line) {
    QString out;
    if (fileName != nullptr && fileName[0] != '\0') AppendMarked(out, Wide(fileName));
    out += QStringLiteral(", ");
    out += QString::number(line);
    out += QStringLiteral(": ");
    return ArgMaker::Make(std::move(out));
}

}  // namespace logtext

QString LogMessage::isolated() const {
    QString text = text_;
    text.replace(QLatin1Char(logtext::kMarkOpen), QChar(logtext::kIsolateOpen));
    text.replace(QLatin1Char(logtext::kMarkClose), QChar(logtext::kIsolateClose));
    return text;
}

QString LogMessage::plain() const {
    QString text = text_;
    text.remove(QLatin1Char(logtext::kMarkOpen));
    text.remove(QLatin1Char(logtext::kMarkClose));
    return text;
}

void LogMessage::Format(const char* format, int length, const logtext::Arg* args, int count) {
    const QString pattern = QString::fromUtf8(format, length);
    int size = pattern.size();
    for (int i = 0; i < count; ++i) size += args[i].text().size();
    text_.reserve(size);
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const int n = pattern[i + 1].unicode() - '1';
            if (n >= 0 && n < 9) {
                if (n < count) text_ += args[n].text();
                ++i;
                continue;
            }
        }
        text_ += c;
    }
}
