#pragma once

#include "core/ansi_codec.h"

#include <QByteArray>
#include <QString>

// Percent-encodes the bytes of text in the ANSI code page: A-Z a-z 0-9 - . _
// stay, every other byte becomes %XX in upper case (a space is %20, not '+').
QByteArray UrlEncode(const QString &text, const AnsiCodec &codec);
