/*
 * Sets up the environment of the web engine and checks from outside whether the engine could
 * start. The check looks where an environment variable points when it is set, otherwise in the
 * default folders. The first thing missing gives the message, so the resources are looked at only
 * once a helper was found.
 */
#include "web/web_engine_setup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include <algorithm>

void prepareWebEngine()
{
#ifndef Q_OS_WIN
    // A value already in the environment is kept; only an unset or empty variable is filled in.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
}

namespace {

// Where the engine will look for its helper program, in its order.
QStringList helperCandidates()
{
    const QString fromEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    // A path from the environment is the sole candidate: when it is wrong, the folders below do
    // not make up for it.
    if (!fromEnv.isEmpty())
        return {fromEnv};
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("QtWebEngineProcess.exe");
#else
    const QString name = QStringLiteral("QtWebEngineProcess");
#endif
    return {QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)).filePath(name),
            QDir(QCoreApplication::applicationDirPath()).filePath(name)};
}

QString resourcesFolder()
{
    const QString fromEnv = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QLibraryInfo::path(QLibraryInfo::DataPath)).filePath(QStringLiteral("resources"));
}

} // namespace

QString webEngineProblem()
{
    const QStringList helpers = helperCandidates();
    // One usable helper is enough; a folder, or a file without the right to execute, does not
    // count.
    const bool helperFound = std::any_of(helpers.begin(), helpers.end(), [](const QString &path) {
        const QFileInfo f(path);
        return f.isFile() && f.isExecutable();
    });
    // The message names the first candidate only; the list holds at least one, so first() is
    // valid.
    if (!helperFound)
        return QStringLiteral("Nie mozna uruchomic przegladarki wbudowanej: brak programu %1.\n"
                              "Zainstaluj ponownie Qt WebEngine (pakiet libqt6webenginecore6-bin).")
            .arg(QDir::toNativeSeparators(helpers.first()));
    const QString pak = QDir(resourcesFolder()).filePath(QStringLiteral("qtwebengine_resources.pak"));
    if (!QFileInfo(pak).isReadable())
        return QStringLiteral("Nie mozna uruchomic przegladarki wbudowanej: brak pliku %1.\n"
                              "Zainstaluj ponownie Qt WebEngine (pakiet libqt6webengine6-data).")
            .arg(QDir::toNativeSeparators(pak));
    return QString();
}

QString webProfileFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("web"));
}
