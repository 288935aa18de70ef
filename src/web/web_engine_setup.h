#pragma once

#include <QString>

// Run before the application object exists. The engine's sandbox cannot work
// for the root user, so it is turned off then, and only then.
void prepareWebEngine();

// Empty when the web engine's helper program and resources are where the engine
// will look for them; otherwise a message for the user. The engine itself ends
// the program without a word when they are missing, so this is asked first.
QString webEngineProblem();

// The folder of the browser views' cookies, cache and storage: per user, never
// in the program's folder.
QString webProfileFolder();
