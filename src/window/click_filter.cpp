/*
 * Turns a press and release of the left button on a widget into a call of a function. The filter
 * is a child of the widget and goes with it; it only watches, so the events still reach the
 * widget.
 */
#include "window/click_filter.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {
class ClickFilter : public QObject
{
public:
    ClickFilter(QWidget *w, std::function<void()> onClick)
        : QObject(w)
        , m_onClick(std::move(onClick))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *w = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::MouseButtonPress) {
            // Each press sets this anew: pressing the right button while the left is held cancels
            // the click.
            m_pressed = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_pressed = false;
            // The widget keeps getting the mouse while a button is held, so a release can lie
            // outside it; that is no click.
            if (mouse->button() == Qt::LeftButton && w->rect().contains(mouse->position().toPoint()))
                m_onClick();
        }
        return false;
    }

private:
    std::function<void()> m_onClick;
    bool m_pressed = false;
};
} // namespace

void onClick(QWidget *w, std::function<void()> onClick)
{
    w->installEventFilter(new ClickFilter(w, std::move(onClick)));
}
