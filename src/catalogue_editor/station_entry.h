#pragma once

#include <QString>

#include <optional>

// The scenery number folded for comparison: only the letters a-z become A-Z;
// nothing is trimmed and no other letter (Polish ones included) is touched.
QString foldNumberCase(const QString &number);

// Name and scenery number taken from an entry of the online stations list,
// "[owner] : name : file.sc".
struct OnlineEntryParts
{
    QString name;
    QString number;

    friend bool operator==(const OnlineEntryParts &, const OnlineEntryParts &) = default;
};

// Splits the entry at " : " into at most three pieces (the third takes the
// rest); the number is the third piece with every ".sc" removed, in exactly
// that letter case. An entry of fewer than three pieces gives nothing.
std::optional<OnlineEntryParts> splitOnlineEntry(const QString &entry);

// The scenery file's text with every ".sc" removed (exact case).
QString stripSceneryExtension(const QString &file);
