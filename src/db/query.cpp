#include "db/query.h"

#include <mysql.h>
#include <errmsg.h>

#include <QHash>

#include <cstring>
#include <vector>

namespace db {

namespace {

// Most values are short; longer ones grow their buffer on MYSQL_DATA_TRUNCATED.
constexpr unsigned long kInitialColumnBuffer = 256;

struct StmtCloser { void operator()(MYSQL_STMT *stmt) const { mysql_stmt_close(stmt); } };
struct ResultFreer { void operator()(MYSQL_RES *res) const { mysql_free_result(res); } };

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

} // namespace

struct Query::Result
{
    std::unique_ptr<MYSQL_STMT, StmtCloser> stmt;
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
        const auto it = columnIndex.constFind(name.toLower());
        if (it == columnIndex.constEnd())
            return nullptr;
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
    m_result.reset();
}

void Query::failOnStatement()
{
    // Copy the text before the connection may close this statement.
    const unsigned int code = mysql_stmt_errno(m_result->stmt.get());
    const char *text = mysql_stmt_error(m_result->stmt.get());
    const QString message = m_connection.decode(text, qstrlen(text));
    close();
    m_connection.fail(code, message);
}

void Query::run()
{
    close();
    MYSQL *mysql = m_connection.link();
    m_connection.runStatementHook(m_sql);

    auto result = std::make_unique<Result>();
    result->stmt.reset(mysql_stmt_init(mysql));
    if (!result->stmt) {
        const char *text = mysql_error(mysql);
        m_connection.fail(mysql_errno(mysql), m_connection.decode(text, qstrlen(text)));
    }
    m_result = std::move(result);
    Result &r = *m_result;

    const QByteArray sql = m_connection.encode(m_sql);
    if (mysql_stmt_prepare(r.stmt.get(), sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        failOnStatement();

    const unsigned long expected = mysql_stmt_param_count(r.stmt.get());
    if (expected != static_cast<unsigned long>(m_params.size())) {
        close();
        throw Error(QStringLiteral("The statement takes %1 values, %2 were given: %3")
                        .arg(expected).arg(m_params.size()).arg(m_sql),
                    0);
    }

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
            r.paramTexts[i] = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                      : m_connection.encode(value.toString());
            r.paramLengths[i] = static_cast<unsigned long>(r.paramTexts[i].size());
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = r.paramTexts[i].data();
            b.buffer_length = r.paramLengths[i];
            b.length = &r.paramLengths[i];
        }
    }
    if (n > 0 && mysql_stmt_bind_param(r.stmt.get(), r.paramBinds.data()) != 0)
        failOnStatement();

    m_connection.countStatement();
    if (mysql_stmt_execute(r.stmt.get()) != 0)
        failOnStatement();
}

void Query::open()
{
    run();
    Result &r = *m_result;

    r.meta.reset(mysql_stmt_result_metadata(r.stmt.get()));
    if (!r.meta) {
        if (mysql_stmt_errno(r.stmt.get()) != 0)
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
    if (mysql_stmt_bind_result(r.stmt.get(), r.columnBinds.data()) != 0)
        failOnStatement();
    if (mysql_stmt_store_result(r.stmt.get()) != 0)
        failOnStatement();

    r.eof = false;
    fetch();
}

void Query::exec()
{
    run();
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
    const int rc = mysql_stmt_fetch(r.stmt.get());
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
            if (mysql_stmt_fetch_column(r.stmt.get(), &r.columnBinds[i], unsigned(i), 0) != 0)
                failOnStatement();
            grown = true;
        }
        // Later rows go straight into the grown buffers.
        if (grown && mysql_stmt_bind_result(r.stmt.get(), r.columnBinds.data()) != 0)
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
