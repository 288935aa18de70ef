#pragma once

#include "core/ansi_codec.h"

#include <QString>

// The first line of data/config.txt: "user:password:flag". The flag takes the
// rest of the line; "0" is off and any other text is on.
struct CredentialsLine
{
    QString user;
    QString password;
    QString flag;

    bool autologin() const { return flag != QLatin1String("0"); }
};

// Throws std::runtime_error when the line gives fewer than three pieces.
// The message never quotes the line: it may carry a hand-written password.
CredentialsLine parseCredentialsLine(const QString &firstLine);

// What the program writes: the password field stays empty, the flag is "-1" or "0".
QString formatCredentialsLine(const QString &user, bool autologin);

// The user names the file can hold, as the login box's pattern: no ':' (it would
// end the name and turn the rest into the password and the autologin flag) and
// no line break.
inline constexpr char kUserNamePattern[] = "[^:\\r\\n]*";

// The first line of the file, its end of line (CR LF, LF or CR) removed.
// A missing, unreadable or empty file throws std::runtime_error naming the file.
QString readFirstLine(const QString &path, const AnsiCodec &codec);

// Replaces the file by the one line, ended by CR LF. The old file stays whole
// until the new one is complete. Throws std::runtime_error naming the file.
void writeCredentialsFile(const QString &path, const QString &line, const AnsiCodec &codec);
