#include "catalogue_editor/station_entry.h"

#include "account/split_text.h"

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
    const QStringList pieces = SplitText(QStringLiteral(" : "), entry, 3);
    if (pieces.size() < 3)
        return std::nullopt;
    return OnlineEntryParts{pieces.at(1), stripSceneryExtension(pieces.at(2))};
}
