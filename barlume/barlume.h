#pragma once

#include "barlume_export.h"

#include <QImage>
#include <QObject>
#include <QString>

class QQmlEngine;

/**
 * Reads two-dimensional matrix codes (QR, Micro QR, Data Matrix, Aztec,
 * PDF417, MaxiCode) from images and image files, and installs the QML image
 * provider "Barlume" that renders QR codes with rounded modules.
 *
 * Decoding runs on the caller's thread and keeps no state, so several threads
 * may decode at once. An image that cannot be read or holds no code gives an
 * empty string; memory that runs out on the way throws std::bad_alloc, as
 * Qt's own allocations do, rather than pass for an image without a code.
 */
class BARLUME_EXPORT Barlume final : public QObject
{
    Q_OBJECT

public:
    explicit Barlume(QObject* parent = nullptr);
    ~Barlume() override;

    // The image is brought to its shorter side's bound (at most 1000 pixels)
    // before reading; the other bound is not looked at.
    Q_INVOKABLE QString decodeImage(const QImage& image, int maxWidth = -1, int maxHeight = -1,
                                    bool smoothTransformation = false);
    Q_INVOKABLE QString decodeImageFromFile(const QString& imageFilePath, int maxWidth = -1,
                                            int maxHeight = -1, bool smoothTransformation = false);

    // Serves image://Barlume/encode/<data>[?options]; the engine owns the provider.
    static void registerQMLImageProvider(QQmlEngine& engine);
};
