/*
 * Cuts a text into pieces in one forward scan that resumes just behind each separator found.
 */
#include "core/split_text.h"

QStringList SplitText(const QString &separator, const QString &text, int limit)
{
    QStringList pieces;
    if (text.isEmpty() || limit < 0)
        return pieces;
    // An empty separator would match without moving pos forward, and the loop below would never
    // end.
    if (separator.isEmpty()) {
        pieces.append(text);
        return pieces;
    }

    qsizetype pos = 0;
    while (pos < text.size()) {
        // With limit 2, "a,b,c" cut at "," gives "a" and "b,c".
        const bool lastAllowed = limit > 0 && pieces.size() + 1 == limit;
        const qsizetype next = lastAllowed ? -1 : text.indexOf(separator, pos);
        if (next < 0) {
            pieces.append(text.mid(pos));
            break;
        }
        pieces.append(text.mid(pos, next - pos));
        pos = next + separator.size();
    }
    return pieces;
}
