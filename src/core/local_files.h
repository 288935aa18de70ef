#pragma once

#include "core/ansi_codec.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

// A local file could not be read, parsed or written.
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Decimal text of value with at least width digits; a minus sign stands before the zeros.
QString FormatZeroPadded(int width, qint64 value);

// The lines of a text file in the ANSI code page; CR LF, LF and CR all end a line.
// A missing or unreadable file throws FileError.
QStringList readTextLines(const QString &path, const AnsiCodec &codec);
// The same cut on text already decoded; a final line end starts no further line.
QStringList splitTextLines(const QString &text);

// Replaces the file by the lines, each ended by CR LF. Written to a temporary file
// first and renamed over the old one, so a failed write never leaves a truncated file.
void writeTextLines(const QString &path, const QStringList &lines, const AnsiCodec &codec);

// The run counter's first line: optional blanks, an optional sign and digits, nothing after.
qint64 parseCounterLine(const QString &line);
// This start's count: the first line's value plus one. Throws FileError when
// the line is no count, or one that cannot grow any more.
qint64 nextRunCounter(const QString &firstLine);
