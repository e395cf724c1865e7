#pragma once

#include <QObject>
#include <QStringList>

// Records, in emission order, the name of every argument-free signal an
// object declares below QObject: one list shows both which signals came and
// in what order, which separate spies cannot.
class SignalRecorder final : public QObject
{
    Q_OBJECT

public:
    explicit SignalRecorder(QObject* target);

    QStringList names;
    void clear() { names.clear(); }

private slots:
    void record();

private:
    QObject* m_target;
};
