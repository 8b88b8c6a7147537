#pragma once
// The one wiring of a reporting object. Every component that reports (the application, the
// update driver, the import, the optimiser, the Auguron engine) has the same five signals,
// under names of its own: a log line, the start or end of a progress count, a progress step, a
// progress warning and an error line. ConnectReporter connects them, each at most once and
// directly, so a line is written before the emitting call returns:
//
//   log               to the log receiver's slot log(int, const LogMessage&, const QString&)
//   progress          to SISMessageWriter::outProgress
//   progressIncrement to SISMessageWriter::outProgress_increment
//   progressWarning   to SISMessageWriter::outProgress_warning
//   error             to SISMessageWriter::outError
//
// A signal left null is routed nowhere. Nothing is owned: the receiver and the message writer
// must outlive the reporter's emissions.
#include <QMetaMethod>
#include <QObject>
#include <QString>

#include "framework/logmanager.h"
#include "framework/sismessagewriter.h"

// The reporting signals of one class, by pointer to member.
template <class Reporter>
struct ReporterSignals {
    void (Reporter::*log)(int logLevel, const LogMessage& message, const QString& method) = nullptr;
    void (Reporter::*progress)(const QString& progress_type, int progress_total) = nullptr;
    void (Reporter::*progressIncrement)(const QString& progress_message) = nullptr;
    void (Reporter::*progressWarning)(const QString& progress_message) = nullptr;
    void (Reporter::*error)(const QString& key, const QString& message) = nullptr;
};

namespace reporter_detail {
// Connects a log signal to the receiver's log slot, which any object may have (a test's
// recorder, the import's log_slot stands for one); false when it has none, and then nothing is
// connected.
bool ConnectLogSlot(QObject* reporter, const QMetaMethod& signal, QObject* receiver);
}  // namespace reporter_detail

// logReceiver: the log manager in the program, or any object with the log slot; null routes
// the log signal nowhere. writer: the message writer; null routes the other four nowhere.
template <class Reporter>
void ConnectReporter(Reporter* reporter, const ReporterSignals<Reporter>& reports,
                     QObject* logReceiver,
                     SISMessageWriter* writer = SISMessageWriter::instance()) {
    constexpr Qt::ConnectionType kDirect = Qt::DirectConnection;
    if (reports.log != nullptr && logReceiver != nullptr) {
        if (auto* manager = qobject_cast<LogManager*>(logReceiver)) {
            QObject::connect(reporter, reports.log, manager, &LogManager::log, kDirect);
        } else {
            reporter_detail::ConnectLogSlot(reporter, QMetaMethod::fromSignal(reports.log),
                                            logReceiver);
        }
    }
    if (writer == nullptr) return;
    using W = SISMessageWriter;
    if (reports.progress != nullptr)
        QObject::connect(reporter, reports.progress, writer, &W::outProgress, kDirect);
    if (reports.progressIncrement != nullptr)
        QObject::connect(reporter, reports.progressIncrement, writer, &W::outProgress_increment,
                         kDirect);
    if (reports.progressWarning != nullptr)
        QObject::connect(reporter, reports.progressWarning, writer, &W::outProgress_warning,
                         kDirect);
    if (reports.error != nullptr)
        QObject::connect(reporter, reports.error, writer, &W::outError, kDirect);
}
