/*
 * Loads each catalogue from the first folder that has it and installs it on the application,
 * collecting the names of those that loaded from neither folder. A missing catalogue does not hold
 * up the others.
 */
#include "web/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

QStringList qtTranslationFiles()
{
    return {QStringLiteral("qtbase_pl.qm"), QStringLiteral("qtwebengine_pl.qm")};
}

QStringList installQtTranslations()
{
    const QStringList folders = {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    QStringList missing;
    for (const QString &file : qtTranslationFiles()) {
        // The application object is the parent, so an installed translator lives as long as the
        // application.
        auto *translator = new QTranslator(QCoreApplication::instance());
        bool loaded = false;
        for (const QString &folder : folders)
            if ((loaded = translator->load(file, folder)))
                break;
        if (loaded)
            QCoreApplication::installTranslator(translator);
        else {
            delete translator;
            missing << file;
        }
    }
    return missing;
}
