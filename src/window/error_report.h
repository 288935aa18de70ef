#pragma once

#include "window/waits.h"

#include <QString>

#include <exception>
#include <functional>

class QWidget;

enum class MessageKind { Error, Information };

// Every modal message of the program goes through here, so that tests can answer
// it without a person: with a hook set, the hook receives the message instead.
using MessageHook = std::function<void(MessageKind, const QString &)>;
void setMessageHook(MessageHook hook);

void showMessage(QWidget *parent, MessageKind kind, const QString &text);

// The application's error report: a modal box with the error's text.
inline void showErrorReport(QWidget *parent, const QString &text) { showMessage(parent, MessageKind::Error, text); }

// The report's text for an error: for a database error, what happened and
// what the player can do (by its number: a lost link, a busy table, a full
// server, an add of unknown outcome), in Polish, then on a line of its own
// "Komunikat serwera: " and the library's or the server's text. Any other
// error's text stands alone.
QString errorReportText(const std::exception &error);

// Runs fn; an exception ends it and is shown by the error report, HandlerStopped
// silently. Returns whether fn finished.
// No exception may cross Qt's event dispatch, so every handler runs through this.
bool runGuarded(QWidget *parent, const std::function<void()> &fn);
