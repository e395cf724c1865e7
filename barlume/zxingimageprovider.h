#pragma once

#include "barlumeglobal.h"

#include <QQuickImageProvider>

/**
 * Serves image://Barlume/encode/<data>[?format=qrcode&correctionLevel=L|M|Q|H
 * &explicitSize=<pixels>] as a QR code drawn by Qr. Options count only when
 * the query starts with "format" or "correctionLevel"; otherwise the whole
 * rest of the id is the data. The side defaults to the requested width.
 *
 * Stateless: the engine may call it from any thread, several calls at once.
 */
class BARLUME_AUTOTEST_EXPORT ZXingImageProvider final : public QQuickImageProvider
{
public:
    ZXingImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
