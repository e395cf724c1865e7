/*
 * Wraps a SQLite connection and the statements prepared on it. The connection prepares an SQL text
 * once and keeps the result until it is destroyed; a SqliteStatement borrows it, binds parameters
 * from left to right, steps it, and finally resets it for the next user. Equal text yields the
 * same sqlite3_stmt, so two SqliteStatement objects with the same text must not be alive at once
 * on one connection. A failed prepare or bind is remembered and makes the later steps report
 * failure.
 */
#include "sqliteconnection.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcQuarrySql, "quarry.sql")

namespace storage {

SqliteConnection::SqliteConnection(sqlite3* db)
    : m_db(db)
{
}

SqliteConnection::~SqliteConnection()
{
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so they
    // go first.
    for (sqlite3_stmt* stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

SqliteConnection* SqliteConnection::open(const QString& path, QString* error)
{
    sqlite3* db = nullptr;
    // Each connection is used by one thread at a time, so SQLite's own
    // per-connection mutex is not needed.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // A failed open usually still yields a handle that has to be closed; closing null does
        // nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // With extended codes a caller can tell a taken primary key from other broken constraints.
    sqlite3_extended_result_codes(db, 1);
    // Other processes of the account (or another storage of the same file)
    // may hold the write lock briefly.
    sqlite3_busy_timeout(db, 5000);
    return new SqliteConnection(db);
}

sqlite3_stmt* SqliteConnection::statement(const QByteArray& sql)
{
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd())
        return it.value();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
        != SQLITE_OK) {
        qCWarning(lcQuarrySql) << "prepare failed:" << lastError();
        return nullptr;
    }
    m_statements.insert(sql, stmt);
    return stmt;
}

bool SqliteConnection::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        qCWarning(lcQuarrySql) << "exec failed:" << (message ? message : "") << "in" << sql;
        sqlite3_free(message);
        return false;
    }
    return true;
}

QString SqliteConnection::lastError() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool SqliteConnection::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

SqliteStatement::SqliteStatement(SqliteConnection* connection, const QByteArray& sql)
    : m_stmt(connection ? connection->statement(sql) : nullptr)
{
}

SqliteStatement::~SqliteStatement()
{
    if (m_stmt) {
        // The reset ends a read that was not stepped to its end. It keeps the bindings, so these
        // are cleared separately.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

SqliteStatement& SqliteStatement::bind(qint64 value)
{
    // SQLite numbers parameters from 1, hence the increment before use.
    if (m_stmt && sqlite3_bind_int64(m_stmt, ++m_index, value) != SQLITE_OK)
        m_bindFailed = true;
    return *this;
}

SqliteStatement& SqliteStatement::bind(const QString& text)
{
    if (m_stmt) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, since utf8 is gone before the statement is
        // stepped.
        if (sqlite3_bind_text(m_stmt, ++m_index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            m_bindFailed = true;
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(const QByteArray& blob)
{
    // A zero-length blob rather than NULL, so an empty value reads back empty.
    if (m_stmt && sqlite3_bind_blob(m_stmt, ++m_index, blob.constData() ? blob.constData() : "",
                                    int(blob.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_bindFailed = true;
    return *this;
}

bool SqliteStatement::next()
{
    if (!m_stmt || m_bindFailed) {
        // Sets the status as well, so that done() and run() report the failed prepare or bind.
        m_status = SQLITE_ERROR;
        return false;
    }
    m_status = sqlite3_step(m_stmt);
    if (m_status == SQLITE_ROW)
        return true;
    if (m_status != SQLITE_DONE)
        qCWarning(lcQuarrySql) << "step failed:" << sqlite3_errmsg(sqlite3_db_handle(m_stmt));
    return false;
}

bool SqliteStatement::run()
{
    while (next()) {
    }
    return done();
}

int SqliteStatement::runExpectingFailure()
{
    if (!m_stmt || m_bindFailed)
        return SQLITE_ERROR;
    m_status = sqlite3_step(m_stmt);
    return m_status;
}

qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString SqliteStatement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The byte count is asked for after the text, because fetching the text may convert the value
    // and change its length.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray SqliteStatement::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

} // namespace storage
