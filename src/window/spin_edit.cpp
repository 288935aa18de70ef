#include "window/spin_edit.h"

#include "core/window_alpha.h"

#include <QLineEdit>

SpinEdit::SpinEdit(QWidget *parent)
    : QSpinBox(parent)
{
}

QValidator::State SpinEdit::validate(QString &input, int &pos) const
{
    if (!isNumberPrefix(input))
        return QValidator::Invalid;
    // In range: the box's own rules, so that its value follows the text.
    bool ok = false;
    const int value = input.toInt(&ok);
    if (ok && value >= minimum() && value <= maximum())
        return QSpinBox::validate(input, pos);
    return QValidator::Intermediate;
}

void SpinEdit::fixup(QString &input) const
{
    input = QString::number(boundedNumber(input, minimum(), maximum()));
}
