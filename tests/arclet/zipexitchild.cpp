// Started by tst_zipprovider: leaves the process while archive jobs run and
// wait, so that the parent can check the exit status, what each job reported
// and what was left on disk.
//
// zipexitchild <return|exit> <output folder> <long input>
// Six jobs pack the long input: four run, two wait. Once the four run, the
// last waiting job is cancelled by key and the process leaves, returning
// from main ("return") or calling exit() inside the event loop ("exit").
#include "zipprovider.h"

#include <QCoreApplication>
#include <QSet>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const bool viaExit = args.at(1) == QLatin1String("exit");
    const QString outDir = args.at(2);
    ZipProvider::instance();

    constexpr int Jobs = 6;
    constexpr int Running = 4;
    QSet<int> started;
    for (int i = 0; i < Jobs; ++i) {
        auto filter = QSharedPointer<ZipFileFilter>::create();
        filter->fileList = {args.at(3)};
        filter->zipPath = QStringLiteral("%1/job%2.zip").arg(outDir).arg(i);
        filter->finishCallback = [i](int kind, int code) {
            std::printf("finish %d %d %d\n", i, kind, code);
            std::fflush(stdout);
        };
        filter->progressCallback = [i, &started, viaExit, &app](qulonglong, qulonglong) {
            if (started.contains(i))
                return;
            started.insert(i);
            std::printf("started %d\n", i);
            std::fflush(stdout);
            if (started.size() < Running)
                return;
            ZipProvider::instance()->cancelZip(QStringLiteral("job%1").arg(Jobs - 1));
            std::printf("leaving\n");
            std::fflush(stdout);
            if (viaExit)
                std::exit(0);
            app.quit();
        };
        ZipProvider::instance()->addZipFile(QStringLiteral("job%1").arg(i), filter);
    }
    return app.exec();
}
