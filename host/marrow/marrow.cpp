/*
 * Supplies default hooks for data models; they do nothing beyond keeping the clearing flag.
 */
#include "marrow.h"

Marrow::Marrow(const QString& name)
    : m_name(name)
{
}

Marrow::~Marrow() = default;

void Marrow::initConnection()
{
}

void Marrow::initData()
{
    // clearData() leaves the flag set, so it holds until this call. An override must call the base
    // to keep that.
    m_clearing = false;
}

void Marrow::movingData()
{
}

void Marrow::loadLocalData(bool force)
{
    Q_UNUSED(force)
}

void Marrow::prepareToClearData(bool removeFiles)
{
    Q_UNUSED(removeFiles)
    m_clearing = true;
}

void Marrow::clearData(bool removeFiles)
{
    Q_UNUSED(removeFiles)
}

void Marrow::getNewData()
{
}
