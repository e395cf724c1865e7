#pragma once

#include "whiteboard_export.h"

#include "whiteboard.pb.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace whiteboard {

// The shape elements of a received graphic action, each as the bytes an
// item's reader takes, with the kind of item the action's list stands for.
//
// An element's gid is the item's identity for every later update and
// removal, so the list never lets a reader rename an item: elements for
// new items without a gid are dropped, and elements for an existing item
// carry that item's gid whatever they were sent with. Elements with
// numbers that cannot be a drawing (not finite, far beyond any board, a
// pen or font larger than a board), a path with a piece that is no number,
// and a text longer than MaxTextLength are dropped with a warning.
class WHITEBOARD_EXPORT ShapeList final
{
public:
    // The longest text (UTF-16 code units) a received text item may hold:
    // a page and a half of writing.
    static constexpr int MaxTextLength = 4096;

    using Case = parlo::whiteboard::GraphicAction::ActionDataCase;

    // Elements from which to create new items.
    static ShapeList forNewItems(const parlo::whiteboard::GraphicAction& action);
    // Elements to read into the existing item with gid.
    static ShapeList forUpdate(const parlo::whiteboard::GraphicAction& action, const QString& gid);

    Case dataCase() const { return m_case; }
    // Lists 5 to 12 carry items; list 13 is accepted and carries none.
    // Any other case (none, or one this client does not know) is not.
    bool isKnown() const;
    // The GraphicItem::GraphicType of the list's items; -1 when it has none.
    int itemType() const;
    const QList<QByteArray>& elements() const { return m_elements; }

private:
    explicit ShapeList(Case dataCase);

    Case m_case;
    QList<QByteArray> m_elements;
};

} // namespace whiteboard
