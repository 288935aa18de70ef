#include "app/form1.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include <stdexcept>

namespace {
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
} // namespace

void TForm1::CheckRouteContinuity()
{
    // The strip shows the table as refreshed just before; the check reads what it shows.
    ui.Memo1->clear();
    int errors = 0;
    for (int i = 0; i + 1 < m_routeTable.size(); ++i) {
        auto *panel = slotControl<QWidget>(QStringLiteral("PSTATION"), i);
        auto *outLabel = slotControl<QLabel>(QStringLiteral("LROUTEO"), i);
        auto *inLabel = slotControl<QLabel>(QStringLiteral("LROUTEI"), i + 1);
        if (!panel || !panel->isEnabled() || !outLabel || !inLabel)
            continue;
        const ContinuityPair pair = ContinuityPair::of(outLabel->text(), inLabel->text());
        ui.Memo1->appendPlainText(pair.logLine());
        m_routeTable.setCheck(i + 1, pair.ok ? QStringLiteral("ok") : QStringLiteral("fail"));
        if (QTreeWidgetItem *item = zadod.LV->topLevelItem(i + 1))
            item->setText(8, m_routeTable.row(i + 1).check);
        setTextColor(outLabel, pair.ok ? kGreen : kRed);
        setTextColor(inLabel, pair.ok ? kGreen : kRed);
        if (!pair.ok)
            ++errors;
    }
    setCaption(zadod.LERRORS, QStringLiteral("Bledow polaczen szlakow: ") + QString::number(errors));
}

void TForm1::BuildTimetableLine()
{
    setBaseColor(zadod.EDTT, QColor(198, 219, 225));
    setTextColor(zadod.EDTT, QColor(0, 64, 128));
    zadod.EDTT->setText(buildTimetableLine(zadod.edTTTARGET->text(), m_routeTable.rows()));
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw std::runtime_error("Cannot open clipboard");
    clipboard->setText(zadod.EDTT->text(), QClipboard::Clipboard);
}
