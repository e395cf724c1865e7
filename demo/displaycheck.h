#pragma once

#include <QString>

// Qt aborts, deep inside QGuiApplication, when it can start none of the
// platforms it is to use: no display answers, no compositor runs, or no
// plugin has the name. Asked before the application exists, this tells why,
// so the demo can say so and end as it chooses.
class DisplayCheck final
{
public:
    struct Problem
    {
        QString reason; // "there is no display (...)"
        QString remedy; // "Run it on a desktop"
        explicit operator bool() const { return !reason.isEmpty(); }
    };

    // Nothing when one of QT_QPA_PLATFORM's platforms (or the default, xcb)
    // can start, as far as can be told without starting it.
    static Problem problem();
};
