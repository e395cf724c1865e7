#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One command of the demo host. Each module's demo file registers its own
// commands with a static DemoCommand::Registrar; the tour runs every
// command that has a tour entry, in registration order of the modules.
struct DemoCommand
{
    QString name;
    QString usage;
    QString summary;
    std::function<int(const QStringList& args)> run;
    // Run by the tour (no arguments given to the demo host); may be empty.
    std::function<int()> tour;
    // Opens a window on the desktop's display when given no arguments; with
    // them (--offscreen-png, or a mistake) it runs offscreen, as every other
    // command does.
    bool windowed = false;

    static QList<DemoCommand>& all();

    struct Registrar
    {
        explicit Registrar(DemoCommand command) { all().append(std::move(command)); }
    };
};
