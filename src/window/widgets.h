#pragma once

class QColor;
class QComboBox;
class QLabel;
class QString;
class QWidget;

// A label's caption; the label grows or shrinks to fit it.
void setCaption(QLabel *label, const QString &text);

// A list box emptied of its entries and its text, and a list box showing its
// first entry (or nothing). Text the program sets is no change by the user.
void emptyList(QComboBox *box);
void showFirstEntry(QComboBox *box);

// A label that stands for a panel: the status line shows its own hint, as for any panel.
void markAsPanel(QWidget *w);
bool isMarkedPanel(const QWidget *w);

// Widgets' text and background colours, set through the palette so that
// they can change at run time and be read back.
void setTextColor(QWidget *w, const QColor &c);
QColor textColor(const QWidget *w);
void setBaseColor(QWidget *w, const QColor &c);
QColor baseColor(const QWidget *w);
