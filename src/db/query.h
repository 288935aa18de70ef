#pragma once

#include "db/connection.h"

#include <QString>
#include <QVariantList>

#include <memory>

namespace db {

// One statement at a time on a connection; the connection keeps it prepared
// for the next query of the same text. Values are always bound
// (integers as BIGINT, everything else as text in the connection's encoding),
// never spliced into the statement's text. Rows are buffered on open() and
// walked in the server's order; columns are read by name, case-insensitively.
//
// The connection must outlive its queries.
class Query
{
public:
    explicit Query(Connection &connection);
    ~Query();

    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Connection &connection() const { return m_connection; }

    // Closes any open result and takes the statement's text and values; the
    // server sees them at open() or exec().
    void prepare(const QString &sql, const QVariantList &params = {});
    // Runs a SELECT (opening the connection if needed) and stands on its first row.
    void open();
    // Runs a statement that gives no rows (INSERT); auto-commit is on.
    void exec();
    void close() noexcept;

    bool isOpen() const { return m_result != nullptr; }
    bool eof() const;
    void next();

    // The current row's column as text; "" when the column is absent or NULL,
    // or when there is no current row.
    QString field(const QString &name) const;
    // The column read as a whole number; 0 when absent, NULL or not a number.
    qint64 fieldInt(const QString &name) const;

private:
    struct Result;

    // Executes on the server (preparing first when the link has not seen the
    // text yet); leaves m_result holding the statement.
    void run();
    void bindValues();
    Error valueCountError(unsigned long expected) const;
    [[noreturn]] void failOnValueCount(unsigned long expected);
    void fetch();
    [[noreturn]] void failOnStatement();

    Connection &m_connection;
    QString m_sql;
    QVariantList m_params;
    std::unique_ptr<Result> m_result;
};

// Closes a query when the scope is left, also by an exception.
class QueryCloser
{
public:
    explicit QueryCloser(Query &query)
        : m_query(query)
    {
    }
    ~QueryCloser() { m_query.close(); }
    QueryCloser(const QueryCloser &) = delete;
    QueryCloser &operator=(const QueryCloser &) = delete;

private:
    Query &m_query;
};

} // namespace db
