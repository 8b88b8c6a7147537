#include "app/builderbase.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <tuple>

#include "app/paramdecoder.h"
#include "core/xexception.h"
#include "framework/appinfo.h"
#include "framework/logmanager.h"
#include "framework/paramkey.h"
#include "framework/sismessagewriter.h"
#include "framework/statictables.h"
#include "libraries/qt_getopt/getopt.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/oserror.h"
#include "platform/path.h"
#include "platform/signals.h"

using namespace framework;

namespace {

const char kHiddenValue[] = "<hidden>";
// How long run and support wait for another command to leave the data folder.
constexpr int kDataFolderLockWaitMs = 5000;

QString Latin1(const char* text) {
    return QString::fromLatin1(text);
}

bool IsType(const ParamDefinition* definition, const char* type) {
    return definition != nullptr && definition->type() == QLatin1String(type);
}

// A word that the parser reads as a plain word, not as an option.
bool IsPlainWord(const QString& word) {
    return word.size() == 1 || !word.startsWith(QLatin1Char('-'));
}

bool IsUsageHidden(const ParamDefinition* definition) {
    for (const char* type : kUsageHiddenTypes) {
        if (IsType(definition, type)) return true;
    }
    return false;
}

// A folder or file value as the program uses it. Windows' argument rules turn the backslash
// before a closing quote into a quote; it is turned back. A trailing "/" (which shell completion
// adds) is dropped, so "/data/school/" and "/data/school" are the same folder.
QString PreparedPath(QString value) {
    value.replace(QLatin1Char('"'), QLatin1Char('\\'));
    while (value.size() > 1 && value.endsWith(QLatin1Char('/'))) value.chop(1);
    return value;
}

// Why a folder value cannot be used, as the start of the refusal line (its value follows), or
// empty when it can. `prepared` is the value as the program uses it, `given` as it was typed.
QString RefusedFolderReason(const QString& prepared, const QString& given) {
    if (prepared.isEmpty()) return QString();
    // Inside, a backslash separates folders ("a\b" is b inside a), and Windows' argument rules
    // make a double quote one.
    if (given.contains(QLatin1Char('\\')) || given.contains(QLatin1Char('"')))
        return QStringLiteral(
            "a backslash or a double quote in its name would be read as a "
            "folder separator: ");
    if (!platform::IsFaithfulPath(prepared))
        return QStringLiteral("its name has characters outside Windows-1252: ");
    return QString();
}

}  // namespace

BuilderBase::BuilderBase() {
    appFrameworkVersion_ = Latin1(appinfo::kFrameworkVersion);
}

BuilderBase::~BuilderBase() = default;

int BuilderBase::processCommandLine(int argc, char** argv) {
    try {
        return runCommand(argc, argv);
    } catch (const XException& e) {
        return endAfterProblem(LogMessage("%1", logtext::Failure(e.what())));
    } catch (const std::bad_alloc&) {
        return endAfterProblem(LogMessage(NightAccount::kNoMemory));
    } catch (const std::exception& e) {
        return endAfterProblem(LogMessage("%1", logtext::Failure(QString::fromUtf8(e.what()))));
    } catch (...) {
        return endAfterProblem(LogMessage("Unknown exception."));
    }
}

void BuilderBase::ReportUnfinishedCommand(int argc, char** argv, const char* reason) {
    // Straight to the descriptor: the message writer may be gone, or never made.
    std::fputs("error\tBuilder Problem\t", stderr);
    std::fputs(reason, stderr);
    std::fputs("\n", stderr);
    std::fflush(stderr);
    // The leftmost "--path=" is the parser's, as for any repeated option.
    QString given;
    for (int i = 1; i < argc && given.isEmpty(); ++i) {
        const QString word = QString::fromUtf8(argv[i]);
        if (word.startsWith(QLatin1String("--path="))) given = word.mid(7);
    }
    const QString path = PreparedPath(given);
    if (path.isEmpty() || !RefusedFolderReason(path, given).isEmpty()) return;
    const std::string folder = platform::FromOsPath(platform::OsPathFromCommandLine(path));
    platform::PathStatus status;
    if (!platform::StatPath(folder.c_str(), &status) || !status.isFolder) return;
    // The status files of a folder another command holds are that command's.
    platform::FolderLock lock;
    if (!lock.Acquire(folder.c_str(), 0) && platform::LastError() == platform::kErrSharingViolation)
        return;
    const QChar tab = QLatin1Char(kFieldSeparator);
    const QString line =
        QLocale::c().toString(platform::Now(), QStringLiteral("yyyy/MM/dd hh:mm:ss")) + tab +
        Latin1(kStatusFailed) + tab + QString::fromUtf8(reason);
    LogManager::writeStatusLine(path, Latin1(kAppTypeBuilder) + QStringLiteral("Status.tmp"), line);
    LogManager::writeStatusLine(path, Latin1(kBuilderFinishedFile), QStringLiteral("finished"));
}

int BuilderBase::endAfterProblem(const LogMessage& why) {
    emit writeError(QStringLiteral("Builder Problem"), why.plain());
    // The night's first reason, if one came before the failure that ended the command.
    night_.Fail(why);
    try {
        return finish(1, getParamValue(paramkeys::kPath.name()), night_.FailureMessage());
    } catch (...) {
        // The clean-up failed a second time; the status files are written by now.
        return 1;
    }
}

int BuilderBase::runCommand(int argc, char** argv) {
    using namespace paramkeys;
    LogManager* log = openLog(appShortName_, QString(), QString());

    paramValues_.insert(kAppPath.name(), argc > 0 ? QString::fromLatin1(argv[0]) : QString());
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromUtf8(argv[i]));
    const QStringList shown = shownArguments(arguments);
    for (const QString& argument : shown) {
        log->log(loglevel::kDebug, LogMessage("Arguments: %1", logtext::Value(argument)),
                 QStringLiteral("BuilderBase::processCommandLine"));
    }

    // The parser writes into storage of its own whose elements never move; the values go into
    // the parameter model once the parse is over, whatever its outcome.
    GetOpt parser(argc, argv);
    QString command;
    std::map<QString, bool> switches;
    std::map<QString, QString> options;
    parser.addArgument(kCommand.name(), &command);
    for (const QString& key : switchKeys_) parser.addSwitch(key, &switches[key]);
    for (const QString& key : optionKeys_)
        parser.addOptionalOption(key, &options[key], QString(""));
    qInstallMessageHandler(AppBase::messageHandler);
    const bool parsed = parser.parse(false);
    paramValues_.insert(kCommand.name(), command);
    for (const auto& [key, value] : switches) switchValues_.insert(key, value);
    for (const auto& [key, value] : options) paramValues_.insert(key, value);
    emit writeLog(loglevel::kDebug,
                  parsed ? LogMessage("Parsing arguments succeeded.")
                         : LogMessage("Parsing arguments failed."),
                  QStringLiteral("BuilderBase:::processCommandLine"));

    if (!parsed || getParamValue(kCommand.name()) == kHelp.name() ||
        getSwitchValue(kHelpOption.name())) {
        showUsage(parser.appName());
        return finish(commandHelp(), getParamValue(kPath.name()),
                      QStringLiteral("args: ") + shown.join(QStringLiteral(", ")));
    }

    // As given: preparing turns a double quote into a backslash.
    const QString givenPath = getParamValue(kPath.name());
    const QString givenLogPath = getParamValue(kLogPath.name());
    prepareValues();
    applyLogOption(log, getParamValue(kLog.name()));
    int n = 0;
    const bool validating = validationNumber(&n);

    command = getParamValue(kCommand.name());
    if (checkGroupRequirements(command) != 0) {
        startProgress(0);
        emit writeError(kRun.name(), QStringLiteral("Some requirements failed initial test."));
        endProgress();
        return finish(1, QString(), QString());
    }

    const QString path = getParamValue(kPath.name());
    // A folder name the program's narrow paths cannot carry would silently become another
    // folder ("Szko?a", "a\b" as b inside a, a double quote read as a backslash): no local
    // database, no log, no status file in its name. The log folder likewise: the log would be
    // written in a folder nobody asked for.
    for (const auto& [prepared, given, what] :
         {std::make_tuple(path, givenPath, QStringLiteral("The path")),
          std::make_tuple(getParamValue(kLogPath.name()), givenLogPath,
                          QStringLiteral("The log folder"))}) {
        const QString refusal = RefusedFolderReason(prepared, given);
        if (refusal.isEmpty()) continue;
        emit writeError(QStringLiteral("Builder Problem"),
                        what + QStringLiteral(" cannot be used, ") + refusal + given);
        return finish(1, QString(), QString());
    }
    // Every line that names a path of the data folder shows the folder itself unmarked, in
    // whichever spelling, so that the log's copy can name it by a placeholder.
    logtext::SetDataFolder(osDataFolder());
    loadLocalDatabase(path);

    QString message;
    if (command == kParams.name()) {
        if (validating) return finish(validateParams(n, message), QString(), QString());
        const int c = commandParams(message);
        if (c == 1) message = QStringLiteral("Failed retrieving parameters.");
        return finish(c, path, message);
    }
    if (command == kTest.name()) {
        LogHeader(QString());
        message = QStringLiteral("Failed testing parameters.");
        const QString group = getParamValue(kGroup.name());
        const int r = validating ? validateTest(n, group, message) : commandTest(group, message);
        return finish(r, path, message);
    }
    if (command == kRun.name() || command == kSupport.name()) {
        const QString folder = osDataFolder();
        platform::PathStatus status;
        if (!folder.isEmpty() &&
            platform::StatPath(platform::FromOsPath(folder).c_str(), &status) && !status.isFolder) {
            const QString notFolder = QStringLiteral("The data folder is not a folder: ") + folder;
            emit writeError(QStringLiteral("Builder Problem"), notFolder);
            return finish(1, path, notFolder);
        }
        // Held until the command has finished, status files included.
        platform::FolderLock lock;
        night_.Begin();
        if (!folder.isEmpty() && status.exists &&
            !lock.Acquire(platform::FromOsPath(folder).c_str(), kDataFolderLockWaitMs)) {
            if (platform::LastError() == platform::kErrSharingViolation) {
                emit writeError(
                    QStringLiteral("Builder Problem"),
                    QStringLiteral("The data folder is in use by another command: ") + folder);
                // The folder is the other command's: its status files are its own to write.
                return finish(1, QString(), QString());
            }
            // Nothing in a folder the run cannot open can be read: the night fails, and the
            // last night's status makes way for this one's wherever the folder lets it.
            const LogMessage unreadable("The data folder cannot be read (error %1): %2",
                                        platform::LastError(), logtext::File(folder));
            emit writeError(QStringLiteral("Builder Problem"), unreadable.plain());
            night_.NotRead(folder, unreadable);
            removeStatusFiles(path);
            return finish(1, path, night_.FailureMessage());
        }
        // A killed command must not leave the last run's "Succeeded" for the front end to read.
        removeStatusFiles(path);
        failureMessage_.clear();
        setUpLogFile(log, path);
        LogHeader(QString());
        night_.Start(NightAccount::Step::Command);
        if (commandRun(command == kSupport.name() ? 1 : 0) == 0)
            night_.Finish(NightAccount::Step::Command);
        const int signal = platform::TerminationSignal();
        if (signal != 0) {
            night_.Stop(signal);
            // A stop after the save ends a night whose Augurons are there: said, so that no one
            // takes it for a night that saved nothing.
            QString stopped = QStringLiteral("Stopped by signal ") + QString::number(signal);
            if (night_.Finished(NightAccount::Step::Save))
                stopped += QStringLiteral(" after the Augurons were saved.");
            emit writeError(QStringLiteral("Builder Problem"), stopped);
        }
        // The one place the night's outcome is decided: what the account holds. A command that
        // said what failed (a package without a file it was to hold) is named, unless a stop
        // came.
        const QString failure =
            failureMessage_.isEmpty() || signal != 0 ? night_.FailureMessage() : failureMessage_;
        return finish(night_.Succeeded() ? 0 : 1, path, failure);
    }
    if (command == kVersion.name()) {
        return finish(validateVersion(n), path, QStringLiteral("Failed retrieving version."));
    }
    emit writeError(QStringLiteral("Builder Problem"),
                    QStringLiteral("This command has not been defined: ") + command);
    return finish(1, path, QStringLiteral("Command not defined."));
}

void BuilderBase::showUsage(const QString& appName) {
    QString usage = appName + QStringLiteral("\n") + QStringLiteral(" [") +
                    paramkeys::kCommand.name() + QStringLiteral("]\n");
    for (const QString& key : switchKeys_) usage += QStringLiteral("  [--") + key + "]\n";
    for (const QString& key : optionKeys_) {
        if (IsUsageHidden(paramDefinitions(key))) continue;
        usage += QStringLiteral("   [--") + key + QStringLiteral("=value]\n");
    }
    QTextStream& err = StandardError();
    err << "Usage: \n" << usage << '\n';
    err.flush();
}

void BuilderBase::prepareValues() {
    for (const QString& key : optionKeys_) {
        const ParamDefinition* definition = paramDefinitions(key);
        const QString value = getParamValue(key);
        if (IsType(definition, kTypeFolder) || IsType(definition, kTypeFile)) {
            if (!value.isEmpty()) paramValues_.insert(key, PreparedPath(value));
        } else if (IsType(definition, kTypePassword) && !value.isEmpty()) {
            QString plainKey = key;
            plainKey.remove(QLatin1String(kEncodeMarker));
            // The encoded value stays under its own key.
            if (plainKey != key) paramValues_.insert(plainKey, decodeParamValue(value));
        }
    }
}

QString BuilderBase::osDataFolder() const {
    const QString path = getParamValue(paramkeys::kPath.name());
    return path.isEmpty() ? QString() : platform::OsPathFromCommandLine(path);
}

bool BuilderBase::isPasswordKey(const QString& key) const {
    return IsType(findParamDefinition(key), kTypePassword);
}

QStringList BuilderBase::shownArguments(const QStringList& arguments) const {
    QStringList shown = arguments;
    for (int i = 1; i < shown.size(); ++i) {
        const QString& word = arguments.at(i);
        if (!word.startsWith(QLatin1String("--"))) continue;
        const int equals = word.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            if (isPasswordKey(word.mid(2, equals - 2)))
                shown[i] = word.left(equals + 1) + Latin1(kHiddenValue);
        } else if (isPasswordKey(word.mid(2)) && i > 1 && IsPlainWord(arguments.at(i - 1))) {
            // Written without "=", the option takes the word before it as its value.
            shown[i - 1] = Latin1(kHiddenValue);
        }
    }
    return shown;
}

void BuilderBase::setUpLogFile(LogManager* manager, const QString& path) {
    QString folder = getParamValue(paramkeys::kLogPath.name());
    if (folder.isEmpty()) folder = path;
    // Only the file name is cleaned: a cleaned folder would be another folder ("School _North_"
    // beside "School (North)"), made for the log or, worse, one that already existed.
    manager->setLogFolder(folder);
    const QString name = cleanFileName(appShortName_);
    if (manager->setLogFileName(name)) return;

    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath();
    emit writeWarning(QStringLiteral("Log File Error"),
                      QStringLiteral("Could not write to: ") + folder + name +
                          QStringLiteral(". Will now write to: ") + documents + QLatin1Char('/') +
                          name);
    manager->setLogFolder(documents);
    manager->setLogFileName(name);
}

void BuilderBase::LogHeader(QString text) {
    using namespace paramkeys;
    AppBase::logManager();
    LogManager* log = LogManager::instance(QString(), QString(), QString(), appTitle_, appVersion_,
                                           appBuildDate_);
    const QString method = QStringLiteral("BuilderBase::LogHeader");
    auto line = [&](const LogMessage& message) {
        log->logToChannel(loglevel::kDebug, LogManager::kFile, message, method);
    };

    line(LogMessage("Builder Framework Version: %1", logtext::Program(appFrameworkVersion_)));
    line(LogMessage("%1", logtext::Program(text)));
    line(LogMessage("Command: %1", logtext::Program(getParamValue(kCommand.name()))));
    QStringList set;
    for (const QString& key : switchKeys_) {
        if (getSwitchValue(key)) set.append(key);
    }
    line(LogMessage("Switches: %1", logtext::Program(set.join(QStringLiteral(", ")))));
    // An option's value is the user's, as typed: a folder or file in any spelling of it, the
    // school's key.
    for (const QString& key : optionKeys_) {
        const QString value = getParamValue(key);
        if (value.isEmpty()) continue;
        const ParamDefinition* definition = paramDefinitions(key);
        if (definition == nullptr || IsType(definition, kTypePassword))
            line(LogMessage("%1 is internal only.", logtext::Program(key)));
        else if (IsType(definition, kTypeFolder) || IsType(definition, kTypeFile))
            line(LogMessage("%1=%2", logtext::Program(key), logtext::File(value)));
        else
            line(LogMessage("%1=%2", logtext::Program(key), logtext::Value(value)));
    }
    line(LogMessage("appath=%1", logtext::File(getParamValue(kAppPath.name()))));
}

LogManager* BuilderBase::openLog(QString name, QString fileBase, QString folder) {
    return LogManager::instance(name, fileBase, folder, QString(), QString(), QString());
}

void BuilderBase::applyLogOption(LogManager* manager, QString value) {
    using namespace paramkeys;
    manager->setLogStyle(-1);
    if (value == kOff.name())
        manager->setLogStyle(0);
    else if (value == kConsoleOff.name())
        manager->setLogStyle(-2);
    else if (value == kFileOff.name())
        manager->setLogStyle(-3);
    else if (value == kExtract.name())
        manager->setLogStyle(-1);
}

QString BuilderBase::cleanFileName(QString text) {
    static const QRegularExpression kOutside(QStringLiteral("[^A-Z,a-z,0-9,-_]"));
    return text.replace(kOutside, QStringLiteral("_"));
}

QString BuilderBase::cleanPath(QString text) {
    static const QRegularExpression kOutside(QStringLiteral("[^A-Z,a-z,0-9,-_\\/ ]"));
    return text.replace(kOutside, QStringLiteral("_"));
}

// ---- builder forms of the application base ----

void BuilderBase::initialize() {
    defineParams();
    appFinishedFile_ = Latin1(appinfo::kFinishedFile);
    for (const auto& [key, value] :
         {std::pair<const char*, const QString*>{"appTitle_", &appTitle_},
          {"appShortName_", &appShortName_},
          {"appVersion_", &appVersion_},
          {"appFrameworkVersion_", &appFrameworkVersion_},
          {"appAlias_", &appAlias_},
          {"appUserGuideFileName_", &appUserGuideFileName_},
          {"appCopyright_", &appCopyright_},
          {"appFinishedFile_", &appFinishedFile_}}) {
        paramValues_.insert(Latin1(key), *value);
    }
    appBuildDate_ = QStringLiteral(__DATE__ " " __TIME__);
    paramValues_.insert(QStringLiteral("appBuildDate_"), appBuildDate_);
}

ParamDefinition* BuilderBase::addParam(QString group, QString key, QString paramname, QString type,
                                       QString help, QString defaultValue) {
    return registerParam(group, key, paramname, type, help, defaultValue,
                         QStringLiteral("ProviderBase::addParam"), loglevel::kError);
}

int BuilderBase::checkParam(const QString& key) {
    if (key.isEmpty() || !getParamValue(key).isEmpty()) return 0;
    if (ParamDefinition* exact = paramDefinitions(key)) {
        emit writeMissing(key, exact->paramname() + QStringLiteral(" missing or blank."));
        return 1;
    }
    // The plain form of an encoded key: its value comes from the decoding, not from the user.
    if (findParamDefinition(key) != nullptr) return 0;
    emit writeMissing(key, QStringLiteral("Missing or blank."));
    return 1;
}

int BuilderBase::commandHelp() {
    startProgress(0);
    endProgress();
    return 1;
}

int BuilderBase::commandRun(int) {
    return runBuilder();
}

int BuilderBase::commandTest(QString group, QString& message) {
    return runTestCommand(group, message, QStringLiteral("Builder Problem"),
                          QStringLiteral("Builder threw an uncaught exception, please contact "
                                         "Harbrell Software Support to fix this issue."));
}

int BuilderBase::commandVersion() {
    writeVersionLines(appShortName_);
    return 0;
}

int BuilderBase::validateVersion(int n) {
    if (n != 0) return AppBase::validateVersion(n);
    writeVersionLines(appShortName_);
    return n;
}

void BuilderBase::defineParams() {
    using namespace paramkeys;
    struct Row {
        const ParamKey& key;
        const char* paramname;
        const char* type;
        const char* help;
    };
    static const Row kRows[] = {
        {kHelpOption, "Help", kTypeSwitch, "Show command line usage."},
        {kGroup, "Group", kTypeDefault, "Set group."},
        {kParamKey, "Param Key", kTypeDefault, "Return parameter information"},
        {kLogPath, "Log Folder", kTypeFolder, "Set the Log Folder"},
        {kLog, "Log", kTypeDefault, "Set the logging style."},
        {kValidate, "Validate", kTypeDefault, "Validate command line interface features."},
        {kSchool, "School Number(s)", kTypeDefault, "List of comma separated School Numbers"},
        {kPath, "Data Folder", kTypeFolder, "Builder Output Data Folder"},
    };
    for (const Row& row : kRows) {
        addParam(kGlobal.name(), row.key.name(), Latin1(row.paramname), Latin1(row.type),
                 Latin1(row.help), QString(""));
    }
    addGroupRequirement(kParams.name(), {kGroup.name()});
    addGroupRequirement(kParams.name(), {kParamKey.name()});
    addGroupRequirement(kTest.name(), {kSchool.name(), kPath.name()});
    addGroupRequirement(kRun.name(), {kPath.name()});
    defineBuilderParams();
}
