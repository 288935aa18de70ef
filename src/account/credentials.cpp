/*
 * Converts between the one-line login record and its three fields, and loads or stores that line
 * as text; too few fields or an empty file raise std::runtime_error.
 */
#include "account/credentials.h"

#include "core/split_text.h"

#include "core/local_files.h"

#include <QDir>

#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    QString text = what + QLatin1Char(' ') + QDir::toNativeSeparators(path);
    if (!reason.isEmpty())
        text += QLatin1String(": ") + reason;
    // toStdString() encodes as UTF-8, so the Polish letters survive in what().
    throw std::runtime_error(text.toStdString());
}

} // namespace

CredentialsLine parseCredentialsLine(const QString &firstLine)
{
    const QStringList pieces = SplitText(QStringLiteral(":"), firstLine, 3);
    if (pieces.size() < 3)
        throw std::runtime_error(QStringLiteral("Pierwszy wiersz pliku z danymi logowania musi mieć trzy pola "
                                                "rozdzielone znakiem „:” (użytkownik:hasło:autologowanie), a ma %1.")
                                     .arg(pieces.size())
                                     .toStdString());
    return {pieces.at(0), pieces.at(1), pieces.at(2)};
}

// The name goes in unescaped: a ':' inside it would shift the fields when the line is parsed
// again.
QString formatCredentialsLine(const QString &user, bool autologin)
{
    // The doubled colon leaves the password field empty: "ala" with autologin gives "ala::-1".
    return user + QLatin1String("::") + (autologin ? QLatin1String("-1") : QLatin1String("0"));
}

QString readFirstLine(const QString &path, const AnsiCodec &codec)
{
    const QStringList lines = readTextLines(path, codec);
    // first() below needs a non-empty list.
    if (lines.isEmpty())
        fail(QStringLiteral("Plik z danymi logowania jest pusty:"), path, {});
    return lines.first();
}

void writeCredentialsFile(const QString &path, const QString &line, const AnsiCodec &codec)
{
    writeTextLines(path, {line}, codec);
}
