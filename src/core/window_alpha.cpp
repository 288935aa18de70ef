/*
 * Checks and reads whole numbers typed as text; both steps share one rule for the leading sign,
 * and the result is clamped to the caller's bounds.
 */
#include "core/window_alpha.h"

#include <algorithm>
#include <cstdlib>

namespace {
qsizetype digitsStart(const QString &text)
{
    return (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) ? 1 : 0;
}
} // namespace

bool isNumberPrefix(const QString &text)
{
    for (qsizetype i = digitsStart(text); i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    return true;
}

int boundedNumber(const QString &text, int min, int max)
{
    const qsizetype start = digitsStart(text);
    // A lone sign or an empty text passes isNumberPrefix but holds no digits; returning here also
    // keeps front() below off an empty string.
    if (text.size() == start || !isNumberPrefix(text))
        return min;
    // Saturates: more digits than any integer still lie beyond the bound on their side.
    const qint64 limit = qint64(std::max(std::abs(qint64(min)), std::abs(qint64(max)))) + 1;
    qint64 value = 0;
    // With bounds 230 and 255 the limit is 256: "2555" runs 2, 25, 255, 256 and is then clamped to
    // 255.
    for (qsizetype i = start; i < text.size(); ++i)
        value = std::min(limit, value * 10 + (text[i].unicode() - '0'));
    if (text.front() == QLatin1Char('-'))
        value = -value;
    return int(std::clamp<qint64>(value, min, max));
}
