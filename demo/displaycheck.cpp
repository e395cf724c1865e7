/*
 * Finds out whether Qt could start its display platform before Qt tries, and aborts, itself.
 * problem() walks the entries of QT_QPA_PLATFORM, or takes the default when it is unset;
 * entryProblem() compares each entry with the installed plugins and then tries the X or Wayland
 * connection it would need. An empty Problem means nothing was found against the platform;
 * otherwise it carries a reason and a remedy to show the user.
 */
#include "displaycheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

using Problem = DisplayCheck::Problem;

// The platforms Qt could load, by the names its plugins answer to (in
// lower case, as Qt matches them). Read from the plugins' metadata, which
// loads none of them.
QStringList platformNames()
{
    // These folders hold platform plugins directly, while QT_PLUGIN_PATH and Qt's own path name
    // plugin roots, which need "/platforms" added.
    QStringList folders = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts);
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(u':', Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    QStringList names;
    for (const QString& folder : std::as_const(folders)) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
            const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
            // The interface id tells platform plugins from other files in the folder; a file that
            // is no Qt plugin has empty metadata and is skipped here as well.
            if (!meta.value(QLatin1String("IID")).toString().contains(QLatin1String("QPlatformIntegrationFactoryInterface")))
                continue;
            for (const QJsonValue key : meta.value(QLatin1String("MetaData")).toObject().value(QLatin1String("Keys")).toArray()) {
                if (const QString name = key.toString().toLower(); !name.isEmpty() && !names.contains(name))
                    names << name;
            }
        }
    }
    names.sort();
    return names;
}

// The connection Qt's xcb platform would make, tried before it aborts.
Problem xcbProblem(bool wayland)
{
    const QByteArray x11 = qgetenv("DISPLAY");
    const QString shown = QString::fromLocal8Bit(x11);
    const QString otherDisplay = QStringLiteral("Set DISPLAY to a display that runs and lets you in");
    if (x11.isEmpty())
        return {QStringLiteral("there is no display (DISPLAY%1 unset)").arg(wayland ? " is" : " and WAYLAND_DISPLAY are"),
                QStringLiteral("Run it on a desktop")};
    int screen = 0;
    // xcb_connect() does not return null on failure: the error is read from the connection, which
    // has to be disconnected even then. It also fills screen from the display string, so ":0.3"
    // gives 3 for the message about a missing screen.
    xcb_connection_t* connection = xcb_connect(x11.constData(), &screen);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    switch (error) {
    case 0:
        return {};
    case XCB_CONN_CLOSED_PARSE_ERR:
        return {QStringLiteral("DISPLAY=%1 names no display").arg(shown), otherDisplay};
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return {QStringLiteral("the display DISPLAY=%1 has no screen %2").arg(shown).arg(screen), otherDisplay};
    default:
        return {QStringLiteral("the display DISPLAY=%1 does not answer (no X server runs there, or it refuses "
                               "this user)")
                    .arg(shown),
                otherDisplay};
    }
}

// Where a Wayland client looks for its compositor: WAYLAND_DISPLAY
// (wayland-0 when unset), in XDG_RUNTIME_DIR unless it is a path.
Problem waylandProblem()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return {}; // handed a connection already
    const QString name = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? QStringLiteral("wayland-0")
                                                                        : qEnvironmentVariable("WAYLAND_DISPLAY");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With WAYLAND_DISPLAY unset and XDG_RUNTIME_DIR=/run/user/1000 this is
    // /run/user/1000/wayland-0.
    const QString socketPath = QDir::isAbsolutePath(name) ? name : runtime + u'/' + name;
    const QString remedy = QStringLiteral("Run it in a Wayland session");
    if (!QDir::isAbsolutePath(name) && runtime.isEmpty())
        return {QStringLiteral("there is no Wayland compositor (XDG_RUNTIME_DIR is unset)"), remedy};
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool answers = false;
    // Strictly shorter, so that a zero byte from the cleared address still ends the copied path. A
    // path that does not fit counts as one where nothing answers.
    if (path.size() < qsizetype(sizeof(address.sun_path))) {
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connecting is the whole test; nothing is sent, and the socket is closed again whatever
        // the outcome.
        answers = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        if (fd >= 0)
            ::close(fd);
    }
    if (answers)
        return {};
    return {QStringLiteral("no Wayland compositor answers at %1").arg(socketPath), remedy};
}

// Why the platform of one entry of QT_QPA_PLATFORM ("name:options") would
// not start.
Problem entryProblem(const QString& entry, const QStringList& available)
{
    // Lower case to match the names from platformNames(): "XCB:option" is looked up as "xcb".
    const QString name = entry.section(u':', 0, 0).toLower();
    if (!available.contains(name))
        return {QStringLiteral("QT_QPA_PLATFORM names %1, a platform Qt lacks here (it has %2)")
                    .arg(name, available.isEmpty() ? QStringLiteral("none") : available.join(QStringLiteral(", "))),
                QStringLiteral("Unset QT_QPA_PLATFORM, or name one of those")};
    if (name == u"xcb")
        return xcbProblem(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    // A prefix match, so that variants such as "wayland-egl" get the same check.
    if (name.startsWith(QLatin1String("wayland")))
        return waylandProblem();
    return {}; // nothing known that it needs
}

} // namespace

DisplayCheck::Problem DisplayCheck::problem()
{
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt's default platform here is xcb; a Wayland session may choose
    // otherwise.
    if (platforms.isEmpty())
        return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? xcbProblem(false) : Problem{};
    // Qt tries the entries in turn and aborts when none starts.
    const QStringList available = platformNames();
    // "wayland;xcb" gives two entries. A value of just ";" gives none, so the raw text is checked
    // as one entry; otherwise the loop would not run and the result would wrongly report no
    // problem.
    QStringList entries = platforms.split(u';', Qt::SkipEmptyParts);
    if (entries.isEmpty())
        entries << platforms;
    Problem all;
    for (const QString& entry : std::as_const(entries)) {
        const Problem problem = entryProblem(entry, available);
        // One entry that can start is enough, whatever was found against those before it.
        if (!problem)
            return {};
        // The first failure supplies the remedy; later ones add only their reasons, so two
        // failures read as "first; and second" with the first one's advice.
        if (!all)
            all = problem;
        else
            all.reason += QStringLiteral("; and ") + problem.reason;
    }
    return all;
}
