#pragma once

#include "journix_export.h"

#include <QLoggingCategory>
#include <QString>

JOURNIX_EXPORT const QLoggingCategory& lcJournix();

// The host's log: one line per call to the Qt message log, category
// "journix". Thread-safe, as Qt's message handler is.
class JOURNIX_EXPORT Journix final
{
public:
    static Journix* instance();

    void error(const QString& text);
    void warning(const QString& text);
    void info(const QString& text);

private:
    Journix() = default;
};
