/*
 * Looks up enumerations of two classes through Qt's meta-object system and compares their keys and
 * numbers, in declaration order, with tables written out by hand. enumerations_data supplies a row
 * for each enumeration and says which class holds it, and enumerations runs once for each row. The
 * numbers are spelled out so that inserting or reordering a key fails here.
 */
#include "graphicdefine.h"
#include "graphicitem.h"

#include <QMetaEnum>
#include <QtTest>

// QML and peers see these enumerations by name and by number: both are
// part of the interface and must not drift.
class tst_GraphicDefine : public QObject
{
    Q_OBJECT

private slots:
    void enumerations_data();
    void enumerations();
};

void tst_GraphicDefine::enumerations_data()
{
    QTest::addColumn<bool>("inItem");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<int>>("values");

    // Both helpers fill the first two columns and return the row, so the call site must stream the
    // keys and then the values, in the order the columns were added.
    auto graphicDefine = [](const char* name) -> QTestData& { return QTest::newRow(name) << false << QByteArray(name); };
    auto item = [](const char* name) -> QTestData& { return QTest::newRow(name) << true << QByteArray(name); };

    graphicDefine("ToolType")
                              << QStringList{"Selector", "Pen", "Line", "ArrowLine", "Segment", "Rectangle",
                                             "Ellipse", "Text", "Image", "Sticker", "Eraser"}
                              << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    graphicDefine("LineCapStyle")
                                  << QStringList{"LineCapStyleArrow", "LineCapStyleCircle"} << QList<int>{0, 1};
    // GCP_Custom is 256 and not 10, so a value cannot be derived from its position and needs a
    // list of its own.
    graphicDefine("GraphicControlPointType")
        << QStringList{"GCP_SizeTopLeft",     "GCP_SizeTopRight",     "GCP_SizeBottomLeft", "GCP_SizeBottomRight",
                       "GCP_SizeTopCenter",   "GCP_SizeBottomCenter", "GCP_SizeLeftCenter", "GCP_SizeRightCenter",
                       "GCP_Rotation",        "GCP_Move",             "GCP_Custom"}
        << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 256};
    graphicDefine("GraphicControlPointStyle")
                                              << QStringList{"GCP_Rectangle", "GCP_Circle", "GCP_Diamond"}
                                              << QList<int>{0, 1, 2};
    item("GraphicType")
                                 << QStringList{"Line", "Segment", "Rectangle", "Text", "Ellipse", "Pen", "Image",
                                                "ArrowLine", "Sticker", "Mark"}
                                 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    item("GraphicsItemFlag")
                                      << QStringList{"ItemIsMovable", "ItemIsSelectable", "ItemIsFocusable"}
                                      << QList<int>{0, 1, 2};
    item("EventType")
                               << QStringList{"FocusIn",    "FocusOut",  "InputMethod", "InputQuery", "MousePress",
                                              "MouseMove",  "MouseRelease", "Wheel",    "KeyPress",   "KeyRelease",
                                              "DragEnter",  "DragMove",  "DragLeave",   "Drop"}
                               << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
}

void tst_GraphicDefine::enumerations()
{
    QFETCH(bool, inItem);
    QFETCH(QByteArray, name);
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, values);

    const QMetaObject& meta = inItem ? whiteboard::GraphicItem::staticMetaObject : GraphicDefine::staticMetaObject;
    // An unknown name gives index -1 and from it an invalid QMetaEnum, which the next check
    // reports before any key is read.
    const QMetaEnum metaEnum = meta.enumerator(meta.indexOfEnumerator(name.constData()));
    QVERIFY(metaEnum.isValid());
    QVERIFY(!metaEnum.isFlag());
    // Compared before the loop: a key added at the end would otherwise pass unnoticed, and a
    // removed one would make the loop ask for a key that does not exist. The values list must be
    // as long as the keys list.
    QCOMPARE(metaEnum.keyCount(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(QString::fromLatin1(metaEnum.key(i)), keys.at(i));
        QCOMPARE(metaEnum.value(i), values.at(i));
    }
}

QTEST_GUILESS_MAIN(tst_GraphicDefine)
#include "tst_graphicdefine.moc"
