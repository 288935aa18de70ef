#pragma once

#include "app/ansi_codec.h"

#include <QByteArray>
#include <QString>

// The only answer that means "logged in"; 47 bytes, matched exactly, anywhere in the body.
inline constexpr char kLoginSuccessText[] = R"({"ResultCode":1,"Message":"You are connected!"})";

// webBase + "/api/call.php?for=" + user + "&with=" + password, both percent-encoded
// over the ANSI bytes. The result carries the password: never log or show it.
QByteArray buildLoginUrl(const QString &webBase, const QString &user, const QString &password,
                         const AnsiCodec &codec);

bool isLoginSuccess(const QByteArray &body);
