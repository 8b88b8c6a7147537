#include "auguron/datedextracts.h"

#include <QByteArray>
#include <QStringList>

#include "auguron/databasefiles.h"

namespace auguron {

const char kDatedExtractPrefix[] = "DATED_EXTRACT-";

namespace {

constexpr int kHashLength = 64;
constexpr int kDatedLength = 14;

bool IsDigits(const QString& text, int length) {
    if (text.size() != length) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// A SHA-256 in lower-case hex.
bool IsHash(const QString& text) {
    if (text.size() != kHashLength) return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

}  // namespace

QString DatedExtractKey(const DatedExtract& extract) {
    return QLatin1String(kDatedExtractPrefix) + QString::fromLatin1(extract.Hash.c_str());
}

QString DatedExtractValue(const DatedExtract& extract) {
    return QString::fromLatin1(extract.Dated.c_str()) + QLatin1Char(' ');
}

bool ParseDatedExtract(const QString& key, const QString& value, DatedExtract* extract) {
    const QString prefix = QLatin1String(kDatedExtractPrefix);
    if (!key.startsWith(prefix) || !IsHash(key.mid(prefix.size()))) return false;
    const QStringList fields = value.split(QLatin1Char(' '));
    if (fields.size() != 2 || !fields.last().isEmpty() || !IsDigits(fields.at(0), kDatedLength))
        return false;
    extract->Hash = key.mid(prefix.size()).toStdString();
    extract->Dated = fields.at(0).toStdString();
    extract->SeenTonight = false;
    return true;
}

std::vector<DatedExtract> ReadDatedExtracts(const QString& dataFolder) {
    std::vector<DatedExtract> extracts;
    for (const auto& [key, value] : ReadSavedSettings(dataFolder, kDatedExtractPrefix)) {
        DatedExtract extract;
        if (ParseDatedExtract(key, value, &extract)) extracts.push_back(extract);
    }
    return extracts;
}

}  // namespace auguron
