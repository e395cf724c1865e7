/*
 * Passes log text to the "journix" category at critical, warning or info level.
 */
#include "journix.h"

Q_LOGGING_CATEGORY(lcJournix, "journix")

Journix* Journix::instance()
{
    static Journix journix;
    return &journix;
}

void Journix::error(const QString& text)
{
    // noquote() keeps Qt from adding quotes and escaping characters in the text.
    qCCritical(lcJournix).noquote() << text;
}

void Journix::warning(const QString& text)
{
    qCWarning(lcJournix).noquote() << text;
}

void Journix::info(const QString& text)
{
    qCInfo(lcJournix).noquote() << text;
}
