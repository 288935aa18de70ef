#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs onClick when the left button is pressed and released over w, for widgets
// such as labels that have no click signal of their own.
void onClick(QWidget *w, std::function<void()> onClick);
