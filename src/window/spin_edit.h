#pragma once

#include <QSpinBox>

class QLineEdit;

// A number box whose text may leave the range while the user types (the owner reads
// the text on every change); on focus loss an out-of-range number becomes the nearer
// bound, and anything that is not a number the lower bound.
class SpinEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget *parent = nullptr);

    // The text field, for the changes of typing (the box signals only new values).
    QLineEdit *editor() const { return lineEdit(); }

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};
