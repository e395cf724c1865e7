#pragma once

#include "abstractgraphicshapeitem.h"
#include "whiteboard_export.h"

#include "whiteboard.pb.h"

#include <QByteArray>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

class QBrush;
class QColor;
class QFont;
class QImage;
class QPen;

namespace whiteboard {

// What every item's shape message shares: the text forms of numbers,
// colours, dash patterns and paths, the point, stroke, fill and font
// sub-messages, and the writer and reader steps common to all kinds.
class WHITEBOARD_EXPORT ShapeMessage final
{
public:
    ShapeMessage() = delete;

    // value as C's printf "%g" writes it in the C locale, whatever the
    // process locale: six significant digits, exponent from 1e-05 / 1e+06.
    static QString numberText(double value);
    static void appendNumberText(QString& text, double value);
    // "#rrggbb" in lower case; the alpha channel is not sent.
    static QString colorText(const QColor& color);
    // The pen's dash pattern as numbers joined by ","; "" for a solid pen.
    static QString dashText(const QPen& pen);

    // The point narrowed to floats, and back.
    static parlo::whiteboard::Point* point(const QPointF& point);
    static QPointF toPointF(const parlo::whiteboard::Point& point);

    // All five fields, whatever the pen.
    static parlo::whiteboard::StrokeStyle* strokeStyle(const QPen& pen);
    static parlo::whiteboard::FillStyle* fillStyle(const QBrush& brush);

    // All eight optional fields and the families, in order.
    static parlo::whiteboard::FontStyle* fontStyle(const QFont& font);
    // Changes font in place by the fields present; the families are always
    // replaced, by an empty list too.
    static void applyFontStyle(const parlo::whiteboard::FontStyle& style, QFont& font);

    // "M x0 y0 L x1 y1 ... z", one "L" for every element after the first,
    // whatever its kind; "" for an empty path. UTF-8, as the message holds it.
    static std::string pathText(const QPainterPath& path);
    // The reverse: one move and a line per further part. A piece that is no
    // number reads as 0 and clears wellFormed; a part with one number uses
    // it for x and y.
    static QPainterPath parsePathText(std::string_view text, bool* wellFormed = nullptr);

    // A received picture keeps at most this many pixels (a square of 4096,
    // 64 MiB as the board holds it): a larger one is scaled down, keeping
    // its proportions, as it is decoded. One of more than
    // MaxSourcePicturePixels is refused: decoding alone would hold up the
    // board for seconds, whatever the size of its file.
    static constexpr qint64 MaxPicturePixels = qint64(4096) * 4096;
    static constexpr qint64 MaxSourcePicturePixels = 2 * MaxPicturePixels;

    // A picture as it travels: Qt's data-stream form of a QImage, a
    // big-endian 32-bit marker 1 and a PNG file, or the marker 0 alone for
    // a null image.
    static std::string imageBytes(const QImage& image);
    // The reverse, within maxPixels as above; bytes that do not decode, and
    // a picture refused for its size (logged), give a null image.
    static QImage imageFromBytes(std::string_view bytes, qint64 maxPixels = MaxPicturePixels);

    // The hit band of a geometry: its outline widened to HitBorderWidth.
    static QPainterPath hitBand(const QPainterPath& geometry);

    // Parses data as message; false (message unusable) on failure.
    template <typename Message>
    static bool parse(Message& message, const QByteArray& data)
    {
        if (data.size() > INT_MAX)
            return false;
        return message.ParseFromArray(data.constData(), int(data.size()));
    }

    // As parse, but a failure is also logged, as every item's deserialize does.
    template <typename Message>
    static bool parseOrWarn(Message& message, const QByteArray& data)
    {
        if (parse(message, data))
            return true;
        warnParseFailed();
        return false;
    }

    template <typename Message>
    static QByteArray toBytes(const Message& message)
    {
        const std::string bytes = message.SerializeAsString();
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    }

    // An item's own message, as its pbData(Message*) writes it: new (the
    // caller owns it), or as bytes.
    template <typename Message, typename Item>
    static Message* newMessage(const Item& item)
    {
        auto* message = new Message;
        item.pbData(message);
        return message;
    }

    template <typename Message, typename Item>
    static QByteArray serializeTo(const Item& item)
    {
        Message message;
        item.pbData(&message);
        return toBytes(message);
    }

    // Writer: identity always, stroke unless the item has the no-pen.
    template <typename Message>
    static void writeBaseAndStroke(const AbstractGraphicShapeItem& item, Message* message)
    {
        message->set_allocated_base(item.pbBaseInfo());
        if (parlo::whiteboard::StrokeStyle* stroke = item.pbStrokeStyle())
            message->set_allocated_stroke(stroke);
    }

    // Writer: fill unless the item has the no-brush.
    template <typename Message>
    static void writeFill(const AbstractGraphicShapeItem& item, Message* message)
    {
        if (parlo::whiteboard::FillStyle* fill = item.pbFillStyle())
            message->set_allocated_fill(fill);
    }

    // Writer: the opacity, always present.
    template <typename Message>
    static void writeOpacity(const AbstractGraphicShapeItem& item, Message* message)
    {
        message->set_opacity(float(item.opacity()));
    }

    // Writer: the box of a rectangle-like item, its top-left point and size.
    template <typename Message>
    static void writeBox(const QRectF& box, Message* message)
    {
        message->set_allocated_point(point(box.topLeft()));
        message->set_width(float(box.width()));
        message->set_height(float(box.height()));
    }

    // Reader: the box of a rectangle-like message; none when the message
    // carries neither its point nor its size.
    template <typename Message>
    static std::optional<QRectF> readBox(const Message& message)
    {
        if (!message.has_point() && !message.has_width() && !message.has_height())
            return std::nullopt;
        const QPointF topLeft = toPointF(message.point());
        return QRectF(topLeft.x(), topLeft.y(), message.width(), message.height());
    }

    // Reader: identity, then style (a fill wins over a stroke and removes
    // the outline; a stroke removes the fill), then opacity when present.
    template <typename Message>
    static void readBaseStyleAndOpacity(AbstractGraphicShapeItem& item, const Message& message)
    {
        item.deserializeBaseInfo(message.base());
        if (message.has_fill()) {
            item.deserializeBrushInfo(message.fill());
            item.setPen(AbstractGraphicShapeItem::noPen());
        } else if (message.has_stroke()) {
            item.deserializeStrokeInfo(message.stroke());
            item.setBrush(AbstractGraphicShapeItem::noBrush());
        }
        if (message.has_opacity())
            item.setOpacity(message.opacity());
    }

private:
    static void warnParseFailed();
};

} // namespace whiteboard
