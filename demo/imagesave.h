#pragma once

#include <QString>

class QImage;

// Writes image to path, in format or else the one its suffix names, whole
// or not at all. Why it could not, empty when it did.
QString saveImage(const QImage& image, const QString& path, const char* format = nullptr);
