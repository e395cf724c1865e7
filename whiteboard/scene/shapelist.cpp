/*
 * Turns the shape list of a received GraphicAction into serialized elements, dropping malformed
 * ones singly with a warning so that the rest still get through. Both factories share one path:
 * collectAll picks the list by the action's case, and collect checks each element, settles its gid
 * and stores its bytes. New items must bring their own gid, while an update puts the existing
 * item's gid on everything it keeps. The case is stored beside the elements, so isKnown and
 * itemType answer from it even when every element was dropped.
 */
#include "shapelist.h"

#include "graphicitem.h"
#include "shapemessage.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace whiteboard {

namespace {

using parlo::whiteboard::GraphicAction;
namespace pb = parlo::whiteboard;

// Bounds beyond which a received number is nonsense, not a drawing: far
// past any board, or a pen or font larger than any board.
constexpr double MaxCoordinate = 1e6;
constexpr int MaxStrokeWidth = 1000;
constexpr int MaxFontPixelSize = 4096;

// The limit is inclusive and applies to both signs: 1e6 and -1e6 pass, while NaN and the
// infinities fail.
bool saneNumber(double value)
{
    return std::isfinite(value) && std::abs(value) <= MaxCoordinate;
}

bool sanePoint(const pb::Point& point)
{
    return saneNumber(point.x()) && saneNumber(point.y());
}

// Only NaN and infinity are rejected here; the range of a finite opacity is not checked. As in the
// checks below, an absent field counts as sane, so a partial element can pass.
template <typename Element>
bool saneOpacity(const Element& element)
{
    return !element.has_opacity() || std::isfinite(element.opacity());
}

template <typename Element>
bool saneStroke(const Element& element)
{
    if (!element.has_stroke() || !element.stroke().has_width())
        return true;
    // Both ends are inclusive: 0 and 1000 pass, 1001 drops the element.
    return element.stroke().width() >= 0 && element.stroke().width() <= MaxStrokeWidth;
}

// Width and height go through the same test as coordinates, so a negative extent such as -200
// passes.
template <typename Element>
bool saneBox(const Element& element)
{
    return (!element.has_point() || sanePoint(element.point())) && (!element.has_width() || saneNumber(element.width()))
        && (!element.has_height() || saneNumber(element.height()));
}

template <typename Element>
bool saneEnds(const Element& element)
{
    return (!element.has_start() || sanePoint(element.start())) && (!element.has_end() || sanePoint(element.end()));
}

bool isSane(const pb::Line& element)
{
    return saneOpacity(element) && saneStroke(element) && saneEnds(element);
}

bool isSane(const pb::Arrow& element)
{
    return saneOpacity(element) && saneStroke(element) && saneEnds(element);
}

bool isSane(const pb::Rect& element)
{
    return saneOpacity(element) && saneStroke(element) && saneBox(element);
}

bool isSane(const pb::Ellipse& element)
{
    return saneOpacity(element) && saneStroke(element) && saneBox(element);
}

bool isSane(const pb::Image& element)
{
    return saneOpacity(element) && saneBox(element);
}

bool isSane(const pb::Polyline& element)
{
    if (!saneOpacity(element) || !saneStroke(element))
        return false;
    // One bad point drops the whole polyline; one without points passes.
    return std::all_of(element.points().begin(), element.points().end(), sanePoint);
}

bool isSane(const pb::Path& element)
{
    if (!saneOpacity(element) || !saneStroke(element))
        return false;
    if (!element.has_path())
        return true;
    // A piece that is no number would read as 0 and bend the stroke.
    bool wellFormed = false;
    // The bounds stand in for testing each point: if all four edges are within the limit, so is
    // the whole outline. An empty outline has bounds of zeros, so there wellFormed alone decides.
    const QRectF bounds = ShapeMessage::parsePathText(element.path(), &wellFormed).boundingRect();
    return wellFormed && saneNumber(bounds.left()) && saneNumber(bounds.right()) && saneNumber(bounds.top())
        && saneNumber(bounds.bottom());
}

// Measuring a text on the GUI thread costs with its length, at a large font
// seconds for tens of thousands of characters.
bool saneText(const std::string& text)
{
    // UTF-8 takes at least as many bytes as UTF-16 takes code units.
    if (text.size() <= size_t(ShapeList::MaxTextLength))
        return true;
    // A UTF-16 code unit never needs more than three bytes of UTF-8 (a four-byte character takes
    // two units), so anything longer is over the limit without decoding. Only sizes between one
    // and three times the limit are decoded and counted.
    if (text.size() > size_t(ShapeList::MaxTextLength) * 3)
        return false;
    return QString::fromUtf8(text.data(), qsizetype(text.size())).size() <= ShapeList::MaxTextLength;
}

bool isSane(const pb::Text& element)
{
    if (!saneOpacity(element) || !saneStroke(element) || (element.has_point() && !sanePoint(element.point())))
        return false;
    if (element.has_text() && !saneText(element.text()))
        return false;
    if (!element.has_font())
        return true;
    const pb::FontStyle& font = element.font();
    return (!font.has_pixel_size() || font.pixel_size() <= MaxFontPixelSize)
        && (!font.has_word_spacing() || saneNumber(font.word_spacing()));
}

// The gid an element is read with: for a new item its own, which must not
// be empty; for an existing item always that item's.
template <typename Element>
void collect(const google::protobuf::RepeatedPtrField<Element>& elements, const std::string* existingGid,
             QList<QByteArray>& out)
{
    // The element count is only an upper bound: dropped elements leave no gap, so positions in out
    // may differ from those in the message.
    out.reserve(elements.size());
    for (const Element& element : elements) {
        if (!isSane(element)) {
            qWarning() << "dropping a malformed graphic element";
            continue;
        }
        if (!existingGid) {
            // A missing base reads as a default one with an empty gid, so this catches that case
            // too.
            if (element.base().gid().empty()) {
                qWarning() << "dropping a new graphic element without gid";
                continue;
            }
            out.append(ShapeMessage::toBytes(element));
        } else if (element.has_base() && element.base().gid() == *existingGid) {
            out.append(ShapeMessage::toBytes(element));
        } else {
            // The received element is const, so the gid is replaced in a copy. mutable_base
            // creates the base if it was absent and otherwise keeps its other fields.
            Element kept = element;
            kept.mutable_base()->set_gid(*existingGid);
            out.append(ShapeMessage::toBytes(kept));
        }
    }
}

void collectAll(const GraphicAction& action, const std::string* existingGid, QList<QByteArray>& out)
{
    switch (action.action_data_case()) {
    case GraphicAction::kLineList:
        collect(action.line_list().lines(), existingGid, out);
        break;
    case GraphicAction::kPolyLineList:
        collect(action.poly_line_list().polylines(), existingGid, out);
        break;
    case GraphicAction::kRectList:
        collect(action.rect_list().rects(), existingGid, out);
        break;
    case GraphicAction::kTextList:
        collect(action.text_list().texts(), existingGid, out);
        break;
    case GraphicAction::kEllipseList:
        collect(action.ellipse_list().ellipses(), existingGid, out);
        break;
    case GraphicAction::kPathList:
        collect(action.path_list().paths(), existingGid, out);
        break;
    case GraphicAction::kImageList:
        collect(action.image_list().images(), existingGid, out);
        break;
    case GraphicAction::kArrowList:
        collect(action.arrow_list().arrows(), existingGid, out);
        break;
    // Stickers yield no elements, just like an action without data.
    case GraphicAction::kStickerList:
    case GraphicAction::ACTION_DATA_NOT_SET:
        break;
    }
}

} // namespace

ShapeList::ShapeList(Case dataCase)
    : m_case(dataCase)
{
}

ShapeList ShapeList::forNewItems(const GraphicAction& action)
{
    ShapeList list(action.action_data_case());
    collectAll(action, nullptr, list.m_elements);
    return list;
}

ShapeList ShapeList::forUpdate(const GraphicAction& action, const QString& gid)
{
    ShapeList list(action.action_data_case());
    // collect compares and stores gids as UTF-8 std::string, so the conversion is done once here.
    // Only a pointer to it is passed on, which is valid because this local outlives the call.
    const std::string existingGid = gid.toStdString();
    collectAll(action, &existingGid, list.m_elements);
    return list;
}

bool ShapeList::isKnown() const
{
    // The range test relies on the numbering of the generated cases: an unset action is 0 and
    // falls below it, and a case numbered outside these two ends would count as unknown.
    return m_case >= GraphicAction::kLineList && m_case <= GraphicAction::kStickerList;
}

int ShapeList::itemType() const
{
    switch (m_case) {
    case GraphicAction::kLineList:
        return GraphicItem::Line;
    case GraphicAction::kPolyLineList:
        return GraphicItem::Segment;
    case GraphicAction::kRectList:
        return GraphicItem::Rectangle;
    case GraphicAction::kTextList:
        return GraphicItem::Text;
    case GraphicAction::kEllipseList:
        return GraphicItem::Ellipse;
    case GraphicAction::kPathList:
        return GraphicItem::Pen;
    case GraphicAction::kImageList:
        return GraphicItem::Image;
    case GraphicAction::kArrowList:
        return GraphicItem::ArrowLine;
    case GraphicAction::kStickerList:
    case GraphicAction::ACTION_DATA_NOT_SET:
        break;
    }
    // No item type belongs to this case. Stickers end here although isKnown accepts them, so a
    // known list can still return -1.
    return -1;
}

} // namespace whiteboard
