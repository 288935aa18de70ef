#include "app/status_line.h"

#include "core/window_alpha.h"
#include "window/click_filter.h"
#include "window/current_user.h"
#include "window/handler_guard.h"
#include "window/page_control.h"
#include "window/widgets.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {
const QColor kLoginOk(0, 128, 0);
const QColor kLoginFailed(202, 0, 0);

// Whether w is a control that shows its own hint; the others pass the mouse to their parent.
bool ownsHint(const QWidget *w)
{
    if (!w->isEnabled())
        return false;
    // The inner parts of a composite (a combo box's editor and popup, a spin box's editor,
    // a view's viewport and header, a web view's drawing widget) are unnamed or named by Qt.
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
        return false;
    if (isMarkedPanel(w))
        return true;
    // Labels, link labels, pictures and flat buttons are drawn on their parent.
    return !qobject_cast<const QLabel *>(w) && !qobject_cast<const QToolButton *>(w);
}

QWidget *hintOwner(QWidget *w)
{
    // A pop-up menu is no control of the window: over it the line keeps its text.
    if (w && qobject_cast<const QMenu *>(w->window()))
        return nullptr;
    while (w && !ownsHint(w))
        w = w->parentWidget();
    return w;
}
} // namespace

StatusLine::StatusLine(QWidget *window, QLabel *hint, QLabel *user, const CurrentUser &currentUser, PageControl &pages,
                       HandlerGuard &guard)
    : QObject(window)
    , m_window(window)
    , m_hint(hint)
    , m_user(user)
    , m_currentUser(currentUser)
{
    setTextColor(m_user, kLoginFailed);
    m_timer = new QTimer(window);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(500);
    m_timer->start();
    connect(m_timer, &QTimer::timeout, this, guard.guarded(this, &StatusLine::tick));
    connect(&currentUser, &CurrentUser::changed, this, &StatusLine::showUser);
    // The login lies on page "SETTS"; the untitled page beside it holds nothing.
    onClick(m_user, [g = &guard, p = &pages] { g->run([p] { p->showByProgram(Page::Settings); }); });
}

void StatusLine::showHint(const QString &text)
{
    setCaption(m_hint, text);
}

void StatusLine::showUser()
{
    if (m_currentUser.isLoggedIn()) {
        setCaption(m_user, QStringLiteral("uzytkownik ") + m_currentUser.name());
        setTextColor(m_user, kLoginOk);
    } else {
        setCaption(m_user, QStringLiteral("authorization fail."));
        setTextColor(m_user, kLoginFailed);
    }
}

void StatusLine::setClock(std::function<QTime()> clock)
{
    m_clock = std::move(clock);
}

void StatusLine::tick()
{
    // Over another program or the desktop there is no widget of ours: the line keeps its text.
    if (QWidget *owner = hintOwner(QApplication::widgetAt(QCursor::pos())))
        setCaption(m_hint, owner->statusTip());
    Q_EMIT timeChanged(m_clock().toString(QStringLiteral("hh:mm:ss")));
}

void StatusLine::setTransparency(bool on, const QString &alphaText)
{
    m_transparent = on;
    m_alpha = alphaFromText(alphaText);
    applyOpacity();
}

void StatusLine::applyOpacity()
{
    m_window->setWindowOpacity(m_transparent ? m_alpha / 255.0 : 1.0);
}

void StatusLine::stopTimers()
{
    m_timer->stop();
}
