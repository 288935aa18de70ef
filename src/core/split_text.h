#pragma once

#include <QString>
#include <QStringList>

// Cuts text at separator into pieces; with limit n > 0 the n-th piece takes the
// rest of the text, separators included. Limit 0 sets no limit; a negative limit
// or an empty text gives no piece; an empty separator gives the whole text.
// A separator at the very end gives no empty last piece.
QStringList SplitText(const QString &separator, const QString &text, int limit);
