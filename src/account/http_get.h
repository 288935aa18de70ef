#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct HttpOptions
{
    int connectTimeoutSec = 10;
    int totalTimeoutSec = 30;
    QString caFile;               // trusted in addition to the system's CAs; empty: none
    qint64 maxBody = 1024 * 1024; // no login answer comes near this
};

// A synchronous GET (user agent "Agente", never a cached answer, redirects only
// over http/https and never from https to http, certificates and host names
// checked).
//
// Returns true only when the final answer has a 2xx status and its whole body
// was read; the body is then appended to target. On false target is left as it
// was: a body cut off by a time-out, the size cap or a dropped connection, and
// the body of an error status, never reach the caller.
//
// url carries the password: it is never logged, and *whyFailed (when given)
// gets a short reason that never contains it.
bool HttpGetToStream(const QByteArray &url, QByteArray &target, const HttpOptions &options, QString *whyFailed = nullptr);
