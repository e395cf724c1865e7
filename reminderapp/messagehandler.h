#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>
#include <QtGlobal>

// The process's Qt message handler: warnings, the reply channel, go to
// standard error as they are; every other level goes to standard output
// behind a time stamp and the logging function's name.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The line messageHandler writes for a message logged at the given time;
// empty when the message is blank and nothing is written.
QByteArray messageLine(QtMsgType type, const QMessageLogContext& context, const QString& message,
                       const QTime& time);
