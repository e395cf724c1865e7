/*
 * Hooks one slot to the target's argument-free signals and looks up the emitting signal's name
 * when called.
 */
#include "signalrecorder.h"

#include <QMetaMethod>

SignalRecorder::SignalRecorder(QObject* target)
    : m_target(target)
{
    const QMetaObject* meta = target->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
    // Starting past QObject's own methods leaves out destroyed and objectNameChanged.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Direct calls keep emission order.
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
            connect(target, method, this, slot, Qt::DirectConnection);
    }
}

void SignalRecorder::record()
{
    names.append(QString::fromLatin1(m_target->metaObject()->method(senderSignalIndex()).name()));
}
