#include "framework/logmanager.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/xpseudonyms.h"
#include "core/xtextscramble.h"
#include "framework/appinfo.h"
#include "framework/sismessagewriter.h"
#include "framework/statictables.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sysinfo.h"

namespace {

constexpr int kMaxLogFiles = 7;
constexpr int kSeparatorWidth = 73;
const char kCrLf[] = "\r\n";

// A folder given as program text ("\" or "/" separators) as the file system names it. Paths go
// through Windows-1252 like all narrow text: a character outside it becomes "?".
QString OsPath(const QString& path) {
    return platform::ToOsPathString(platform::QtToNarrow(path).constData());
}

QString ThroughNarrowText(const QString& path) {
    return platform::NarrowToQt(platform::QtToNarrow(path));
}

QString NowText(const char* format) {
    return QLocale::c().toString(platform::Now(), QString::fromLatin1(format));
}

bool IsLevel(int level, unsigned highest) {
    return static_cast<unsigned>(level) <= highest;
}

// The invisible isolates that stand for the marks of a message's values in the log file.
constexpr char16_t kFileOpen = 0x2068;
constexpr char16_t kFileClose = 0x2069;
const char kFileOpenUtf8[] = "\xE2\x81\xA8";
const char kFileCloseUtf8[] = "\xE2\x81\xA9";

// A value keeps to its line as a blank where it holds a line break or another control character
// (a file may be named so): the support package's copy scrambles what stands between the marks on
// one line, and a value's second line would leave in clear.
QString ForFile(QString message) {
    bool inside = false;
    for (QChar& c : message) {
        if (c == QLatin1Char(logtext::kMarkOpen)) {
            inside = true;
            c = QChar(kFileOpen);
        } else if (c == QLatin1Char(logtext::kMarkClose)) {
            inside = false;
            c = QChar(kFileClose);
        } else if (inside && logtext::BreaksLine(c)) {
            c = QLatin1Char(' ');
        }
    }
    return message;
}

// Each letter and digit of a UTF-8 text scrambled through the core scrambler's generator; any
// other letter (outside ASCII and Latin-1) becomes a random lower-case letter.
QByteArray Scrambled(const QByteArray& utf8) {
    const QString text = QString::fromUtf8(utf8);
    XString skeleton;
    for (const QChar c : text) {
        if (c.isUpper())
            skeleton.Append("A");
        else if (c.isLetter())
            skeleton.Append("a");
        else if (c.isDigit())
            skeleton.Append("0");
        else if (c.unicode() > 0 && c.unicode() < 0x80)
            skeleton.Append(QByteArray(1, static_cast<char>(c.unicode())).constData());
        else
            skeleton.Append("?");
    }
    XTextScramble(skeleton);
    return QByteArray(skeleton.CStr(), skeleton.Length());
}

}  // namespace

LogManager* LogManager::instance(const QString& name, const QString& fileBase,
                                 const QString& folder, const QString& title,
                                 const QString& version, const QString& builtOn) {
    static std::unique_ptr<LogManager> manager;
    if (!manager) {
        manager = std::make_unique<LogManager>(name, fileBase, folder);
    } else {
        if (!name.isEmpty()) manager->name_ = name;
        if (!fileBase.isEmpty()) manager->fileBase_ = fileBase;
        if (!folder.isEmpty()) manager->setLogFolder(folder);
    }
    manager->writeHeader(title, version, builtOn);
    return manager.get();
}

LogManager::LogManager(const QString& name, const QString& fileBase, const QString& folder)
    : QObject(nullptr),
      style_(-1),
      name_(name),
      fileBase_(fileBase),
      ownConsole_(std::make_unique<QTextStream>(stdout, QIODevice::WriteOnly)),
      console_(ownConsole_.get()) {
    ownConsole_->setCodec("UTF-8");
    levelNames_ = {
        {loglevel::kNone, QStringLiteral("None         ")},
        {loglevel::kEmergency, QStringLiteral("Emergency    ")},
        {loglevel::kAlert, QStringLiteral("Alert        ")},
        {loglevel::kCritical, QStringLiteral("Critical     ")},
        {loglevel::kError, QStringLiteral("Error        ")},
        {loglevel::kWarning, QStringLiteral("Warning      ")},
        {loglevel::kProgress, QStringLiteral("Progress     ")},
        {loglevel::kInfo, QStringLiteral("Informational")},
        {loglevel::kDebug, QStringLiteral("Debug        ")},
        {loglevel::kProprietary, QStringLiteral("Proprietary  ")},
    };
    setLogFolder(folder);
}

LogManager::~LogManager() {
    if (logFile_.isOpen()) logFile_.close();
}

#ifdef AUGURONS_TEST_HOOKS
void LogManager::setConsoleStreamForTesting(QTextStream* stream) {
    console_ = stream != nullptr ? stream : ownConsole_.get();
}
#endif

void LogManager::setLogFolder(const QString& folder) {
    if (folder.isEmpty()) return;
    logFolder_ = std::make_unique<QDir>(OsPath(folder));
    QDir().mkpath(logFolder_->absolutePath());
    setupLogFile();
}

bool LogManager::setLogFileName(const QString& fileBase) {
    if (fileBase.isEmpty()) return true;
    fileBase_ = fileBase;
    return setupLogFile();
}

bool LogManager::setupLogFile() {
    const QString method = QStringLiteral("LogManager::setupLogFile");
    if (!logFolder_ || fileBase_.isEmpty()) {
        for (int channel : {kConsole, kFile}) {
            if (style_ & channel)
                logToChannel(loglevel::kDebug, channel,
                             "Filename or path not set, cannot setup log file.", method);
        }
        return false;
    }
    QString fileName = fileBase_ + QLatin1Char('-') +
                       QLocale::c().toString(platform::Now().date(),
                                             QString::fromLatin1(framework::kLogFileDateFormat)) +
                       QStringLiteral(".log");
    QString path = ThroughNarrowText(logFolder_->absoluteFilePath(fileName));

    if (logFile_.isOpen()) logFile_.close();
    logFilePath_ = path;
    // Append keeps what earlier runs of the day wrote and creates the file when it is missing.
    // The log folder may lie in the data folder, where others can plant a link in the log's
    // place: the file is opened without following one, as every file of the data folder is.
    bool opened = false;
    const int fd =
        platform::OpenFile(platform::FromOsPath(path).c_str(), platform::FileAccess::Write,
                           platform::FileCreation::OpenAlways, platform::FileLock::None);
    if (fd >= 0) {
        opened = platform::SetAppendMode(fd) &&
                 logFile_.open(fd, QIODevice::WriteOnly | QIODevice::Append,
                               QFileDevice::AutoCloseHandle);
        if (!opened) platform::CloseFile(fd);
    }
    removeOldLogs(path);

    // The folder is the user's choice (the data folder, or the log option's); the name is the
    // program's.
    const QFileInfo shown(path);
    const logtext::Arg folder = logtext::File(shown.path());
    const logtext::Arg name = logtext::Program(shown.fileName());
    if (!opened) {
        log(loglevel::kError, LogMessage("Log file %1/%2 cannot be opened.", folder, name), method);
        return false;
    }
    for (int channel : {kConsole, kFile}) {
        if (style_ & channel)
            logToChannel(loglevel::kInfo, channel,
                         LogMessage("Log file %1/%2 setup.", folder, name), method);
    }
    return true;
}

void LogManager::removeOldLogs(const QString& path) {
    // Only the manager's own dated files: another file of the folder whose name merely begins
    // with the base (a user's "Augurons_backup.log") is never touched.
    QDir folder = QFileInfo(path).dir();
    QRegularExpression dated(QLatin1Char('^') + QRegularExpression::escape(fileBase_) +
                                 QStringLiteral("-[0-9]{4}-[0-9]{2}-[0-9]{2}\\.log$"),
                             QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (dated.match(name).hasMatch()) names.append(name);
    }
    // By upper-cased name, as every listing of the program, so the oldest dates come first.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toUpper() < b.toUpper(); });
    while (names.size() > kMaxLogFiles) {
        QFile::remove(folder.filePath(names.takeFirst()));  // a failure is ignored
    }
}

void LogManager::log(int logLevel, const LogMessage& message, const QString& method) {
    if (!IsLevel(logLevel, loglevel::kProprietary)) return;
    const bool always = IsLevel(logLevel, loglevel::kError);
    if ((style_ & kConsole) || always) logToChannel(logLevel, kConsole, message, method);
    if ((style_ & kFile) || always) logToChannel(logLevel, kFile, message, method);
}

void LogManager::logToChannel(int level, int channel, const LogMessage& message,
                              const QString& method) {
    if (channel == kConsole && IsLevel(level, loglevel::kInfo))
        logToConsole(level, message.plain(), method);
    if (channel == kFile && IsLevel(level, loglevel::kProprietary))
        logToFile(message, level, method);
}

QString LogManager::linePrefix(int level) const {
    return name_ + QLatin1Char(':') + NowText("hh:mm:ss") + QStringLiteral(": ") +
           levelName(level) + QLatin1Char(' ');
}

void LogManager::logToConsole(int level, const QString& text, const QString& method) {
    *console_ << SISMessageWriter::formatLine(QString::fromLatin1(framework::kTagLog),
                                              {levelName(level), NowText("hh:mm:ss"), method, text})
              << '\n';
    console_->flush();
}

void LogManager::logToFile(const LogMessage& message, int level, const QString& method) {
    if (!fileCanTakeLines()) return;
    QString line = linePrefix(level) + method + QStringLiteral(": ");
    if (level == loglevel::kProprietary) {
        // An encoded line could not be scrubbed: its values are not marked, and none is quoted.
        line += message.plain();
        line = QStringLiteral("proprietary:") + QString::fromLatin1(line.toUtf8().toBase64());
    } else {
        line += ForFile(message.text());
    }
    writeLine(line);
}

bool LogManager::fileCanTakeLines() const {
    return logFile_.isOpen() && QFile::exists(logFilePath_);
}

void LogManager::writeLine(const QString& text) {
    logFile_.write(text.toUtf8());
    logFile_.write(kCrLf);
    logFile_.flush();
}

void LogManager::newLine() {
    writeLine(QString());
}

void LogManager::writeHeader(const QString& title, const QString& version, const QString& builtOn) {
    if (fileCanTakeLines()) {
        const QString separator(kSeparatorWidth, QLatin1Char('-'));
        const QString crlf = QString::fromLatin1(kCrLf);
        newLine();
        QString block;
        block += separator + crlf;
        block +=
            (title.isEmpty() ? QStringLiteral("Log File") : title + QStringLiteral(" File")) + crlf;
        block += QString::fromLatin1(appinfo::kMakerLine) + NowText("yyyy") + crlf;
        block += QString::fromLatin1(appinfo::kMakerWebAddress) + crlf;
        block += separator + crlf;
        writeLine(block);
        if (!builtOn.isEmpty()) writeLine(QStringLiteral("Built on       : ") + builtOn);
        writeLine(QStringLiteral("Generated on   : ") + NowText("MMM dd yyyy hh:mm:ss AP"));
        if (!version.isEmpty()) writeLine(QStringLiteral("Version        : ") + version);
        writeLine(QStringLiteral("               : ") + osName());
        writeLine(separator);
        newLine();
    }
    if (!title.isEmpty()) logToConsole(7, title + QStringLiteral(" started."), QString());
}

bool LogManager::writeStatusLine(const QString& folder, const QString& fileName,
                                 const QString& text) {
    QString osFolder = folder.isEmpty()
                           ? platform::ToOsPathString(
                                 (platform::DocumentsFolder() + "Harbrell Software\\Logs").c_str())
                           : OsPath(folder);
    QDir().mkpath(osFolder);
    const std::string path =
        platform::FromOsPath(ThroughNarrowText(QDir(osFolder).absoluteFilePath(fileName)));
    // Written beside it and renamed over it, so that a reader finds the old file or the new one,
    // never one cut short by a full disk. Through the platform layer, which never writes through
    // a symbolic link planted in the folder; a leftover of an interrupted write goes first.
    const std::string temp = path + ".writing";
    platform::RemoveFile(temp.c_str());
    const QByteArray bytes = text.toUtf8() + kCrLf;
    const int fd = platform::OpenFile(temp.c_str(), platform::FileAccess::Write,
                                      platform::FileCreation::CreateNew);
    bool written = false;
    if (fd >= 0) {
        // A short write is a failure too, not a status file that says nothing.
        written = platform::WriteFile(fd, bytes.constData(), bytes.size()) == bytes.size();
        platform::CloseFile(fd);
        written = written && platform::RenamePath(temp.c_str(), path.c_str());
        if (!written) platform::RemoveFile(temp.c_str());
    }
    if (written) return true;
    // A disk too full for the new file keeps the old one whole, and the caller says so.
    if (fd >= 0) return false;
    // A folder the program may not write can still hold the last run's file, writable itself:
    // left as it is, it would tell of that run as if of this one. Written over in place; no
    // one reads it before the command ends.
    const int existing = platform::OpenFile(path.c_str(), platform::FileAccess::Write,
                                            platform::FileCreation::TruncateExisting);
    if (existing < 0) return false;
    written = platform::WriteFile(existing, bytes.constData(), bytes.size()) == bytes.size();
    platform::CloseFile(existing);
    if (!written) {
        // Better no status than one cut short.
        platform::RemoveFile(path.c_str());
        return false;
    }
    return true;
}

QString LogManager::osName() {
    return platform::NarrowToQt(platform::OsName().c_str());
}

QByteArray LogManager::scrubbedCopy(const QByteArray& source,
                                    const QStringList& dataFolderSpellings) {
    // The folder's path names the school and often the person who exported it ("Users/jsmith").
    // The longest spelling first: a shorter one may be its start.
    QByteArray logBytes = source;
    QStringList spellings = dataFolderSpellings;
    std::sort(spellings.begin(), spellings.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (QString folder : spellings) {
        while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith('\\')))
            folder.chop(1);
        if (folder.size() <= 1) continue;
        for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\')}) {
            QString form = folder;
            form.replace(QLatin1Char('/'), separator).replace(QLatin1Char('\\'), separator);
            logBytes.replace(form.toUtf8(), kDataFolderPlaceholder);
        }
    }
    QByteArray copy;
    copy.reserve(logBytes.size());
    int from = 0;
    for (;;) {
        const int open = logBytes.indexOf(kFileOpenUtf8, from);
        if (open < 0) break;
        copy.append(logBytes.constData() + from, open - from);
        const int start = open + 3;
        int end = logBytes.indexOf(kFileCloseUtf8, start);
        const int lineEnd = logBytes.indexOf('\r', start);
        const int newLine = logBytes.indexOf('\n', start);
        int stop = lineEnd < 0 || (newLine >= 0 && newLine < lineEnd) ? newLine : lineEnd;
        if (stop < 0) stop = logBytes.size();
        int next = 0;
        if (end < 0 || end > stop) {
            end = stop;
            next = stop;
        } else {
            next = end + 3;
        }
        QByteArray value = logBytes.mid(start, end - start);
        // A path marked whole keeps the data folder's placeholder; what is below it goes.
        if (value.startsWith(kDataFolderPlaceholder)) {
            copy.append(kDataFolderPlaceholder);
            value.remove(0, static_cast<int>(std::strlen(kDataFolderPlaceholder)));
        }
        // A key of the school's goes out under the support run's pseudonym of it, the one the
        // package and the database copy give it.
        const QByteArray narrow = platform::QtToNarrow(QString::fromUtf8(value));
        XString pseudonym;
        if (XPseudonyms::Run().KnownKey(XString(narrow.constData()), &pseudonym))
            copy.append(platform::NarrowToQt(pseudonym.CStr(), pseudonym.Length()).toUtf8());
        else
            copy.append(Scrambled(value));
        from = next;
    }
    copy.append(logBytes.constData() + from, logBytes.size() - from);
    // A close mark without its open mark says nothing; it goes too.
    copy.replace(kFileCloseUtf8, "");
    return copy;
}

QByteArray LogManager::scrubbedText(const LogMessage& message,
                                    const QStringList& dataFolderSpellings) {
    return scrubbedCopy(ForFile(message.text()).toUtf8(), dataFolderSpellings);
}
