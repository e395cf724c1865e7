/*
 * Takes over a decoding result, converts its text, bytes and corners to Qt types, and answers the
 * remaining getters from the result it keeps.
 */
#include "barcode.h"

namespace barlume {

// The conversions read m_result, not result, which the first initialiser has already moved from.
Barcode::Barcode(zx::Barcode&& result)
    : m_result(std::move(result))
    , m_text(QString::fromStdString(m_result.text()))
    , m_bytes(reinterpret_cast<const char*>(m_result.bytes().data()),
              static_cast<qsizetype>(m_result.bytes().size()))
    , m_position(Position::fromZXing(m_result.position()))
{
}

BarcodeFormat Barcode::format() const
{
    return static_cast<BarcodeFormat>(m_result.format());
}

QString Barcode::formatName() const
{
    return QString::fromLatin1(zx::ToString(m_result.format()));
}

bool Barcode::isValid() const
{
    return m_result.isValid();
}

ContentType Barcode::contentType() const
{
    return static_cast<ContentType>(m_result.contentType());
}

QString Barcode::contentTypeName() const
{
    return QString::fromStdString(zx::ToString(m_result.contentType()));
}

} // namespace barlume
