#pragma once

#include "arclet_export.h"

#include <cstddef>
#include <string>

// Inflates gzip or zlib data held in memory. Errors are thrown as
// std::runtime_error: the one place where the archive service throws.
namespace gziputil {

class ARCLET_EXPORT Decompressor final
{
public:
    explicit Decompressor(std::size_t maxBytes = 1000000000) : m_maxBytes(maxBytes) {}

    std::size_t maxBytes() const { return m_maxBytes; }
    // The largest input decompress() takes: twice its size must fit the limit.
    std::size_t maxInputBytes() const { return m_maxBytes / 2; }
    // Throws what decompress() throws for an input of size bytes that is too
    // large, so that a caller can refuse such an input before reading it.
    void checkInputSize(std::size_t size) const;

    // Fills output with the inflated bytes of the first compressed stream in
    // data; trailing bytes after that stream are ignored. The output is
    // never copied to grow, so a call holds at most the limit (and its input):
    // a gzip member's stated size sizes the output, and data without one, or
    // that lies, is counted first and inflated a second time.
    void decompress(std::string& output, const char* data, std::size_t size) const;

private:
    std::size_t m_maxBytes;
};

// Inflates with a limit of 1,000,000,000 output bytes.
ARCLET_EXPORT std::string decompress(const char* data, std::size_t size);

} // namespace gziputil
