/*
 * Wires a log signal to a slot looked up by its signature at run time.
 */
#include "framework/reporter.h"

#include <QMetaObject>

namespace reporter_detail {

bool ConnectLogSlot(QObject* reporter, const QMetaMethod& signal, QObject* receiver) {
    const QMetaObject* meta = receiver->metaObject();
    // The lookup needs the normalised signature, without const and reference marks.
    const int index = meta->indexOfSlot("log(int,LogMessage,QString)");
    if (index < 0 || !signal.isValid()) return false;
    return static_cast<bool>(
        QObject::connect(reporter, signal, receiver, meta->method(index), Qt::DirectConnection));
}

}  // namespace reporter_detail
