#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Text leaves and enters the program as bytes of one single-byte ANSI code page
// (local files, the catalogue connection, URL encoding).
class AnsiCodec
{
public:
    explicit AnsiCodec(const QString &codePage = QStringLiteral("windows-1250"));

    QByteArray encode(const QString &text) const;
    QString decode(const QByteArray &bytes) const;
    // What survives a round trip through the code page: characters it cannot
    // hold come back as '?', as a program working in that code page would see them.
    QString narrow(const QString &text) const { return decode(encode(text)); }

    const QString &codePage() const { return m_codePage; }

    struct Table; // defined in the source

private:
    QString m_codePage;
    // A single-byte code page as a table, built once per code page: database
    // rows decode field by field, and a converter per field costs more than the read.
    std::shared_ptr<const Table> m_table;
};
