#include "util.h"

#include <QUuid>

QString Util::uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
