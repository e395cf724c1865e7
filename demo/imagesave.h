#pragma once

#include <QString>

class QImage;

// Writes image to path, in format or else the one its suffix names, whole
// or not at all: when it cannot, an earlier file at path stays as it was.
// Why it could not, empty when it did.
QString saveImage(const QImage& image, const QString& path, const char* format = nullptr);
