#pragma once

#include "tessary_export.h"

#include <QStringList>

#include <functional>
#include <memory>

class DataInfoModel;

// The server ids fetched in advance, oldest first, kept in the account's
// settings. An id handed out is never handed out again, also after a
// restart: the pool is written behind every take through the host's shared
// worker, so before any row saved after the take reaches the store, and at
// once by whoever is about to send an id to the server (flush). Taking an
// id never waits for the settings file. Any thread.
class TESSARY_EXPORT TessaryIdPool final
{
public:
    explicit TessaryIdPool(DataInfoModel* settings);
    // Writes what is not written yet; the settings may go after this.
    ~TessaryIdPool();
    TessaryIdPool(const TessaryIdPool&) = delete;
    TessaryIdPool& operator=(const TessaryIdPool&) = delete;

    // The pool as the settings keep it, each id once.
    void load();
    // Up to count ids, fewer while the pool holds fewer.
    QStringList take(int count);
    // Adds the ids the pool does not hold yet.
    void append(const QStringList& ids);
    // Drops the ids for which held is true.
    void removeIf(const std::function<bool(const QString&)>& held);
    // Writes the pool now, unless it is written as it stands.
    void flush();

private:
    struct State;
    void changed();

    std::shared_ptr<State> d;
};
