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
    QString file; // as listed, ".sc" and all

    friend bool operator==(const OnlineEntryParts &, const OnlineEntryParts &) = default;
};

// The owner holds no ":" and the file no space, so the name is what stands
// between the first and the last " : " (a name may hold " : " itself). The
// number is the file with every ".sc" removed, in exactly that letter case.
// An entry without both separators, or with an empty file, gives nothing.
std::optional<OnlineEntryParts> splitOnlineEntry(const QString &entry);

// The scenery file's text with every ".sc" removed (exact case).
QString stripSceneryExtension(const QString &file);
