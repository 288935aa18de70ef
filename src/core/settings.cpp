/*
 * Fills a Settings from an INI file by visiting the shared key table; the type of each member
 * decides how its value is converted.
 */
#include "core/settings.h"
#include "core/settings_keys.h"

#include <QSettings>

Settings Settings::load(const QString &iniPath)
{
    Settings s;
    QSettings ini(iniPath, QSettings::IniFormat);
    forEachSettingsKey(s, [&ini](const char *key, auto &value) {
        const QVariant v = ini.value(QLatin1String(key));
        if (!v.isValid())
            return;
        using T = std::decay_t<decltype(value)>;
        // Text that is no whole number in int range, such as "10s" or nothing at all, leaves the
        // default in place.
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
