#pragma once

#include "db/fault_injection.h"

#include <QString>
#include <QStringList>

#include <functional>

// Faults a test writes as a function of the statement's text, and the paths
// it turns off. A compound statement (BEGIN NOT ATOMIC ... END) is shown to
// the function part by part as the server would run them, each as its own
// statement would read (without INTO @variable), and the first part refused
// fails the whole, as the server's handler would.
class FaultsByFunction : public db::FaultInjection
{
public:
    // The server error number to refuse the statement with; 0 sends it.
    using Refuse = std::function<unsigned int(const QString &sql)>;

    FaultsByFunction() = default;
    explicit FaultsByFunction(Refuse r)
        : refuse(std::move(r))
    {
    }

    Refusal refusal(const QString &sql) override;
    bool directExecute() const override { return direct; }
    bool compoundStatements() const override { return compound; }
    bool statementCache() const override { return cache; }
    std::vector<std::pair<QByteArray, QByteArray>> extraSessionSettings() const override { return extraSession; }
    int idleLinkTimeoutSec() const override { return idleLinkTimeout; }

    Refuse refuse; // empty: nothing refused
    bool direct = true;
    bool compound = true;
    bool cache = true;
    std::vector<std::pair<QByteArray, QByteArray>> extraSession;
    int idleLinkTimeout = 0;
};

// A compound statement's parts that run as statements of their own, in
// order; the text itself when it is no compound statement.
QStringList compoundStatementParts(const QString &sql);
