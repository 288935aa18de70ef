#pragma once

#include "core/ansi_codec.h"

#include <QByteArray>
#include <QString>

// The only answer that means "logged in"; 47 bytes, matched exactly, anywhere in the body.
inline constexpr char kLoginSuccessText[] = R"({"ResultCode":1,"Message":"You are connected!"})";

// webBase + "/api/call.php?for=" + user + "&with=" + password, both percent-encoded
// over the ANSI bytes. The result carries the password: never log or show it.
QByteArray buildLoginUrl(const QString &webBase, const QString &user, const QString &password, const AnsiCodec &codec);

bool isLoginSuccess(const QByteArray &body);

// Empty when a login may be sent to webBase; otherwise a message for the user that
// names the setting. The request carries the password: https, or plain http only
// to this machine (a loopback address, for test stands). Read as the HTTP client
// reads the address, so the two cannot disagree about the host.
QString loginAddressRefusal(const QString &webBase);
