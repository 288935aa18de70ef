#include "app/font_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStandardPaths>

bool registerFontFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        return false;
    // The user's font folder makes the face known to later starts and to other programs.
    const QString fontsDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/fonts");
    if (QDir().mkpath(fontsDir)) {
        const QString target = fontsDir + QLatin1Char('/') + QFileInfo(path).fileName();
        if (!QFileInfo::exists(target))
            QFile::copy(path, target);
    }
    return QFontDatabase::addApplicationFont(path) >= 0;
}

void broadcastFontChange()
{
    // fontconfig notices the new file by itself; there is nobody to notify.
}
