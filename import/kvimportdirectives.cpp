// The lines of an extract file: comments, directives, table terminators, includes, the alias
// and column tables, the custom-field directives and the pragmas.
#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/xdate.h"
#include "core/xexception.h"
#include "core/xpseudonyms.h"
#include "core/xstrutil.h"
#include "core/xtextfile.h"
#include "core/xtextscramble.h"
#include "core/xversion.h"
#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "framework/schoolimportentry.h"
#include "import/extractsource.h"
#include "import/kvfieldids.h"
#include "import/kvimpexception.h"
#include "import/kvimportpackage.h"
#include "import/kvimportstate.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/school/kvldbschooldatabase.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
// The newest extract version this import reads.
constexpr char kSupportedVersion[] = "8.02.0000";

// Field ids of the custom fields of one kind under the prefixes STD, TCH and STAFF, CON, SEC.
struct CustomKindIds {
    int kind;
    int std;
    int staff;
    int con;
    int sec;
};
constexpr CustomKindIds kCustomKindIds[] = {
    {0, kStdCustom1, kTchCustom1, kConCustom1, kSecCustom1},
    {1, kStdCustom2, kTchCustom2, kConCustom2, kSecCustom2},
    {2, kStdCustom3, kTchCustom3, kConCustom3, kSecCustom3},
    {3, kStdCustom4, kTchCustom4, kConCustom4, kSecCustom4},
    {8, kStdCustom2, kTchCustom2, kConCustom2, kSecCustom2},
};

// Moves the reader back by n bytes of the current line; a seek, so that it also works across
// the reader's buffer.
void PutBack(XTextFile* file, int n) {
    file->Seek(static_cast<std::int64_t>(file->Position()) - n, kXSeekBegin);
}

// A decimal limit that fits an int; -1 otherwise (empty, other characters, too large).
int ParseLimit(const XString& text) {
    if (text.Length() == 0 || !text.IsAllDigits()) return -1;
    std::int64_t value = 0;
    for (int i = 0; i < text.Length(); ++i) {
        value = value * 10 + (text.CStr()[i] - '0');
        if (value > INT_MAX) return -1;
    }
    return static_cast<int>(value);
}

XString Quoted(const XString& text) {
    XString quoted("\"");
    quoted.Append(text.CStr());
    quoted.Append("\"");
    return quoted;
}

// A name the school gave (an alias, a custom field's name) as the package writes it: the part
// after a record kind's prefix under the support run's pseudonym of it, so that the directive and
// the header columns made of it read alike in the replay, and nothing of the name leaves.
XString PackageName(const XString& name, const char* prefix) {
    const int skip = prefix != nullptr && name.StartsWithNoCase(prefix) == 0
                         ? static_cast<int>(std::strlen(prefix))
                         : 0;
    if (name.Length() <= skip) return name;
    XString written(name.Left(skip));
    written.Append(XPseudonyms::Run().Name(name.Mid(skip)).CStr());
    return written;
}

// Free text of an extract line as the diagnostic package may carry it: nothing says what it holds,
// and the package leaves the school.
XString Scrambled(const XString& text) {
    XString scrambled(text);
    XTextScramble(scrambled);
    return scrambled;
}

// A word dates are written with: a month's or weekday's name, whole or its first three letters,
// or a half of the day.
bool IsDateWord(const XString& word) {
    XDateLoadNames();
    const auto names = [&word](const char* name) {
        return XStrICmp(word.CStr(), name) == 0 ||
               (word.Length() == 3 && XStrStartsWithNoCase(name, word.CStr()) == 0);
    };
    for (int month = 1; month <= 12; ++month)
        if (names(XDateMonthName(month))) return true;
    for (int day = 0; day < 7; ++day)
        if (names(XDateWeekdayName(day))) return true;
    return word.CompareNoCase("AM") == 0 || word.CompareNoCase("PM") == 0;
}

// A date of a pragma as the package carries it: its digits, separators and date words, so that
// the replay reads the date the school's run read (with whatever date format), any other word
// scrambled: a text that is no date is the school's.
XString DateScrambled(const XString& text) {
    XString out;
    for (int i = 0; i < text.Length();) {
        int end = i;
        while (end < text.Length() &&
               platform::AsciiIsAlpha(static_cast<unsigned char>(text.CStr()[end])))
            ++end;
        if (end == i) {
            const char c[2] = {text.CStr()[i], '\0'};
            XString single(c);
            // Any other character that is a letter of the code page goes too.
            if (!platform::AsciiIsDigit(static_cast<unsigned char>(c[0]))) XTextScramble(single);
            out.Append(single.CStr());
            ++i;
            continue;
        }
        XString word;
        word.AssignBytes(text.CStr() + i, end - i);
        out.Append(IsDateWord(word) ? word.CStr() : Scrambled(word).CStr());
        i = end;
    }
    return out;
}

}  // namespace

// ---- lines ----

bool KVUniversalImport::ProcessNextLine() {
    XTextFile* file = CurrentFile();
    file->SkipLineEnds();
    if (file->AtEnd()) return false;
    if (Capturing()) CaptureLineStart(file->Here().position);
    state_->inputStack.back().line = file->LineNumber();
    // Two exports joined into one file leave the second one's byte-order mark at a line start:
    // the line is read as if it began after it.
    if (file->SkipByteOrderMarks() > 0 && file->AtLineEnd()) return true;
    const char first = file->ReadByte();
    const unsigned char byte = static_cast<unsigned char>(first);

    bool comment = false;
    bool doubleSlash = false;
    if (first == '/') {
        if (file->AtEnd()) {
            PutBack(file, 1);
        } else if (file->ReadByte() == '/') {
            comment = doubleSlash = true;
        } else {
            // A single slash opens a header or data line.
            PutBack(file, 2);
        }
    } else if (first == '!') {
        comment = true;
    } else if (first == '#') {
        PutBack(file, 1);
        ProcessDirective();
        return true;
    } else if (first == '*') {
        EndTable(true);
        return true;
    } else if (byte < 0x20 && first != '\t') {
        // A control byte: only that byte goes. (0xFF is a letter, ÿ, that may begin a key.) A CR
        // here stands alone in a file of LF or CR LF lines, a blank before the line's text.
        if (byte == 0) file->NoteNul();
        if (first == '\r') file->NoteLoneCr();
        if (state_->diagnosticOutput != nullptr) state_->diagnosticOutput->WriteByte(byte);
        return true;
    } else {
        PutBack(file, 1);
    }

    if (comment) {
        if (state_->diagnosticOutput != nullptr) {
            XString body;
            while (!file->AtLineEnd()) {
                const char c = file->ReadByte();
                if (c == '\r') {
                    PutBack(file, 1);
                    break;
                }
                body.Append(XString(c).CStr());
            }
            file->SkipLineEnds();
            XString text(doubleSlash ? "//" : "!");
            text.Append(Scrambled(body).CStr());
            text.Append(kLineEnd);
            Echo(text);
        } else {
            file->SkipRestOfLine(true);
        }
        return true;
    }
    if (state_->expectHeader) {
        file->SetSeparator('\0');
        ProcessHeaderLine();
    } else {
        ProcessDataLine();
    }
    return true;
}

// ---- directives ----

bool KVUniversalImport::ReadArgument(char separator, XString& text, bool upper) {
    XTextFile* file = CurrentFile();
    text.Assign("");
    if (file->AtLineEnd()) return false;
    char end = separator;
    if (upper)
        file->ReadFieldToUpper(text, end, 0);
    else
        file->ReadFieldTo(text, end, 0);
    return text.Length() > 0;
}

bool KVUniversalImport::ReadPatternArgument(char separator, XString& text) {
    XTextFile* file = CurrentFile();
    while (!file->AtLineEnd()) {
        const char c = file->ReadByte();
        if (c == ' ' || c == '\t') continue;
        file->UnreadByte();
        char open = 0;
        char close = 0;
        if (file->IsQuote(c, true, open, close)) return ReadArgument(separator, text, true);
        break;
    }
    // Patterns hold blanks ("MMM DD, YYYY"): without quotes the pattern is every word up to the
    // first that holds a letter no pattern has, or up to a "//" comment. Such a word and what
    // follows it are left for the trailing-text check, as text after a quoted pattern is.
    const std::uint32_t start = file->Position();
    std::string line;
    while (!file->AtLineEnd()) line.push_back(file->ReadByte());
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t patternEnd = 0;
    std::size_t i = 0;
    bool comment = false;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (line.compare(i, 2, "//") == 0) {
            comment = true;
            break;
        }
        const std::size_t word = i;
        bool patternWord = true;
        for (; i < line.size() && !isBlank(line[i]) && line.compare(i, 2, "//") != 0; ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            if (platform::AsciiIsAlpha(c) &&
                std::strchr("YMDWHNSLA", platform::AsciiToUpper(c)) == nullptr)
                patternWord = false;
        }
        if (!patternWord) {
            i = word;
            break;
        }
        patternEnd = i;
    }
    if (patternEnd == 0 && !comment && i < line.size()) {
        // Not even the first word is a pattern: it is read as any argument is.
        file->Seek(start, kXSeekBegin);
        return ReadArgument(separator, text, true);
    }
    file->Seek(start + static_cast<std::uint32_t>(comment ? line.size() : i), kXSeekBegin);
    text.Assign(line.substr(0, patternEnd).c_str());
    text.Trim();
    text.ToUpper();
    return text.Length() > 0;
}

XString KVUniversalImport::ReadTrailingText(char separator) {
    XTextFile* file = CurrentFile();
    XString text;
    while (!file->AtLineEnd()) {
        const std::uint32_t before = file->Position();
        XString field;
        char end = separator;
        file->ReadFieldToUpper(field, end, 0);
        text.Append(field.CStr());
        if (file->Position() == before) break;
    }
    return text;
}

// Reads what is left of the line; when there is any, echoes it and warns that quotes around
// `quotedWhat` may be missing.
void KVUniversalImport::ReportTrailingText(char separator, const char* quotedWhat,
                                           const char* method) {
    const XString trailing = ReadTrailingText(separator);
    if (trailing.Length() == 0) return;
    XString echo("// ");
    echo.Append(Scrambled(trailing).CStr());
    echo.Append(kLineEnd);
    Echo(echo);
    Log(loglevel::kWarning,
        LogMessage("Data found at end of line: %1; indicates possible missing quotes on %2",
                   logtext::Value(trailing), logtext::Program(quotedWhat)),
        method);
}

void KVUniversalImport::ProcessDirective() {
    XTextFile* file = CurrentFile();
    XString word;
    char separator = ' ';
    file->ReadFieldUntilLower(word, separator, 0, " \t");
    if (Capturing()) CaptureDirective(word);
    if (separator != ' ' && separator != '\t') separator = ' ';
    file->SkipSpaces();
    XDBCustomFieldDefTable* gdef = schoolDatabase_ != nullptr ? schoolDatabase_->GDEF() : nullptr;
    XDBCustomFieldDefTable* cidf = schoolDatabase_ != nullptr ? schoolDatabase_->CIDF() : nullptr;
    XDBCustomFieldDefTable* codf = schoolDatabase_ != nullptr ? schoolDatabase_->CODF() : nullptr;
    try {
        const char* w = word.CStr();
        if (word.Equals("#pragma") || word.Equals("#set")) {
            ProcessPragma(separator);
            // A pragma between data lines may change which tables the header's lines write.
            OpenTablesNowNeeded();
        } else if (word.Equals("#include")) {
            ProcessInclude(separator, true);
        } else if (word.Equals("#safeinclude")) {
            ProcessInclude(separator, false);
        } else if (word.Equals("#alias")) {
            ProcessAlias(separator);
        } else if (word.Equals("#column")) {
            ProcessColumn(separator);
        } else {
            static const struct {
                const char* word;
                int kind;
            } kCustomFields[] = {
                {"#custombasicfield", 0},  {"#customidfield", 0},  {"#customcomfield", 1},
                {"#customschoolfield", 2}, {"#custommedfield", 3}, {"#customhiddenfield", 8},
            };
            bool done = false;
            for (const auto& custom : kCustomFields) {
                if (!word.Equals(custom.word)) continue;
                Echo(w);
                ProcessCustomField(separator, custom.kind);
                done = true;
                break;
            }
            if (!done && word.Equals("#customgradefield")) {
                Echo(w);
                ProcessCustomTableField(separator, kGrdCustom, 4, gdef, "GRD");
            } else if (!done && word.Equals("#customcndinfield")) {
                Echo(w);
                ProcessCustomTableField(separator, kCndInCustom, 0, cidf, "CNDIN");
            } else if (!done && word.Equals("#customcndoutfield")) {
                Echo(w);
                ProcessCustomTableField(separator, kCndOutCustom, 0, codf, "CNDOUT");
            }
        }
        ReportTrailingText(separator, "header data containing a space",
                           "KVUniversalImport::ProcessDirective");
    } catch (const EKVImpWarning& e) {
        Log(loglevel::kWarning, LogMessage("%1 %2", FilePosition(), logtext::Failure(e.what())),
            "KVUniversalImport::ProcessDirective");
    }
    file->SkipRestOfLine();
}

void KVUniversalImport::FormatIncludeName(XString& name) const {
    const std::string text(name.CStr(), static_cast<std::size_t>(name.Length()));
    if (text.find('%') != std::string::npos) {
        std::string result;
        std::size_t start = 0;
        int piece = 0;
        for (;;) {
            const std::size_t percent = text.find('%', start);
            const std::string part = text.substr(
                start, percent == std::string::npos ? std::string::npos : percent - start);
            if (piece == 0 || piece % 2 == 0) {
                result += part;
            } else if (part.empty()) {
                result += '%';
            } else if (XStrICmp(part.c_str(), "SCHOOLKEY") == 0 ||
                       XStrICmp(part.c_str(), "SCHLKEY") == 0) {
                result.append(state_->schoolKey.CStr(),
                              static_cast<std::size_t>(state_->schoolKey.Length()));
            } else {
                result += part;
            }
            if (percent == std::string::npos) break;
            start = percent + 1;
            ++piece;
        }
        if (!result.empty()) name.Assign(result.c_str());
    }
    name.Trim();
}

// The include's file inside the data folder, or empty, with why in *found: it would leave the
// folder, it is nested too deep, a folder on its way cannot be read, or no file of that name in
// any letter case is there.
XFileSpec KVUniversalImport::ResolveInclude(const XString& name, IncludeFound* found) const {
    *found = IncludeFound::Missing;
    // The includes of the file on top would sit one level below it.
    if (state_->source == nullptr) return XFileSpec();
    if (static_cast<int>(state_->inputStack.size()) > ExtractSource::kMaxIncludeDepth) {
        *found = IncludeFound::TooDeep;
        return XFileSpec();
    }
    QString relative = platform::NarrowToQt(name.CStr(), name.Length());
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.isEmpty()) return XFileSpec();
    const QString folder =
        QFileInfo(platform::ToOsPathString(CurrentFile()->Spec().Path())).absolutePath();
    if (state_->source->IncludePath(folder, relative).isEmpty()) {
        *found = IncludeFound::Outside;
        return XFileSpec();
    }
    QString path = state_->source->ResolveInclude(folder, relative);
    if (path.isEmpty()) {
        // The name stays inside, a link on its way leads out: a link in the file's own place is
        // named as such.
        if (IncludeBlocker(name).isEmpty()) *found = IncludeFound::Outside;
        return XFileSpec();
    }
    platform::PathStatus status;
    if (!platform::StatPath(platform::FromOsPath(path).c_str(), &status)) {
        // A folder on the way the run may not enter hides whether the file is there.
        if (platform::LastError() == platform::kErrAccessDenied) {
            *found = IncludeFound::Unreadable;
            return XFileSpec();
        }
        // Each step found in any letter case when the exact name is absent.
        path = folder;
        for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            const std::string step = platform::FindNameNoCase(
                platform::FromOsPath(path).c_str(), platform::QtToNarrow(part).constData());
            if (step.empty()) return XFileSpec();
            path = QDir::cleanPath(QDir(path).filePath(platform::NarrowToQt(step.c_str())));
        }
    }
    // A link is never read through, so it is a file that does not exist here.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile()) return XFileSpec();
    if (!state_->source->IsInside(path)) {
        *found = IncludeFound::Outside;
        return XFileSpec();
    }
    *found = IncludeFound::File;
    return XFileSpec(platform::FromOsPath(path).c_str(), 0, 0);
}

// Why the include's name, inside the data folder, holds something the import cannot read
// (a link, a pipe, a folder); empty when it holds a regular file or nothing at all.
LogMessage KVUniversalImport::IncludeBlocker(const XString& name) const {
    if (state_->source == nullptr || CurrentFile() == nullptr) return LogMessage();
    QString relative = platform::NarrowToQt(name.CStr(), name.Length());
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.isEmpty()) return LogMessage();
    const QString folder =
        QFileInfo(platform::ToOsPathString(CurrentFile()->Spec().Path())).absolutePath();
    // A name that would leave the folder names nothing here; a link in the folder is checked
    // itself, wherever it leads.
    const QString path = state_->source->IncludePath(folder, relative);
    if (path.isEmpty()) return LogMessage();
    platform::PathStatus status;
    if (!platform::StatPath(platform::FromOsPath(path).c_str(), &status, false) || !status.exists)
        return LogMessage();
    if (status.isLink)
        return LogMessage(
            "The file %1 cannot be read: it is a symbolic link, and the program "
            "reads nothing through a link.",
            logtext::File(path));
    if (!status.isRegular)
        return LogMessage("The file %1 cannot be read: it is not a regular file.",
                          logtext::File(path));
    return LogMessage();
}

bool KVUniversalImport::IsOnInputStack(const XFileSpec& file) const {
    const QString canonical = QFileInfo(platform::ToOsPathString(file.Path())).canonicalFilePath();
    for (const InputFile& input : state_->inputStack) {
        const QString open =
            QFileInfo(platform::ToOsPathString(input.file->Spec().Path())).canonicalFilePath();
        if (!canonical.isEmpty() && open == canonical) return true;
    }
    return false;
}

void KVUniversalImport::ProcessInclude(char separator, bool mandatory) {
    XString echo(mandatory ? "// #include" : "// #safeinclude");
    echo.Append(XString(separator).CStr());
    echo.Append("\"");
    Echo(echo);
    XString name;
    if (!ReadArgument(separator, name)) {
        Echo("\"\r\n");
        return;
    }
    // Only a comment: the package holds the included lines themselves.
    echo.Assign(Scrambled(name).CStr());
    echo.Append("\"\r\n");
    Echo(echo);
    FormatIncludeName(name);

    const char* method = "KVUniversalImport::ProcessInclude";
    KVLDBImportFileTable* files = nullptr;
    if (schoolDatabase_ != nullptr)
        files = state_->updatePass ? schoolDatabase_->UFIL() : schoolDatabase_->IFIL();
    IncludeFound found = IncludeFound::Missing;
    const XFileSpec path = ResolveInclude(name, &found);
    // The name as the including file's folder would hold it, for the record of missing files.
    XFileSpec named(CurrentFile()->Spec());
    {
        XString last(name);
        for (char* c = last.CStr(); *c != '\0'; ++c)
            if (*c == '/') *c = '\\';
        const int cut = last.Length() - 1;
        int at = cut;
        while (at >= 0 && last.CStr()[at] != '\\') --at;
        named.SetName(last.Mid(at + 1).CStr());
    }
    // Where the name leads, for the night's account of what was not read.
    QString wanted = platform::NarrowToQt(name.CStr(), name.Length());
    wanted.replace(QLatin1Char('\\'), QLatin1Char('/'));
    wanted = QDir::cleanPath(
        QDir(QFileInfo(platform::ToOsPathString(CurrentFile()->Spec().Path())).absolutePath())
            .filePath(wanted));
    // Said at level 3 and kept in the account: the night fails without the file.
    const auto notRead = [&](const LogMessage& message) {
        Log(loglevel::kError, message, method);
        Account().NotRead(wanted, message);
    };
    // The count stops one past the budget, however many includes follow.
    const bool reached = state_->includesRead == ExtractSource::kMaxIncludesPerRun;
    if (state_->includesRead <= ExtractSource::kMaxIncludesPerRun) ++state_->includesRead;
    if (state_->includesRead > ExtractSource::kMaxIncludesPerRun) {
        AddImportedFile(named, files);
        // One line for the run: every include after it would be one more.
        if (reached) {
            const LogMessage message(
                "The run has followed %1 includes, the most it follows: \"%2\" and the includes "
                "after it are not read.",
                ExtractSource::kMaxIncludesPerRun, logtext::File(name));
            Log(loglevel::kError, message, method);
            // The line the night fails by, should it be the first.
            Account().Fail(message);
        }
        Account().NotRead(wanted, "Past the most includes a run follows.");
        return;
    }
    // A name that holds what no file can be read from (a link, a pipe) is a missing include.
    const LogMessage blocker = found == IncludeFound::Missing ? IncludeBlocker(name) : LogMessage();
    if (!blocker.isEmpty()) {
        AddImportedFile(named, files);
        return notRead(blocker);
    }
    switch (found) {
        case IncludeFound::Outside:
            AddImportedFile(named, files);
            return notRead(LogMessage("File \"%1\" leads out of the data folder and is not read.",
                                      logtext::File(name)));
        case IncludeFound::TooDeep:
            AddImportedFile(named, files);
            return notRead(LogMessage("File \"%1\" is nested too deep in includes and is not read.",
                                      logtext::File(name)));
        case IncludeFound::Unreadable:
            AddImportedFile(named, files);
            return notRead(LogMessage("File \"%1\" is in a folder the run may not read.",
                                      logtext::File(name)));
        case IncludeFound::Missing:
        case IncludeFound::File:
            break;
    }
    // An include of a file being read adds nothing the night does not read already.
    if (path.IsEmpty() || IsOnInputStack(path)) {
        AddImportedFile(named, files);
        if (path.IsEmpty() && mandatory)
            return notRead(
                LogMessage("File \"%1\" does not exist in Import Folder.", logtext::File(name)));
        Log(mandatory ? loglevel::kError : loglevel::kWarning,
            mandatory
                ? LogMessage("File \"%1\" does not exist in Import Folder.", logtext::File(name))
                : LogMessage("File \"%1\" does not exist in Import Folder, skipping "
                             "#safeinclude.",
                             logtext::File(name)),
            method);
        return;
    }
    if (path.IsInUse()) {
        AddImportedFile(path, files);
        return notRead(LogMessage("File \"%1\" is locked in Import Folder.", logtext::File(name)));
    }
    const bool captured = StartIncludeCapture();
    PushFile(CurrentFile()->Separator());
    try {
        ProcessImportFile(path);
    } catch (...) {
        PopFile();
        if (captured) EndIncludeCapture(nullptr);
        throw;
    }
    PopFile();
    if (captured) EndIncludeCapture(&path);
}

void KVUniversalImport::ProcessAlias(char separator) {
    XString echo("#alias");
    echo.Append(XString(separator).CStr());
    echo.Append("\"");
    Echo(echo);
    XString alias;
    XString target;
    if (ReadArgument(separator, alias)) {
        XTextFile* file = CurrentFile();
        if (!file->AtLineEnd()) {
            char end = ' ';
            file->ReadFieldTo(target, end, 0);
        }
        if (target.Length() > 0)
            state_->aliasTable.FindOrAddEntry(alias.CStr())->Description = target;
    }
    if (state_->diagnosticOutput == nullptr) return;
    echo.Assign(PackageName(alias, nullptr).CStr());
    echo.Append("\"");
    echo.Append(XString(separator).CStr());
    echo.Append(target.CStr());
    echo.Append(kLineEnd);
    Echo(echo);
}

void KVUniversalImport::ProcessColumn(char separator) {
    XString echo("// #column");
    echo.Append(XString(separator).CStr());
    echo.Append("\"");
    Echo(echo);
    XString column;
    if (ReadArgument(separator, column)) state_->columnTable.AddUnique(column.CStr());
    if (state_->diagnosticOutput == nullptr) return;
    // Only a comment: the header names the column again.
    echo.Assign(Scrambled(column).CStr());
    echo.Append("\"\r\n");
    Echo(echo);
}

// ---- custom fields ----

void KVUniversalImport::ProcessCustomField(char separator, int kind) {
    XString values[3];
    for (int i = 0; i < 3; ++i) {
        if (!ReadArgument(separator, values[i])) continue;
        EchoCustomArgument(separator, values[i], i, nullptr);
    }
    if (values[0].Length() > 0 && values[1].Length() > 0)
        AddCustomField(kind, values[0], values[1], CustomFormatFromString(values[2]));
    Echo(kLineEnd);
}

// One argument of a custom-field directive as the package writes it: the name under the run's
// pseudonym of it (the part after tablePrefix, for a custom table's field), the title
// scrambled, the format as it is.
void KVUniversalImport::EchoCustomArgument(char separator, const XString& value, int index,
                                           const char* tablePrefix) {
    if (state_->diagnosticOutput == nullptr) return;
    // The name and the title are the school's words; the format is the vocabulary's. A name that
    // is a standard column's stays, so that the replay refuses it as the school's import did.
    XString written(value);
    if (index == 1) {
        written = Scrambled(value);
    } else if (index == 0) {
        // A custom table's field may be named with the table's prefix or without it; a basic
        // field's name always gets the prefixes of its record kinds.
        const char* prefix = tablePrefix != nullptr ? tablePrefix : "STD";
        XString key(tablePrefix != nullptr && value.StartsWithNoCase(prefix) == 0 ? "" : prefix);
        key.Append(value.CStr());
        key.ToUpper();
        const KVImportFieldDef* entry = state_->vocabulary.FindByName(key.CStr());
        if (entry == nullptr || entry->IsCustom()) written = PackageName(value, tablePrefix);
    }
    XString echo{XString(separator)};
    echo.Append(Quoted(written).CStr());
    Echo(echo);
}

void KVUniversalImport::AddCustomField(int kind, const XString& name, const XString& title,
                                       int format) {
    const CustomKindIds* ids = nullptr;
    for (const CustomKindIds& k : kCustomKindIds)
        if (k.kind == kind) ids = &k;
    if (ids == nullptr) return;
    AddCustomFieldPrefixed(kind, "STD", ids->std, name, title, format);
    AddStaffCustomField(kind, ids->staff, name, title, format);
    AddCustomFieldPrefixed(kind, "CON", ids->con, name, title, format);
    AddCustomFieldPrefixed(kind, "SEC", ids->sec, name, title, format);
    if (schoolDatabase_ == nullptr) return;
    XDBCustomFieldDefTable* cdef = schoolDatabase_->CDEF();
    std::unique_ptr<XDBCustomFieldDef> record = cdef->FindOrCreateByImportKey(name.CStr());
    record->SetTitle(CaseTextIfLong(title, 4).CStr());
    record->SetFieldType(static_cast<std::uint32_t>(kind));
    record->SetValueType(static_cast<std::uint32_t>(format));
    record->SetOrdinal(state_->customFieldOrdinal++);
    MarkSeen(cdef, record.get());
    cdef->StoreRecord(record.get());
}

void KVUniversalImport::AddStaffCustomField(int kind, int fieldId, const XString& name,
                                            const XString& title, int format) {
    AddCustomFieldPrefixed(kind, "TCH", fieldId, name, title, format);
    AddCustomFieldPrefixed(kind, "STAFF", fieldId, name, title, format);
}

void KVUniversalImport::AddCustomFieldPrefixed(int /*kind*/, const char* prefix, int fieldId,
                                               const XString& name, const XString& title,
                                               int format) {
    XString key(prefix);
    key.Append(name.CStr());
    key.ToUpper();
    KVImportFieldDef* entry = state_->vocabulary.FindByName(key.CStr());
    if (entry != nullptr && !entry->IsCustom()) {
        const bool nickName = XStrICmp(name.CStr(), "NickName") == 0;
        Log(nickName ? loglevel::kInfo : loglevel::kWarning,
            LogMessage("%1 Tried to redefine standard field \"%2\".", FilePosition(),
                       logtext::Program(key)),
            "KVUniversalImport::AddCustomFieldPrefixed");
        return;
    }
    if (entry != nullptr) {
        entry->FieldId = fieldId;
    } else {
        entry = state_->vocabulary.Add(
            std::make_unique<KVImportFieldDef>(fieldId, key.CStr(), name.CStr()));
        entry->FormatKind = format;
    }
    entry->Title = CaseTextIfLong(title, 4);
    entry->PrefixLength = static_cast<int>(std::strlen(prefix));
}

void KVUniversalImport::ProcessCustomTableField(char separator, int fieldId, int fieldType,
                                                XDBCustomFieldDefTable* table, const char* prefix) {
    XString values[3];
    for (int i = 0; i < 3; ++i) {
        if (!ReadArgument(separator, values[i])) continue;
        EchoCustomArgument(separator, values[i], i, prefix);
    }
    // The line ends as every custom-field line does: a stray quote would be read back from the
    // package as text after the last argument, and a line without an end would take the next.
    Echo(kLineEnd);
    if (values[1].Length() == 0) return;
    const int format =
        fieldType == 4 ? TypeFromString(values[2]) : CustomFormatFromString(values[2]);
    AddCustomTableField(values[0], values[1], fieldId, fieldType, format, table, prefix);
}

std::unique_ptr<XDBCustomFieldDef> KVUniversalImport::AddCustomTableField(
    const XString& name, const XString& title, int fieldId, int fieldType, int format,
    XDBCustomFieldDefTable* table, const char* prefix) {
    XString key;
    if (name.StartsWithNoCase(prefix) == 0) {
        key = name;
    } else {
        key.Assign(prefix);
        key.Append(name.CStr());
    }
    key.ToUpper();
    KVImportFieldDef* entry = state_->vocabulary.FindByName(key.CStr());
    if (entry != nullptr && !entry->IsCustom()) {
        Log(loglevel::kWarning,
            LogMessage("%1 Tried to redefine standard field \"%2\".", FilePosition(),
                       logtext::Program(key)),
            "KVUniversalImport::AddCustomTableField");
        return nullptr;
    }
    if (entry != nullptr)
        entry->FieldId = fieldId;
    else
        entry = state_->vocabulary.Add(
            std::make_unique<KVImportFieldDef>(fieldId, key.CStr(), name.CStr()));
    entry->Title = CaseTextIfLong(title, 4);
    entry->PrefixLength = static_cast<int>(std::strlen(prefix));
    // Both imports give the entry its format, so that the values read through it are formatted
    // alike in the package and in the database.
    entry->FormatKind = format;
    if (schoolDatabase_ == nullptr || table == nullptr) return nullptr;
    std::unique_ptr<XDBCustomFieldDef> record = table->FindOrCreateByImportKey(name.CStr());
    record->SetTitle(entry->Title.CStr());
    record->SetFieldType(static_cast<std::uint32_t>(fieldType));
    record->SetValueType(static_cast<std::uint32_t>(format));
    record->SetOrdinal(state_->customFieldOrdinal++);
    MarkSeen(table, record.get());
    table->StoreRecord(record.get());
    return record;
}

// ---- pragmas ----

void KVUniversalImport::ProcessPragma(char separator) {
    XTextFile* file = CurrentFile();
    XString name;
    {
        char end = separator;
        if (!file->AtLineEnd()) file->ReadFieldToLower(name, end, 0);
    }
    const XString sep(separator);
    const auto line = [](std::initializer_list<const char*> parts) {
        XString text;
        for (const char* part : parts) text.Append(part);
        text.Append(kLineEnd);
        return text;
    };
    const auto plain = [&](const char* pragma) { Echo(line({"#pragma", sep.CStr(), pragma})); };
    XString value;
    const auto withValue = [&](const char* pragma) {
        Echo(line({"#pragma", sep.CStr(), pragma, sep.CStr(), value.CStr()}));
    };
    const auto withQuotedValue = [&](const char* pragma) {
        Echo(line({"#pragma", sep.CStr(), pragma, sep.CStr(), Quoted(value).CStr()}));
    };
    const char* method = "KVUniversalImport::ProcessPragma";
    if (Package::ReadPragma(*this, name, separator)) return;

    // Written into the package too: the replay's build must keep the staff the school's kept.
    if (name.Equals("ignorestaffmultical")) {
        state_->optimiser->SetIgnoreStaffMultiCal(true);
        plain("ignorestaffmultical");
    }
    // The free-text pragmas (export source, school name, the creator's second value, the verify
    // texts) are stored for nothing the replay needs, so the package carries them scrambled. The
    // creator itself stays: every extract of a school must name the same one.
    const auto withScrambledValue = [&](const char* pragma) {
        Echo(line({"#pragma", sep.CStr(), pragma, sep.CStr(), Scrambled(value).CStr()}));
    };
    if (name.Equals("exportsource")) {
        ReadArgument(separator, value, true);
        withScrambledValue("exportsource");
    }

    static const struct {
        const char* name;
        void (Optimiser::*set)(std::int32_t);
        std::int32_t fallback;
    } kLimits[] = {
        {"maxexpectedterms", &Optimiser::SetMaxExpectedTerms, Optimiser::kDefaultMaxExpectedTerms},
        {"maxexpecteddays", &Optimiser::SetMaxExpectedDays, Optimiser::kDefaultMaxExpectedDays},
        {"maxexpectedperiods", &Optimiser::SetMaxExpectedPeriods,
         Optimiser::kDefaultMaxExpectedPeriods},
        {"maxexpectedtimeslots", &Optimiser::SetMaxExpectedTimeSlots,
         Optimiser::kDefaultMaxExpectedTimeSlots},
        {"maxexpectedbins", &Optimiser::SetMaxExpectedBins, Optimiser::kDefaultMaxExpectedBins},
    };
    static const struct {
        const char* name;
        bool FileSettings::*flag;
    } kFlags[] = {
        {"crskeyinseckey", &FileSettings::CourseKeyInSectionKey},
        {"termsarebins", &FileSettings::TermsAreBins},
        {"reppersarebins", &FileSettings::TermsAreBins},
        {"gradesdontcreatesections", &FileSettings::GradesDontCreateSections},
        {"attendancedoesntcreatedates", &FileSettings::AttendanceDoesntCreateDates},
    };

    if (name.Equals("exportdate")) {
        ReadArgument(separator, value, true);
        XDate readable;
        if (state_->currentEntry != nullptr &&
            !readable.Parse(settings_.DateFormat.CStr(), value.CStr())) {
            // Only one date waits; the one it replaces is named now.
            ReportUnreadExportDate();
            state_->currentEntry->PendingExportDate = value;
            state_->pendingExportDateFull = !state_->updatePass;
            state_->unreadExportDate = LogMessage(
                "%1 The export date %2 could not be read with the date format %3.", FilePosition(),
                logtext::Value(value), logtext::Code(settings_.DateFormat));
        } else {
            // The full export's own date; an update's tells nothing about the export.
            AcceptExportDate(value, settings_.DateFormat, !state_->updatePass);
        }
        Echo(line({"#pragma", sep.CStr(), "exportdate", sep.CStr(), DateScrambled(value).CStr()}));
    } else if (name.Equals("schoolname")) {
        ReadArgument(separator, value, true);
        if (state_->currentEntry != nullptr) state_->currentEntry->ExtractSchoolName = value;
        withScrambledValue("schoolname");
    } else if (name.Equals("creator")) {
        XString second;
        ReadArgument(separator, value, true);
        ReadArgument(separator, second, true);
        Echo(line({"#pragma", sep.CStr(), "creator", sep.CStr(), value.CStr(), sep.CStr(),
                   Scrambled(second).CStr()}));
        if (state_->currentEntry != nullptr) {
            state_->currentEntry->CreatorExtra = second;
            if (!state_->currentEntry->SetCreator(value.CStr())) {
                Log(loglevel::kError,
                    LogMessage("%1 #pragma creator was called multiple times, probably indicates "
                               "multiple KXE's from different sources",
                               FilePosition()),
                    method);
                throw XException(
                    "#pragma creator was called multiple times with different values, cannot "
                    "process the extract, this normally means data is coming from multiple "
                    "bridges/sources",
                    0);
            }
        }
    } else if (name.Equals("quotes")) {
        ProcessQuotesPragma(separator);
    } else if (name.Equals("headerseparator")) {
        ReadArgument(separator, value, true);
        settings_.HeaderSeparators = value;
        settings_.HeaderSeparators.Append(kLineEnd);
        Echo(line({"//#pragma", sep.CStr(), "headerseparator ", sep.CStr(), value.CStr()}));
        Echo("#pragma headerseparator \"\t\"\r\n");
    } else if (name.Equals("dateformat")) {
        ReadPatternArgument(separator, value);
        settings_.DateFormat = value;
        if (state_->currentEntry != nullptr && state_->rereadPath.isEmpty() &&
            state_->currentEntry->PendingExportDate.Length() > 0 &&
            AcceptExportDate(state_->currentEntry->PendingExportDate, value,
                             state_->pendingExportDateFull)) {
            state_->currentEntry->PendingExportDate.Assign("");
            state_->unreadExportDate = LogMessage();
        }
        withQuotedValue("dateformat");
    } else if (name.Equals("timeformat")) {
        ReadPatternArgument(separator, value);
        settings_.TimeFormat = value;
        withQuotedValue("timeformat");
    } else if (name.Equals("datetimeformat")) {
        ReadPatternArgument(separator, value);
        settings_.DateTimeFormat = value;
        withQuotedValue("datetimeformat");
    } else if (name.Equals("nameformat")) {
        ReadArgument(separator, value, true);
        if (!state_->nameFormat.SetPattern(value.CStr())) {
            Log(loglevel::kWarning,
                LogMessage("%1 Name format \"%2\" was invalid.", FilePosition(),
                           logtext::Value(value)),
                "KVuniversalImport::ProcessPragma");
        }
        withQuotedValue("nameformat");
    } else if (name.Equals("periodattendancehasdaily")) {
        settings_.PeriodAttendanceHasDaily = true;
        ReadArgument(separator, value, false);
        settings_.DailyAttendanceCode = value;
        if (value.Length() > 0)
            withQuotedValue("periodattendancehasdaily");
        else
            plain("periodattendancehasdaily");
    } else if (name.Equals("update")) {
        settings_.UpdateMode = true;
        ReadArgument(separator, value, true);
        withQuotedValue("update");
    } else if (name.Equals("minversion")) {
        ReadArgument(separator, value, true);
        withValue("minversion");
        const XVersion version(value.CStr());
        if (version.IsGreater(XVersion(kSupportedVersion))) {
            XString message("This import requires version ");
            message.Append(version.Format(4).CStr());
            message.Append(" of Kestravane at a minimum; the file is not read.");
            throw EKVImpFileRefused(message.CStr());
        }
    } else if (name.Equals("showlogcomments")) {
        plain("showlogcomments");
    } else if (name.Equals("verify")) {
        XString second;
        ReadArgument(separator, value, true);
        ReadArgument(separator, second, true);
        if (state_->currentEntry != nullptr) {
            state_->currentEntry->VerifyRequested = true;
            state_->currentEntry->VerifyText1 = value;
            state_->currentEntry->VerifyText2 = second;
        }
        Echo(line({"#pragma", sep.CStr(), "verify", sep.CStr(), Scrambled(value).CStr(), sep.CStr(),
                   Scrambled(second).CStr()}));
    } else {
        bool done = false;
        for (const auto& flag : kFlags) {
            if (!name.Equals(flag.name)) continue;
            settings_.*flag.flag = true;
            plain(flag.name);
            done = true;
            break;
        }
        for (const auto& limit : kLimits) {
            if (done || !name.Equals(limit.name)) continue;
            ReadArgument(separator, value, true);
            const int parsed = ParseLimit(value);
            ((*state_->optimiser).*limit.set)(parsed < 0 ? limit.fallback : parsed);
            withValue(limit.name);
            break;
        }
    }

    ReportTrailingText(separator, "data", method);
}

void KVUniversalImport::ProcessQuotesPragma(char separator) {
    XTextFile* file = CurrentFile();
    // The quote characters of the pragma's own values are read as they stand.
    file->SetQuotes("", "", "");
    XString values[3];
    for (XString& value : values) {
        if (file->AtLineEnd()) break;
        char end = separator;
        file->ReadFieldUntil(value, end, kXFieldKeepQuotes, ",\t\r\n");
    }
    const XString sep(separator);
    XString echo("// #pragma quotes ");
    echo.Append(values[0].CStr());
    echo.Append(sep.CStr());
    echo.Append(values[1].CStr());
    echo.Append(sep.CStr());
    echo.Append(values[2].CStr());
    echo.Append(kLineEnd);
    Echo(echo);
    if (values[0].Length() != values[1].Length()) {
        Log(loglevel::kWarning,
            LogMessage("%1 #pragma quotes must specify two strings of equal length: %2 %3",
                       FilePosition(), logtext::Code(values[0]), logtext::Code(values[1])),
            "KVUniversalImport::ProcessPragma");
    } else {
        if (values[0].FindChar('\'') != nullptr && values[2].FindChar('\'') == nullptr) {
            Log(loglevel::kInfo,
                LogMessage("%1 Open quotes contained ' but only start open quotes did not, this "
                           "may cause data errors.",
                           FilePosition()),
                "KVUniversalImport::ProcessPragma");
        }
        settings_.OpenQuotes = values[0];
        settings_.CloseQuotes = values[1];
        settings_.StartOnlyQuotes = values[2];
    }
    GiveQuotes(file);
}
