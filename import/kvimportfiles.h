#pragma once
// How the import names the files it reads, shared by the driver and the update staging. Only the
// import's own sources include it.
#include <QByteArray>
#include <QString>

#include "core/xdatetime.h"
#include "core/xfilespec.h"

namespace kvimport {

QString OsPath(const XFileSpec& spec);
XDateTime Now();

}  // namespace kvimport
