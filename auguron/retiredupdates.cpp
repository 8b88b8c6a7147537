/*
 * Turns records of retired updates into key and value strings of the saved settings and back
 * again. The key carries the name behind one of two prefixes, which also tells whether the update
 * was in the data folder; the value is a list of fields, each ended by a space. The parser relies
 * on exactly the layout the value writer produces, so the two must change together. Reading a
 * folder gathers the rows of both prefixes, sorts them by key and keeps those that parse.
 */
#include "auguron/retiredupdates.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "auguron/databasefiles.h"

namespace auguron {

const char kRetiredUpdatePrefix[] = "RETIRED_UPDATE-";
const char kRetiredDataUpdatePrefix[] = "RETIRED_DATA_UPDATE-";
const char kRetiredUpdateKeyed[] = "keyed";
const char kRetiredUpdateHeld[] = "held=";

namespace {

// Accepts ASCII digits only. Empty text fails, so two spaces in a row in a value, which split into
// an empty field, get the row rejected.
bool IsDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// A SHA-256 in lower-case hex.
bool IsHash(const QString& text) {
    if (text.size() != 64) return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

}  // namespace

QString RetiredUpdateKey(const RetiredUpdate& update) {
    return QLatin1String(update.InDataFolder ? kRetiredDataUpdatePrefix : kRetiredUpdatePrefix) +
           QString::fromLatin1(update.Name.data(), static_cast<int>(update.Name.size()));
}

// The closing space makes the last field of a split empty. The parser insists on that, so a value
// cut off inside a field is refused.
QString RetiredUpdateValue(const RetiredUpdate& update) {
    QString value = QString::fromLatin1(update.Stamp.c_str()) + QLatin1Char(' ') +
                    QString::number(update.Size) + QLatin1Char(' ') +
                    QString::fromLatin1(update.Modified.c_str()) + QLatin1Char(' ');
    if (!update.Hash.empty()) value += QString::fromLatin1(update.Hash.c_str()) + QLatin1Char(' ');
    // The mark is written only behind a hash because the parser tells optional fields by position.
    // A keyed update without a hash therefore reads back as not keyed.
    if (!update.Hash.empty() && update.Keyed)
        value += QLatin1String(kRetiredUpdateKeyed) + QLatin1Char(' ');
    // Table a with columns x and y and table b with column z give "held=a:x,y;b:z". A known but
    // empty set still writes "held=", which keeps it distinct from an unknown one.
    if (update.HeldKnown) {
        QStringList keys;
        for (const auto& [key, columns] : update.Held)
            keys.append(key + QLatin1Char(':') +
                        QStringList(columns.begin(), columns.end()).join(QLatin1Char(',')));
        value += QLatin1String(kRetiredUpdateHeld) + keys.join(QLatin1Char(';')) + QLatin1Char(' ');
    }
    return value;
}

bool ParseRetiredUpdate(const QString& key, const QString& value, RetiredUpdate* update) {
    const QString dataPrefix = QLatin1String(kRetiredDataUpdatePrefix);
    const bool inDataFolder = key.startsWith(dataPrefix);
    const QString prefix = inDataFolder ? dataPrefix : QLatin1String(kRetiredUpdatePrefix);
    if (!key.startsWith(prefix) || key.size() == prefix.size()) return false;
    const QString name = key.mid(prefix.size());
    // Only names that are bytes (each character below 256) came from a file.
    for (const QChar c : name)
        if (c.unicode() > 0xFF) return false;
    QStringList fields = value.split(QLatin1Char(' '));
    // The columns it held, last where they are known.
    TableColumns held;
    bool heldKnown = false;
    if (fields.size() >= 2 &&
        fields.at(fields.size() - 2).startsWith(QLatin1String(kRetiredUpdateHeld))) {
        const QString text = fields.at(fields.size() - 2).mid(int(std::strlen(kRetiredUpdateHeld)));
        for (const QString& key : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int colon = key.indexOf(QLatin1Char(':'));
            if (colon <= 0) return false;
            std::set<QString>& columns = held[key.left(colon)];
            for (const QString& column :
                 key.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
                columns.insert(column);
        }
        heldKnown = true;
        // With this field gone, the count alone tells the form: 4 is no hash, 5 a hash, 6 a hash
        // and the keyed mark, each counting the empty last field.
        fields.removeAt(fields.size() - 2);
    }
    if (fields.size() < 4 || fields.size() > 6 || !fields.last().isEmpty()) return false;
    if (fields.at(0).size() != 14 || !IsDigits(fields.at(0)) || !IsDigits(fields.at(1)) ||
        !IsDigits(fields.at(2)))
        return false;
    const bool hashed = fields.size() >= 5;
    const bool keyed = fields.size() == 6;
    if (hashed && !IsHash(fields.at(3))) return false;
    if (keyed && fields.at(4) != QLatin1String(kRetiredUpdateKeyed)) return false;
    bool ok = false;
    const qint64 size = fields.at(1).toLongLong(&ok);
    // Digits alone do not prove the size fits: 9223372036854775808 passes IsDigits but overflows
    // qint64.
    if (!ok) return false;
    // The caller's record is first touched here, after every check, so a refused row leaves it as
    // it was.
    const QByteArray bytes = name.toLatin1();
    update->Name.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    update->Stamp = fields.at(0).toStdString();
    update->Size = size;
    update->Modified = fields.at(2).toStdString();
    update->Hash = hashed ? fields.at(3).toStdString() : std::string();
    update->Keyed = keyed;
    update->InDataFolder = inDataFolder;
    update->Held = std::move(held);
    update->HeldKnown = heldKnown;
    return true;
}

std::vector<RetiredUpdate> ReadRetiredUpdates(const QString& dataFolder) {
    std::vector<std::pair<QString, QString>> rows =
        ReadSavedSettings(dataFolder, kRetiredUpdatePrefix);
    const std::vector<std::pair<QString, QString>> inDataFolder =
        ReadSavedSettings(dataFolder, kRetiredDataUpdatePrefix);
    rows.insert(rows.end(), inDataFolder.begin(), inDataFolder.end());
    // Both kinds in the order of their keys, as they were written.
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RetiredUpdate> updates;
    for (const auto& [key, value] : rows) {
        RetiredUpdate update;
        // A row that does not parse is skipped without a report, and the rest are still returned.
        if (ParseRetiredUpdate(key, value, &update)) updates.push_back(update);
    }
    return updates;
}

}  // namespace auguron
