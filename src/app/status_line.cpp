#include "app/click_filter.h"
#include "app/form1.h"
#include "app/window_alpha.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {
constexpr int kSettingsPage = 5;
const char *const kPanelProperty = "ferrikPanel";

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
    if (w->property(kPanelProperty).toBool())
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

void markAsPanel(QWidget *w)
{
    w->setProperty(kPanelProperty, true);
}

void TForm1::setUpStatusLine()
{
    m_clock = [] { return QTime::currentTime(); };
    markAsPanel(ui.Panel4);
    connect(Timer1, &QTimer::timeout, this, guarded(&TForm1::Timer1Timer));

    // The caption fits whatever face stands in for the design's; the box beside it starts at 160.
    QCheckBox *blend = setts.CheckBox5;
    blend->resize(std::clamp(blend->sizeHint().width(), blend->width(), setts.SEAB->x() - blend->x()), blend->height());
    setts.SEAB->setFrame(false);
    setBaseColor(setts.SEAB, QColor(154, 154, 154));
    setTextColor(setts.SEAB, QColor(225, 225, 225));
    connect(setts.CheckBox5, &QCheckBox::toggled, this, guarded(&TForm1::CheckBox5Click));
    // Typing changes the text, the arrows the value (the box then sets its text silently).
    connect(setts.SEAB->editor(), &QLineEdit::textChanged, this, guarded(&TForm1::SpinEdit4Change));
    connect(setts.SEAB, &QSpinBox::valueChanged, this, guarded(&TForm1::SpinEdit4Change));
    onClick(ui.LUSERSTATUS, guarded(&TForm1::LUSERSTATUSClick));
}

void TForm1::setClock(std::function<QTime()> clock)
{
    m_clock = std::move(clock);
}

void TForm1::Timer1Timer()
{
    // Over another program or the desktop there is no widget of ours: the line keeps its text.
    if (QWidget *owner = hintOwner(QApplication::widgetAt(QCursor::pos())))
        setCaption(ui.STHINT, owner->statusTip());
    zadod.LCTIME->setText(m_clock().toString(QStringLiteral("hh:mm:ss")));
}

void TForm1::applyOpacity()
{
    setWindowOpacity(setts.CheckBox5->isChecked() ? m_alphaValue / 255.0 : 1.0);
}

void TForm1::CheckBox5Click()
{
    applyOpacity();
}

void TForm1::SpinEdit4Change()
{
    m_alphaValue = alphaFromText(setts.SEAB->text());
    applyOpacity();
}

void TForm1::LUSERSTATUSClick()
{
    // The login lies on page "SETTS"; the untitled page beside it holds nothing.
    setPageByProgram(kSettingsPage);
}
