#pragma once
// Reads a zip archive back with minizip's reader, independently of the writer under test: the
// global comment and, in archive order, every entry's name, bytes and header fields. The CRC of
// every entry is checked while it is read.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <minizip/unzip.h>

namespace ziptest {

struct Entry {
    QString name;
    QByteArray data;
    unsigned long method = 0;
    unsigned long externalAttributes = 0;
    unsigned long extraSize = 0;
    unsigned long commentSize = 0;
};

struct Archive {
    // False when the archive could not be read to its end (the fields hold what was read).
    bool ok = false;
    QString comment;
    QList<Entry> entries;

    QStringList Names() const {
        QStringList names;
        for (const Entry& e : entries) names.append(e.name);
        return names;
    }
    QByteArray Data(const QString& name) const {
        for (const Entry& e : entries)
            if (e.name == name) return e.data;
        return QByteArray("<no entry>");
    }
};

// minizip's reader refuses an archive without entries, which is only the end record: its
// signature, zero counts, sizes and offset, then the comment's length and the comment.
inline Archive ReadEmptyZip(const QString& path) {
    Archive archive;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return archive;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 22 || !bytes.startsWith(QByteArray("PK\x05\x06", 4))) return archive;
    if (bytes.mid(4, 16) != QByteArray(16, '\0')) return archive;
    const int length =
        static_cast<unsigned char>(bytes.at(20)) | static_cast<unsigned char>(bytes.at(21)) << 8;
    if (bytes.size() != 22 + length) return archive;
    archive.comment = QString::fromLatin1(bytes.mid(22));
    archive.ok = true;
    return archive;
}

inline Archive ReadZip(const QString& path) {
    Archive archive;
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (zip == nullptr) return ReadEmptyZip(path);
    unz_global_info global{};
    if (unzGetGlobalInfo(zip, &global) != UNZ_OK) {
        unzClose(zip);
        return archive;
    }
    QByteArray comment(static_cast<int>(global.size_comment) + 1, '\0');
    const int commentLength = unzGetGlobalComment(zip, comment.data(), comment.size());
    if (commentLength >= 0) archive.comment = QString::fromLatin1(comment.left(commentLength));

    bool ok = true;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        unz_file_info info{};
        char name[1024] = {};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            ok = false;
            break;
        }
        Entry entry;
        entry.name = QFile::decodeName(name);
        entry.method = info.compression_method;
        entry.externalAttributes = info.external_fa;
        entry.extraSize = info.size_file_extra;
        entry.commentSize = info.size_file_comment;
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            ok = false;
            break;
        }
        char block[4096];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, block, sizeof block)) > 0) entry.data.append(block, n);
        // A CRC mismatch shows when the entry is closed.
        if (n < 0 || unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
        archive.entries.append(entry);
        if (!ok) break;
    }
    archive.ok = ok && archive.entries.size() == static_cast<int>(global.number_entry);
    unzClose(zip);
    return archive;
}

}  // namespace ziptest
