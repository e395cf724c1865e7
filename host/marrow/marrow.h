#pragma once

#include "marrow_export.h"

#include <QString>

// Base of the host's data models: the host calls these as the account
// connects, loads, moves and clears its data.
class MARROW_EXPORT Marrow
{
public:
    explicit Marrow(const QString& name = QString());
    virtual ~Marrow();

    virtual void initConnection();
    // Clears the clearing flag.
    virtual void initData();
    virtual void movingData();
    virtual void loadLocalData(bool force);
    // Sets the clearing flag.
    virtual void prepareToClearData(bool removeFiles);
    virtual void clearData(bool removeFiles);
    virtual void getNewData();

    QString name() const { return m_name; }
    bool isClearing() const { return m_clearing; }

protected:
    QString m_name;
    bool m_clearing = false;
};
