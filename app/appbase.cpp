#include "app/appbase.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include "app/framework/appinfo.h"
#include "app/framework/logmanager.h"
#include "app/framework/sismessagewriter.h"
#include "app/framework/statictables.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sysinfo.h"

namespace {

constexpr unsigned kPrivateFolderMode = 0700;

QString Latin1(const char* text) {
    return QString::fromLatin1(text);
}

// The build date and time as the compiler gives them: "Jun  1 2015 19:22:17".
QString BuildDate() {
    return QStringLiteral(__DATE__ " " __TIME__);
}

std::string Internal(const QString& osPath) {
    return platform::FromOsPath(osPath);
}

bool MakePrivateFolder(const QString& osPath) {
    return platform::MakeFolder(Internal(osPath).c_str(), kPrivateFolderMode);
}

// A folder of the user's own that is itself a folder (not a link to one).
bool IsOwnRealFolder(const QString& osPath) {
    platform::PathStatus status;
    return platform::StatPath(Internal(osPath).c_str(), &status, false) && status.isFolder &&
           !status.isLink && status.ownedByUser;
}

}  // namespace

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
    globalLogManager_ = logManager();
    // The second request names the one manager after the application.
    appLogManager_ =
        LogManager::instance(appShortName_, QString(), QString(), QString(), QString(), QString());
    if (appLogManager_ != nullptr)
        connect(this, &AppBase::writeLog, appLogManager_, &LogManager::log);

    SISMessageWriter* writer = SISMessageWriter::instance();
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
    connect(this, &AppBase::writeProgress, writer, &W::outProgress);
    connect(this, &AppBase::writeProgressIncrement, writer, &W::outProgress_increment);
    connect(this, &AppBase::writeProgressWarning, writer, &W::outProgress_warning);
    connect(this, &AppBase::writeSetting, writer, &W::outSetting);
    connect(this, &AppBase::writeSettingIncrement, writer,
            QOverload<const QString&, const QString&, const QString&, const QString&>::of(
                &W::outSetting_increment));
    connect(this, &AppBase::writeSettingIncrementGrouping, writer,
            QOverload<const QString&, const QString&, const QString&, const QString&,
                      const QString&>::of(&W::outSetting_increment));
    connect(this, &AppBase::writeWarning, writer, &W::outWarning);
    connect(this, &AppBase::writeMissing, writer, &W::outMissing);
    connect(this, &AppBase::writeError, writer, &W::outError);
    connect(this, &AppBase::clearMessages, writer, &W::clearMessages);
}

AppBase::~AppBase() = default;

LogManager* AppBase::logManager() {
    return LogManager::instance(QString(), QString(), QString(), QString(), QString(), QString());
}

void AppBase::messageHandler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    LogManager* log = logManager();
    SISMessageWriter* writer = SISMessageWriter::instance();
    const QString method = context.file != nullptr ? QString::fromUtf8(context.file) : QString();
    const QString options = Latin1(framework::kKeyOptions);

    if (message.contains(QLatin1String("Clipboard"))) {
        log->log(8, message, method);
        return;
    }
    switch (type) {
        case QtDebugMsg:
            log->log(8, message, method);
            return;
        case QtWarningMsg:
            if (message.contains(QLatin1String("argument"))) break;
            if (message.contains(QLatin1String("valid record"))) {
                writer->outWarning(QStringLiteral("sql"), message);
                return;
            }
            if (message.contains(QLatin1String("Unknown option"))) break;
            if (message.contains(QLatin1String("qt_sql_default_connection"))) {
                log->log(8, message, method);
                return;
            }
            writer->outWarning(options, message);
            return;
        case QtCriticalMsg:
            log->log(3, message, method);
            break;
        case QtFatalMsg:
            log->log(2, message, method);
            break;
        default:
            return;
    }
    writer->outError(options, message);
}

QString AppBase::CreateTempLocalDBFolder(QString name) {
    const QString method = QStringLiteral("AppBase::CreateTempLocalDBFolder");
    if (name.isEmpty()) {
        emit writeLog(3, QStringLiteral("No signifigant folder name, cannot create local DB."),
                      method);
        return QString();
    }
    // The name is the last part of a data path; a separator in it must not move the folder out
    // of "hrb".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));

    const long processId = platform::ProcessId();
    // "hrb" is shared by every command of the user in a shared temporary folder: it must be the
    // user's own private folder, never a link or another user's folder planted there.
    const QString hrbPath = QDir(QDir::tempPath()).filePath(QStringLiteral("hrb"));
    MakePrivateFolder(hrbPath);  // an existing folder is fine
    QDir dir(hrbPath);

    const QString folderName =
        appAlias_ + QLatin1Char('.') + name + QLatin1Char('.') +
        QLocale::c().toString(platform::Now().time(), QStringLiteral("hhmmsszzz")) +
        QLatin1Char('.') + QString::number(processId);
    const QString folderPath = dir.filePath(folderName);
    auto creationFailed = [&]() {
        emit writeError(QStringLiteral("Initialize"), QStringLiteral("Problem creating folder: ") +
                                                          folderName + QStringLiteral(" in ") +
                                                          dir.absolutePath());
        return QString();
    };
    if (!IsOwnRealFolder(hrbPath)) return creationFailed();
    if (!MakePrivateFolder(folderPath)) return creationFailed();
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
    emit writeLog(8, QStringLiteral("Loading local database: ") + dir.absolutePath(), method);
    return dir.absolutePath();
}

int AppBase::finish(int code, const QString& folder, const QString& message) {
    writeStatusFiles(code, folder, message);
    cleanUp();
    return code;
}

void AppBase::writeStatusFiles(int code, const QString& folder, const QString& message) {
    if (folder.isEmpty()) return;
    const QString succeeded = Latin1(framework::kStatusSucceeded);
    const QChar tab = QLatin1Char(framework::kFieldSeparator);
    // The file is one TAB-separated line: the message must not add a field or a line.
    const QString line =
        QLocale::c().toString(platform::Now(), QStringLiteral("yyyy/MM/dd hh:mm:ss")) + tab +
        (code == 0 ? succeeded : Latin1(framework::kStatusFailed)) + tab +
        (code == 0 ? succeeded : SISMessageWriter::fieldText(message));
    LogManager::writeStatusLine(folder, appType_ + QStringLiteral("Status.tmp"), line);
    LogManager::writeStatusLine(folder, appFinishedFile_, QStringLiteral("finished"));
}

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
    const std::string folder = platform::AppDataFolder();  // ends in a backslash
    QDir().mkpath(platform::ToOsPathString(folder.c_str()));
    QString path = QString::fromLatin1(folder.c_str());
    if (path.endsWith(QLatin1Char('\\'))) path.chop(1);
    if (path.isEmpty() || !QDir(platform::ToOsPathString(folder.c_str())).exists()) {
        emit writeLog(
            4, QStringLiteral("appPath: ") + path + QStringLiteral(" doesn't exist or is blank"),
            method);
        return path;
    }
    if (oldShortName_.isNull()) {
        emit writeLog(3,
                      QStringLiteral("oldShortName_ not defined, please set in ApplicationBase, "
                                     "will try from base appPath folder"),
                      method);
        return path + QStringLiteral("\\Kestravane\\");
    }
    const QString result = path + QStringLiteral("\\Kestravane\\") + oldShortName_;
    emit writeLog(7, QStringLiteral("appPath: ") + result, method);
    return result;
}
