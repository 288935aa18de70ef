#pragma once

#include <QStringList>

// Qt's own texts (its dialogs, the web engine's questions) in Polish, as the
// rest of the program: the translations beside the program (the portable
// archive's translations/), otherwise the system's. Run once the application
// object exists; returns the catalogues that were not found.
QStringList installQtTranslations();

// The catalogues, as the archive ships them.
QStringList qtTranslationFiles();
