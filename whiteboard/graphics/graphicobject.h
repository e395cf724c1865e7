#pragma once

#include "whiteboard_export.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QTransform>

// Identity and generic visual state shared by everything drawn on the board.
// The gid identifies the object across all participants; the other fields are
// the object's own and stay on this side of the wire unless an item sends them.
class WHITEBOARD_EXPORT GraphicObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(QString gid READ gid NOTIFY gidChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(double x READ x WRITE setX NOTIFY xChanged)
    Q_PROPERTY(double y READ y WRITE setY NOTIFY yChanged)
    Q_PROPERTY(int z READ z WRITE setZ NOTIFY zChanged)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(double rotation READ rotation WRITE setRotation NOTIFY rotationChanged)
    Q_PROPERTY(QTransform transform READ transform WRITE setTransform NOTIFY transformChanged)
    Q_PROPERTY(QPointF transformOriginPoint READ transformOriginPoint WRITE setTransformOriginPoint
                   NOTIFY transformOriginPointChanged)
    Q_PROPERTY(bool visible READ visible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(qlonglong timestamp READ timestamp WRITE setTimestamp NOTIFY timestampChanged)

public:
    explicit GraphicObject(QObject* parent = nullptr);
    // The copy behind every item's copy(): the visual state of other, but a
    // new identity (fresh gid, current time, no owner). The flag has no effect.
    GraphicObject(GraphicObject* other, bool);
    ~GraphicObject() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    double x() const { return m_x; }
    void setX(double x);
    double y() const { return m_y; }
    void setY(double y);
    int z() const { return m_z; }
    void setZ(int z);
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    double scale() const { return m_scale; }
    void setScale(double scale);
    double rotation() const { return m_rotation; }
    void setRotation(double rotation);
    QPointF transformOriginPoint() const { return m_transformOriginPoint; }
    void setTransformOriginPoint(const QPointF& point);
    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    QTransform transform() const { return m_transform; }
    void setTransform(const QTransform& transform);
    qint64 timestamp() const { return m_timestamp; }
    void setTimestamp(qint64 timestamp);
    QString gid() const { return m_gid; }
    // Not a property setter: only the wire reader replaces the identity.
    void setGid(const QString& gid);
    qint64 userId() const { return m_userId; }
    void setUserId(qint64 userId);

signals:
    void enabledChanged();
    void xChanged();
    void yChanged();
    void zChanged();
    void opacityChanged();
    void scaleChanged();
    void rotationChanged();
    void transformOriginPointChanged();
    void visibleChanged();
    void transformChanged();
    void timestampChanged();
    void gidChanged();
    void userIdChanged();

private:
    bool m_enabled = true;
    double m_x = 0;
    double m_y = 0;
    int m_z = 0;
    double m_opacity = 1.0;
    double m_scale = 1.0;
    double m_rotation = 0;
    QPointF m_transformOriginPoint;
    bool m_visible = true;
    QTransform m_transform;
    qint64 m_timestamp = 0;
    QString m_gid;
    qint64 m_userId = 0;
};
