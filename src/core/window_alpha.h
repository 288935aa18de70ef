#pragma once

#include <QString>

// The window's alpha value (255 opaque) as the transparency box allows it.
constexpr int kMinAlpha = 230;
constexpr int kMaxAlpha = 255;

// Digits with an optional sign, or the beginning of such a number (empty, a sign alone).
bool isNumberPrefix(const QString &text);

// The whole number that text holds, kept within [min, max]; min for anything else.
int boundedNumber(const QString &text, int min, int max);

// The alpha value that the box's text stands for while the user types.
inline int alphaFromText(const QString &text)
{
    return boundedNumber(text, kMinAlpha, kMaxAlpha);
}
