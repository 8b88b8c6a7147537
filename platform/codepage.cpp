#include "platform/codepage.h"

#include <QTextCodec>

namespace platform {

namespace {

QTextCodec* CodecFor(int codePage) {
    switch (codePage) {
        case kCodePageAnsi:
        case kCodePageWindows1252: {
            static QTextCodec* codec = QTextCodec::codecForName("windows-1252");
            return codec;
        }
        case kCodePageMacRoman: {
            static QTextCodec* codec = QTextCodec::codecForName("Apple Roman");
            return codec;
        }
        case kCodePageUtf8: {
            static QTextCodec* codec = QTextCodec::codecForName("UTF-8");
            return codec;
        }
        default:
            return nullptr;
    }
}

}  // namespace

bool FromUnicode(int codePage, const QString& text, QByteArray* out) {
    QTextCodec* codec = CodecFor(codePage);
    if (codec == nullptr) return false;
    // Windows writes '?' for a character the code page lacks; Qt's default would be a NUL.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    state.invalidChars = 0;
    QByteArray bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars > 0 && codePage != kCodePageUtf8) {
        // Encode one character at a time so each unmappable one becomes exactly one '?'.
        bytes.clear();
        for (int i = 0; i < text.size(); ++i) {
            int len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            QTextCodec::ConverterState one(QTextCodec::IgnoreHeader);
            QByteArray piece = codec->fromUnicode(text.constData() + i, len, &one);
            if (one.invalidChars > 0 || piece.isEmpty())
                bytes.append('?');
            else
                bytes.append(piece);
            i += len - 1;
        }
    }
    *out = bytes;
    return true;
}

bool ToUnicode(int codePage, const QByteArray& bytes, QString* out) {
    QTextCodec* codec = CodecFor(codePage);
    if (codec == nullptr) return false;
    *out = codec->toUnicode(bytes);
    return true;
}

}  // namespace platform
