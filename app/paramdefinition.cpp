/*
 * Stores a parameter's definition and lets a later registration overwrite its descriptive texts in
 * place, while the key, settings and answer values stay as they were.
 */
#include "app/paramdefinition.h"

ParamDefinition::ParamDefinition(const QString& key, const QString& paramname, const QString& group,
                                 const QString& type, const QString& help,
                                 const QString& defaultValue)
    : key_(key),
      paramname_(paramname),
      group_(group),
      type_(type),
      help_(help),
      defaultValue_(defaultValue) {
    // No method removes this entry, so settingKeys() never returns an empty list.
    settings_.insert(QString(""), QString(""));
}

void ParamDefinition::redefine(const QString& paramname, const QString& group, const QString& type,
                               const QString& help) {
    paramname_ = paramname;
    group_ = group;
    type_ = type;
    help_ = help;
}
