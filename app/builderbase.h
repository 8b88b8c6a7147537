#pragma once
// The base of builder programs: the whole life of one command, from the first argument to the
// status files (processCommandLine, the only thing main calls), the builder's option table and
// command requirements, the log file of the run and support commands with its header, and the
// builder forms of the framework commands.
//
// A command's road: parse the words (GetOpt, read from the last to the first), show the usage
// and end as help when the parse fails or help is asked for, prepare the values (folder and file
// values, password-type values), apply the option "log", check the command's required keys (a
// failure ends without a status file), open the local database, dispatch. Every road ends in
// exactly one AppBase::finish, also when the command throws: the exception becomes the "error"
// line ("Builder Problem", its text) and the command fails with the night's first reason, that
// text when there was none before it.
#include <QString>
#include <QStringList>

#include "app/appbase.h"
#include "framework/nightaccount.h"

class LogManager;

class BuilderBase : public AppBase {
    Q_OBJECT

public:
    BuilderBase();
    ~BuilderBase() override;

    // Returns the result given to AppBase::finish. Never throws.
    int processCommandLine(int argc, char** argv);
    // For a command an exception ended before its own finish could run (memory ran out before
    // its first line): one "error" line with the reason on standard error and, where the command
    // line names a data folder ("--path=") that exists and no other command holds, "Failed" and
    // the reason in its status files in place of the last run's. Needs no object: there may be
    // none.
    static void ReportUnfinishedCommand(int argc, char** argv, const char* reason);

    // Writes the run header into the log file only (two header blocks, the framework version,
    // text, the command, the switches set, the options given and the program path). The value of
    // a password-type option, or of a key without a definition, is never written.
    void LogHeader(QString text);
    LogManager* openLog(QString name, QString fileBase, QString folder);
    // "off" -> 0, "consoleoff" -> -2, "fileoff" -> -3, anything else -> -1 (all channels).
    void applyLogOption(LogManager* manager, QString value);

    // Every character outside "[A-Z,a-z,0-9,-_]" (read as a character class, so ",-_" is the
    // range from the comma to the underscore) becomes "_".
    static QString cleanFileName(QString text);
    // The same, also keeping "/" and the blank.
    static QString cleanPath(QString text);

    void initialize() override;
    ParamDefinition* addParam(QString group, QString key, QString paramname, QString type,
                              QString help, QString defaultValue) override;
    // As AppBase's, except that a key known only through its "encode" variant counts as given.
    int checkParam(const QString& key) override;
    int commandHelp() override;
    int commandRun(int mode) override;
    int commandTest(QString group, QString& message) override;
    int commandVersion() override;
    // Scenario 0 names the version by the short name alone.
    int validateVersion(int n) override;
    void defineParams() override;

    // Opens the command's local database; called before every command that passes its
    // requirement check.
    virtual void loadLocalDatabase(QString path) = 0;
    virtual int runBuilder() = 0;
    // Registers the builder's own options and requirements, after the builder table.
    virtual void defineBuilderParams() = 0;

    // The arguments as they may be shown (log, status file): the value of a password-type
    // option becomes "<hidden>", whether written "--key=value" or as the word before "--key".
    QStringList shownArguments(const QStringList& arguments) const;

protected:
    // The data folder (option "path") as the file system names it; empty without one. The one
    // place where the option's value becomes a file-system path.
    QString osDataFolder() const;
    // The account of the run or support command under way: begun before commandRun, read once
    // it has returned to decide the status.
    NightAccount& night() { return night_; }
    // The status message of the run or support command under way when it fails and says what
    // failed; without one, the account's.
    void setFailureMessage(const QString& message) { failureMessage_ = message; }

private:
    int runCommand(int argc, char** argv);
    int endAfterProblem(const LogMessage& why);
    void showUsage(const QString& appName);
    void prepareValues();
    // The log file of run and support in the log folder, else the data folder; when it cannot
    // be opened, in the user's Documents folder after the warning "Log File Error".
    void setUpLogFile(LogManager* manager, const QString& path);
    bool isPasswordKey(const QString& key) const;

    NightAccount night_;
    QString failureMessage_;
};
