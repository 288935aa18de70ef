#pragma once

#include <QLabel>

// A label that answers a left click.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

// A link: blue, a hand cursor, underlined while the mouse is over it. Its
// address is data only; it is never shown as a tooltip or a hint.
class LinkLabel : public ClickLabel
{
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress)

public:
    explicit LinkLabel(QWidget *parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString &address) { m_address = address; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setUnderline(bool on);

    QString m_address;
};
