/*
 * Provides the common ground of a command-line application: its parameter model, its commands, a
 * temporary database folder and the status files for a front end. Answers, warnings and errors
 * leave as signals, which the constructor connects to the log manager and the message writer,
 * while the integer a command returns tells whether it succeeded. initialize() has to run after
 * construction and before a command, because it registers the parameters that checks and queries
 * look up. A command then tests the requirements of its group, answers, and fills the caller's
 * message on failure. finish() comes last, since it records the outcome on disk and can still turn
 * a success into a failure.
 */
#include "app/appbase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <exception>
#include <utility>
#include <vector>

#include "framework/appinfo.h"
#include "framework/logmanager.h"
#include "framework/paramkey.h"
#include "framework/reporter.h"
#include "framework/sismessagewriter.h"
#include "framework/statictables.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "platform/sysinfo.h"

using namespace framework;

namespace {

// Octal mode: read, write and search for the owner, nothing for the group or others.
constexpr unsigned kPrivateFolderMode = 0700;
// Longest display name a flag parameter may keep; registerParam() cuts longer ones to this size.
constexpr int kFlagNameLength = 15;

QString Latin1(const char* text) {
    return QString::fromLatin1(text);
}

// The build date and time as the compiler gives them: "Jun  1 2015 19:22:17".
QString BuildDate() {
    return QStringLiteral(__DATE__ " " __TIME__);
}

bool MakePrivateFolder(const QString& osPath) {
    return platform::MakeFolder(platform::FromOsPath(osPath).c_str(), kPrivateFolderMode);
}

// A folder of the user's own that is itself a folder (not a link to one) and that nobody else
// may write into (else another user could swap the command's folder for a link).
bool IsOwnPrivateFolder(const QString& osPath) {
    // The order of the tests matters: the fields are looked at only once StatPath() has succeeded,
    // so a path that cannot be examined counts as not private.
    platform::PathStatus status;
    return platform::StatPath(platform::FromOsPath(osPath).c_str(), &status, false) &&
           status.isFolder && !status.isLink && status.ownedByUser && !status.writableByOthers;
}

}  // namespace

// Only prepares the object and its connections. No parameter exists until initialize() is called,
// and with no QObject parent the object is not deleted through an object tree.
AppBase::AppBase()
    : QObject(nullptr),
      appType_(Latin1(appinfo::kType)),
      appShortName_(Latin1(appinfo::kShortName)),
      oldShortName_(Latin1(appinfo::kOldShortName)),
      appVersion_(Latin1(appinfo::kVersion)),
      appMinVersion_(Latin1(appinfo::kMinVersion)),
      appAlias_(Latin1(appinfo::kAlias)),
      appUserGuideFileName_(Latin1(appinfo::kUserGuideFileName)),
      appFinishedFile_(Latin1(appinfo::kDefaultFinishedFile)),
      appCopyright_(Latin1(appinfo::kCopyright)),
      extraProgressSteps_(0),
      intProperty_(0),
      appLogManager_(nullptr),
      globalLogManager_(nullptr) {
    // operator[] creates the empty global group. setParam() refuses a group that is not in the
    // map, so without this line every addParam() call in defineParams() would be rejected.
    paramGroups_[paramkeys::kGlobal.name()];
    globalLogManager_ = logManager();
    // The second request names the one manager after the application.
    appLogManager_ =
        LogManager::instance(appShortName_, QString(), QString(), QString(), QString(), QString());
    // A signal emitted before it is connected is lost, so nothing should be reported through this
    // object ahead of this point.
    ConnectReporter<AppBase>(
        this,
        {&AppBase::writeLog, &AppBase::writeProgress, &AppBase::writeProgressIncrement,
         &AppBase::writeProgressWarning, &AppBase::writeError},
        appLogManager_);

    SISMessageWriter* writer = SISMessageWriter::instance();
    // Without a writer the object still works: the reporter connections above remain, and the
    // signals below simply have no receiver.
    if (writer == nullptr) return;
    using W = SISMessageWriter;
    connect(this, &AppBase::writeVersion, writer, &W::outVersion);
    connect(this, &AppBase::writeParams, writer, &W::outParams);
    connect(this, &AppBase::writeHiddenParam, writer, &W::outHiddenParam);
    connect(this, &AppBase::writeList, writer, &W::outList);
    connect(this, &AppBase::writeTree, writer, &W::outTree);
    connect(this, &AppBase::writeHidden, writer, &W::outHidden);
    connect(this, &AppBase::writeFile, writer, &W::outFile);
    connect(this, &AppBase::writeNumber, writer, &W::outNumber);
    connect(this, &AppBase::writeDate, writer, &W::outDate);
    connect(this, &AppBase::writeTest, writer, &W::outTest);
    connect(this, &AppBase::writeStatus, writer, &W::outStatus);
    connect(this, &AppBase::writeManage, writer, &W::outManage);
    connect(this, &AppBase::writeSetting, writer, &W::outSetting);
    // outSetting_increment is overloaded, so its bare address would be ambiguous. QOverload picks
    // the form with four strings here and the one with five for the grouping signal below.
    connect(this, &AppBase::writeSettingIncrement, writer,
            QOverload<const QString&, const QString&, const QString&, const QString&>::of(
                &W::outSetting_increment));
    connect(this, &AppBase::writeSettingIncrementGrouping, writer,
            QOverload<const QString&, const QString&, const QString&, const QString&,
                      const QString&>::of(&W::outSetting_increment));
    connect(this, &AppBase::writeWarning, writer, &W::outWarning);
    connect(this, &AppBase::writeMissing, writer, &W::outMissing);
    connect(this, &AppBase::clearMessages, writer, &W::clearMessages);
}

AppBase::~AppBase() = default;

LogManager* AppBase::logManager() {
    return LogManager::instance(QString(), QString(), QString(), QString(), QString(), QString());
}

// Sorts Qt's own messages between the log and the user's output. In the switch, return means the
// message has been dealt with, while break sends it on to outError() at the end, so swapping the
// two changes what the user sees.
void AppBase::messageHandler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    LogManager* log = logManager();
    SISMessageWriter* writer = SISMessageWriter::instance();
    // Qt leaves the file null when message context is not compiled in, as is usual in release
    // builds; the log entry then has an empty origin. The variable holds a source file, not a
    // method name.
    const QString method = context.file != nullptr ? QString::fromUtf8(context.file) : QString();
    const QString options = Latin1(framework::kKeyOptions);

    // Qt's own text may quote a path of the data folder.
    const LogMessage logged("%1", logtext::Failure(message));
    // Tested before the type, so a message naming the Clipboard goes to the debug log and nowhere
    // else, even when Qt rates it critical.
    if (message.contains(QLatin1String("Clipboard"))) {
        log->log(loglevel::kDebug, logged, method);
        return;
    }
    switch (type) {
        case QtDebugMsg:
            log->log(loglevel::kDebug, logged, method);
            return;
        case QtWarningMsg:
            // The text tests are case-sensitive and the first match wins. A warning that mentions
            // "argument" or "Unknown option" is raised to an error, so one containing both
            // "argument" and "valid record" is reported as an error and never reaches the sql
            // warning.
            if (message.contains(QLatin1String("argument"))) break;
            if (message.contains(QLatin1String("valid record"))) {
                writer->outWarning(QStringLiteral("sql"), message);
                return;
            }
            if (message.contains(QLatin1String("Unknown option"))) break;
            if (message.contains(QLatin1String("qt_sql_default_connection"))) {
                log->log(loglevel::kDebug, logged, method);
                return;
            }
            writer->outWarning(options, message);
            return;
        case QtCriticalMsg:
            log->log(loglevel::kError, logged, method);
            break;
        case QtFatalMsg:
            log->log(loglevel::kCritical, logged, method);
            break;
        // Takes the remaining type, Qt's info messages, which are neither logged nor shown.
        default:
            return;
    }
    // Reached by critical and fatal messages, which have also been logged, and by the two kinds of
    // warning raised to errors, which have not.
    writer->outError(options, message);
}

// Creates a folder for this command with a localDB folder inside and returns the path of the inner
// one. Every failure is reported by a signal and gives an empty string, so the caller must test
// for that before using the path.
QString AppBase::CreateTempLocalDBFolder(QString name) {
    const QString method = QStringLiteral("AppBase::CreateTempLocalDBFolder");
    if (name.isEmpty()) {
        emit writeLog(loglevel::kError, "No signifigant folder name, cannot create local DB.",
                      method);
        return QString();
    }
    // The name is the last part of a data path; a separator in it must not move the folder out
    // of "hrb".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));

    const long processId = platform::ProcessId();
    const QString tempPath = platform::ToOsPathString(platform::TempFolder().c_str());
    // "hrb" is shared by every command of the user in a shared temporary folder: it must be the
    // user's own private folder, never a link or another user's folder planted there.
    const QString hrbPath = QDir(tempPath).filePath(QStringLiteral("hrb"));
    MakePrivateFolder(hrbPath);  // an existing folder is fine
    QDir dir(hrbPath);

    // With alias "ab", name "x/y", time 14:05:09.123 and process 4711 this gives
    // "ab.x_y.140509123.4711". removeStaleTempFolders() reads the process id by counting parts
    // from the end, so dots inside the name do no harm, but the order of the last parts must stay.
    // The C locale keeps the digits plain whatever the user's language.
    QString folderName =
        appAlias_ + QLatin1Char('.') + name + QLatin1Char('.') +
        QLocale::c().toString(platform::Now().time(), QStringLiteral("hhmmsszzz")) +
        QLatin1Char('.') + QString::number(processId);
    // Captures by reference, so it reports the folder and name as they stand when it is called; in
    // the second branch below that is the temporary folder instead of "hrb".
    auto creationFailed = [&]() {
        emit writeError(QStringLiteral("Initialize"), QStringLiteral("Problem creating folder: ") +
                                                          folderName + QStringLiteral(" in ") +
                                                          dir.absolutePath());
        return QString();
    };
    // The result of creating "hrb" was not looked at; this test decides instead, and it covers
    // both a folder just made and one left from an earlier command.
    if (IsOwnPrivateFolder(hrbPath)) {
        removeStaleTempFolders(hrbPath);
        if (!MakePrivateFolder(dir.filePath(folderName))) return creationFailed();
    } else {
        // Any local user can make "hrb" in a shared temporary folder and so block every command:
        // the command's folder is then one of its own beside it, under a name nobody can guess.
        dir = QDir(tempPath);
        removeStaleTempFolders(tempPath, true);
        // The trailing dot sets the unique characters apart as a last part of their own, as in
        // "ab.x_y.140509123.4711." plus six characters. Without it they would run into the process
        // id, which could then not be read back.
        const std::string unique = platform::MakeUniqueFolder(
            platform::FromOsPath(dir.filePath(folderName + QLatin1Char('.'))).c_str());
        if (unique.empty()) return creationFailed();
        // MakeUniqueFolder() hands back a whole path, while the steps below need only the last
        // part, relative to dir.
        folderName = QFileInfo(platform::ToOsPathString(unique.c_str())).fileName();
    }
    // QDir::cd() leaves dir unchanged when it fails, so the message names the parent folder that
    // was being searched.
    if (!dir.cd(folderName)) {
        emit writeError(QStringLiteral("Initialize"), QStringLiteral("Problem moving to folder: ") +
                                                          folderName + QStringLiteral(" in ") +
                                                          dir.absolutePath());
        return QString();
    }
    if (!MakePrivateFolder(dir.filePath(QStringLiteral("localDB")))) {
        emit writeError(QStringLiteral("Initialize"),
                        QStringLiteral("Problem creating localDB path: ") + dir.absolutePath());
        return QString();
    }
    if (!dir.cd(QStringLiteral("localDB"))) {
        emit writeError(
            QStringLiteral("Initialize"),
            QStringLiteral("Problem moving to localDB folder in: ") + dir.absolutePath());
        return QString();
    }
    // The temporary folder is named after the data folder.
    emit writeLog(loglevel::kDebug,
                  LogMessage("Loading local database: %1", logtext::File(dir.absolutePath())),
                  method);
    // This is the inner localDB folder; the folder carrying the process id is its parent.
    return dir.absolutePath();
}

// Deletes folders left by commands that no longer run. It works by name first, then by process,
// then by ownership, and deletes only what passes all three. If the folder cannot be listed it
// returns without a report, since the new folder can be made regardless.
void AppBase::removeStaleTempFolders(const QString& hrbPath, bool uniqueSuffix) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(platform::FromOsPath(hrbPath).c_str(), &entries)) return;
    const QString prefix = appAlias_ + QLatin1Char('.');
    for (const platform::FolderEntry& entry : entries) {
        const QString name = platform::NarrowToQt(entry.name.c_str());
        // The prefix includes the dot, so alias "ab" does not match a folder named
        // "abc.x.140509123.4711". Links are skipped so that nothing is deleted through them.
        if (!entry.isFolder || entry.isLink || !name.startsWith(prefix)) continue;
        // <alias>.<name>.<time>.<process id>, in the shared temporary folder followed by the
        // six characters that made it unique: the folder outlives its process only when that
        // process was killed before its clean-up.
        if (uniqueSuffix && name.section(QLatin1Char('.'), -1).size() != 6) continue;
        bool isNumber = false;
        const long owner =
            name.section(QLatin1Char('.'), uniqueSuffix ? -2 : -1, uniqueSuffix ? -2 : -1)
                .toLong(&isNumber);
        // The number test comes first, because a failed conversion yields 0, which is no real
        // owner. If the system has given the id to a new process, the folder is taken to be in use
        // and stays for a later call.
        if (!isNumber || platform::ProcessExists(owner)) continue;
        const QString path = QDir(hrbPath).filePath(name);
        // A matching name proves nothing in a folder that others can write to, so ownership is
        // checked before the whole tree is deleted.
        if (!IsOwnPrivateFolder(path)) continue;
        platform::RemoveTree(platform::FromOsPath(path).c_str());
        emit writeLog(
            loglevel::kDebug,
            LogMessage("Removed the temporary folder of an ended command: %1", logtext::File(path)),
            QStringLiteral("AppBase::CreateTempLocalDBFolder"));
    }
}

// Clears the results of an earlier run so that they cannot be taken for those of the current one.
// The two names must match those in writeStatusFiles(). An empty folder means there is nothing to
// remove.
void AppBase::removeStatusFiles(const QString& folder) {
    if (folder.isEmpty()) return;
    const QDir dir(platform::OsPathFromCommandLine(folder));
    for (const QString& name : {appType_ + QStringLiteral("Status.tmp"), appFinishedFile_})
        platform::RemoveFile(platform::FromOsPath(dir.filePath(name)).c_str());
}

// Ends a command: status files first, then clean-up, then the final code. If writing fails, code 0
// becomes 1, while a code such as 3 is returned unchanged, so the original failure is not hidden.
int AppBase::finish(int code, const QString& folder, const QString& message) {
    // Reset on each call, or a failed write in an earlier call would spoil this result.
    statusWriteFailed_ = false;
    writeStatusFiles(code, folder, message);
    cleanUp();
    return code == 0 && statusWriteFailed_ ? 1 : code;
}

// Writes the status line and the finished mark, or nothing when no folder was given. Failures are
// kept in statusWriteFailed_ for finish() instead of being returned.
void AppBase::writeStatusFiles(int code, const QString& folder, const QString& message) {
    if (folder.isEmpty()) return;
    const QString succeeded = Latin1(framework::kStatusSucceeded);
    const QChar tab = QLatin1Char(framework::kFieldSeparator);
    // The file is one TAB-separated line: the message must not add a field or a line.
    const QString line =
        QLocale::c().toString(platform::Now(), QStringLiteral("yyyy/MM/dd hh:mm:ss")) + tab +
        (code == 0 ? succeeded : Latin1(framework::kStatusFailed)) + tab +
        (code == 0 ? succeeded : SISMessageWriter::fieldText(message));
    // The status line is written before the finished mark, so a reader that waits for the mark
    // does not come too early. Both writes are tried even when the first one fails.
    for (const auto& [name, text] :
         {std::pair<QString, QString>{appType_ + QStringLiteral("Status.tmp"), line},
          {appFinishedFile_, QStringLiteral("finished")}}) {
        // The front end reads these files: one written in part, or not at all, is a failure of
        // the command, not something to pass over.
        if (!LogManager::writeStatusLine(folder, name, text)) {
            statusWriteFailed_ = true;
            emit writeError(QStringLiteral("Status"), QStringLiteral("Could not write ") + name +
                                                          QStringLiteral(" in ") + folder);
        }
    }
}

// Registers the parameters and then publishes the application's properties under their member
// names, trailing underscore included. The members must hold their final text before this call, as
// a later change to one does not update its published entry.
void AppBase::initialize() {
    defineParams();
    paramValues_.insert(QStringLiteral("appTitle_"), appTitle_);
    paramValues_.insert(QStringLiteral("appType_"), appType_);
    paramValues_.insert(QStringLiteral("appShortName_"), appShortName_);
    paramValues_.insert(QStringLiteral("appVersion_"), appVersion_);
    paramValues_.insert(QStringLiteral("appFrameworkVersion_"), appFrameworkVersion_);
    paramValues_.insert(QStringLiteral("appAlias_"), appAlias_);
    paramValues_.insert(QStringLiteral("appUserGuideFileName_"), appUserGuideFileName_);
    paramValues_.insert(QStringLiteral("appCopyright_"), appCopyright_);
    paramValues_.insert(QStringLiteral("appFinishedFile_"), appFinishedFile_);
    appBuildDate_ = BuildDate();
    paramValues_.insert(QStringLiteral("appBuildDate_"), appBuildDate_);
}

void AppBase::reportProblem(QString message) {
    emit writeError(QStringLiteral("App Problem"), message);
}

QString AppBase::AppDataPath() {
    const QString method = QStringLiteral("SISConfig::AppDataPath");
    // The path is kept in two spellings: ToOsPathString() gives the one used to reach the disk,
    // while the returned text keeps its backslashes.
    const std::string folder = platform::AppDataFolder();  // ends in a backslash
    QDir().mkpath(platform::ToOsPathString(folder.c_str()));
    QString path = platform::NarrowToQt(folder.c_str());
    // Takes off the closing backslash, because the pieces joined on below begin with one.
    // "D:\data\" becomes "D:\data", and a bare "\" becomes empty and is caught by the next test.
    if (path.endsWith(QLatin1Char('\\'))) path.chop(1);
    // Only the base folder is tested. When it is missing the bare path is returned, possibly empty
    // and without the application's subfolders; the existence of the final result is not checked.
    if (path.isEmpty() || !QDir(platform::ToOsPathString(folder.c_str())).exists()) {
        emit writeLog(loglevel::kWarning,
                      LogMessage("appPath: %1 doesn't exist or is blank", logtext::File(path)),
                      method);
        return path;
    }
    // isNull() is narrower than isEmpty(): fromLatin1() gives a null string for a null pointer,
    // whereas an empty literal passes this test. The fallback path ends in a backslash, unlike the
    // normal result.
    if (oldShortName_.isNull()) {
        emit writeLog(loglevel::kError,
                      "oldShortName_ not defined, please set in ApplicationBase, will try from "
                      "base appPath folder",
                      method);
        return path + QStringLiteral("\\Kestravane\\");
    }
    const QString result = path + QStringLiteral("\\Kestravane\\") + oldShortName_;
    emit writeLog(loglevel::kInfo, LogMessage("appPath: %1", logtext::File(result)), method);
    return result;
}

// ---- parameter model ----

ParamDefinition* AppBase::addParam(QString group, QString key, QString paramname, QString type,
                                   QString help, QString defaultValue) {
    // Adds only the origin and level for log entries; registerParam() does the work and may return
    // null for an unknown group.
    return registerParam(group, key, paramname, type, help, defaultValue,
                         QStringLiteral("AppBase::addParam"), loglevel::kWarning);
}

ParamDefinition* AppBase::registerParam(const QString& group, const QString& key,
                                        const QString& paramname, const QString& type,
                                        const QString& help, const QString& defaultValue,
                                        const QString& method, int longNameLevel) {
    // Each key is appended in order of registration, and getParamValueAt() and getSwitchValueAt()
    // use that position. This happens on every call, even when setParam() then only redefines an
    // existing parameter.
    if (type == QLatin1String(kTypeSwitch))
        switchKeys_.append(key);
    else
        optionKeys_.append(key);

    if (type == QLatin1String(kTypePassword)) {
        // A password key is expected to contain the encode marker. The key without it is then
        // listed as an option too, so both spellings are known, although only the marked one gets
        // a definition; findParamDefinition() bridges the two. If removing the marker changes
        // nothing, there was none and a warning is logged.
        QString plainKey = key;
        plainKey.remove(QLatin1String(kEncodeMarker));
        if (plainKey == key) {
            emit writeLog(loglevel::kWarning,
                          LogMessage("Parameter: %1 is a Password style parameter, but does not "
                                     "use 'encode' this means it will not be encoded.",
                                     logtext::Program(key)),
                          method);
        } else {
            optionKeys_.append(plainKey);
        }
    }

    QString name = paramname;
    // Applies to flags alone. A name of 15 characters stays whole, and one of 20 loses its last
    // five after the full name has been logged.
    if (type == QLatin1String(kTypeFlag) && name.size() > kFlagNameLength) {
        emit writeLog(longNameLevel,
                      LogMessage("Parameter: %1 has a paramname that is too long: %2",
                                 logtext::Program(key), logtext::Program(paramname)),
                      method);
        name.truncate(kFlagNameLength);
    }
    return setParam(group, key, name, type, help, defaultValue);
}

// Adds a definition to a group or redefines the one with the same key in that group. The group
// must already exist, otherwise an error is logged and null is returned.
ParamDefinition* AppBase::setParam(const QString& group, const QString& key,
                                   const QString& paramname, const QString& type,
                                   const QString& help, const QString& defaultValue) {
    auto found = paramGroups_.find(group);
    if (found == paramGroups_.end()) {
        emit writeLog(loglevel::kError,
                      "Tried to set a parameter for a non-existant group, please contact Harbrell "
                      "Support.",
                      QStringLiteral("SISConfig::setParam"));
        return nullptr;
    }
    for (const auto& existing : found->second) {
        if (existing->key() == key) {
            // The existing object is changed in place, so pointers handed out earlier stay valid.
            // The new default value is not passed on here, so it has no effect on a parameter that
            // already exists.
            existing->redefine(paramname, group, type, help);
            return existing.get();
        }
    }
    // The group owns the definition, and paramByKey_ and callers hold plain pointers to it. Growth
    // of the group moves the owning pointers, not the definitions, so those stay valid.
    found->second.push_back(
        std::make_unique<ParamDefinition>(key, paramname, group, type, help, defaultValue));
    ParamDefinition* definition = found->second.back().get();
    // The search above covers one group only. A key that also exists in another group gets a
    // second definition, and this lookup then leads to the newer one.
    paramByKey_.insert(key, definition);
    return definition;
}

void AppBase::addGroupRequirement(const QString& group, const QStringList& keys) {
    // Each call adds one alternative: the keys of a single call are needed together, while
    // separate calls are choices of which one is enough.
    groupRequirements_[group].append(keys);
}

void AppBase::addGroupPrerequisite(const QString& group, const QString& otherGroup) {
    // Unlike the alternatives of a requirement, all prerequisites of a group have to hold.
    groupPrerequisites_[group].append(otherGroup);
}

// An index outside the list gives an empty string instead of failing, which looks the same as an
// option without a value.
QString AppBase::getParamValueAt(int i) const {
    return i >= 0 && i < optionKeys_.size() ? getParamValue(optionKeys_.at(i)) : QString();
}

bool AppBase::getSwitchValueAt(int i) const {
    return i >= 0 && i < switchKeys_.size() && getSwitchValue(switchKeys_.at(i));
}

// Tries the key as given, then with the encode marker added, then with it removed, so a password
// parameter is found by either spelling. The exact key comes first, so a definition of its own is
// preferred to a variant.
ParamDefinition* AppBase::findParamDefinition(const QString& key) const {
    if (ParamDefinition* exact = paramDefinitions(key)) return exact;
    const QString marker = QLatin1String(kEncodeMarker);
    if (ParamDefinition* encoded = paramDefinitions(key + marker)) return encoded;
    QString plain = key;
    plain.remove(marker);
    return paramDefinitions(plain);
}

// The pointers still belong to the group. An unknown group gives an empty list just like a group
// without parameters, so a caller that must tell them apart asks hasParamGroup() first.
QList<ParamDefinition*> AppBase::groupParams(const QString& group) const {
    QList<ParamDefinition*> list;
    auto found = paramGroups_.find(group);
    if (found == paramGroups_.end()) return list;
    for (const auto& definition : found->second) list.append(definition.get());
    return list;
}

// Does not stop at the first failure, so the user learns of all missing values in one go.
int AppBase::checkParams(QStringList keys) {
    int result = 0;
    for (const QString& key : keys) {
        const int r = checkParam(key);
        if (r != 0) result = r;
    }
    return result;
}

int AppBase::checkParam(const QString& key) {
    // An empty key asks for nothing and therefore counts as met.
    if (key.isEmpty() || !getParamValue(key).isEmpty()) return 0;
    const QString missing = QStringLiteral(" missing or blank.");
    if (ParamDefinition* exact = paramDefinitions(key)) {
        emit writeMissing(key, exact->paramname() + missing);
    } else if (ParamDefinition* variant = findParamDefinition(key)) {
        // Reports the key the parameter is really defined under, for example the marked spelling
        // when the plain one was asked for, so that the user sees a name the application knows.
        emit writeMissing(variant->key(), variant->paramname() + missing);
    } else {
        emit writeMissing(key, QStringLiteral("Missing or blank."));
    }
    return 1;
}

int AppBase::checkGroupRequirements(const QString& group) {
    // Each outer call starts with a fresh list, so the groups visited by one check do not affect
    // the next.
    QStringList visiting;
    return checkGroupRequirements(group, &visiting);
}

// Goes depth first: prerequisites, then the group's own alternatives. Groups stay on the list
// after their visit. If A needs B and C, and both need D, then D is checked once; the second time
// 0 is right, because a failure of D would already have ended the whole check.
int AppBase::checkGroupRequirements(const QString& group, QStringList* visiting) {
    // A group reached again through its own prerequisites adds nothing new; without this a
    // circle of prerequisites would never end.
    if (visiting->contains(group)) return 0;
    visiting->append(group);
    for (const QString& prerequisite : groupPrerequisites_.value(group)) {
        if (prerequisite.isEmpty()) continue;
        const int r = checkGroupRequirements(prerequisite, visiting);
        if (r != 0) return r;
    }
    const QList<QStringList> alternatives = groupRequirements_.value(group);
    // A group without registered requirements passes.
    if (alternatives.isEmpty()) return 0;
    for (const QStringList& keys : alternatives) {
        // Starts as true, so an alternative with no keys is met at once.
        bool holds = true;
        // Every key is checked, so each missing one queues its own line.
        for (const QString& key : keys) {
            if (checkParam(key) != 0) holds = false;
        }
        // The first alternative that holds settles the matter. Lines queued by alternatives that
        // failed before it remain queued.
        if (holds) return 0;
    }
    emit writeWarning(group, QStringLiteral("Required parameter missing."));
    return 1;
}

// Tells whether validation was asked for, that is, whether the option holds a whole decimal
// number. "3" gives true and 3; an empty value, "3x" or "0x2" gives false and 0. The caller may
// pass null if it needs only the answer.
bool AppBase::validationNumber(int* n) const {
    bool ok = false;
    const int value = getParamValue(paramkeys::kValidate.name()).toInt(&ok, 10);
    if (n != nullptr) *n = ok ? value : 0;
    return ok;
}

// Opens the progress that endProgress() closes. The total is the number of lines to expect, or 0
// when no count is given.
void AppBase::startProgress(int total) {
    emit writeProgress(Latin1(kTagStartProgress), total);
}

void AppBase::endProgress() {
    emit writeProgress(Latin1(kTagEndProgress), -1);
}

// ---- answers of the params command ----

int AppBase::returnParameter(ParamDefinition* param, QString& message) {
    int n = 0;
    // In validation mode the answer comes from fixed sample rows and no handler runs. The number
    // given by the user also becomes the return value.
    if (validationNumber(&n)) return validationAnswer(param, n, message);

    startProgress(0);
    const QString key = param->key();
    const QString& type = param->type();
    int result = 1;
    try {
        // The type decides the handler. File, number and date answer from the values stored in the
        // definition and so receive the parameter itself; the others receive just its key.
        if (type == QLatin1String(kTypeList)) {
            result = returnListParam(key);
        } else if (type == QLatin1String(kTypeBridgeList)) {
            result = returnBridgeListParam(key);
        } else if (type == QLatin1String(kTypeDistrictList)) {
            result = returnDistrictListParam(key);
        } else if (type == QLatin1String(kTypeSchoolList)) {
            result = returnSchoolListParam(key);
        } else if (type == QLatin1String(kTypeYearList)) {
            result = returnYearListParam(key);
        } else if (type == QLatin1String(kTypeFile)) {
            result = returnFileParam(param);
        } else if (type == QLatin1String(kTypeNumber)) {
            result = returnNumberParam(param);
        } else if (type == QLatin1String(kTypeDate)) {
            result = returnDateParam(param);
        } else if (type == QLatin1String(kTypeTree)) {
            result = returnTreeParam(key);
        } else if (type == QLatin1String(kTypeHidden)) {
            result = returnHiddenParam(key);
        } else if (type == QLatin1String(kTypeDefault)) {
            result = returnDefaultParam(key);
        } else {
            // This branch leaves early, so it has to close the progress itself.
            message = QStringLiteral("No parameter return set for type: ") + type;
            emit writeError(QStringLiteral("No Parameter Return Type Set"), message);
            endProgress();
            return 1;
        }
    } catch (...) {
        // Turns any exception from a handler into a message and code 1, so that it does not leave
        // the command and the progress is still closed below.
        message = QStringLiteral(
            "Application threw an uncaught exception, please contact Harbrell Software Support to "
            "fix this issue.");
        emit writeError(QStringLiteral("App Problem"), message);
        result = 1;
    }
    endProgress();
    return result;
}

// Sends sample rows that depend on the type alone and returns n, so a validate value of 2 on a
// list type sends three rows and returns 2.
int AppBase::validationAnswer(ParamDefinition* param, int n, QString& message) {
    struct Row {
        const char* key;
        const char* name;
    };
    struct ListAnswer {
        const char* type;
        // Every entry must fill all three rows. An omitted one would hold null pointers and still
        // be sent, as a row with empty texts.
        Row rows[3];
    };
    static const ListAnswer kLists[] = {
        {kTypeList, {{"1", "List 1"}, {"2", "List 2"}, {"3", "List 3"}}},
        {kTypeBridgeList, {{"1", "Bob"}, {"2", "Jim"}, {"3", "Tessa"}}},
        {kTypeDistrictList,
         {{"1", "First District (1)"}, {"2", "Second District (2)"}, {"3", "Third District (3)"}}},
        {kTypeSchoolList, {{"1", "Elementary (1)"}, {"2", "Middle (2)"}, {"3", "High School (3)"}}},
        {kTypeYearList, {{"2008", "2008-2009"}, {"2009", "2009-2010"}, {"2010", "2010-2011"}}},
    };

    const QString key = param->key();
    const QString& type = param->type();
    for (const ListAnswer& list : kLists) {
        if (type != QLatin1String(list.type)) continue;
        for (const Row& row : list.rows)
            emit writeList(type, key, Latin1(row.key), Latin1(row.name), QString());
        return n;
    }
    if (type == QLatin1String(kTypeFile)) {
        for (const char* pattern : {"*.dat", "*.exe", "*.*"})
            emit writeFile(key, Latin1(pattern), QString());
    } else if (type == QLatin1String(kTypeNumber)) {
        emit writeNumber(key, QStringLiteral("min=3"), QString());
        emit writeNumber(key, QStringLiteral("max=9"), QString());
    } else if (type == QLatin1String(kTypeDate)) {
        emit writeDate(key, QStringLiteral("2009-09-08"), QStringLiteral("2010-06-18"), QString());
    } else {
        // Types without sample data, such as tree, hidden and default, end here and return 1
        // whatever n is.
        message = QStringLiteral("No parameter return set for type: ") + type;
        emit writeError(QStringLiteral("No Parameter Return Type Set"), message);
        endProgress();
        return 1;
    }
    return n;
}

int AppBase::returnTreeParam(QString key) {
    // Supplies no tree: the error says that nothing handles this key, and returnParameter() passes
    // the 1 on to its caller. The hidden and default types below answer in the same way.
    emit writeError(
        QStringLiteral("App Problem"),
        QStringLiteral("Method to handle tree parameter has not been defined for: ") + key);
    return 1;
}

int AppBase::returnHiddenParam(const QString& key) {
    emit writeError(
        QStringLiteral("App Problem"),
        QStringLiteral("Method to handle hidden parameter has not been defined for: ") + key);
    return 1;
}

int AppBase::returnDefaultParam(const QString& key) {
    emit writeError(
        QStringLiteral("App Problem"),
        QStringLiteral("Method to handle default parameter has not been defined for: ") + key);
    return 1;
}

int AppBase::returnBridgeListParam(QString key) {
    return undefinedMethod(key);
}

int AppBase::returnDistrictListParam(QString key) {
    return undefinedMethod(key);
}

int AppBase::returnSchoolListParam(QString key) {
    return undefinedMethod(key);
}

int AppBase::returnYearListParam(QString key) {
    return undefinedMethod(key);
}

// Shared answer of the bridge, district, school and year lists. It sends a warning where the tree,
// hidden and default types send an error, but the code is 1 as well.
int AppBase::undefinedMethod(QString name) {
    emit writeWarning(QStringLiteral("Not defined"),
                      QStringLiteral("Tried to call undefined method: ") + name);
    return 1;
}

int AppBase::returnFileParam(ParamDefinition* param) {
    // One line per stored pattern. A parameter without values sends nothing and still succeeds.
    for (const QString& pattern : param->values()) emit writeFile(param->key(), pattern, QString());
    return 0;
}

int AppBase::returnNumberParam(ParamDefinition* param) {
    // Bounds are passed on as text in their stored order, without being checked here; no values
    // means no lines and success.
    for (const QString& bound : param->values()) emit writeNumber(param->key(), bound, QString());
    return 0;
}

int AppBase::returnDateParam(ParamDefinition* param) {
    const QStringList values = param->values();
    // No values means no limits and nothing is sent. Two or three values fit the fields of
    // writeDate(), the third being left empty when there are two. One value, or more than three,
    // is a mistake in the application's own settings and not in the user's input.
    switch (values.size()) {
        case 0:
            return 0;
        case 2:
            emit writeDate(param->key(), values.at(0), values.at(1), QString());
            return 0;
        case 3:
            emit writeDate(param->key(), values.at(0), values.at(1), values.at(2));
            return 0;
        default:
            emit writeError(
                QStringLiteral("Date Settings Incorrect"),
                QStringLiteral("Incorrect application settings for this date parameter: ") +
                    param->key());
            return 1;
    }
}

// ---- commands ----

int AppBase::commandHelp() {
    startProgress(0);
    endProgress();
    return 1;
}

int AppBase::commandParams(QString& message) {
    // Has two uses: without a key it lists the parameters of a group, and with one it answers for
    // that single parameter. Each way out of this method that fails sends an empty progress pair,
    // so the reader always gets a start and an end.
    const QString queried = getParamValue(paramkeys::kParamKey.name());
    if (queried.isEmpty()) {
        const QString group = getParamValue(paramkeys::kGroup.name());
        // Asked separately because an unknown group is an error, while a known group without
        // parameters succeeds with no lines.
        if (!hasParamGroup(group)) {
            message = QStringLiteral("No parameters for this group");
            emit writeWarning(paramkeys::kGroup.name(), message);
            startProgress(0);
            endProgress();
            return 1;
        }
        const QList<ParamDefinition*> params = groupParams(group);
        startProgress(params.size());
        for (ParamDefinition* p : params)
            emit writeParams(p->key(), p->type(), p->paramname(), p->help(), p->defaultValue());
        endProgress();
        return 0;
    }

    // Only the exact key counts here. The plain spelling of a marked password key is therefore
    // answered as not existing.
    ParamDefinition* param = paramDefinitions(queried);
    if (param == nullptr) {
        message = queried + QStringLiteral(" does not exist in this Application.");
        emit writeWarning(paramkeys::kParamKey.name(), message);
        startProgress(0);
        endProgress();
        return 1;
    }
    // Checks the groups this one builds on, but not the requirements of the parameter's own group,
    // so a parameter can be queried while its own group is still incomplete.
    for (const QString& prerequisite : groupPrerequisites_.value(param->group())) {
        if (prerequisite.isEmpty()) continue;
        const int r = checkGroupRequirements(prerequisite);
        if (r != 0) {
            startProgress(0);
            endProgress();
            message = QStringLiteral(
                "Requirements for group were not met, ie missing/incorrect parameters.");
            return r;
        }
    }
    // The values that the answer itself depends on are checked last, once the prerequisites hold.
    const int r = checkParams(param->settingKeys());
    if (r != 0) {
        message = QStringLiteral("Required params missing.");
        emit writeWarning(paramkeys::kParams.name(), message);
        startProgress(0);
        endProgress();
        return r;
    }
    // The checks may have queued lines for alternatives that failed before another one held. The
    // requirements as a whole are met by now, so those lines are dropped before the answer is
    // sent.
    emit clearMessages();
    return returnParameter(param, message);
}

int AppBase::commandTest(QString group, QString& message) {
    return runTestCommand(
        group, message, appType_ + QStringLiteral(" Problem"),
        appType_ + QStringLiteral(" threw an uncaught exception, please contact "
                                  "Harbrell Software Support to fix this issue."));
}

// Common course of a test; callers supply only the texts for an exception. When the requirements
// fail, testParameters() is not run and the failure line is sent here. The line for a test that
// did run is not sent here, so it is left to testParameters().
int AppBase::runTestCommand(const QString& group, QString& message, const QString& problemKey,
                            const QString& problemText) {
    startProgress(0);
    const int r = checkGroupRequirements(group);
    if (r != 0) {
        message = QStringLiteral("Parameter not valid.");
        emit writeTest(Latin1(kTestFail), group, message);
        endProgress();
        return r;
    }
    int result = 1;
    try {
        result = testParameters(group, message);
    } catch (...) {
        message = problemText;
        emit writeError(problemKey, message);
        // A test that could not finish has not shown that the parameters are good.
        result = 1;
    }
    endProgress();
    return result;
}

int AppBase::commandVersion() {
    // With short name "Tool" and type "Batch" the displayed name is "Tool (Batch)".
    writeVersionLines(appShortName_ + QStringLiteral(" (") + appType_ + QLatin1Char(')'));
    return 0;
}

void AppBase::writeVersionLines(const QString& versionName) {
    // One step for the single version line. The user guide is expected in the help folder beside
    // the program, so its path follows the installation, not the current folder.
    startProgress(1);
    emit writeVersion(
        appAlias_, appVersion_, appMinVersion_, versionName,
        QCoreApplication::applicationDirPath() + QStringLiteral("/help/") + appUserGuideFileName_);
    endProgress();
}

// ---- validation forms ----

int AppBase::validateHelp(int n) {
    // Like the other validation forms, it plays out a set course of output and returns the number
    // it was given.
    startProgress(0);
    endProgress();
    return n;
}

int AppBase::validateParams(int n, QString& message) {
    const QString queried = getParamValue(paramkeys::kParamKey.name());
    switch (n) {
        case 0:
            // Runs the real command. As the validate option is still set, returnParameter()
            // answers a queried parameter with sample rows and 0.
            return commandParams(message);
        case 1:
            // Plays out unmet requirements. The warnings and the message appear only for a queried
            // parameter, since listing a group has no such check.
            if (!queried.isEmpty()) {
                emit writeWarning(paramkeys::kConnection.name(),
                                  QStringLiteral("Required parameter missing."));
                emit writeMissing(paramkeys::kDsn.name(), QStringLiteral("DSN missing or blank."));
            }
            startProgress(0);
            endProgress();
            if (!queried.isEmpty())
                message = QStringLiteral(
                    "Requirements for group were not met, ie missing/incorrect parameters.");
            return n;
        case 2:
            // Sends nothing at all, not even a progress pair.
            return n;
        case 3:
            // The progress stays open, as it would for a command that breaks off midway; adding an
            // end would make this case the same as the default one.
            startProgress(0);
            return n;
        case 4:
            // Plays out an unknown group or an unknown parameter, depending on whether a key was
            // given, as commandParams() does.
            if (queried.isEmpty()) {
                message = QStringLiteral("No parameters for this group");
                emit writeWarning(paramkeys::kGroup.name(), message);
            } else {
                message = queried + QStringLiteral(" does not exist in this App.");
                emit writeWarning(paramkeys::kParamKey.name(), message);
            }
            startProgress(0);
            endProgress();
            return n;
        default:
            startProgress(0);
            endProgress();
            return n;
    }
}

// 0 plays out a passed test and 1 a failed one. Other numbers follow validateRun(), where 2 is
// silent and 3 leaves the progress open.
int AppBase::validateTest(int n, QString group, QString& message) {
    switch (n) {
        case 0:
            startProgress(0);
            emit writeProgressIncrement(QStringLiteral("Beginning test..."));
            message = QStringLiteral("Connection Successful.");
            emit writeTest(Latin1(kTestSuccess), group, message);
            endProgress();
            return n;
        case 1:
            startProgress(0);
            message = QStringLiteral("Parameter not valid.");
            emit writeTest(Latin1(kTestFail), group, message);
            endProgress();
            return n;
        default:
            return validateRun(n);
    }
}

// Also serves the manage and support forms. 2 sends nothing, 3 sends a start without an end, and
// any other number sends the pair.
int AppBase::validateRun(int n) {
    if (n == 2) return n;
    startProgress(0);
    if (n != 3) endProgress();
    return n;
}

int AppBase::validateManage(int n) {
    return validateRun(n);
}

int AppBase::validateSupport(int n) {
    return validateRun(n);
}

int AppBase::validateVersion(int n) {
    switch (n) {
        case 0:
            // The qualified name calls this class's version even if a derived class overrides it,
            // so the output here is the standard version line.
            AppBase::commandVersion();
            return n;
        case 1:
            // In this form 1 leaves the progress open, and 3 falls to the default and sends the
            // pair, unlike validateRun().
            startProgress(1);
            return n;
        case 2:
            return n;
        default:
            startProgress(0);
            endProgress();
            return n;
    }
}

// Registers the parameters common to all commands. The global group must exist by now, which the
// constructor sees to.
void AppBase::defineParams() {
    using namespace paramkeys;
    const QString global = kGlobal.name();
    const QString none;
    // The only switch in this list, so it alone goes to the switch keys. If nothing was registered
    // before, the options that follow take positions 0 for kGroup to 5 for kValidate, and
    // inserting one shifts those after it.
    addParam(global, kHelpOption.name(), QStringLiteral("Help"), Latin1(kTypeSwitch),
             QStringLiteral("Show command line usage."), none);
    addParam(global, kGroup.name(), QStringLiteral("Group"), Latin1(kTypeDefault),
             QStringLiteral("Set group."), none);
    addParam(global, kParamKey.name(), QStringLiteral("Param Key"), Latin1(kTypeDefault),
             QStringLiteral("Return parameter information"), none);
    addParam(global, kPath.name(), QStringLiteral("Output Folder"), Latin1(kTypeFolder),
             QStringLiteral("Set the Output Folder"), none);
    addParam(global, kLogPath.name(), QStringLiteral("Log Folder"), Latin1(kTypeFolder),
             QStringLiteral("Set the Log Folder"), none);
    addParam(global, kLog.name(), QStringLiteral("Log"), Latin1(kTypeDefault),
             QStringLiteral("Set the logging style."), none);
    addParam(global, kValidate.name(), QStringLiteral("Validate"), Latin1(kTypeDefault),
             QStringLiteral("Validate command line interface features."), none);
    // Two calls make two alternatives, so either the group or the parameter key is enough. Both
    // keys in one call would make both compulsory.
    addGroupRequirement(kParams.name(), {kGroup.name()});
    addGroupRequirement(kParams.name(), {kParamKey.name()});
    // An alternative without keys always holds. Since alternatives are tried in order, one added
    // later for this group would never be reached.
    addGroupRequirement(kRun.name(), {});
    // kInPath is not among the parameters registered above. Unless it is registered elsewhere,
    // checkParam() reports it with the generic text instead of a display name.
    addGroupRequirement(kManage.name(), {kInPath.name()});
}
