#include "framework/statictables.h"

#include <cstdio>

namespace framework {

namespace {

// Console lines are UTF-8 whatever locale the process was started under.
QTextStream& Utf8(QTextStream& stream) {
    stream.setCodec("UTF-8");
    return stream;
}

}  // namespace

QTextStream& StandardInput() {
    static QTextStream stream(stdin, QIODevice::ReadOnly);
    static QTextStream& ready = Utf8(stream);
    return ready;
}

QTextStream& StandardOutput() {
    static QTextStream stream(stdout, QIODevice::WriteOnly);
    static QTextStream& ready = Utf8(stream);
    return ready;
}

QTextStream& StandardError() {
    static QTextStream stream(stderr, QIODevice::WriteOnly);
    static QTextStream& ready = Utf8(stream);
    return ready;
}

}  // namespace framework
