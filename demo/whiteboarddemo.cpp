// The whiteboard's item base at work: shape items with their identity,
// kind, boundary and style, a copy with its own identity, and one item
// painted to an image file.
#include "democommand.h"
#include "imagesave.h"
#include "signalcleanup.h"

#include "abstractgraphicshapeitem.h"
#include "graphicpalette.h"
#include "shapemessage.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QMetaEnum>
#include <QPainter>
#include <QTextStream>

#include <memory>
#include <vector>

using whiteboard::AbstractGraphicShapeItem;
using whiteboard::GraphicItem;

namespace {

// The concrete items arrive with the scene; until then a shape of a given
// kind is enough to show the base.
class DemoShape final : public AbstractGraphicShapeItem
{
public:
    // Hit path and boundary are both derived from the same geometry here, so a caller that later
    // changes the path has to pass matching values for them as well.
    DemoShape(GraphicItem::GraphicType kind, const QPainterPath& geometry)
    {
        setType(kind);
        setCursorShape(Qt::PointingHandCursor);
        setPath(geometry);
        setHitPath(whiteboard::ShapeMessage::hitBand(geometry).simplified());
        // This rectangle covers the bare outline without any pen width: the line from (40, 60) to
        // (400, 220) yields (40, 60, 360 x 160).
        setBoundary(geometry.boundingRect());
    }
    // Takes a pointer, so this is not the C++ copy constructor. The body is empty, so what the
    // duplicate carries over is decided by the base constructor.
    explicit DemoShape(DemoShape* other)
        : AbstractGraphicShapeItem(other)
    {
    }
    // The caller owns the returned object; runItems puts it straight into a unique_ptr.
    GraphicItem* copy() override { return new DemoShape(this); }
};

QString kindName(int type)
{
    const QMetaEnum kinds = QMetaEnum::fromType<GraphicItem::GraphicType>();
    // valueToKey returns null for a number outside the enum, which turns into an empty string
    // here.
    return QString::fromLatin1(kinds.valueToKey(type));
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void describe(QTextStream& out, AbstractGraphicShapeItem& item)
{
    // HexArgb puts alpha first, as #AARRGGBB.
    out << "  gid " << item.gid() << "  " << kindName(item.type()) << "  boundary " << rectText(item.boundary())
        << "  colour " << item.color().name(QColor::HexArgb) << "  width " << item.strokeWidth() << "  time "
        << item.timestamp() << "  owner " << item.userId() << '\n';
}

// Styles an item the way the board does from the palette.
void styleFromPalette(AbstractGraphicShapeItem& item, bool filled)
{
    // The palette is one shared object and is read at the moment of the call, so set its values
    // before styling an item.
    const whiteboard::GraphicPalette* palette = whiteboard::GraphicPalette::instance();
    if (filled) {
        item.setPen(QPen(Qt::NoPen));
        item.setBrush(palette->fillStyle());
    } else {
        item.setPen(QPen(QBrush(palette->strokeColor()), palette->strokeWidth()));
        // Without this, a brush left on the item could fill an open path, because QPainter closes
        // open subpaths implicitly when filling.
        item.setBrush(QBrush(Qt::NoBrush));
    }
    item.setOpacity(palette->opacity());
}

int runItems(const QStringList& args)
{
    // Exit code 2 means wrong usage, while 1 below means the picture could not be produced.
    if (args.size() > 1) {
        QTextStream(stderr) << "usage: parlo-demo whiteboard-items [folder]\n";
        return 2;
    }
    QTextStream out(stdout);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 owner = 1001;
    whiteboard::GraphicPalette* palette = whiteboard::GraphicPalette::instance();

    QPainterPath line;
    line.moveTo(40, 60);
    line.lineTo(400, 220);
    QPainterPath rect;
    rect.addRect(120, 80, 300, 180);
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(520, 120, 260, 160));

    // The order matters: the styling and copying below pick items by index, 0 for the line, 1 for
    // the rectangle and 2 for the ellipse.
    std::vector<std::unique_ptr<DemoShape>> items;
    items.push_back(std::make_unique<DemoShape>(GraphicItem::Line, line));
    items.push_back(std::make_unique<DemoShape>(GraphicItem::Rectangle, rect));
    items.push_back(std::make_unique<DemoShape>(GraphicItem::Ellipse, ellipse));

    // Palette changes and styling calls alternate on purpose. The line takes width 4 before the
    // ellipse's 6 is set, and the 0.8 opacity is set late enough to reach only the ellipse.
    palette->setStrokeColor(QColor(QStringLiteral("#d62828")));
    palette->setStrokeWidth(4);
    styleFromPalette(*items[0], false);
    palette->setFillStyleByStringColor(QStringLiteral("#f4a261"));
    styleFromPalette(*items[1], true);
    palette->setStrokeColor(QColor(QStringLiteral("#264653")));
    palette->setStrokeWidth(6);
    palette->setOpacity(0.8);
    styleFromPalette(*items[2], false);
    for (auto& item : items) {
        item->setUserId(owner);
        item->setTimestamp(now);
    }

    out << "items:\n";
    for (auto& item : items)
        describe(out, *item);

    std::unique_ptr<GraphicItem> copied(items[1]->copy());
    // The cast holds because DemoShape::copy always creates a DemoShape.
    auto* copy = static_cast<DemoShape*>(copied.get());
    out << "copy of the rectangle (same geometry and style, new identity, no owner yet):\n";
    describe(out, *copy);
    out << "  same item as the original: " << (*copy == *items[1] ? "yes" : "no") << '\n';

    // Without a folder the picture goes to one that is removed at exit.
    const SignalCleanup::TemporaryDir temporary(QStringLiteral("parlo-whiteboard-XXXXXX"));
    const QString folder = args.isEmpty() ? temporary.path() : args.first();
    // A failed temporary folder matters only when no folder was given.
    if (args.isEmpty() && !temporary.isValid()) {
        QTextStream(stderr) << temporary.errorString() << '\n';
        return 1;
    }
    QImage board(820, 320, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be filled before painting.
    board.fill(Qt::white);
    {
        // The inner scope destroys the painter, ending its work on the image before the image is
        // saved.
        QPainter painter(&board);
        painter.setRenderHint(QPainter::Antialiasing);
        for (auto& item : items)
            item->paint(&painter, QRectF());
    }
    const QString file = QDir(folder).filePath(QStringLiteral("whiteboard-items.png"));
    // An empty string from saveImage means success; other text is the reason for the failure.
    if (const QString why = saveImage(board, file); !why.isEmpty()) {
        QTextStream(stderr) << "cannot write " << file << ": " << why << '\n';
        return 1;
    }
    if (args.isEmpty())
        out << "painted the three items to a " << board.width() << " x " << board.height()
            << " picture; whiteboard-items <folder> keeps it\n";
    else
        out << "painted the three items to " << file << '\n';
    return 0;
}

// Constructed during static initialisation, so the entry needs no call from elsewhere in this
// file. The last lambda runs the command with no arguments, which takes the temporary folder path.
const DemoCommand::Registrar registrar({
    QStringLiteral("whiteboard-items"),
    QStringLiteral("[folder]"),
    QStringLiteral("creates whiteboard shape items, copies one and paints them to a PNG"),
    runItems,
    [] { return runItems({}); },
});

} // namespace
