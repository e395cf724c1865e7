/*
 * Makes a decoding result readable from QML and QVariant through read-only properties. Text, bytes
 * and position come from members filled at construction, while format, validity, content type and
 * their names are worked out from the kept result on each call.
 */
#pragma once

#include "barcodeformat.h"
#include "barlumeglobal.h"
#include "position.h"
#include "zxingcompat.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace barlume {

/**
 * One decoded symbol: the zxing-cpp result, with its text, raw bytes and
 * corner points converted once. A default-constructed Barcode is invalid.
 */
class BARLUME_AUTOTEST_EXPORT Barcode
{
    Q_GADGET
    Q_PROPERTY(barlume::BarcodeFormat format READ format)
    Q_PROPERTY(QString formatName READ formatName)
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(QByteArray bytes READ bytes)
    Q_PROPERTY(bool isValid READ isValid)
    Q_PROPERTY(barlume::ContentType contentType READ contentType)
    Q_PROPERTY(QString contentTypeName READ contentTypeName)
    Q_PROPERTY(barlume::Position position READ position)

public:
    Barcode() = default;
    explicit Barcode(zx::Barcode&& result);

    BarcodeFormat format() const;
    QString formatName() const;
    QString text() const { return m_text; }
    QByteArray bytes() const { return m_bytes; }
    bool isValid() const;
    ContentType contentType() const;
    QString contentTypeName() const;
    Position position() const { return m_position; }

private:
    // Has to stay declared before the three members below: members are initialised in declaration
    // order, and the constructor fills those three from this one.
    zx::Barcode m_result;
    QString m_text;
    QByteArray m_bytes;
    Position m_position;
};

} // namespace barlume

Q_DECLARE_METATYPE(barlume::Barcode)
