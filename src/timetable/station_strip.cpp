/*
 * Builds a row of slot panels in a scroll box, fills them from a route table and reports the mouse
 * over them. create names every panel and label with its slot number; show and markPair keep no
 * pointers but look the controls up by that name, so a slot that does not exist is passed over. A
 * mouse move goes through eventFilter to onPanelHovered, which keeps the slot in m_hovered, and
 * the menu action emits removeRequested with it. The strip never changes the table itself.
 */
#include "timetable/station_strip.h"

#include "window/handler_guard.h"
#include "window/widgets.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>

#include <stdexcept>

namespace {
const QColor kGrey(128, 128, 128);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
// create names the panels with this prefix, show looks them up by it and eventFilter tells a panel
// from its labels by it, so no label name may begin with it.
const char *const kSlotPanel = "PSTATION";
constexpr int kSlots = RouteTable::MaxRows;

QFont smallFont()
{
    QFont f(QStringLiteral("Small Fonts"));
    f.setPointSize(6);
    return f;
}

// The toolkit's default face, which labels that do not follow their panel keep.
QFont defaultControlFont()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    return f;
}
} // namespace

StationStrip::StationStrip(QWidget *box, const QColor &face, HandlerGuard &guard)
    : QObject(box)
    , m_box(box)
    , m_face(face)
    , m_guard(guard)
{
    m_menu = new QMenu(box->window());
    m_menu->setObjectName(QStringLiteral("PopupMenu1"));
    m_remove = m_menu->addAction(QStringLiteral("Usun"));
    m_remove->setObjectName(QStringLiteral("Usun1"));
    // m_hovered is read when the action fires, not when it is connected, so the signal carries the
    // slot hovered last.
    connect(m_remove, &QAction::triggered, this, [this] { Q_EMIT removeRequested(m_hovered); });
}

void StationStrip::create()
{
    // m_created counts finished slots, so a second call returns here and adds no duplicates, whose
    // names would clash in the lookup.
    if (m_created == kSlots)
        return;
    for (int i = 0; i < kSlots; ++i) {
        const QString n = QString::number(i);
        auto *panel = new QLabel(m_box);
        // The left edge starts at 2 and grows by 105 for a panel 104 wide, which leaves one pixel
        // between neighbours: slots 0, 1 and 2 lie at 2, 107 and 212.
        panel->setGeometry(m_nextLeft, 2, 104, 120);
        // Without this the Window colour set next would not be painted.
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, m_face);
        panel->setPalette(pal);
        panel->setFont(smallFont());
        panel->setText(QStringLiteral("."));
        panel->setAlignment(Qt::AlignCenter);
        panel->setObjectName(QLatin1String(kSlotPanel) + n);
        panel->setFrameShape(QFrame::NoFrame);
        panel->setProperty("Tag", i);
        markAsPanel(panel);
        panel->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(panel, &QWidget::customContextMenuRequested, this, [this, panel](const QPoint &pos) {
            // An empty slot is disabled and answers no mouse.
            if (panel->isEnabled())
                m_menu->popup(panel->mapToGlobal(pos));
        });
        panel->setMouseTracking(true);
        panel->installEventFilter(this);
        panel->setEnabled(false);
        panel->show();
        m_nextLeft += 105;

        const auto addLabel = [&](const QString &name, int left, int top, const QString &text) {
            auto *l = new QLabel(panel);
            l->setObjectName(name + n);
            // Station names, routes and owners come from the databases: never markup.
            l->setTextFormat(Qt::PlainText);
            l->move(left, top);
            l->setText(text);
            // Labels have no mouse-move handler of their own: the panel's must not run over them.
            l->setMouseTracking(true);
            l->installEventFilter(this);
            l->show();
            return l;
        };
        QLabel *name = addLabel(QStringLiteral("LSTNAME"), 8, 8, QStringLiteral("."));
        name->setStatusTip(QStringLiteral("."));
        name->setToolTip(QStringLiteral("."));
        name->adjustSize();
        for (const auto &[label, left] : {std::pair{"LROUTEI", 4}, std::pair{"LROUTEO", 82}}) {
            QLabel *l = addLabel(QLatin1String(label), left, 53, QStringLiteral("--"));
            l->setFont(defaultControlFont());
            l->adjustSize();
        }
        for (const auto &[label, left] : {std::pair{"LROUTEsi", 8}, std::pair{"LROUTEso", 82}}) {
            QLabel *l = addLabel(QLatin1String(label), left, 41, QStringLiteral("."));
            l->setFont(smallFont());
            setTextColor(l, kGrey);
            l->adjustSize();
        }
        QLabel *owner = addLabel(QStringLiteral("LSTOWNER"), 2, 91, QStringLiteral("[-----]"));
        owner->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QFont arial(QStringLiteral("Arial"));
        arial.setPointSize(8);
        owner->setFont(arial);
        // A fixed width keeps owners of differing length centred when show sets them; the height
        // comes from the hint, so the font has to be set first.
        owner->resize(104, owner->sizeHint().height());
        setTextColor(owner, kBlue);

        ++m_created;
    }
}

// Splits at the first dot: "Form1.LSTNAME0" gives the window Form1 and the control LSTNAME0. Only
// the first top-level window of that name is searched, at any depth below it, and the window
// itself is not a candidate.
QObject *findFormComponent(const QString &text)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        throw std::runtime_error("No valid form name given");
    const QString formName = text.left(dot);
    const QString componentName = text.mid(dot + 1);

    QWidget *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName().compare(formName, Qt::CaseInsensitive) == 0) {
            form = w;
            break;
        }
    }
    if (!form)
        return nullptr;
    for (QObject *o : form->findChildren<QObject *>()) {
        if (o->objectName().compare(componentName, Qt::CaseInsensitive) == 0)
            return o;
    }
    return nullptr;
}

// For "LSTNAME" and slot 3 the text looked up ends in ".LSTNAME3". The cast gives nullptr both for
// a missing control and for one of another type, so callers must test the result. The window's
// name must hold no dot, or the split would fall inside it.
template <typename T>
T *StationStrip::slotControl(const char *name, int slot) const
{
    // By the window's name, as the slots were always found: a strip that was
    // never made (start-up ended early) has nothing to show.
    return qobject_cast<T *>(
        findFormComponent(m_box->window()->objectName() + QLatin1Char('.') + QLatin1String(name) + QString::number(slot)));
}

// Empties every slot first and then fills those that have a row, so a shorter table leaves nothing
// of a longer one before it. Three rows fill slots 0 to 2; rows past kSlots are not shown.
void StationStrip::show(const RouteTable &table)
{
    const auto setLabel = [](QLabel *l, const QString &text) {
        if (l)
            setCaption(l, text);
    };
    for (int i = 0; i < kSlots; ++i) {
        if (auto *panel = slotControl<QLabel>(kSlotPanel, i)) {
            panel->setStatusTip(QStringLiteral("-"));
            panel->setText(QStringLiteral(".."));
            panel->setEnabled(false);
        }
        setLabel(slotControl<QLabel>("LSTNAME", i), QStringLiteral("."));
        for (const char *name : {"LROUTEI", "LROUTEO"}) {
            if (auto *l = slotControl<QLabel>(name, i)) {
                setLabel(l, QStringLiteral("--"));
                // Drops the colours left by markPair, so pairs have to be marked again after each
                // show.
                setTextColor(l, Qt::black);
            }
        }
        setLabel(slotControl<QLabel>("LROUTEsi", i), QStringLiteral("."));
        setLabel(slotControl<QLabel>("LROUTEso", i), QStringLiteral("."));
        if (auto *owner = slotControl<QLabel>("LSTOWNER", i))
            owner->setText(QStringLiteral("."));
    }

    for (int i = 0; i < table.size() && i < kSlots; ++i) {
        const RouteRow &row = table.row(i);
        if (auto *panel = slotControl<QLabel>(kSlotPanel, i)) {
            // onPanelHovered takes the station from this tip, since the panel's own text is only
            // an arrow.
            panel->setStatusTip(row.stacja);
            panel->setText(QStringLiteral("=====>"));
            panel->setEnabled(true);
        }
        if (auto *name = slotControl<QLabel>("LSTNAME", i)) {
            name->setStatusTip(row.stacja);
            name->setToolTip(row.stacja);
            setLabel(name, row.stacja);
        }
        setLabel(slotControl<QLabel>("LROUTEI", i), row.fI);
        setLabel(slotControl<QLabel>("LROUTEO", i), row.fO);
        setLabel(slotControl<QLabel>("LROUTEsi", i), row.wjazd);
        setLabel(slotControl<QLabel>("LROUTEso", i), row.wyjazd);
        if (auto *owner = slotControl<QLabel>("LSTOWNER", i))
            owner->setText(QLatin1Char('[') + row.uwagi + QLatin1Char(']'));
    }
}

// Pair i joins the out label of row i to the in label of row i + 1: markPair(2, false) turns
// LROUTEO2 and LROUTEI3 red. At the last slot the second lookup finds nothing and only the first
// label changes.
void StationStrip::markPair(int i, bool ok)
{
    const QColor colour = ok ? kGreen : kRed;
    if (auto *outLabel = slotControl<QLabel>("LROUTEO", i))
        setTextColor(outLabel, colour);
    if (auto *inLabel = slotControl<QLabel>("LROUTEI", i + 1))
        setTextColor(inLabel, colour);
}

// Over an empty slot m_hovered and the menu text stay with the slot hovered before.
void StationStrip::onPanelHovered(QWidget *panel)
{
    if (!panel->isEnabled())
        return;
    m_hovered = panel->property("Tag").toInt();
    // "&" in a name is a letter, not a shortcut marker.
    m_remove->setText(QStringLiteral("Usun ") + QString(panel->statusTip()).replace(QLatin1Char('&'), QStringLiteral("&&")));
    Q_EMIT hovered(m_hovered, panel->statusTip());
}

// Returning false lets the panel still receive the move; returning true ends it at the label,
// before it can travel up to the parent panel and count as a hover.
bool StationStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->objectName().startsWith(QLatin1String(kSlotPanel))) {
            m_guard.run([this, w] { onPanelHovered(w); });
            return false;
        }
        // A label on a slot panel swallows the move, as a label without a handler would.
        if (w && w->parent() && w->parent()->objectName().startsWith(QLatin1String(kSlotPanel)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}
