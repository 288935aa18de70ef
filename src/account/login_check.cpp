#include "account/login_check.h"

#include "account/url_encode.h"

static_assert(sizeof(kLoginSuccessText) - 1 == 47);

QByteArray buildLoginUrl(const QString &webBase, const QString &user, const QString &password,
                         const AnsiCodec &codec)
{
    return webBase.toUtf8() + "/api/call.php?for=" + UrlEncode(user, codec) + "&with="
        + UrlEncode(password, codec);
}

bool isLoginSuccess(const QByteArray &body)
{
    return body.contains(QByteArrayView(kLoginSuccessText, sizeof(kLoginSuccessText) - 1));
}
