#include "db/query.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <QHash>

#include <cstring>
#include <vector>

namespace db {

namespace {

// Most values are short; longer ones grow their buffer on MYSQL_DATA_TRUNCATED.
constexpr unsigned long kInitialColumnBuffer = 256;

struct ResultFreer
{
    void operator()(MYSQL_RES *res) const { mysql_free_result(res); }
};

bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The placeholders of a statement's text: each '?' outside quoted text,
// quoted names and comments. The text of an executable comment (/*! ... */)
// is the server's to run, so its placeholders count.
unsigned long countPlaceholders(const QByteArray &sql)
{
    unsigned long count = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = sql[i];
        if (c == '?') {
            ++count;
        } else if (c == '\'' || c == '"' || c == '`') {
            // A doubled quote stays inside; in strings a backslash escapes the next byte.
            for (++i; i < n; ++i) {
                if (c != '`' && sql[i] == '\\') {
                    ++i;
                } else if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c)
                        ++i;
                    else
                        break;
                }
            }
        } else if (c == '#' ||
                   (c == '-' && i + 1 < n && sql[i + 1] == '-' &&
                    (i + 2 == n || static_cast<unsigned char>(sql[i + 2]) <= ' '))) {
            while (i < n && sql[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const bool executable = sql.mid(i + 2, 1) == "!" || sql.mid(i + 2, 2) == "M!";
            if (executable) {
                ++i;
                continue;
            }
            const qsizetype end = sql.indexOf("*/", i + 2);
            i = end < 0 ? n : end + 1;
        }
    }
    return count;
}

// The kept statement ran, but its result's columns are not those it was
// prepared with: an administrator reordered or renamed them. The library
// updates the columns' types on each execution, never their names, so a
// reader by name would read the wrong values. (A changed count the library
// itself reports, as CR_NEW_STMT_METADATA.)
bool columnsMoved(MYSQL_STMT *stmt, MYSQL *mysql)
{
    // What the server sent with this execution is the link's.
    if (stmt->field_count == 0 || !mysql->fields || mysql->field_count != stmt->field_count)
        return false;
    for (unsigned int i = 0; i < stmt->field_count; ++i) {
        const MYSQL_FIELD &was = stmt->fields[i];
        const MYSQL_FIELD &now = mysql->fields[i];
        if (was.name_length != now.name_length || std::memcmp(was.name, now.name, was.name_length) != 0)
            return true;
    }
    return false;
}

} // namespace

struct Query::Result
{
    // The connection's statement for the text, held until close().
    Connection::Statement statement;
    QByteArray sql;
    bool keep = true; // false once it failed: the cache lets it go
    MYSQL_STMT *stmt() const { return statement.stmt; }
    std::unique_ptr<MYSQL_RES, ResultFreer> meta;

    // Bound values; they must live until the statement has been executed.
    std::vector<MYSQL_BIND> paramBinds;
    std::vector<long long> paramInts;
    std::vector<QByteArray> paramTexts;
    std::vector<unsigned long> paramLengths;

    struct Column
    {
        std::vector<char> buffer;
        unsigned long length = 0;
        my_bool isNull = 0;
        my_bool error = 0;
    };
    std::vector<Column> columns;
    std::vector<MYSQL_BIND> columnBinds;
    QHash<QString, int> columnIndex; // lower-case name -> column

    bool eof = true;

    void bindColumn(int i)
    {
        Column &c = columns[size_t(i)];
        MYSQL_BIND &b = columnBinds[size_t(i)];
        std::memset(&b, 0, sizeof b);
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = c.buffer.data();
        b.buffer_length = static_cast<unsigned long>(c.buffer.size());
        b.length = &c.length;
        b.is_null = &c.isNull;
        b.error = &c.error;
    }

    const Column *column(const QString &name) const
    {
        if (eof)
            return nullptr;
        // Callers name columns in lower case: no lowered copy for each field read.
        auto it = columnIndex.constFind(name);
        if (it == columnIndex.constEnd()) {
            it = columnIndex.constFind(name.toLower());
            if (it == columnIndex.constEnd())
                return nullptr;
        }
        const Column &c = columns[size_t(*it)];
        return c.isNull ? nullptr : &c;
    }
};

Query::Query(Connection &connection)
    : m_connection(connection)
{
    m_connection.attach(this);
}

Query::~Query()
{
    close();
    m_connection.detach(this);
}

void Query::prepare(const QString &sql, const QVariantList &params)
{
    close();
    m_sql = sql;
    m_params = params;
}

void Query::close() noexcept
{
    if (!m_result)
        return;
    const std::unique_ptr<Result> result = std::move(m_result);
    // A compound statement's rows come before its own closing answer: read it,
    // or the link is out of step for the next statement.
    if (st_mysql_stmt *stmt = result->statement.stmt) {
        while (mysql_stmt_more_results(stmt)) {
            if (mysql_stmt_next_result(stmt) > 0) {
                result->keep = false;
                break;
            }
        }
    }
    // The rows go before the statement is given back, or freed.
    result->meta.reset();
    if (result->statement.stmt)
        m_connection.releaseStatement(result->statement, result->keep);
}

void Query::failOnStatement()
{
    // Copy the text before the connection may close this statement.
    const unsigned int code = mysql_stmt_errno(m_result->stmt());
    const char *text = mysql_stmt_error(m_result->stmt());
    const QString message = m_connection.decode(text, qstrlen(text));
    m_result->keep = false;
    close();
    m_connection.fail(code, message);
}

Error Query::valueCountError(unsigned long expected) const
{
    return Error(QStringLiteral("The statement takes %1 values, %2 were given: %3").arg(expected).arg(m_params.size()).arg(m_sql),
                 0);
}

void Query::failOnValueCount(unsigned long expected)
{
    m_result->keep = false;
    close();
    throw valueCountError(expected);
}

void Query::bindValues()
{
    Result &r = *m_result;
    const size_t n = size_t(m_params.size());
    r.paramBinds.assign(n, MYSQL_BIND{});
    r.paramInts.assign(n, 0);
    r.paramTexts.assign(n, QByteArray());
    r.paramLengths.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const QVariant &value = m_params[qsizetype(i)];
        MYSQL_BIND &b = r.paramBinds[i];
        if (value.isNull()) {
            b.buffer_type = MYSQL_TYPE_NULL;
        } else if (isInteger(value)) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            if (value.typeId() == QMetaType::ULongLong) {
                r.paramInts[i] = static_cast<long long>(value.toULongLong());
                b.is_unsigned = 1;
            } else {
                r.paramInts[i] = value.toLongLong();
            }
            b.buffer = &r.paramInts[i];
        } else {
            r.paramTexts[i] =
                value.typeId() == QMetaType::QByteArray ? value.toByteArray() : m_connection.encode(value.toString());
            r.paramLengths[i] = static_cast<unsigned long>(r.paramTexts[i].size());
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = r.paramTexts[i].data();
            b.buffer_length = r.paramLengths[i];
            b.length = &r.paramLengths[i];
        }
    }
    if (n > 0 && mysql_stmt_bind_param(r.stmt(), r.paramBinds.data()) != 0)
        failOnStatement();
}

void Query::run()
{
    close();
    MYSQL *mysql = m_connection.link();
    m_connection.beginWait();

    auto result = std::make_unique<Result>();
    result->sql = m_connection.encode(m_sql);
    const unsigned long given = static_cast<unsigned long>(m_params.size());
    // Counted before anything is sent: the one-go path below binds the values
    // before the server has said how many it takes, and a server given values
    // to spare may run the statement with them.
    const unsigned long placeholders = countPlaceholders(result->sql);
    if (placeholders != given)
        throw valueCountError(placeholders);

    // Once per link a statement is prepared; after that each run is one
    // execution, one round trip. A kept statement is prepared afresh, once,
    // when the server lost it (unknown statement) or the tables changed under
    // it (new metadata, need to reprepare, columns moved); and a new one when
    // the server's limit on prepared statements is reached, after the link's
    // idle ones are closed. Under an open transaction a lost statement means a
    // lost session (a proxy or a failover gave the link another one), and
    // with it the transaction: that is reported, never covered by a prepare
    // whose statements would then run in auto-commit.
    bool fresh = false;
    bool resent = false;
    for (;;) {
        result->statement = m_connection.takeStatement(result->sql, !fresh);
        result->keep = true;
        m_result = std::move(result);
        Result &r = *m_result;

        const FaultInjection::Refusal refusal = m_connection.refusalOf(m_sql);
        const unsigned int refused = refusal.code;
        unsigned int code = refused;
        if (r.statement.prepared) {
            if (code == 0) {
                bindValues();
                m_connection.countStatement();
                if (mysql_stmt_execute(r.stmt()) != 0)
                    code = mysql_stmt_errno(r.stmt());
                else if (columnsMoved(r.stmt(), mysql))
                    code = CR_NEW_STMT_METADATA;
                else
                    return;
            }
        } else if (code == 0) {
            m_connection.countPrepare();
            if (m_connection.directExecute()) {
                // Prepare and execute go out together.
                const unsigned int count = static_cast<unsigned int>(given);
                mysql_stmt_attr_set(r.stmt(), STMT_ATTR_PREBIND_PARAMS, &count);
                bindValues();
                m_connection.countStatement();
                const int rc = mariadb_stmt_execute_direct(r.stmt(), r.sql.constData(), size_t(r.sql.size()));
                // Counted above already; the server's own count is the last word.
                const unsigned long expected = mysql_stmt_param_count(r.stmt());
                code = rc == 0 ? 0 : mysql_stmt_errno(r.stmt());
                if ((rc == 0 && expected != given) || code == CR_INVALID_PARAMETER_NO)
                    failOnValueCount(expected);
            } else if (mysql_stmt_prepare(r.stmt(), r.sql.constData(), static_cast<unsigned long>(r.sql.size())) != 0) {
                code = mysql_stmt_errno(r.stmt());
            } else {
                if (mysql_stmt_param_count(r.stmt()) != given)
                    failOnValueCount(mysql_stmt_param_count(r.stmt()));
                bindValues();
                m_connection.countStatement();
                if (mysql_stmt_execute(r.stmt()) != 0)
                    code = mysql_stmt_errno(r.stmt());
            }
            if (code == 0) {
                m_connection.markPrepared(r.statement);
                return;
            }
        }

        // The link was gone before the statement left (the send failed):
        // nothing reached the server, so it goes once more on a new link.
        if (!refused && !resent && m_connection.mayResendUnsent(code)) {
            resent = true;
            fresh = false;
            r.keep = false;
            close();
            m_connection.forgetLink();
            mysql = m_connection.link();
            result = std::make_unique<Result>();
            result->sql = m_connection.encode(m_sql);
            continue;
        }

        bool again = false;
        switch (code) {
        case ER_UNKNOWN_STMT_HANDLER:
            again = !m_connection.inTransaction();
            break;
        case CR_NEW_STMT_METADATA:
        case ER_NEED_REPREPARE:
            again = true;
            break;
        case ER_MAX_PREPARED_STMT_COUNT_REACHED:
            again = m_connection.closeIdleStatements() > 0;
            break;
        default:
            break;
        }
        if (fresh || !again) {
            if (refused) {
                // Never sent: the statement stays as it was.
                close();
                m_connection.failByRefusal(refusal, m_sql);
            }
            failOnStatement();
        }
        fresh = true;
        r.keep = false;
        result = std::move(m_result);
        m_connection.releaseStatement(result->statement, false);
        result->statement = {};
    }
}

void Query::open()
{
    Connection::AnswerWait wait(m_connection);
    run();
    Result &r = *m_result;

    r.meta.reset(mysql_stmt_result_metadata(r.stmt()));
    if (!r.meta) {
        if (mysql_stmt_errno(r.stmt()) != 0)
            failOnStatement();
        close();
        throw Error(QStringLiteral("The statement gives no rows: %1").arg(m_sql), 0);
    }

    const unsigned int count = mysql_num_fields(r.meta.get());
    const MYSQL_FIELD *fields = mysql_fetch_fields(r.meta.get());
    r.columns.resize(count);
    r.columnBinds.resize(count);
    for (unsigned int i = 0; i < count; ++i) {
        r.columns[i].buffer.resize(kInitialColumnBuffer);
        r.bindColumn(int(i));
        const QString name = m_connection.decode(fields[i].name, fields[i].name_length).toLower();
        // The first of two equal names wins, as a reader by name expects.
        if (!r.columnIndex.contains(name))
            r.columnIndex.insert(name, int(i));
    }
    if (mysql_stmt_bind_result(r.stmt(), r.columnBinds.data()) != 0)
        failOnStatement();
    if (mysql_stmt_store_result(r.stmt()) != 0)
        failOnStatement();
    wait.answered();

    r.eof = false;
    fetch();
}

void Query::exec()
{
    Connection::AnswerWait wait(m_connection);
    run();
    wait.answered();
    // Nothing to read; free the statement at once.
    close();
}

bool Query::eof() const
{
    return !m_result || m_result->eof;
}

void Query::next()
{
    if (eof())
        return;
    fetch();
}

void Query::fetch()
{
    Result &r = *m_result;
    const int rc = mysql_stmt_fetch(r.stmt());
    if (rc == MYSQL_NO_DATA) {
        r.eof = true;
        return;
    }
    if (rc == 1)
        failOnStatement();
    if (rc == MYSQL_DATA_TRUNCATED) {
        bool grown = false;
        for (size_t i = 0; i < r.columns.size(); ++i) {
            Result::Column &c = r.columns[i];
            if (c.isNull || c.length <= c.buffer.size())
                continue;
            c.buffer.resize(c.length);
            r.bindColumn(int(i));
            if (mysql_stmt_fetch_column(r.stmt(), &r.columnBinds[i], unsigned(i), 0) != 0)
                failOnStatement();
            grown = true;
        }
        // Later rows go straight into the grown buffers.
        if (grown && mysql_stmt_bind_result(r.stmt(), r.columnBinds.data()) != 0)
            failOnStatement();
    }
}

QString Query::field(const QString &name) const
{
    if (!m_result)
        return {};
    const Result::Column *c = m_result->column(name);
    if (!c)
        return {};
    return m_connection.decode(c->buffer.data(), qsizetype(std::min<size_t>(c->length, c->buffer.size())));
}

qint64 Query::fieldInt(const QString &name) const
{
    bool ok = false;
    const qint64 value = field(name).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace db
