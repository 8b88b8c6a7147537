/*
 * Turns a dated extract into a settings row and back, and reads the saved rows with their salt.
 * DatedExtractKey and DatedExtractValue write the form that ParseDatedExtract takes apart, so a
 * change to one side needs the same change on the other. Parsing is strict, and ReadDatedExtracts
 * leaves out a row that fails any test while keeping the rest.
 */
#include "auguron/datedextracts.h"

#include <QByteArray>
#include <QStringList>

#include "auguron/databasefiles.h"
#include "core/xpseudonyms.h"

namespace auguron {

// The prefix ends in "-" where the salt's key goes on with "_", so a search by prefix does not
// return the salt's row.
const char kDatedExtractPrefix[] = "DATED_EXTRACT-";
const char kDatedExtractSaltKey[] = "DATED_EXTRACT_SALT";

namespace {

// A salt is tested as a hash is, so kSaltBytes must stay half of kHashLength: 32 bytes make 64 hex
// digits.
constexpr int kHashLength = 64;
constexpr int kDatedLength = 14;
constexpr int kModifiedLength = 17;
constexpr int kSaltBytes = 32;
// The word a row ends with when its bytes declare an export date of their own.
constexpr char kDeclaredWord[] = "declared";

// Only the ASCII digits count; QChar::isDigit would also take those of other scripts. Empty text
// is no number.
bool IsDigits(const QString& text) {
    if (text.isEmpty()) return false;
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

// The blank after the time is written even when no file follows, because the parser looks for it
// at position 14. Declared is saved only along with a file.
QString DatedExtractValue(const DatedExtract& extract) {
    QString value = QString::fromLatin1(extract.Dated.c_str()) + QLatin1Char(' ');
    if (extract.Name.empty() || extract.Size < 0 || extract.Modified.size() != kModifiedLength)
        return value;
    // Latin-1 turns each byte of the name into the character of the same number, so the parser's
    // toLatin1 gives back the same bytes.
    value += QString::number(extract.Size) + QLatin1Char(' ') +
             QString::fromLatin1(extract.Modified.c_str()) + QLatin1Char(' ') +
             QString::fromLatin1(extract.Name.data(), static_cast<int>(extract.Name.size()));
    if (extract.Declared) value += QLatin1Char(' ') + QLatin1String(kDeclaredWord);
    return value;
}

// Fills a local extract and copies it out at the end, so *extract is unchanged when the result is
// false.
bool ParseDatedExtract(const QString& key, const QString& value, DatedExtract* extract) {
    const QString prefix = QLatin1String(kDatedExtractPrefix);
    if (!key.startsWith(prefix) || !IsHash(key.mid(prefix.size()))) return false;
    if (value.indexOf(QLatin1Char(' ')) != kDatedLength || !IsDigits(value.left(kDatedLength)))
        return false;
    DatedExtract read;
    read.Hash = key.mid(prefix.size()).toStdString();
    read.Dated = value.left(kDatedLength).toStdString();
    const QString file = value.mid(kDatedLength + 1);
    if (!file.isEmpty()) {
        // Only the first two blanks divide the fields, so the name may hold blanks itself. In
        // "5120 20151002180000123 9f86" they are at 4 and 22, and the name starts at 23.
        const int sizeEnd = file.indexOf(QLatin1Char(' '));
        const int modifiedEnd = sizeEnd < 0 ? -1 : file.indexOf(QLatin1Char(' '), sizeEnd + 1);
        if (modifiedEnd < 0) return false;
        const QString size = file.left(sizeEnd);
        const QString modified = file.mid(sizeEnd + 1, modifiedEnd - sizeEnd - 1);
        QString name = file.mid(modifiedEnd + 1);
        const QString declared = QLatin1Char(' ') + QLatin1String(kDeclaredWord);
        // The word is taken off before the name is tested, so a row with nothing but the word in
        // the name's place is refused as nameless.
        if (name.endsWith(declared)) {
            name.chop(declared.size());
            read.Declared = true;
        }
        // Eighteen digits always fit a signed 64-bit number, whose largest value has nineteen, so
        // toLongLong below cannot overflow.
        if (size.size() > 18 || !IsDigits(size) || modified.size() != kModifiedLength ||
            !IsDigits(modified) || name.isEmpty())
            return false;
        // Only names that are bytes (each character below 256) came from a file.
        for (const QChar c : name)
            if (c.unicode() > 0xFF) return false;
        read.Size = size.toLongLong();
        read.Modified = modified.toStdString();
        const QByteArray bytes = name.toLatin1();
        read.Name.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    *extract = read;
    return true;
}

std::string NewDatedExtractSalt() {
    return XNewSecret(kSaltBytes).toHex().toStdString();
}

bool IsDatedExtractSalt(const QString& text) {
    return IsHash(text);
}

SavedDatedExtracts ReadDatedExtracts(const QString& dataFolder) {
    SavedDatedExtracts saved;
    const QString salt = ReadSavedSetting(dataFolder, kDatedExtractSaltKey);
    // A damaged salt is treated as none saved; the rows are still read.
    if (IsDatedExtractSalt(salt)) saved.Salt = salt.toStdString();
    for (const auto& [key, value] : ReadSavedSettings(dataFolder, kDatedExtractPrefix)) {
        DatedExtract extract;
        if (ParseDatedExtract(key, value, &extract)) saved.Extracts.push_back(extract);
    }
    return saved;
}

}  // namespace auguron
