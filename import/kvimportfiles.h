#pragma once
// How the import names the files it reads, shared by the driver and the update staging. Only the
// import's own sources include it.
#include <QByteArray>
#include <QString>

#include "core/xdatetime.h"
#include "core/xfilespec.h"

namespace kvimport {

QString OsPath(const XFileSpec& spec);
// A file of the school's folder as a log line shows it: its folder, then its name marked, so
// that the log's copy in the support package carries neither (the data folder goes as a
// placeholder, the name scrambled).
QByteArray ShownFile(const XFileSpec& spec);
XDateTime Now();

}  // namespace kvimport
