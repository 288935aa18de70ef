#include "core/settings.h"

#include <QSettings>

namespace {

// One table for reading and writing, so the two never drift apart.
template <typename Fn>
void forEachKey(Settings &s, Fn &&fn)
{
    fn("database/Host", s.dbHost);
    fn("database/Port", s.dbPort);
    fn("database/User", s.dbUser);
    fn("database/Password", s.dbPassword);
    fn("database/ForumDatabase", s.forumDatabase);
    fn("database/CatalogueDatabase", s.catalogueDatabase);
    fn("database/ForumCharset", s.forumCharset);
    fn("database/CatalogueCharset", s.catalogueCharset);
    fn("database/ConnectTimeout", s.dbConnectTimeoutSec);
    fn("database/ReadTimeout", s.dbReadTimeoutSec);
    fn("database/Tls", s.dbTls);
    fn("database/TlsCaFile", s.dbTlsCaFile);

    fn("web/WebBaseAddress", s.webBaseAddress);
    fn("web/TrainsPageAddress", s.trainsPageAddress);
    fn("web/ChatPageAddress", s.chatPageAddress);
    fn("web/CommunityLink", s.communityLink);
    fn("web/MakerLink", s.makerLink);
    fn("web/HelpLink", s.helpLink);
    fn("web/DatabaseHostLink", s.databaseHostLink);
    fn("web/ContactAddress", s.contactAddress);
    fn("web/HttpConnectTimeout", s.httpConnectTimeoutSec);
    fn("web/HttpTimeout", s.httpTimeoutSec);
    fn("web/HttpCaFile", s.httpCaFile);

    fn("text/CodePage", s.codePage);

    fn("keychain/Service", s.keychainService);
    fn("keychain/Timeout", s.keychainTimeoutSec);
}

} // namespace

Settings Settings::load(const QString &iniPath)
{
    Settings s;
    QSettings ini(iniPath, QSettings::IniFormat);
    forEachKey(s, [&ini](const char *key, auto &value) {
        const QVariant v = ini.value(QLatin1String(key));
        if (!v.isValid())
            return;
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, int>) {
            bool ok = false;
            const int n = v.toString().trimmed().toInt(&ok);
            if (ok)
                value = n;
        } else if (v.typeId() == QMetaType::QStringList) {
            // An unquoted comma makes a list of the value: database/Host's servers.
            value = v.toStringList().join(QLatin1Char(','));
        } else {
            value = v.toString();
        }
    });
    return s;
}

void Settings::save(const QString &iniPath) const
{
    Settings copy = *this;
    QSettings ini(iniPath, QSettings::IniFormat);
    forEachKey(copy, [&ini](const char *key, auto &value) { ini.setValue(QLatin1String(key), value); });
    ini.sync();
}
