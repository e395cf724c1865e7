// Writes a file whole, as the user this runs as: wholefilewriter <path>
// <content>. Prints why it was not written, if it was not, and exits 1 then.
#include "wholefile.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    const QString why = WholeFile::write(QFile::decodeName(argv[1]), QByteArray(argv[2]));
    std::fputs(why.toLocal8Bit().constData(), stdout);
    return why.isEmpty() ? 0 : 1;
}
