/*
 * Decides, from a statement's text, whether a test's function refuses it. A compound block is
 * first cut into the statements it would run, which are offered in order; the first non-zero code
 * ends the search and becomes the refusal.
 */
#include "faults_by_function.h"

#include <QRegularExpression>

#include <utility>

namespace {

constexpr unsigned int kTableAccessDenied = 1142;

// The match is on upper-case keywords, with SELECT at the very start of the text.
bool isLockingRead(const QString &sql)
{
    return sql.startsWith(QLatin1String("SELECT")) &&
        (sql.contains(QLatin1String("FOR UPDATE")) || sql.contains(QLatin1String("FOR SHARE")) ||
         sql.contains(QLatin1String("LOCK IN SHARE MODE")));
}

} // namespace

QStringList compoundStatementParts(const QString &sql)
{
    if (!sql.startsWith(QLatin1String("BEGIN NOT ATOMIC")))
        return {sql};
    static const QRegularExpression into(QStringLiteral(" INTO @\\w+"));
    static const QRegularExpression condition(QStringLiteral("^IF .* THEN "));
    QStringList parts;
    for (QString part : sql.split(QLatin1Char(';'))) {
        part = part.trimmed();
        // Declarations, the handler's body, the block's ends, the variables' own set-up and the answer.
        bool own = false;
        // Matching is by prefix, so "END" also drops an "END IF".
        for (const char *skipped : {"BEGIN NOT ATOMIC", "DECLARE", "GET DIAGNOSTICS", "RESIGNAL", "END", "SET @", "SELECT @"})
            own = own || part.startsWith(QLatin1String(skipped));
        if (own || part.isEmpty())
            continue;
        // "IF @n > 0 THEN SELECT a INTO @b FROM t" becomes "SELECT a FROM t" after both removals.
        part.remove(condition);
        part.remove(into);
        parts << part;
    }
    return parts;
}

db::FaultInjection::Refusal FaultsByFunction::refusal(const QString &sql)
{
    // An empty std::function would throw when called.
    if (!refuse)
        return {};
    for (const QString &part : compoundStatementParts(sql)) {
        const unsigned int code = refuse(part);
        if (code == 0)
            continue;
        // The server's own wording, which tells a refused locking read from other refusals.
        if (code == kTableAccessDenied && isLockingRead(part))
            return {code, QStringLiteral("SELECT command denied to a locking read (refused by the test): %1").arg(part)};
        return {code, QStringLiteral("Błąd %1 zgłoszony przez test: %2").arg(code).arg(part)};
    }
    return {};
}
