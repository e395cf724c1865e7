#include "shapemessage.h"

#include <QBrush>
#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QDebug>
#include <QFont>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QPainterPathStroker>
#include <QPen>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace whiteboard {

namespace {

std::string toStd(const QString& text)
{
    return text.toStdString();
}

// "%g" in the C locale: to_chars in general form, without printf's
// dependence on the process locale. Returns the number of characters.
int formatNumber(char (&buffer)[32], double value)
{
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return int(result.ptr - buffer);
}

void appendNumber(std::string& text, double value)
{
    char buffer[32];
    text.append(buffer, size_t(formatNumber(buffer, value)));
}

// text without any occurrence of pattern, in one pass from the left.
std::string removeAll(std::string_view text, std::string_view pattern)
{
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    for (size_t hit = text.find(pattern); hit != std::string_view::npos; hit = text.find(pattern, from)) {
        result.append(text.substr(from, hit - from));
        from = hit + pattern.size();
    }
    result.append(text.substr(from));
    return result;
}

// The number of a piece of path text as QString::toFloat reads it, widened
// back; 0 when it is none, which clears number. Infinities and NaN count as
// none: a path would drop such a point with a warning each.
double pieceValue(std::string_view piece, bool& number)
{
    double value = 0;
    const char* end = piece.data() + piece.size();
    const auto [stop, error] = std::from_chars(piece.data(), end, value);
    if (error != std::errc() || stop != end) {
        // Spellings from_chars leaves alone (a plus sign, spaces), and no number.
        bool ok = false;
        const float parsed = QString::fromUtf8(piece.data(), qsizetype(piece.size())).toFloat(&ok);
        if (ok && qIsFinite(parsed))
            return double(parsed);
        number = false;
        return 0.0;
    }
    // Narrowed as toFloat narrows: beyond the float range it would be infinite.
    if (!qIsFinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max())) {
        number = false;
        return 0.0;
    }
    return double(float(value));
}

// size scaled down to at most pixels, keeping its proportions.
QSize fitted(const QSize& size, qint64 pixels)
{
    const double factor = std::sqrt(double(pixels) / (double(size.width()) * size.height()));
    const int width = std::max(1, int(size.width() * factor));
    // A picture a pixel wide keeps that pixel and loses length instead.
    const int height = int(std::clamp<qint64>(qint64(size.height() * factor), 1, std::max<qint64>(1, pixels / width)));
    return QSize(width, height);
}

std::string_view firstPiece(std::string_view part)
{
    return part.substr(0, part.find(' '));
}

std::string_view lastPiece(std::string_view part)
{
    const size_t space = part.rfind(' ');
    return space == std::string_view::npos ? part : part.substr(space + 1);
}

} // namespace

QString ShapeMessage::numberText(double value)
{
    QString text;
    appendNumberText(text, value);
    return text;
}

void ShapeMessage::appendNumberText(QString& text, double value)
{
    char buffer[32];
    text.append(QLatin1StringView(buffer, formatNumber(buffer, value)));
}

QString ShapeMessage::colorText(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

QString ShapeMessage::dashText(const QPen& pen)
{
    QString text;
    const QList<qreal> pattern = pen.dashPattern();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (i > 0)
            text.append(u',');
        appendNumberText(text, pattern.at(i));
    }
    return text;
}

parlo::whiteboard::Point* ShapeMessage::point(const QPointF& point)
{
    auto* message = new parlo::whiteboard::Point;
    message->set_x(float(point.x()));
    message->set_y(float(point.y()));
    return message;
}

QPointF ShapeMessage::toPointF(const parlo::whiteboard::Point& point)
{
    return QPointF(double(point.x()), double(point.y()));
}

parlo::whiteboard::StrokeStyle* ShapeMessage::strokeStyle(const QPen& pen)
{
    auto* message = new parlo::whiteboard::StrokeStyle;
    message->set_color(toStd(colorText(pen.color())));
    message->set_dash(toStd(dashText(pen)));
    message->set_width(pen.width());
    message->set_cap_style(int(pen.capStyle()));
    message->set_join_style(int(pen.joinStyle()));
    return message;
}

parlo::whiteboard::FillStyle* ShapeMessage::fillStyle(const QBrush& brush)
{
    auto* message = new parlo::whiteboard::FillStyle;
    message->set_color(toStd(colorText(brush.color())));
    return message;
}

parlo::whiteboard::FontStyle* ShapeMessage::fontStyle(const QFont& font)
{
    auto* message = new parlo::whiteboard::FontStyle;
    for (const QString& family : font.families())
        message->add_families(toStd(family));
    message->set_pixel_size(font.pixelSize());
    message->set_bold(font.weight() > QFont::Medium);
    message->set_italic(font.style() != QFont::StyleNormal);
    message->set_underline(font.underline());
    message->set_overline(font.overline());
    message->set_strike_out(font.strikeOut());
    message->set_word_spacing(float(font.wordSpacing()));
    message->set_stretch(font.stretch());
    return message;
}

void ShapeMessage::applyFontStyle(const parlo::whiteboard::FontStyle& style, QFont& font)
{
    if (style.has_bold())
        font.setWeight(style.bold() ? QFont::Bold : QFont::Normal);
    if (style.has_italic())
        font.setStyle(style.italic() ? QFont::StyleItalic : QFont::StyleNormal);
    if (style.has_overline())
        font.setOverline(style.overline());
    // A font sized in points arrives as -1; QFont refuses sizes below 1
    // anyway, so the receiving font keeps its size.
    if (style.has_pixel_size() && style.pixel_size() > 0)
        font.setPixelSize(style.pixel_size());
    if (style.has_stretch())
        font.setStretch(style.stretch());
    if (style.has_strike_out())
        font.setStrikeOut(style.strike_out());
    if (style.has_underline())
        font.setUnderline(style.underline());
    if (style.has_word_spacing())
        font.setWordSpacing(style.word_spacing());
    QStringList families;
    families.reserve(style.families_size());
    for (const std::string& family : style.families())
        families.append(QString::fromStdString(family));
    font.setFamilies(families);
}

std::string ShapeMessage::pathText(const QPainterPath& path)
{
    const int count = path.elementCount();
    if (count == 0)
        return std::string();
    std::string text;
    text.reserve(size_t(count) * 16 + 2);
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        text.append(i == 0 ? "M " : " L ");
        appendNumber(text, element.x);
        text.push_back(' ');
        appendNumber(text, element.y);
    }
    text.append(" z");
    return text;
}

QPainterPath ShapeMessage::parsePathText(std::string_view text, bool* wellFormed)
{
    // The delimiters are ASCII, which UTF-8 never uses inside a character,
    // so the text is cut as bytes.
    const std::string cleaned = removeAll(text, " z");
    const std::string_view rest(cleaned);
    constexpr std::string_view separator(" L ");
    bool numbers = true;
    // Every piece, also those between the first and the last, must be one.
    const auto point = [&numbers](std::string_view part) {
        for (size_t from = 0;;) {
            const size_t space = part.find(' ', from);
            pieceValue(part.substr(from, space == std::string_view::npos ? space : space - from), numbers);
            if (space == std::string_view::npos)
                break;
            from = space + 1;
        }
        bool unused = true;
        return QPointF(pieceValue(firstPiece(part), unused), pieceValue(lastPiece(part), unused));
    };

    size_t end = rest.find(separator);
    const std::string head = removeAll(rest.substr(0, end), "M ");
    QPainterPath path;
    path.moveTo(point(head));
    while (end != std::string_view::npos) {
        const size_t from = end + separator.size();
        end = rest.find(separator, from);
        path.lineTo(point(rest.substr(from, end == std::string_view::npos ? end : end - from)));
    }
    if (wellFormed)
        *wellFormed = numbers;
    return path;
}

std::string ShapeMessage::imageBytes(const QImage& image)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << image;
    return bytes.toStdString();
}

QImage ShapeMessage::imageFromBytes(std::string_view bytes, qint64 maxPixels)
{
    // What QDataStream's reader does, with the size checked before the
    // pixels are decoded.
    constexpr size_t MarkerSize = sizeof(qint32);
    if (bytes.size() < MarkerSize || qFromBigEndian<qint32>(bytes.data()) == 0)
        return QImage();
    QByteArray data = QByteArray::fromRawData(bytes.data() + MarkerSize, qsizetype(bytes.size() - MarkerSize));
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "png");
    // Guards the formats that cannot tell their size before decoding.
    reader.setAllocationLimit(int(MaxSourcePicturePixels * 4 / (1024 * 1024)));
    const QSize size = reader.size();
    const qint64 pixels = size.isValid() ? qint64(size.width()) * size.height() : 0;
    if (pixels > MaxSourcePicturePixels) {
        qWarning() << "refusing a picture of" << size.width() << "x" << size.height() << "pixels";
        return QImage();
    }
    if (pixels > maxPixels)
        reader.setScaledSize(fitted(size, maxPixels));
    QImage image = reader.read();
    if (qint64(image.width()) * image.height() > maxPixels)
        image = image.scaled(fitted(image.size(), maxPixels), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

void ShapeMessage::warnParseFailed()
{
    qDebug() << "parse from data failed.";
}

QPainterPath ShapeMessage::hitBand(const QPainterPath& geometry)
{
    // Left as the stroker makes it: filled by its winding rule it covers the
    // area its simplified form covers, and simplifying costs ever more as a
    // stroke crosses itself (a dense scribble of a thousand points takes
    // about a second, of five thousand about two minutes).
    QPainterPathStroker stroker;
    stroker.setWidth(HitBorderWidth);
    return stroker.createStroke(geometry);
}

} // namespace whiteboard
