#include "app/kvcarddbupdater.h"

#include "app/framework/paramkey.h"
#include "app/framework/sismessagewriter.h"
#include "app/framework/teachercontext.h"

KVCardDBUpdater::KVCardDBUpdater(KVLDBDatabase* localDatabase, XVector* schoolList,
                                 QObject* logReceiver, bool flag)
    : QObject(nullptr),
      localDatabase_(localDatabase),
      logReceiver_(logReceiver),
      schoolList_(schoolList),
      flag_(flag) {
    if (logReceiver_ != nullptr) {
        // By name: the receiver is any object with a log slot, the log manager in the program.
        connect(this, SIGNAL(writeLog(int, const QString&, const QString&)), logReceiver_,
                SLOT(log(int, const QString&, const QString&)));
    }
    if (SISMessageWriter* writer = SISMessageWriter::instance()) {
        using W = SISMessageWriter;
        connect(this, &KVCardDBUpdater::writeProgress, writer, &W::outProgress);
        connect(this, &KVCardDBUpdater::writeProgressIncrement, writer, &W::outProgress_increment);
        connect(this, &KVCardDBUpdater::writeProgressWarning, writer, &W::outProgress_warning);
    }
}

KVCardDBUpdater::~KVCardDBUpdater() = default;

void KVCardDBUpdater::ReadTeacherKey(QStringList parameters) {
    const QString prefix = paramkeys::kTeacher.name() + QStringLiteral("key");
    QString key;
    for (const QString& parameter : parameters) {
        if (!parameter.startsWith(prefix, Qt::CaseSensitive)) continue;
        const int equals = parameter.indexOf(QLatin1Char('='));
        if (equals >= 0) key = parameter.mid(equals + 1);
        key.remove(QLatin1Char('"'));
        break;
    }
    TeacherContext::instance().SetTeacherKey(key.toLatin1().constData());
}
