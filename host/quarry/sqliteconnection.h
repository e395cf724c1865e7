#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <sqlite3.h>

namespace storage {

class SqliteStatement;

// One SQLite connection with its prepared statements, used by one thread
// at a time (the storage hands connections out from a pool).
class SqliteConnection final
{
public:
    ~SqliteConnection();

    // Null when the file cannot be opened or prepared.
    static SqliteConnection* open(const QString& path, QString* error);

    // A cached statement, reset and unbound; null (and logged) on failure.
    sqlite3_stmt* statement(const QByteArray& sql);
    bool exec(const char* sql);
    QString lastError() const;
    // False once SQLite has ended the transaction itself (a full disk
    // rolls it back).
    bool inTransaction() const;

private:
    explicit SqliteConnection(sqlite3* db);

    sqlite3* m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt*> m_statements;
};

// Binds and steps one cached statement; resets it when it goes away.
class SqliteStatement final
{
public:
    SqliteStatement(SqliteConnection* connection, const QByteArray& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_stmt != nullptr; }

    // Binds the next parameter in order.
    SqliteStatement& bind(qint64 value);
    SqliteStatement& bind(const QString& text);
    SqliteStatement& bind(const QByteArray& blob);

    // True while a row is available; check done() to tell the end from an error.
    bool next();
    bool done() const { return m_status == SQLITE_DONE; }
    // Steps a statement that returns no rows; true when it ran.
    bool run();
    // Like run(), but returns SQLite's result code and logs nothing, for
    // callers that expect a failure (a key that is already taken).
    int runExpectingFailure();

    qint64 int64(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_index = 0;
    int m_status = SQLITE_OK;
    bool m_bindFailed = false;
};

} // namespace storage
