/*
 * Turns a left press and a release inside the label into one clicked signal, and styles links,
 * underlining them while the mouse is over them.
 */
#include "web/link_label.h"

#include <QMouseEvent>

void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    // A press of another button clears the flag: left down, right down, left up gives no click.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click is a press and a release over the label, as with a button.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Comes last: the flag and the base class are done before a slot runs.
    if (click)
        Q_EMIT clicked();
}

LinkLabel::LinkLabel(QWidget *parent)
    : ClickLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(p);
}

void LinkLabel::enterEvent(QEnterEvent *event)
{
    setUnderline(true);
    ClickLabel::enterEvent(event);
}

void LinkLabel::leaveEvent(QEvent *event)
{
    setUnderline(false);
    ClickLabel::leaveEvent(event);
}

void LinkLabel::setUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}
