#pragma once

#include "tessary_export.h"

#include <QObject>

class AccountBase;
class TessaryChangeLedger;
class TessaryCmd;
class TessaryDao;
class TessaryPageLink;

// The drive of one account as its data layer (store object, command
// sender, selection model) reaches it: the account, the sibling objects
// and the pages that server lists and delayed deletes reach. The drive
// manager is one; the data layer's objects are its QObject children.
// Getters may return null while the drive is being built or torn down.
class TESSARY_EXPORT TessaryContext : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual AccountBase* account() const = 0;
    virtual TessaryDao* getTessaryDao() const = 0;
    virtual TessaryCmd* getTessaryCmd() const = 0;
    virtual TessaryPageLink* getMyCloudHandler() const = 0;
    virtual TessaryPageLink* getRecentHandler() const = 0;
    virtual TessaryPageLink* getStarredHandler() const = 0;
    virtual TessaryPageLink* getTrashHandler() const = 0;
    // The pages are still being loaded: server lists wait until they are.
    virtual bool pagesLoading() const { return false; }
    // The changes of existing nodes on their way to the server, and the
    // order in which requests, lists and pushes were sent; null when the
    // drive keeps none.
    virtual TessaryChangeLedger* changeLedger() { return nullptr; }
};
