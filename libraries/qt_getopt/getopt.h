#pragma once
// The command-line parser: one required positional word, switches written "--key" and options
// written "--key=value".
//
// The words are read from the LAST to the FIRST. So an option written without "=" takes as its
// value the plain word standing immediately before it, and of an option given twice the leftmost
// occurrence wins (it is read last). Front ends depend on this order; do not "fix" it.
//
// Errors are reported as Qt warnings ("Unknown option --%s", "Unknown option -%c", "Too many
// arguments --%s", "Lacking required argument"); the application's message handler turns them
// into message lines. The word "--" alone is refused with a warning and ends the process at once
// with exit status 2.
//
// The parser does not own its targets: each registered bool or QString must stay where it is
// (no element of a container that may move or detach) until parse returns.
#include <QString>
#include <QStringList>

#include <vector>

class GetOpt {
public:
    // Keeps the program name (the file-name part of the first argument) and the other arguments,
    // all decoded as UTF-8. With argc 0 it keeps nothing.
    GetOpt(int argc, char** argv);
    GetOpt(const GetOpt&) = delete;
    GetOpt& operator=(const GetOpt&) = delete;

    QString appName() const { return appName_; }
    // The arguments after the program name.
    QStringList words() const { return words_; }

    // "--name" sets *target to true; *target is false until then.
    void addSwitch(const QString& name, bool* target);
    // "--name=value", or "--name" taking the plain word written before it, or defaultValue when
    // there is none. *target is the null QString until a value is read.
    void addOptionalOption(const QString& name, QString* target, const QString& defaultValue);
    // The same with a one-hyphen form "-c".
    void addOptionalOption(char shortName, const QString& name, QString* target,
                           const QString& defaultValue);
    // The required positional word; *target is the null QString until it is read. A later call
    // replaces the earlier registration.
    void addArgument(const QString& name, QString* target);

    // True when every word was read without error. Values read before an error stay stored.
    // With untilFirstSwitchOnly, returns true as soon as one switch has been read.
    bool parse(bool untilFirstSwitchOnly);

private:
    enum class Kind { None, End, Switch, OptionalValue };
    struct Entry {
        Kind kind = Kind::None;
        char shortName = 0;  // 0: no one-hyphen form
        QString longName;
        bool* switchTarget = nullptr;
        QString* valueTarget = nullptr;
        QString defaultValue;
    };

    const Entry* findLong(const QString& name) const;
    const Entry* findShort(char name) const;

    std::vector<Entry> entries_;
    QStringList words_;
    QString appName_;
    int requiredCount_ = 0;
    Entry required_;
};
