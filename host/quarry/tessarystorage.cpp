/*
 * Stores drive nodes as rows of one SQLite table and answers paged queries on them. A row's path
 * lists the local ids from its top-level ancestor down to itself, so "everything below X" becomes
 * a text range; saves correct the paths when rows move or arrive before their parents. Queries and
 * writes lease a connection from a pool, and queries gather their conditions in a Filter. Writes
 * also take writeMutex, so one at a time runs in this store, and end in finish(), which tells the
 * observers the outcome.
 */
#include "tessarystorage.h"

#include "sqliteconnection.h"

#include <QLoggingCategory>
#include <QMap>
#include <QMutex>
#include <QVariantList>

Q_LOGGING_CATEGORY(lcQuarry, "quarry")

namespace storage {

namespace {

// Stamped into the file's user_version on each open, after the schema statements.
constexpr int SchemaVersion = 1;

// These run in order on each open, so each must also work on a database that already has its table
// or index. CREATE TABLE IF NOT EXISTS leaves an existing table as it is: a column added here does
// not reach older files by itself. fold_name and path have no field in TessaryInfo; writeRow
// derives them.
const char* const g_schema[] = {
    "CREATE TABLE IF NOT EXISTS tessary_nodes ("
    " local_id INTEGER PRIMARY KEY,"
    " node_id TEXT NOT NULL DEFAULT '',"
    " parent_id INTEGER NOT NULL DEFAULT 0,"
    " content BLOB,"
    " extra_json BLOB,"
    " sync_state INTEGER NOT NULL DEFAULT 0,"
    " name TEXT NOT NULL DEFAULT '',"
    " fold_name TEXT NOT NULL DEFAULT '',"
    " size INTEGER NOT NULL DEFAULT 0,"
    " create_time INTEGER NOT NULL DEFAULT 0,"
    " update_time INTEGER NOT NULL DEFAULT 0,"
    " node_type INTEGER NOT NULL DEFAULT 0,"
    " file_type INTEGER NOT NULL DEFAULT 0,"
    " file_state INTEGER NOT NULL DEFAULT 0,"
    " starred INTEGER NOT NULL DEFAULT 0,"
    " path TEXT NOT NULL)",
    // The orders pages read in: a folder's children by name, recent files
    // and search results by update time. Other orders are served by
    // sorting. An index ends with the row id, which is the local id, so
    // (value, local id) is index order; in the update-time index, rows
    // sharing a time are put in that order by a small sort.
    "CREATE INDEX IF NOT EXISTS tessary_parent_name ON tessary_nodes(parent_id, name)",
    "CREATE INDEX IF NOT EXISTS tessary_node_id ON tessary_nodes(node_id)",
    "CREATE INDEX IF NOT EXISTS tessary_path ON tessary_nodes(path)",
    // Search records filter on these columns: walking the update-time
    // order, rows that do not match are rejected from the index without
    // reading the table row.
    "DROP INDEX IF EXISTS tessary_utime",
    "CREATE INDEX IF NOT EXISTS tessary_utime_match ON tessary_nodes(update_time, node_type, file_type, path, fold_name)",
    // Few rows are starred, transferring or unsynced: partial indexes cost
    // the common row nothing. Queries repeat the index's condition so
    // SQLite can use it.
    "CREATE INDEX IF NOT EXISTS tessary_starred ON tessary_nodes(starred) WHERE starred = 1",
    "CREATE INDEX IF NOT EXISTS tessary_file_state ON tessary_nodes(file_state) WHERE file_state <> 0",
    "CREATE INDEX IF NOT EXISTS tessary_sync_state ON tessary_nodes(sync_state) WHERE sync_state <> 2",
};

// readRow fetches these by position, so this list and its column numbers must change together.
constexpr char g_columns[] = "local_id, node_id, parent_id, content, extra_json, sync_state, name, size,"
                             " create_time, update_time, node_type, file_type, file_state, starred";

// Expects q to stand on a row, after next() returned true, of a query that selects g_columns.
TessaryInfo readRow(const SqliteStatement& q)
{
    TessaryInfo row;
    row.localId = q.int64(0);
    row.nodeId = q.text(1);
    row.localParentId = q.int64(2);
    row.content = q.blob(3);
    row.extraJson = q.blob(4);
    row.syncState = q.int64(5);
    row.name = q.text(6);
    row.size = q.int64(7);
    row.createTime = q.int64(8);
    row.updateTime = q.int64(9);
    row.nodeType = q.int64(10);
    row.fileType = q.int64(11);
    row.fileState = q.int64(12);
    row.starred = q.int64(13) != 0;
    return row;
}

// Names are searched by their case-folded composed form, so "É" finds "é"
// whichever way either was typed.
QString foldText(const QString& text)
{
    // An E followed by a combining accent first becomes the single letter É and then é. Stored
    // names and search texts both pass through here; after a change to this function, the
    // fold_name of rows already stored would no longer fit new searches.
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// A column name cannot be a bound parameter and has to go into the SQL text, so it is picked from
// this fixed list. Null tells page() that the sort field is unknown.
const char* sortColumn(int sortField)
{
    switch (sortField) {
    case TessaryResultInfo::Name:
        return "name";
    case TessaryResultInfo::Size:
        return "size";
    case TessaryResultInfo::CreateTime:
        return "create_time";
    case TessaryResultInfo::UpdateTime:
        return "update_time";
    default:
        return nullptr;
    }
}

bool pathHasSegment(const QString& path, qint64 id)
{
    // The slash in front and the slash or end behind make this match whole ids: 5 is found in
    // /5/12 and in /12/5, but not in /15/52.
    const QString segment = QLatin1Char('/') + QString::number(id);
    return path.endsWith(segment) || path.contains(segment + QLatin1Char('/'));
}

// The path of a row below a parent with the given path. Rows at the top
// (parent 0) start a tree; a parent that is not stored, or a parent chain
// that would contain the row itself, leaves the row outside every tree.
QString childPath(qint64 parentId, const QString& parentPath, qint64 id)
{
    // For row 7, parent 0 gives /7 and a parent at /3 gives /3/7. A parent that is not stored
    // gives ~/7, and so does a parent at /7/3, where row 7 would become its own ancestor.
    const QString own = QString::number(id);
    if (parentId == 0)
        return QLatin1Char('/') + own;
    if (parentPath.isEmpty() || pathHasSegment(parentPath, id))
        return QLatin1String("~/") + own;
    // A parent outside the trees hands its mark down: child 9 of ~/7 gets ~/7/9, so the subtree
    // stays together until ~/7 finds its place.
    return parentPath + QLatin1Char('/') + own;
}

QByteArray placeholders(qsizetype count)
{
    QByteArray list;
    // A count of 3 gives ?,?,? and a count of 0 an empty text.
    for (qsizetype i = 0; i < count; ++i)
        list += i ? ",?" : "?";
    return list;
}

// A WHERE clause under construction, with its values in placeholder order.
struct Filter
{
    QByteArray sql;
    QVariantList values;

    // Clauses are joined by AND as they are, so a clause that contains OR must bring its own
    // parentheses. The values must come in the order of the clause's question marks, because
    // bindAll binds by position.
    void add(const QByteArray& clause, const QVariantList& clauseValues = {})
    {
        sql += sql.isEmpty() ? clause : " AND " + clause;
        values += clauseValues;
    }

    // column IN (?, ?, ...), one bound value per id.
    void addIn(const QByteArray& column, const QList<qint64>& ids)
    {
        QVariantList bound;
        for (qint64 id : ids)
            bound << id;
        add(column + " IN (" + placeholders(bound.size()) + ")", bound);
    }
};

void bindAll(SqliteStatement& q, const QVariantList& values)
{
    for (const QVariant& value : values) {
        // What is not a string is bound as an integer, so a filter may hold strings and integers
        // but no other kind of value, such as a blob or a fraction.
        if (value.typeId() == QMetaType::QString)
            q.bind(value.toString());
        else
            q.bind(value.toLongLong());
    }
}

} // namespace

// The state and helpers behind TessaryStorage. poolMutex guards idle and lastOpenError and is held
// briefly, never while a database file is opened or a statement runs.
class TessaryStorage::Private
{
public:
    explicit Private(const QString& path)
        : databasePath(path)
    {
    }
    // Closes the pooled connections. A leased connection is not in idle, so all calls must have
    // returned before the store is destroyed.
    ~Private() { qDeleteAll(idle); }

    SqliteConnection* acquire();
    void release(SqliteConnection* connection);
    SqliteConnection* openConnection(QString* error);

    QString pathOf(SqliteConnection* c, qint64 localId);
    bool belowClause(SqliteConnection* c, const QList<qint64>& baseIds, Filter* filter);
    QList<TessaryInfo> page(SqliteConnection* c, Filter filter, const TessaryResultInfo& result, bool descending);
    QList<TessaryInfo> byParent(qint64 parentId, const QList<qint64>& nodeTypes, const TessaryResultInfo& result,
                                bool descending);
    QList<TessaryInfo> starred(qint64 baseId, const QList<qint64>& nodeTypes, const TessaryResultInfo& result,
                               bool descending);
    QList<TessaryInfo> byFileState(qint64 fileState, const TessaryResultInfo& result, bool descending);
    QList<TessaryInfo> matching(const TessarySearchInfo& search, const TessaryResultInfo& result, bool descending);
    // What a transaction of saves knows: the paths of rows it has read or
    // written, and whether any row waits outside the trees for its parent.
    struct WriteContext
    {
        // An empty path is cached as well and means that the parent is not stored. Saving that
        // parent later in the same transaction replaces the entry.
        QHash<qint64, QString> paths;
        // Stays true for the rest of the transaction, even if the last orphan is adopted
        // meanwhile; that costs new rows a needless look for children but misses none.
        bool orphans = false;
    };
    bool hasOrphans(SqliteConnection* c);
    bool writeRow(SqliteConnection* c, const TessaryInfo& row, WriteContext* context);
    bool repathChildren(SqliteConnection* c, qint64 localId, const QString& path);
    bool begin(SqliteConnection* c);
    bool commit(SqliteConnection* c);
    void rollback(SqliteConnection* c);
    // Ends a write with writeMutex held: the observers hear what became of
    // it. True when it was written.
    bool finish(const QList<qint64>& localIds, const QString& error);
    // Why no connection could be had for a write.
    QString connectionError();

    class Lease;

    QString databasePath;
    QMutex poolMutex;
    // Connections not on lease. Released ones are kept until the store is destroyed, so the pool
    // grows to the largest number of calls that ran at the same time.
    QList<SqliteConnection*> idle;
    QString lastOpenError;
    // Writers queue here rather than spin in SQLite's busy handler.
    QMutex writeMutex;
    // Taken inside writeMutex.
    QMutex observerMutex;
    // Keys rise with each registration and the map is sorted by key, so observers are called in
    // the order they were added.
    QMap<int, WriteObserver> observers;
    int lastObserverKey = 0;
};

// Borrows a pooled connection for one call.
class TessaryStorage::Private::Lease final
{
public:
    explicit Lease(TessaryStorage::Private* d)
        : m_d(d)
        , m_connection(d->acquire())
    {
    }
    // Gives the connection back for another thread to use. Statements must be declared after the
    // lease, so that they are destroyed, and thereby reset, before this runs.
    ~Lease()
    {
        if (m_connection)
            m_d->release(m_connection);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    SqliteConnection* get() const { return m_connection; }
    explicit operator bool() const { return m_connection != nullptr; }

private:
    TessaryStorage::Private* m_d;
    SqliteConnection* m_connection;
};

// Opens a connection with the settings that the pool and open() both rely on; if one setting
// fails, the connection is given up. A negative cache_size counts KiB instead of pages, so -16384
// allows each connection 16 MiB.
SqliteConnection* TessaryStorage::Private::openConnection(QString* error)
{
    SqliteConnection* c = SqliteConnection::open(databasePath, error);
    if (!c)
        return nullptr;
    // WAL lets the store thread, the shared worker and pool threads read
    // while one of them writes. FULL makes every commit durable: rows of
    // work not yet on the server (creates, uploads) survive a power loss.
    // A list save stays in the page cache until its one commit instead of
    // spilling pages to the log row by row; sorts and statement journals
    // stay in memory.
    if (!c->exec("PRAGMA journal_mode=WAL") || !c->exec("PRAGMA synchronous=FULL")
        || !c->exec("PRAGMA cache_size=-16384") || !c->exec("PRAGMA temp_store=MEMORY")) {
        if (error)
            *error = c->lastError();
        delete c;
        return nullptr;
    }
    return c;
}

SqliteConnection* TessaryStorage::Private::acquire()
{
    {
        QMutexLocker locker(&poolMutex);
        // Takes the connection returned last, whose page cache and prepared statements are the
        // most likely to be of use still.
        if (!idle.isEmpty())
            return idle.takeLast();
    }
    // The pool lock is released by now, so a slow open does not hold up threads that find an idle
    // connection.
    QString error;
    SqliteConnection* c = openConnection(&error);
    if (!c) {
        qCWarning(lcQuarry) << "cannot open" << databasePath << error;
        QMutexLocker locker(&poolMutex);
        lastOpenError = error;
    }
    return c;
}

// The text is that of the pool's latest failed open, which under several threads may be another
// thread's attempt.
QString TessaryStorage::Private::connectionError()
{
    QMutexLocker locker(&poolMutex);
    return QStringLiteral("the store does not open: %1").arg(lastOpenError);
}

// An empty error stands for success, so a failed write must pass a text. Observers run on the
// writing thread while writeMutex and observerMutex are held, and neither mutex is recursive: an
// observer that saves, removes rows or adds or removes observers would block forever.
bool TessaryStorage::Private::finish(const QList<qint64>& localIds, const QString& error)
{
    QMutexLocker locker(&observerMutex);
    for (const WriteObserver& observer : std::as_const(observers))
        observer({localIds, error});
    return error.isEmpty();
}

void TessaryStorage::Private::release(SqliteConnection* connection)
{
    QMutexLocker locker(&poolMutex);
    idle.append(connection);
}

// An empty result means that the row is not stored, since childPath gives each row at least a
// prefix and its own id. writeRow and belowClause build on that.
QString TessaryStorage::Private::pathOf(SqliteConnection* c, qint64 localId)
{
    static const QByteArray sql("SELECT path FROM tessary_nodes WHERE local_id = ?");
    SqliteStatement q(c, sql);
    q.bind(localId);
    return q.next() ? q.text(0) : QString();
}

// Limits the filter to rows at any depth below one of baseIds, the base rows themselves not
// included. Returns false and leaves the filter alone when none of the bases is stored; the caller
// must then return nothing, as going on would search the whole table.
bool TessaryStorage::Private::belowClause(SqliteConnection* c, const QList<qint64>& baseIds, Filter* filter)
{
    QStringList paths;
    for (qint64 id : baseIds) {
        const QString path = pathOf(c, id);
        // Bases that are not stored are passed over, and a base given twice adds one range.
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    if (paths.isEmpty())
        return false;
    // Below a top-level row lies most of the table: then the sort index
    // serves better than the path range, and "+path" keeps SQLite off it.
    const bool narrow = paths.size() == 1 && paths.first().count(QLatin1Char('/')) > 1;
    // A single base at /3/7 has two slashes and uses the path index. A base at /3 has one slash
    // and does not, and neither do several bases together.
    const QByteArray column = narrow ? "path" : "+path";
    QByteArray clause = "(";
    QVariantList values;
    for (const QString& path : std::as_const(paths)) {
        if (clause.size() > 1)
            clause += " OR ";
        // For a base at /3/7 the bounds are /3/7/ and /3/70: /3/7/9 lies between them, while /3/7
        // itself and its neighbour /3/71 do not.
        clause += "(" + column + " > ? AND " + column + " < ?)";
        // Every descendant's path starts with path + '/', and '0' follows '/'.
        values << QVariant(path + QLatin1Char('/')) << QVariant(path + QLatin1Char('0'));
    }
    filter->add(clause + ")", values);
    return true;
}

// Reads one page of the rows that filter admits, in the order of the sort field and then the local
// id. The filter must hold at least one clause, because the text after WHERE may not be empty. It
// is taken by value, so the cursor condition added here does not reach the caller's copy.
QList<TessaryInfo> TessaryStorage::Private::page(SqliteConnection* c, Filter filter,
                                                  const TessaryResultInfo& result, bool descending)
{
    const char* column = sortColumn(result.sortField);
    if (!column) {
        qCWarning(lcQuarry) << "unknown sort field" << result.sortField;
        return {};
    }
    if (result.limit <= 0)
        return {};
    const QByteArray col(column);
    if (!result.cursor.isNull()) {
        // bindAll chooses between text and integer by the variant's type, so the cursor is first
        // brought to the type of its column.
        const QVariant cursor = result.sortField == TessaryResultInfo::Name
            ? QVariant(result.cursor.toString())
            : QVariant(result.cursor.toLongLong());
        const QByteArray strict = descending ? " < " : " > ";
        if (result.cursorLocalId > 0) {
            // With rows a(1), b(2), b(3), c(4) and the cursor at b, id 2, ascending order goes on
            // with b(3) and c(4). The loose bound gives the index a place to start; the part in
            // parentheses then drops the rows with value b up to and including id 2.
            const QByteArray loose = descending ? " <= " : " >= ";
            filter.add(col + loose + "? AND (" + col + strict + "? OR local_id" + strict + "?)",
                       {cursor, cursor, result.cursorLocalId});
        } else {
            // Without an id the whole value is passed: a cursor at b goes on with c(4).
            filter.add(col + strict + "?", {cursor});
        }
    }
    const QByteArray direction = descending ? " DESC" : " ASC";
    // Values are bound rather than written into the text, so pages of the same shape share one
    // prepared statement.
    const QByteArray sql = QByteArray("SELECT ") + g_columns + " FROM tessary_nodes WHERE " + filter.sql
        + " ORDER BY " + col + direction + ", local_id" + direction + " LIMIT ?";
    SqliteStatement q(c, sql);
    bindAll(q, filter.values);
    q.bind(result.limit);
    QList<TessaryInfo> rows;
    while (q.next())
        rows.append(readRow(q));
    return rows;
}

bool TessaryStorage::Private::hasOrphans(SqliteConnection* c)
{
    // In SQLite's byte order ~ comes after the slash and the digits, so this range holds just the
    // rows outside the trees, and the path index finds the first of them at once.
    static const QByteArray sql("SELECT 1 FROM tessary_nodes WHERE path >= '~' LIMIT 1");
    SqliteStatement q(c, sql);
    return q.next();
}

// Stores one row inside the caller's transaction, with its folded name and path, and corrects the
// paths below it where needed. On failure it returns false and leaves the rollback to the caller,
// because paths may be half rewritten by then.
bool TessaryStorage::Private::writeRow(SqliteConnection* c, const TessaryInfo& row, WriteContext* context)
{
    // Both statements take the same values in the same order, with local_id last, so that bindRow
    // serves either. A new column goes into both and into bindRow at the same place.
    static const QByteArray insertSql("INSERT INTO tessary_nodes (node_id, parent_id, content, extra_json,"
                                      " sync_state, name, fold_name, size, create_time, update_time, node_type,"
                                      " file_type, file_state, starred, path, local_id)"
                                      " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    static const QByteArray updateSql("UPDATE tessary_nodes SET node_id = ?, parent_id = ?, content = ?,"
                                      " extra_json = ?, sync_state = ?, name = ?, fold_name = ?, size = ?,"
                                      " create_time = ?, update_time = ?, node_type = ?, file_type = ?,"
                                      " file_state = ?, starred = ?, path = ? WHERE local_id = ?");
    QHash<qint64, QString>& paths = context->paths;
    QString parentPath;
    if (row.localParentId != 0) {
        // Rows of a saved list often share a parent; its path is then read from the table once.
        auto it = paths.constFind(row.localParentId);
        parentPath = it != paths.constEnd() ? it.value() : pathOf(c, row.localParentId);
        paths.insert(row.localParentId, parentPath);
    }
    const QString path = childPath(row.localParentId, parentPath, row.localId);
    const QString folded = foldText(row.name);
    auto bindRow = [&](SqliteStatement& q) {
        q.bind(row.nodeId)
            .bind(row.localParentId)
            .bind(row.content)
            .bind(row.extraJson)
            .bind(row.syncState)
            .bind(row.name)
            .bind(folded)
            .bind(row.size)
            .bind(row.createTime)
            .bind(row.updateTime)
            .bind(row.nodeType)
            .bind(row.fileType)
            .bind(row.fileState)
            .bind(qint64(row.starred ? 1 : 0))
            .bind(path)
            .bind(row.localId);
    };
    // Most saved rows are new: try the insert first, and look at the
    // stored row only when its local id is taken. A plain insert or update
    // of one row needs no statement journal, unlike INSERT OR REPLACE.
    QString oldPath;
    {
        SqliteStatement insert(c, insertSql);
        bindRow(insert);
        const int rc = insert.runExpectingFailure();
        // This code is reported only because SqliteConnection::open turns extended result codes
        // on. Any other failure, a full disk for instance, ends the save.
        if (rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT_PRIMARYKEY) {
            qCWarning(lcQuarry) << "insert failed:" << c->lastError();
            return false;
        }
        if (rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            oldPath = pathOf(c, row.localId);
    }
    // Filled only when the insert found the id taken, so from here on an empty oldPath means a new
    // row.
    if (!oldPath.isEmpty()) {
        SqliteStatement update(c, updateSql);
        bindRow(update);
        if (!update.run())
            return false;
    }
    // The missing parent may follow in the same list; the flag makes its save look for children
    // that wait for it.
    if (path.startsWith(QLatin1Char('~')))
        context->orphans = true;
    // An unmoved row keeps its subtree; a new row can only have children
    // that were stored before it, outside the trees.
    if (path == oldPath || (oldPath.isEmpty() && !context->orphans)) {
        // Files have no children whose saves would ask for their path.
        if (row.nodeType != 2)
            paths.insert(row.localId, path);
        return true;
    }
    // A moved row carries its subtree along; a row stored after its
    // children adopts them. Cached paths below it are stale then.
    paths.clear();
    paths.insert(row.localId, path);
    return repathChildren(c, row.localId, path);
}

// Rewrites the paths below a row whose own path is already stored. When row 7 moves from /3/7 to
// /5/7, its child 9 goes from /3/7/9 to /5/7/9, then the children of 9 follow. A work list takes
// the place of recursion, so a deep tree does not use up the stack.
bool TessaryStorage::Private::repathChildren(SqliteConnection* c, qint64 localId, const QString& path)
{
    QList<QPair<qint64, QString>> pending{{localId, path}};
    while (!pending.isEmpty()) {
        const auto [parentId, parentPath] = pending.takeLast();
        QList<QPair<qint64, QString>> children;
        {
            // The children are read to the end and the statement is reset before the first update,
            // so no row changes under an open read.
            SqliteStatement q(c, "SELECT local_id, path FROM tessary_nodes WHERE parent_id = ?");
            q.bind(parentId);
            while (q.next())
                children.append({q.int64(0), q.text(1)});
            // next() returns false at an error as well as at the end; going on after an error
            // would leave unread children with their old paths.
            if (!q.done())
                return false;
        }
        for (const auto& [childId, childOldPath] : std::as_const(children)) {
            const QString expected = childPath(parentId, parentPath, childId);
            // A child already in place is not followed, since the paths below it were built on
            // that same path. This also ends the walk in a loop of parents: if row 7 moves below
            // its own child 9, they become ~/7 and ~/7/9, and coming round to 7 again finds ~/7 as
            // expected.
            if (expected == childOldPath)
                continue;
            SqliteStatement update(c, "UPDATE tessary_nodes SET path = ? WHERE local_id = ?");
            update.bind(expected).bind(childId);
            if (!update.run())
                return false;
            pending.append({childId, expected});
        }
    }
    return true;
}

bool TessaryStorage::Private::begin(SqliteConnection* c)
{
    // IMMEDIATE takes the write lock at the start. A lock held by another process is thus waited
    // for here, and not halfway through, when a transaction that began by reading turns to
    // writing.
    static const QByteArray sql("BEGIN IMMEDIATE");
    SqliteStatement q(c, sql);
    return q.run();
}

bool TessaryStorage::Private::commit(SqliteConnection* c)
{
    static const QByteArray sql("COMMIT");
    SqliteStatement q(c, sql);
    return q.run();
}

void TessaryStorage::Private::rollback(SqliteConnection* c)
{
    // After some errors SQLite has already rolled back by itself, and a ROLLBACK outside a
    // transaction would fail.
    if (!c->inTransaction())
        return;
    SqliteStatement q(c, "ROLLBACK");
    q.run();
}

TessaryStorage::TessaryStorage(const QString& databasePath)
    : d(std::make_unique<Private>(databasePath))
{
}

// Defined here because unique_ptr needs the complete Private class to delete it.
TessaryStorage::~TessaryStorage() = default;

// Creates or completes the schema in one transaction before anyone gets the store. Returns null,
// with the reason in error if the caller gave one, when the file or the schema cannot be set up.
QSharedPointer<TessaryStorage> TessaryStorage::open(const QString& databasePath, QString* error)
{
    QSharedPointer<TessaryStorage> storage(new TessaryStorage(databasePath));
    SqliteConnection* c = storage->d->openConnection(error);
    if (!c)
        return {};
    bool ok = c->exec("BEGIN IMMEDIATE");
    // After the first failure ok skips the remaining steps, so lastError() below still describes
    // that failure.
    for (const char* statement : g_schema)
        ok = ok && c->exec(statement);
    ok = ok && c->exec(QByteArray("PRAGMA user_version=" + QByteArray::number(SchemaVersion)).constData());
    ok = ok && c->exec("COMMIT");
    if (!ok) {
        if (error)
            *error = c->lastError();
        // Closing the connection also rolls back a schema transaction that was left open.
        delete c;
        return {};
    }
    storage->d->release(c);
    return storage;
}

QString TessaryStorage::databasePath() const
{
    return d->databasePath;
}

qint64 TessaryStorage::lastLocalId()
{
    Private::Lease c(d.get());
    SqliteStatement q(c.get(), "SELECT max(local_id) FROM tessary_nodes");
    // max() over an empty table still returns a row, holding NULL, so next() alone does not tell
    // that there are no rows. The result is 0 then, as it is when the query fails.
    return q.next() && !q.isNull(0) ? q.int64(0) : 0;
}

// Returns a default row, with localId 0, when the id is not stored. The lease needs no check: with
// a null connection SqliteStatement has nothing to step, and next() returns false.
TessaryInfo TessaryStorage::info(qint64 localId)
{
    Private::Lease c(d.get());
    SqliteStatement q(c.get(), QByteArray("SELECT ") + g_columns + " FROM tessary_nodes WHERE local_id = ?");
    q.bind(localId);
    return q.next() ? readRow(q) : TessaryInfo();
}

TessaryInfo TessaryStorage::infoWithNodeId(const QString& nodeId)
{
    // The empty text is the column's default and may stand in many rows, so it identifies none of
    // them.
    if (nodeId.isEmpty())
        return {};
    Private::Lease c(d.get());
    // The table does not force node ids to be unique; among several rows the lowest local id is
    // chosen, so that the answer does not vary.
    SqliteStatement q(c.get(), QByteArray("SELECT ") + g_columns
                                   + " FROM tessary_nodes WHERE node_id = ? ORDER BY local_id LIMIT 1");
    q.bind(nodeId);
    return q.next() ? readRow(q) : TessaryInfo();
}

QString TessaryStorage::path(qint64 localId)
{
    Private::Lease c(d.get());
    return c ? d->pathOf(c.get(), localId) : QString();
}

// Lists direct children, hence the parent id and not the path range.
QList<TessaryInfo> TessaryStorage::Private::byParent(qint64 parentId, const QList<qint64>& nodeTypes,
                                   const TessaryResultInfo& result, bool descending)
{
    // An empty list admits no type at all; it does not mean any type.
    if (nodeTypes.isEmpty())
        return {};
    Lease c(this);
    if (!c)
        return {};
    Filter filter;
    filter.add("parent_id = ?", {parentId});
    filter.addIn("node_type", nodeTypes);
    return page(c.get(), filter, result, descending);
}

// "Before" reads in descending order, from the cursor towards smaller sort values, and "After" in
// ascending order. The other pairs of queries here follow the same rule.
QList<TessaryInfo> TessaryStorage::infosWithParentIdBefore(qint64 parentId, const QList<qint64>& nodeTypes,
                                                           const TessaryResultInfo& result)
{
    return d->byParent(parentId, nodeTypes, result, true);
}

QList<TessaryInfo> TessaryStorage::infosWithParentIdAfter(qint64 parentId, const QList<qint64>& nodeTypes,
                                                          const TessaryResultInfo& result)
{
    return d->byParent(parentId, nodeTypes, result, false);
}

QList<TessaryInfo> TessaryStorage::Private::starred(qint64 baseId, const QList<qint64>& nodeTypes,
                                  const TessaryResultInfo& result, bool descending)
{
    if (nodeTypes.isEmpty())
        return {};
    Lease c(this);
    if (!c)
        return {};
    Filter filter;
    // Written as a literal so that it repeats the condition of the tessary_starred index word for
    // word.
    filter.add("starred = 1");
    filter.addIn("node_type", nodeTypes);
    if (!belowClause(c.get(), {baseId}, &filter))
        return {};
    return page(c.get(), filter, result, descending);
}

QList<TessaryInfo> TessaryStorage::infosWithIsStarredBefore(qint64 baseId, const QList<qint64>& nodeTypes,
                                                            const TessaryResultInfo& result)
{
    return d->starred(baseId, nodeTypes, result, true);
}

QList<TessaryInfo> TessaryStorage::infosWithIsStarredAfter(qint64 baseId, const QList<qint64>& nodeTypes,
                                                           const TessaryResultInfo& result)
{
    return d->starred(baseId, nodeTypes, result, false);
}

QList<TessaryInfo> TessaryStorage::Private::byFileState(qint64 fileState,
                                      const TessaryResultInfo& result, bool descending)
{
    Lease c(this);
    if (!c)
        return {};
    Filter filter;
    filter.add("file_state = ?", {fileState});
    // The comparison with a bound value does not spell out the condition of the tessary_file_state
    // index; this clause does, and it excludes nothing, as the state is not 0 here. For state 0
    // the index holds no rows.
    if (fileState != 0)
        filter.add("file_state <> 0");
    return page(c.get(), filter, result, descending);
}

QList<TessaryInfo> TessaryStorage::infosWithFileStateBefore(qint64 fileState, const TessaryResultInfo& result)
{
    return d->byFileState(fileState, result, true);
}

QList<TessaryInfo> TessaryStorage::infosWithFileStateAfter(qint64 fileState, const TessaryResultInfo& result)
{
    return d->byFileState(fileState, result, false);
}

QList<TessaryInfo> TessaryStorage::Private::matching(const TessarySearchInfo& search,
                                   const TessaryResultInfo& result, bool descending)
{
    Lease c(this);
    if (!c)
        return {};
    Filter filter;
    // Without a type, searches list folders and files, never the root,
    // trash or temporary rows.
    if (search.nodeType != 0)
        filter.add("node_type = ?", {search.nodeType});
    else
        filter.add("node_type IN (1,2)");
    if (search.fileType != 0)
        filter.add("file_type = ?", {search.fileType});
    // Paging down by update time, the cursor already lies at or below the
    // time; a second upper bound would lead SQLite to start every page at
    // the time instead of at the cursor.
    const bool timeCursorBelow = descending && result.sortField == TessaryResultInfo::UpdateTime
        && !result.cursor.isNull() && result.cursor.toLongLong() <= search.time;
    // With a time of 1000 and a descending cursor at 800, each row the cursor admits is already
    // old enough, so the bound is left out. The first page has no cursor and keeps it.
    if (search.time > 0 && !timeCursorBelow)
        filter.add("update_time <= ?", {search.time});
    // When parents are given but none is stored, the result is empty; without parents the search
    // covers the whole table.
    if (!search.parentIds.isEmpty() && !belowClause(c.get(), search.parentIds, &filter))
        return {};
    // instr takes the text literally, so % and _ match themselves, which LIKE would treat as
    // wildcards.
    if (!search.text.isEmpty())
        filter.add("instr(fold_name, ?) > 0", {foldText(search.text)});
    return page(c.get(), filter, result, descending);
}

QList<TessaryInfo> TessaryStorage::infosBefore(const TessarySearchInfo& search, const TessaryResultInfo& result)
{
    return d->matching(search, result, true);
}

QList<TessaryInfo> TessaryStorage::infosAfter(const TessarySearchInfo& search, const TessaryResultInfo& result)
{
    return d->matching(search, result, false);
}

// Counts files, node type 2, at any depth below the base; folders on the way do not count. A base
// that is not stored gives 0.
qint64 TessaryStorage::infosCount(qint64 baseId, qint64 fileType)
{
    Private::Lease c(d.get());
    if (!c)
        return 0;
    Filter filter;
    filter.add("node_type = 2");
    // 13 is the drive's "every file type".
    if (fileType != 0 && fileType != 13)
        filter.add("file_type = ?", {fileType});
    if (!d->belowClause(c.get(), {baseId}, &filter))
        return 0;
    SqliteStatement q(c.get(), "SELECT count(*) FROM tessary_nodes WHERE " + filter.sql);
    bindAll(q, filter.values);
    return q.next() ? q.int64(0) : 0;
}

// Returns all matching rows below the base at once, without paging, in the order of their local
// ids.
QList<TessaryInfo> TessaryStorage::infosWithState(qint64 baseId, qint64 syncState)
{
    Private::Lease c(d.get());
    if (!c)
        return {};
    Filter filter;
    filter.add("sync_state = ?", {syncState});
    // Repeats the condition of the tessary_sync_state index, as byFileState does for its own.
    if (syncState != 2)
        filter.add("sync_state <> 2");
    if (!d->belowClause(c.get(), {baseId}, &filter))
        return {};
    SqliteStatement q(c.get(), QByteArray("SELECT ") + g_columns + " FROM tessary_nodes WHERE " + filter.sql
                                   + " ORDER BY local_id");
    bindAll(q, filter.values);
    QList<TessaryInfo> rows;
    while (q.next())
        rows.append(readRow(q));
    return rows;
}

bool TessaryStorage::save(const TessaryInfo& row)
{
    return save(QList<TessaryInfo>{row});
}

// Stores the list in one transaction, so either all rows with a valid id are written or none. Rows
// with an id below 1 are skipped and not reported to observers; if no others are left, the result
// is false and the observers hear nothing. When an id occurs twice, the later row wins.
bool TessaryStorage::save(const QList<TessaryInfo>& rows)
{
    if (rows.isEmpty())
        return false;
    QList<qint64> ids;
    ids.reserve(rows.size());
    for (const TessaryInfo& row : rows) {
        if (row.localId > 0)
            ids.append(row.localId);
        else
            qCWarning(lcQuarry) << "refusing to store a row with local id" << row.localId;
    }
    if (ids.isEmpty())
        return false;
    // Leased before the wait for writeMutex, so that opening a new connection does not hold up
    // other writers. A failed lease is still reported under the mutex, as finish() expects.
    Private::Lease c(d.get());
    QMutexLocker writer(&d->writeMutex);
    if (!c)
        return d->finish(ids, d->connectionError());
    if (!d->begin(c.get()))
        return d->finish(ids, c.get()->lastError());
    Private::WriteContext context;
    // Asked inside the transaction: before the write lock is held, another process could still add
    // an orphan.
    context.orphans = d->hasOrphans(c.get());
    for (const TessaryInfo& row : rows) {
        if (row.localId <= 0)
            continue;
        if (!d->writeRow(c.get(), row, &context)) {
            // Read before the rollback, which ends the error.
            const QString error = c.get()->lastError();
            d->rollback(c.get());
            return d->finish(ids, error);
        }
    }
    if (!d->commit(c.get())) {
        const QString error = c.get()->lastError();
        // A failed commit can leave the transaction open, and the connection goes back to the pool
        // for the next caller, so it must be ended here.
        d->rollback(c.get());
        return d->finish(ids, error);
    }
    return d->finish(ids, QString());
}

// A single statement is its own transaction, and neither column affects paths, so nothing else
// needs rewriting. It also returns true when no row has this id, because an update that matches
// nothing still succeeds.
bool TessaryStorage::updateNoteId(qint64 localId, const QString& nodeId, qint64 updateTime)
{
    Private::Lease c(d.get());
    QMutexLocker writer(&d->writeMutex);
    if (!c)
        return d->finish({localId}, d->connectionError());
    SqliteStatement q(c.get(), "UPDATE tessary_nodes SET node_id = ?, update_time = ? WHERE local_id = ?");
    q.bind(nodeId).bind(updateTime).bind(localId);
    return d->finish({localId}, q.run() ? QString() : c.get()->lastError());
}

bool TessaryStorage::remove(qint64 localId)
{
    return removeWithIds({localId});
}

// Deletes the listed rows in one transaction; an id that is not stored is no error. An empty list
// counts as done and is not reported to observers.
bool TessaryStorage::removeWithIds(const QList<qint64>& localIds)
{
    if (localIds.isEmpty())
        return true;
    Private::Lease c(d.get());
    QMutexLocker writer(&d->writeMutex);
    if (!c)
        return d->finish(localIds, d->connectionError());
    if (!d->begin(c.get()))
        return d->finish(localIds, c.get()->lastError());
    for (qint64 id : localIds) {
        SqliteStatement q(c.get(), "DELETE FROM tessary_nodes WHERE local_id = ?");
        q.bind(id);
        if (!q.run()) {
            const QString error = c.get()->lastError();
            d->rollback(c.get());
            return d->finish(localIds, error);
        }
    }
    if (!d->commit(c.get())) {
        const QString error = c.get()->lastError();
        d->rollback(c.get());
        return d->finish(localIds, error);
    }
    return d->finish(localIds, QString());
}

bool TessaryStorage::removeAll()
{
    Private::Lease c(d.get());
    QMutexLocker writer(&d->writeMutex);
    if (!c)
        return d->finish({}, d->connectionError());
    SqliteStatement q(c.get(), "DELETE FROM tessary_nodes");
    // The observers get an empty id list, which no other write passes on, so it tells them that
    // the whole table was meant.
    return d->finish({}, q.run() ? QString() : c.get()->lastError());
}

int TessaryStorage::addWriteObserver(WriteObserver observer)
{
    QMutexLocker locker(&d->observerMutex);
    // Keys start at 1 and are not reused, so a key kept too long cannot remove a later observer.
    d->observers.insert(++d->lastObserverKey, std::move(observer));
    return d->lastObserverKey;
}

void TessaryStorage::removeWriteObserver(int key)
{
    // finish() holds this mutex while it calls the observers. Once the removal returns, the
    // observer is no longer running and is not called again, so what it refers to may be
    // destroyed.
    QMutexLocker locker(&d->observerMutex);
    d->observers.remove(key);
}

} // namespace storage
