/*
 * Helpers that set and read back a widget's text, colours and panel mark; they hold no state of
 * their own, since everything is kept in the widget.
 */
#include "window/widgets.h"

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QVariant>

namespace {
const char *const kPanelProperty = "ferrikPanel";
} // namespace

void setCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

void emptyList(QComboBox *box)
{
    box->clear();
    box->setEditText(QString());
}

void showFirstEntry(QComboBox *box)
{
    // count() is checked first, so an empty list shows blank text.
    box->setEditText(box->count() ? box->itemText(0) : QString());
}

void markAsPanel(QWidget *w)
{
    w->setProperty(kPanelProperty, true);
}

bool isMarkedPanel(const QWidget *w)
{
    // A widget never marked returns an invalid QVariant, which toBool() turns into false.
    return w->property(kPanelProperty).toBool();
}

void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

QColor textColor(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

void setBaseColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    // Both roles are set, but baseColor() reads back Base alone.
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}

QColor baseColor(const QWidget *w)
{
    return w->palette().color(QPalette::Base);
}
