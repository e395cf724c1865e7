// libFuzzer target for the whiteboard: two boards in one session, each
// driven by its own user's pointer and keys, every message relayed to the
// other as the host's bytes, and messages of a third participant (raw or
// cut and changed copies of what was relayed) handed to both. After every
// step each board's frame and thumbnails, repainted only where the board
// marked a change, must equal a whole repaint of the same board; after each
// input both boards must hold the same items: the same ids, kinds and
// texts, and boxes within a board unit. A difference prints lines starting
// "DIVERGENCE:" and aborts, so the fuzzer keeps the input.
//
// One user acts at a time, as people take turns: before a board acts, the
// other one's gesture or text entry ends and everything is relayed. Edits
// that cross in flight may rightly end differently; this checks what must
// not.
//
// With --write-seeds=<folder> it writes the seed corpus instead: one input
// per tool and a few sessions of keys, undo and peer messages.
#include "boardfixture.h"
#include "boardsession.h"

#include <google/protobuf/stubs/logging.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

int writeSeeds(const QString& folder)
{
    QDir().mkpath(folder);
    for (const auto& [name, bytes] : boardsession::seeds()) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(bytes);
        std::printf("%s: %d bytes\n", qPrintable(file.fileName()), int(bytes.size()));
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's own statics may be gone before it.
    static auto* app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app);
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (std::strncmp(arg, "--write-seeds=", 14) == 0)
            std::exit(writeSeeds(QString::fromLocal8Bit(arg + 14)));
    }
    // Refusals and parse failures are logged by the thousand.
    qInstallMessageHandler(quiet);
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList differences =
        boardsession::run(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!differences.isEmpty()) {
        for (const QString& line : differences)
            std::fprintf(stderr, "DIVERGENCE: %s\n", qPrintable(line));
        std::abort();
    }
    return 0;
}
