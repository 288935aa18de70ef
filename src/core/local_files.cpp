/*
 * Reads and writes line-based text files through a codec the caller supplies, and converts
 * integers to padded text and back. Reading loads the whole file, decodes it and then cuts it into
 * lines; writing encodes every line in memory before the file is opened. The run counter is worked
 * out from a line already read, so storing the new count is left to the caller.
 */
#include "core/local_files.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <limits>

QString FormatZeroPadded(int width, qint64 value)
{
    const bool negative = value < 0;
    // Through unsigned so the most negative value keeps its digits.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString digits = QString::number(magnitude);
    // The width counts digits only: -5 at width 3 gives "-005". Longer numbers are not cut.
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    return negative ? QLatin1Char('-') + digits : digits;
}

QStringList readTextLines(const QString &path, const AnsiCodec &codec)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("Cannot open file \"" + path.toStdString() + "\". " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError("Cannot read file \"" + path.toStdString() + "\". " + file.errorString().toStdString());

    return splitTextLines(codec.decode(bytes));
}

QStringList splitTextLines(const QString &decoded)
{
    QString text = decoded;
    // CR LF goes first; otherwise the CR replacement would make two line ends of each pair and add
    // empty lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Splitting an empty text gives one empty string, which the check below removes, so an empty
    // file has no lines.
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end does not start another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void writeTextLines(const QString &path, const QStringList &lines, const AnsiCodec &codec)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += codec.encode(line);
        bytes += "\r\n";
    }
    QSaveFile file(path);
    // commit() is reached only after a complete write; without it QSaveFile discards the temporary
    // file and the old one stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError("Cannot write file \"" + path.toStdString() + "\". " + file.errorString().toStdString());
}

qint64 parseCounterLine(const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral("^ *([+-]?[0-9]+)$"));
    const auto match = pattern.match(line);
    bool ok = false;
    // The pattern also matches digit runs too long for 64 bits; toLongLong then clears ok, and
    // they are refused like a line that does not match.
    const qint64 value = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
    if (!ok)
        throw FileError("'" + line.toStdString() + "' is not a valid integer value");
    return value;
}

qint64 nextRunCounter(const QString &firstLine)
{
    const qint64 value = parseCounterLine(firstLine);
    // A hand-edited file could hold the largest count; adding one would overflow.
    if (value == std::numeric_limits<qint64>::max())
        throw FileError("'" + firstLine.toStdString() + "' is too large for the run counter");
    return value + 1;
}
