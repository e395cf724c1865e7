#include "gziputil.h"

#include "hugepages.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace gziputil {

namespace {

// A 32 KiB window, plus 32: detect a gzip or a zlib header on its own.
constexpr int WindowBits = 15 + 32;
// zlib counts in uInt; larger buffers are handed over in slices.
constexpr std::size_t MaxSlice = std::size_t(1) << 30;
// The output is zero-filled (by resize) this much ahead of zlib, so the
// pages touched track what was inflated, not what was reserved.
constexpr std::size_t FillAhead = std::size_t(4) << 20;
// Where output past the first guess goes while it is only counted.
constexpr std::size_t ScratchSize = std::size_t(256) << 10;

const char InputTooLarge[] = "size may use more memory than intended when decompressing";
const char OutputTooLarge[] = "size of output string will use more memory then intended when decompressing";
const char Truncated[] = "compressed data is truncated";

class Inflater
{
public:
    Inflater(const char* data, std::size_t size)
        : m_data(reinterpret_cast<const Bytef*>(data))
        , m_size(size)
    {
        if (inflateInit2(&m_stream, WindowBits) != Z_OK)
            throw std::runtime_error("inflate init failed");
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Back to the start of the same input.
    void restart()
    {
        inflateReset(&m_stream);
        m_fed = 0;
        m_stream.avail_in = 0;
    }

    // Inflates into out until it is full, the stream ends or the input runs
    // out. Adds the bytes written to written; true at the stream's end.
    bool inflateInto(char* out, std::size_t room, std::size_t& written)
    {
        m_stream.next_out = reinterpret_cast<Bytef*>(out);
        for (;;) {
            if (m_stream.avail_in == 0 && m_fed < m_size) {
                const std::size_t slice = std::min(m_size - m_fed, MaxSlice);
                m_stream.next_in = const_cast<Bytef*>(m_data + m_fed);
                m_stream.avail_in = uInt(slice);
                m_fed += slice;
            }
            const uInt offered = uInt(std::min(room, MaxSlice));
            m_stream.avail_out = offered;
            const uInt inBefore = m_stream.avail_in;
            const int status = inflate(&m_stream, Z_FINISH);
            const std::size_t used = offered - m_stream.avail_out;
            room -= used;
            written += used;
            if (status == Z_STREAM_END)
                return true;
            if (status != Z_OK && status != Z_BUF_ERROR)
                throw std::runtime_error(m_stream.msg ? m_stream.msg : "");
            if (room == 0)
                return false;
            const bool inputLeft = m_stream.avail_in != 0 || m_fed < m_size;
            if (!inputLeft || (used == 0 && m_stream.avail_in == inBefore)) {
                // Room to spare and no stream end: the input ran out in the
                // middle of the compressed data.
                throw std::runtime_error(Truncated);
            }
        }
    }

private:
    z_stream m_stream{};
    const Bytef* m_data;
    std::size_t m_size;
    std::size_t m_fed = 0;
};

// The size a gzip member states in its trailer, modulo 2^32. Only a guess:
// trailing bytes, further members or a forged trailer make it wrong.
std::size_t statedGzipSize(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (size < 18 || bytes[0] != 0x1f || bytes[1] != 0x8b)
        return 0;
    const unsigned char* trailer = bytes + size - 4;
    return std::size_t(trailer[0]) | std::size_t(trailer[1]) << 8 | std::size_t(trailer[2]) << 16
        | std::size_t(trailer[3]) << 24;
}

// Inflates into output, which may hold at most capacity bytes; true when the
// stream ended within it. The storage is reserved once and never moves, so
// the memory in use is what was inflated, never an old and a new copy.
bool inflateWithin(Inflater& inflater, std::string& output, std::size_t capacity)
{
    output.reserve(capacity);
    adviseHugePages(output.data(), output.capacity());
    std::size_t produced = 0;
    for (;;) {
        const std::size_t room = std::min(FillAhead, capacity - produced);
        output.resize(produced + room);
        std::size_t written = 0;
        const bool ended = inflater.inflateInto(&output[produced], room, written);
        produced += written;
        if (ended || produced == capacity) {
            output.resize(produced);
            return ended;
        }
    }
}

// Inflates the rest of the stream only to count it; throws once it passes
// allowance.
std::size_t countRest(Inflater& inflater, std::size_t allowance)
{
    const std::unique_ptr<char[]> scratch(new char[ScratchSize]);
    std::size_t counted = 0;
    for (;;) {
        const bool ended = inflater.inflateInto(scratch.get(), ScratchSize, counted);
        if (counted > allowance)
            throw std::runtime_error(OutputTooLarge);
        if (ended)
            return counted;
    }
}

} // namespace

void Decompressor::checkInputSize(std::size_t size) const
{
    if (size > maxInputBytes())
        throw std::runtime_error(InputTooLarge);
}

void Decompressor::decompress(std::string& output, const char* data, std::size_t size) const
{
    Inflater inflater(data, size);

    checkInputSize(size);
    output.clear();
    if (size == 0)
        return;

    // The output limit counts in steps of twice the input's size: the
    // largest output accepted is the last whole step within the limit.
    const std::size_t step = 2 * size;
    const std::size_t maxOutput = m_maxBytes / step * step;

    std::size_t guess = statedGzipSize(data, size);
    if (guess > maxOutput)
        guess = 0;
    guess = std::max(guess, step);
    if (inflateWithin(inflater, output, guess))
        return;
    // The guess was short, or the stream's end follows without more bytes.
    const std::size_t rest = countRest(inflater, maxOutput - guess);
    if (rest == 0)
        return;

    // Growing the output would copy it and hold both copies at once; instead
    // drop it and inflate again into storage of exactly the whole size.
    std::string().swap(output);
    inflater.restart();
    if (!inflateWithin(inflater, output, guess + rest))
        countRest(inflater, 0);
}

std::string decompress(const char* data, std::size_t size)
{
    std::string output;
    Decompressor().decompress(output, data, size);
    return output;
}

} // namespace gziputil
