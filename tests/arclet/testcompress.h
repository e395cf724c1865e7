#pragma once

#include <QByteArray>

#include <zlib.h>

// Compresses with zlib: windowBits 15 + 16 writes a gzip member, 15 a zlib stream.
inline QByteArray zlibCompress(const QByteArray& data, int windowBits, int level = Z_DEFAULT_COMPRESSION)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

inline QByteArray gzipCompress(const QByteArray& data) { return zlibCompress(data, 15 + 16); }

// `size` zero bytes compressed at the best level, deflated a block at a time
// so that making a large bomb takes no more memory than the bomb itself.
inline QByteArray compressedZeros(qint64 size, int windowBits)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    const QByteArray block(1 << 20, '\0');
    QByteArray out;
    char buffer[64 * 1024];
    qint64 left = size;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const qint64 take = qMin<qint64>(left, block.size());
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.constData()));
        stream.avail_in = uInt(take);
        left -= take;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, left ? Z_NO_FLUSH : Z_FINISH);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}
