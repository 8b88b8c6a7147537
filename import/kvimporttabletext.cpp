// The texts of the tables no cache keeps (framework/tableaccount.h, TableText): taken from each
// top-level full extract as it is read, and from the files it includes between its tables, saved
// with the build, and read again on a later night whose extract leaves such a table out (an
// optional include not sent among them), in its place. A table's settings are those the reader
// had at its header: of the files that named its own, before their include lines, of its own
// file, and of the includes read before it, whose settings hold on after them. A file included
// inside a table has no texts of its own: its lines are that table's.
#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <set>

#include "core/xstop.h"
#include "core/xtextfile.h"
#include "framework/logmanager.h"
#include "framework/nightaccount.h"
#include "framework/schoolimportentry.h"
#include "import/kvimportfiles.h"
#include "import/kvimportpackage.h"
#include "import/kvimportstate.h"
#include "import/kvimporttables.h"
#include "import/kvuniversalimport.h"
#include "platform/fs.h"

namespace {

// A table's text past this is not kept (its table left out then fails the night, as a table
// without a text does), nor are the night's texts past their total: the tables kept so are a
// school's calendars, sections and lists, far smaller.
constexpr std::uint32_t kMostTableText = 16u << 20;
constexpr qint64 kMostTableTexts = 64 << 20;

// The settings a text is read under are the file's reading settings: the lines that say what the
// export is (its date, its school, its creator) or ask for a check say it of tonight's export
// alone.
bool ReadingSetting(const QByteArray& line) {
    int at = 0;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    int end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
           line[end] != '\n')
        ++end;
    const QByteArray name = line.mid(at, end - at).toLower();
    for (const char* told : {"exportdate", "schoolname", "creator", "verify", "notread", "kept"})
        if (name == told) return false;
    return true;
}

// A file's bytes at ranges of it, opened as the reader opened it, never through a link: a file
// swapped for one since is no extract's (and fails the night as changed).
class FileBytes {
public:
    explicit FileBytes(const XFileSpec& file)
        : fd_(platform::OpenFile(file.Path(), platform::FileAccess::Read,
                                 platform::FileCreation::OpenExisting, platform::FileLock::None)) {}
    ~FileBytes() {
        if (fd_ >= 0) platform::CloseFile(fd_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    bool Open() const { return fd_ >= 0; }
    QByteArray At(const std::pair<std::uint32_t, std::uint32_t>& range) const {
        QByteArray read;
        if (fd_ < 0 || range.second <= range.first) return read;
        read.resize(static_cast<int>(range.second - range.first));
        const std::int64_t got = platform::ReadFileAt(fd_, read.data(), read.size(), range.first);
        read.resize(got < 0 ? 0 : static_cast<int>(got));
        return read;
    }

private:
    int fd_;
};

}  // namespace

bool KVUniversalImport::Capturing() const {
    return state_->capture.on && state_->inputStack.size() == state_->capture.depth;
}

void KVUniversalImport::CaptureLineStart(std::uint32_t position) {
    TextCapture& capture = state_->capture;
    const TextCapture::Range line{capture.openStart, position};
    switch (capture.open) {
        case TextCapture::Line::None:
            break;
        case TextCapture::Line::Setting:
            capture.settings.push_back({line, QByteArray()});
            break;
        case TextCapture::Line::Directive:
            if (!capture.inTable && state_->expectHeader) capture.pending.push_back(line);
            break;
        case TextCapture::Line::Include:
            if (capture.inTable) capture.current.includes.push_back(line);
            break;
        case TextCapture::Line::Terminator:
            capture.current.lines.second = position;
            capture.current.terminated = true;
            if (capture.current.entry != TableAccount::kNone &&
                Account().Tables().At(capture.current.entry).outcome ==
                    TableAccount::Outcome::Stored)
                capture.done.push_back(std::move(capture.current));
            capture.current = TextCapture::Table();
            capture.inTable = false;
            break;
    }
    capture.open = TextCapture::Line::None;
    capture.lineStart = position;
}

void KVUniversalImport::CaptureDirective(const XString& word) {
    TextCapture& capture = state_->capture;
    capture.openStart = capture.lineStart;
    if (word.Equals("#pragma") || word.Equals("#set"))
        capture.open = TextCapture::Line::Setting;
    else if (word.Equals("#include") || word.Equals("#safeinclude"))
        capture.open = TextCapture::Line::Include;
    else
        capture.open = TextCapture::Line::Directive;
}

void KVUniversalImport::CaptureTable(std::size_t entry, const QString& key,
                                     const QStringList& columns) {
    TextCapture& capture = state_->capture;
    std::vector<TextCapture::Range> directives;
    directives.swap(capture.pending);
    QByteArray directivesBefore;
    directivesBefore.swap(capture.inheritedDirectives);
    if (entry == TableAccount::kNone || !capture.tables) return;
    const std::set<QString> held(columns.begin(), columns.end());
    if (!kvimport::SavesTableText(key, held)) return;
    capture.current = TextCapture::Table();
    capture.current.entry = entry;
    capture.current.key = key;
    capture.current.columns = held;
    capture.current.settings = capture.settings.size();
    capture.current.directivesBefore = std::move(directivesBefore);
    capture.current.directives = std::move(directives);
    capture.current.lines.first = capture.lineStart;
    capture.inTable = true;
}

void KVUniversalImport::CaptureTableEnd(bool terminator) {
    TextCapture& capture = state_->capture;
    if (!capture.inTable) return;
    if (terminator) {
        // Its "*" line is the table's: it ends where the next line starts.
        capture.openStart = capture.lineStart;
        capture.open = TextCapture::Line::Terminator;
        return;
    }
    capture.current.lines.second = capture.lineStart;
    if (Account().Tables().At(capture.current.entry).outcome == TableAccount::Outcome::Stored)
        capture.done.push_back(std::move(capture.current));
    capture.current = TextCapture::Table();
    capture.inTable = false;
}

void KVUniversalImport::CaptureFileEnd(XTextFile* file) {
    TextCapture& capture = state_->capture;
    const std::uint32_t end = file->Here().position;
    CaptureLineStart(end);
    // An include's table the include does not end may go on in the file that named it.
    if (capture.inTable && capture.depth > 1) {
        capture.current = TextCapture::Table();
        capture.inTable = false;
    }
    if (capture.inTable) {
        capture.lineStart = end;
        CaptureTableEnd(false);
    }
    capture.byteOrderMark = file->HasByteOrderMark();
    capture.on = false;
}

std::vector<TableText> KVUniversalImport::TextsOf(TextCapture& capture, const XFileSpec& file) {
    std::vector<TableText> texts;
    const FileBytes bytes(file);
    const auto setting = [&](const TextCapture::Setting& line) {
        return line.bytes.isEmpty() ? bytes.At(line.range) : line.bytes;
    };
    // An include's tables after the file's tables before its line.
    auto included = capture.included.begin();
    const auto includedUpTo = [&](std::size_t index) {
        for (; included != capture.included.end() && included->first <= index; ++included)
            texts.push_back(std::move(included->second));
    };
    for (std::size_t index = 0; index < capture.done.size() && bytes.Open(); ++index) {
        includedUpTo(index);
        const TextCapture::Table& table = capture.done[index];
        if (table.lines.second - table.lines.first > kMostTableText) continue;
        TableText text;
        text.key = table.key;
        text.columns = table.columns;
        if (capture.byteOrderMark) text.text = "\xEF\xBB\xBF";
        text.text += capture.inherited;
        for (std::size_t i = 0; i < table.settings && i < capture.settings.size(); ++i) {
            const QByteArray line = setting(capture.settings[i]);
            if (ReadingSetting(line)) text.text += line;
        }
        text.text += table.directivesBefore;
        for (const auto& range : table.directives) text.text += bytes.At(range);
        // The table's own lines, but for the includes among them: the included file is not
        // the text's.
        std::uint32_t from = table.lines.first;
        for (const auto& include : table.includes) {
            text.text += bytes.At({from, include.first});
            from = include.second;
        }
        text.text += bytes.At({from, table.lines.second});
        if (!table.terminated) {
            if (!text.text.endsWith('\n') && !text.text.endsWith('\r')) text.text += "\r\n";
            text.text += "*\r\n";
        }
        texts.push_back(std::move(text));
    }
    includedUpTo(static_cast<std::size_t>(-1));
    return texts;
}

void KVUniversalImport::TakeCapturedTexts(const XFileSpec& file, const QString& extract) {
    TextCapture capture = std::move(state_->capture);
    state_->capture = TextCapture();
    SchoolImportEntry* entry = state_->currentEntry;
    if (entry == nullptr) return;
    qint64 total = 0;
    for (const TableText& text : entry->TableTextsTonight) total += text.text.size();
    for (TableText& text : TextsOf(capture, file)) {
        total += text.text.size();
        if (total > kMostTableTexts) break;
        text.extract = extract;
        entry->TableTextsTonight.push_back(std::move(text));
    }
}

bool KVUniversalImport::StartIncludeCapture() {
    if (!Capturing()) return false;
    TextCapture& includer = state_->capture;
    TextCapture included;
    included.on = true;
    included.depth = includer.depth + 1;
    // One inside a table adds to its lines; its settings hold on all the same.
    included.tables = includer.tables && !includer.inTable && state_->expectHeader;
    if (included.tables) {
        const FileBytes bytes(CurrentFile()->Spec());
        // Without the settings before it, an include's text would be read again otherwise.
        included.tables = bytes.Open();
        included.inherited = includer.inherited;
        for (const TextCapture::Setting& setting : includer.settings) {
            const QByteArray line =
                setting.bytes.isEmpty() ? bytes.At(setting.range) : setting.bytes;
            if (ReadingSetting(line)) included.inherited += line;
        }
        // The include's first header takes them, as it would the file's next.
        for (const TextCapture::Range& range : includer.pending)
            included.inheritedDirectives += bytes.At(range);
        included.inheritedDirectives.prepend(includer.inheritedDirectives);
        includer.pending.clear();
        includer.inheritedDirectives.clear();
    }
    state_->includers.push_back(std::move(includer));
    state_->capture = std::move(included);
    return true;
}

void KVUniversalImport::EndIncludeCapture(const XFileSpec* file) {
    if (state_->includers.empty()) return;
    TextCapture included = std::move(state_->capture);
    state_->capture = std::move(state_->includers.back());
    state_->includers.pop_back();
    if (file == nullptr) return;
    TextCapture& includer = state_->capture;
    // The settings the include set hold on after it, as the reader's do. Past the bound, no
    // later table has a text: one without them would be read again otherwise than it was.
    {
        const FileBytes bytes(*file);
        for (const TextCapture::Setting& setting : included.settings) {
            QByteArray line = setting.bytes.isEmpty() ? bytes.At(setting.range) : setting.bytes;
            const bool whole =
                !setting.bytes.isEmpty() ||
                line.size() == static_cast<int>(setting.range.second - setting.range.first);
            includer.includedSettings += line.size();
            if (!whole || includer.includedSettings > kMostTableText) {
                includer.tables = false;
                break;
            }
            includer.settings.push_back({TextCapture::Range(), std::move(line)});
        }
    }
    // Held until the extract is read: no more than the night may save.
    qint64 total = 0;
    for (const auto& [index, text] : includer.included) total += text.text.size();
    for (TableText& text : TextsOf(included, *file)) {
        total += text.text.size();
        if (total > kMostTableTexts) break;
        includer.included.emplace_back(includer.done.size(), std::move(text));
    }
}

void KVUniversalImport::ReadTablesAgain(SchoolImportEntry* entry) {
    if (state_->currentListing == nullptr) return;
    const QString folder = state_->currentListing->DataFolder();
    const std::vector<kvimport::TextsToReadAgain> again =
        kvimport::TablesToReadAgain(*entry, Account(), folder);
    if (again.empty()) return;
    // What a full extract brought decides the night: the texts stand for what the last saved
    // night's brought.
    const bool dataSeen = state_->schoolFlags.DataSeen;
    const std::vector<const char*> kindsBrought = state_->kindsBrought;
    for (const kvimport::TextsToReadAgain& table : again) {
        Log(loglevel::kError, kvimport::ReadAgainLine(table), "KVUniversalImport::ImportSchool");
        const QString path = QDir::cleanPath(folder + QLatin1Char('/') + table.extract);
        for (const TableText* text : table.texts) ReadTableTextAgain(*text, path, table.tonight);
    }
    state_->schoolFlags.DataSeen = dataSeen;
    state_->kindsBrought = kindsBrought;
}

void KVUniversalImport::ReadTableTextAgain(const TableText& text, const QString& extractPath,
                                           const std::set<QString>& tonight) {
    // A text every column of which tonight's tables of its key bring (the table's values merged
    // into theirs) holds nothing tonight lacks: read, it would only make again the records the
    // school dropped from them. It stands as brought, and is kept for a later night.
    bool own = tonight.empty();
    for (const QString& column : text.columns)
        own = own || (column != text.key && tonight.count(column) == 0);
    if (!own) {
        TableAccount::Table table;
        table.extract = extractPath;
        table.file = extractPath;
        table.full = true;
        table.key = text.key;
        TableAccount& tables = Account().Tables();
        tables.Enter(table, QStringList(text.columns.begin(), text.columns.end()));
        tables.CountLine();
        tables.End();
        SchoolImportEntry* entry = state_->currentEntry;
        if (!state_->realImport || entry == nullptr) return;
        qint64 total = text.text.size();
        for (const TableText& kept : entry->TableTextsTonight) total += kept.text.size();
        if (total <= kMostTableTexts) entry->TableTextsTonight.push_back(text);
        return;
    }
    const auto notRead = [&](const LogMessage& message) {
        Log(loglevel::kError, message, "KVUniversalImport::ImportSchool");
        Account().NotRead(extractPath, message);
    };
    // The reader reads files: the text is read from a file of its own, outside the data folder.
    QTemporaryFile temporary(QDir::tempPath() + QStringLiteral("/augurons-XXXXXX.kxe"));
    if (!temporary.open() || temporary.write(text.text) != text.text.size() || !temporary.flush()) {
        return notRead(LogMessage(
            "The table of %1 that the last saved night read from the file '%2' could not be read "
            "again: %3.",
            logtext::Program(text.key), logtext::File(text.extract),
            logtext::Failure(temporary.errorString())));
    }
    temporary.close();
    const XFileSpec file(temporary.fileName());
    StartFullExtract();
    state_->rereadPath = extractPath;
    state_->rereadTonight = tonight;
    const auto done = [&] {
        state_->rereadPath.clear();
        state_->rereadTonight.clear();
    };
    try {
        ProcessImportFile(file);
    } catch (const XStopped&) {
        done();
        PopFile();
        throw;
    } catch (const XException& e) {
        done();
        state_->capture = TextCapture();
        PopFile();
        return notRead(LogMessage("%1", logtext::Failure(e.what())));
    }
    done();
    // Saved again with tonight's, for the next night that leaves the table out.
    if (state_->realImport) TakeCapturedTexts(file, text.extract);
    if (state_->diagnosticOutput != nullptr && !state_->expectHeader) Echo("*\r\n");
    if (state_->package != nullptr) state_->package->CarryNotRead();
    PopFile();
}
