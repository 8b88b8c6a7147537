#pragma once
// One registered parameter of the command line: its key (the text after the two hyphens), display
// name, group, type word, help text and default value, with the keys that must have values
// before the parameter can be answered (settings) and its fixed answer values (file patterns,
// number bounds, dates). The application that registered it owns it.
#include <QMap>
#include <QString>
#include <QStringList>

class ParamDefinition {
public:
    // Settings start as the one entry "" -> "" (nothing required); values start empty.
    ParamDefinition(const QString& key, const QString& paramname, const QString& group,
                    const QString& type, const QString& help, const QString& defaultValue);
    ParamDefinition(const ParamDefinition&) = delete;
    ParamDefinition& operator=(const ParamDefinition&) = delete;

    const QString& key() const { return key_; }
    const QString& paramname() const { return paramname_; }
    const QString& group() const { return group_; }
    const QString& type() const { return type_; }
    const QString& help() const { return help_; }
    const QString& defaultValue() const { return defaultValue_; }

    // A second registration under the same key replaces these; the default value stays.
    void redefine(const QString& paramname, const QString& group, const QString& type,
                  const QString& help);

    // The keys of the settings, in key order.
    QStringList settingKeys() const { return settings_.keys(); }
    void setSetting(const QString& key, const QString& value) { settings_.insert(key, value); }
    QStringList values() const { return values_; }
    void appendValue(const QString& value) { values_.append(value); }

private:
    QString key_;
    QString paramname_;
    QString group_;
    QString type_;
    QString help_;
    QString defaultValue_;
    QMap<QString, QString> settings_;
    QStringList values_;
};
