#include "gziputil.h"

#include "hugepages.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace gziputil {

namespace {

// A 32 KiB window, plus 32: detect a gzip or a zlib header on its own.
constexpr int WindowBits = 15 + 32;

class InflateStream
{
public:
    InflateStream()
    {
        if (inflateInit2(&m_stream, WindowBits) != Z_OK)
            throw std::runtime_error("inflate init failed");
    }
    ~InflateStream() { inflateEnd(&m_stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    z_stream* operator->() { return &m_stream; }
    z_stream* get() { return &m_stream; }

private:
    z_stream m_stream{};
};

// Grows the output's storage ahead of resize(), which zero-fills it.
void reserveOutput(std::string& output, std::size_t size, std::size_t limit)
{
    if (size <= output.capacity())
        return;
    output.reserve(std::max(size, std::min(2 * output.capacity(), limit)));
    adviseHugePages(output.data(), output.capacity());
}

} // namespace

void Decompressor::decompress(std::string& output, const char* data, std::size_t size) const
{
    InflateStream stream;

    if (size > m_maxBytes / 2)
        throw std::runtime_error("size may use more memory than intended when decompressing");
    if (size == 0) {
        output.clear();
        return;
    }

    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream->avail_in = uInt(size);

    // The output grows in steps of twice the input's size.
    const std::size_t chunk = 2 * size;
    std::size_t produced = 0;
    for (;;) {
        reserveOutput(output, produced + chunk, m_maxBytes);
        output.resize(produced + chunk);
        stream->next_out = reinterpret_cast<Bytef*>(&output[produced]);
        stream->avail_out = uInt(chunk);

        const int status = inflate(stream.get(), Z_FINISH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw std::runtime_error(stream->msg ? stream->msg : "");
        produced += chunk - stream->avail_out;

        if (status == Z_STREAM_END) {
            output.resize(produced);
            return;
        }
        if (stream->avail_out != 0) {
            // zlib stopped with room to spare and no stream end: the input
            // ran out in the middle of the compressed data.
            throw std::runtime_error("compressed data is truncated");
        }
        if (produced + chunk > m_maxBytes)
            throw std::runtime_error("size of output string will use more memory then intended when decompressing");
    }
}

std::string decompress(const char* data, std::size_t size)
{
    std::string output;
    Decompressor().decompress(output, data, size);
    return output;
}

} // namespace gziputil
