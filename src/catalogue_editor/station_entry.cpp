/*
 * Pure text helpers that cut an online list entry into its parts and fold numbers for comparison;
 * the split leaves the number unfolded.
 */
#include "catalogue_editor/station_entry.h"

QString foldNumberCase(const QString &number)
{
    QString folded = number;
    for (QChar &c : folded)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    return folded;
}

QString stripSceneryExtension(const QString &file)
{
    QString number = file;
    number.remove(QStringLiteral(".sc"), Qt::CaseSensitive);
    return number;
}

std::optional<OnlineEntryParts> splitOnlineEntry(const QString &entry)
{
    const QString separator = QStringLiteral(" : ");
    const qsizetype first = entry.indexOf(separator);
    const qsizetype last = entry.lastIndexOf(separator);
    // Separators sharing a space also fail: "x : : y" gives first 1 and last 3, below 4. At
    // exactly 4 the name is empty, which passes.
    if (first < 0 || last < first + separator.size())
        return std::nullopt;
    const QString file = entry.mid(last + separator.size());
    // A bare ".sc" passes and yields an empty number.
    if (file.isEmpty())
        return std::nullopt;
    const qsizetype nameStart = first + separator.size();
    return OnlineEntryParts{entry.mid(nameStart, last - nameStart), stripSceneryExtension(file), file};
}
