#include "app/error_report.h"
#include "app/form1.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

namespace {
const QColor kGrey(128, 128, 128);
const QColor kBlue(0, 0, 255);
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

void TForm1::setUpGeneratorPage()
{
    QPalette panel = zadod.Panel2->palette();
    panel.setColor(QPalette::Window, QColor(221, 218, 213));
    zadod.Panel2->setPalette(panel);
    QPalette swatch = zadod.Panel7->palette();
    swatch.setColor(QPalette::Window, QColor(231, 228, 222));
    zadod.Panel7->setPalette(swatch);

    // Design look of the line box until the first build.
    setBaseColor(zadod.EDTT, QColor(72, 72, 72));
    setTextColor(zadod.EDTT, QColor(247, 196, 40));

    zadod.LV->lower();
    zadod.ScrollBox1->raise();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Usun1 = PopupMenu1->addAction(QStringLiteral("Usun"));
    Usun1->setObjectName(QStringLiteral("Usun1"));
    connect(Usun1, &QAction::triggered, this, guarded(&TForm1::Usun1Click));
    connect(zadod.FlatSpeedButton1, &QToolButton::clicked, this, guarded(&TForm1::FlatSpeedButton1Click));
}

void TForm1::CreateStationStrip()
{
    if (m_stripPanelsCreated == kSlots)
        return;
    for (int i = 0; i < kSlots; ++i) {
        const QString n = QString::number(i);
        auto *panel = new QLabel(zadod.ScrollBox1);
        panel->setGeometry(m_stripNextLeft, 2, 104, 120);
        panel->setAutoFillBackground(true);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, zadod.Panel7->palette().color(QPalette::Window));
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
                PopupMenu1->popup(panel->mapToGlobal(pos));
        });
        panel->setMouseTracking(true);
        panel->installEventFilter(this);
        panel->setEnabled(false);
        panel->show();
        m_stripNextLeft += 105;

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
        owner->resize(104, owner->sizeHint().height());
        setTextColor(owner, kBlue);

        ++m_stripPanelsCreated;
    }
}

QObject *TForm1::FindFormComponent(const QString &text) const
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

void TForm1::RefreshStationStrip()
{
    setCaption(zadod.LSELSTI, QString());
    setCaption(zadod.LSELSTNAME, QString());

    const auto setLabel = [](QLabel *l, const QString &text) {
        if (l)
            setCaption(l, text);
    };
    for (int i = 0; i < kSlots; ++i) {
        if (auto *panel = slotControl<QLabel>(QLatin1String(kSlotPanel), i)) {
            panel->setStatusTip(QStringLiteral("-"));
            panel->setText(QStringLiteral(".."));
            panel->setEnabled(false);
        }
        setLabel(slotControl<QLabel>(QStringLiteral("LSTNAME"), i), QStringLiteral("."));
        for (const char *name : {"LROUTEI", "LROUTEO"}) {
            if (auto *l = slotControl<QLabel>(QLatin1String(name), i)) {
                setLabel(l, QStringLiteral("--"));
                setTextColor(l, Qt::black);
            }
        }
        setLabel(slotControl<QLabel>(QStringLiteral("LROUTEsi"), i), QStringLiteral("."));
        setLabel(slotControl<QLabel>(QStringLiteral("LROUTEso"), i), QStringLiteral("."));
        if (auto *owner = slotControl<QLabel>(QStringLiteral("LSTOWNER"), i))
            owner->setText(QStringLiteral("."));
    }

    for (int i = 0; i < m_routeTable.size() && i < kSlots; ++i) {
        const RouteRow &row = m_routeTable.row(i);
        if (auto *panel = slotControl<QLabel>(QLatin1String(kSlotPanel), i)) {
            panel->setStatusTip(row.stacja);
            panel->setText(QStringLiteral("=====>"));
            panel->setEnabled(true);
        }
        if (auto *name = slotControl<QLabel>(QStringLiteral("LSTNAME"), i)) {
            name->setStatusTip(row.stacja);
            name->setToolTip(row.stacja);
            setLabel(name, row.stacja);
        }
        setLabel(slotControl<QLabel>(QStringLiteral("LROUTEI"), i), row.fI);
        setLabel(slotControl<QLabel>(QStringLiteral("LROUTEO"), i), row.fO);
        setLabel(slotControl<QLabel>(QStringLiteral("LROUTEsi"), i), row.wjazd);
        setLabel(slotControl<QLabel>(QStringLiteral("LROUTEso"), i), row.wyjazd);
        if (auto *owner = slotControl<QLabel>(QStringLiteral("LSTOWNER"), i))
            owner->setText(QLatin1Char('[') + row.uwagi + QLatin1Char(']'));
    }
}

void TForm1::StationPanelMouseMove(QWidget *panel)
{
    if (!panel->isEnabled())
        return;
    HoveredSlot = panel->property("Tag").toInt();
    setCaption(zadod.LSELSTI, QString::number(HoveredSlot + 1));
    setCaption(zadod.LSELSTNAME, panel->statusTip());
    // "&" in a name is a letter, not a shortcut marker.
    Usun1->setText(QStringLiteral("Usun ") + QString(panel->statusTip()).replace(QLatin1Char('&'), QStringLiteral("&&")));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->objectName().startsWith(QLatin1String(kSlotPanel))) {
            runGuarded(this, [this, w] { StationPanelMouseMove(w); });
            return false;
        }
        // A label on a slot panel swallows the move, as a label without a handler would.
        if (w && w->parent() && w->parent()->objectName().startsWith(QLatin1String(kSlotPanel)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::syncListViewFromTable()
{
    zadod.LV->clear();
    for (const RouteRow &row : m_routeTable.rows()) {
        auto *item = new QTreeWidgetItem(zadod.LV);
        for (int c = 0; c < RouteRow::ColumnCount; ++c)
            item->setText(c, row.column(c));
    }
}

void TForm1::FlatSpeedButton1Click()
{
    // While the picker works, its boxes do not yet describe one station: the
    // row is added once the newest pick has landed, once however often "+" was
    // pressed. A refresh meanwhile keeps the pick shown at the press.
    if (m_pickerBusy) {
        m_addPending = true;
        return;
    }
    addPickedStation();
}

void TForm1::addPickedStation()
{
    if (zadod.CBS->currentText().isEmpty() || m_routeTable.isFull())
        return;
    const QString pick = zadod.CBS->currentText();
    RouteRow row;
    row.fI = zadod.edRFLAGSI->text();
    row.fO = zadod.edRFLAGSO->text();
    row.wjazd = m_routeTable.isEmpty() ? QString() : zadod.cbRI->currentText();
    const qsizetype colon = pick.indexOf(QLatin1Char(':'));
    row.stacja = colon < 0 ? QString() : pick.left(colon);
    row.wyjazd = zadod.cbRO->currentText();
    row.id = zadod.edSTNUMB->text();
    row.uwagi = StationOwner;
    m_routeTable.append(row);
    syncListViewFromTable();

    setCaption(zadod.LLASTROUTEO, row.fO);
    if (m_routeTable.size() == 1)
        zadod.edTTTARGET->setText(StationOwner);

    RefreshStationStrip();
    CheckRouteContinuity();
    BuildTimetableLine();
}

void TForm1::Usun1Click()
{
    if (m_routeTable.removeAt(HoveredSlot))
        syncListViewFromTable();
    RefreshStationStrip();
    CheckRouteContinuity();
    BuildTimetableLine();
}
