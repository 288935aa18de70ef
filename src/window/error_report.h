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

// The report's text for an error: for a database error whose number says what
// the player can do (a lost link, a busy table, an add of unknown outcome),
// that first, in Polish, then the error's own text.
QString errorReportText(const std::exception &error);

// Runs fn; an exception ends it and is shown by the error report, HandlerStopped
// silently. Returns whether fn finished.
// No exception may cross Qt's event dispatch, so every handler runs through this.
bool runGuarded(QWidget *parent, const std::function<void()> &fn);
