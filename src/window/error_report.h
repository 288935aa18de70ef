#pragma once

#include "window/waits.h"

#include <QString>

#include <exception>
#include <functional>

class QWidget;

enum class MessageKind { Error, Information };

// Shows one of the program's modal messages and returns once it was answered.
// The shell makes one and hands it to the guard; tests hand one that records.
using ShowMessage = std::function<void(MessageKind, const QString &)>;

// The modal box over parent (nullptr: over no window).
void showMessageBox(QWidget *parent, MessageKind kind, const QString &text);
// Modal boxes over parent, as a ShowMessage.
ShowMessage messageBoxesOver(QWidget *parent);

// The report's text for an error: for a database error, what happened and
// what the player can do (by its number: a lost link, a busy table, a full
// server, an add of unknown outcome), in Polish, then on a line of its own
// "Komunikat serwera: " and the library's or the server's text. Any other
// error's text stands alone.
QString errorReportText(const std::exception &error);

// Runs fn; an exception ends it and is shown as an error through show,
// HandlerStopped silently. Returns whether fn finished.
// No exception may cross Qt's event dispatch, so every handler runs through this.
bool runGuarded(const ShowMessage &show, const std::function<void()> &fn);
