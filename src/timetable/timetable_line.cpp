/*
 * Checks how neighbouring rows of the route table join, and turns the table into one text line.
 * The check logs each pair, colours its two labels and shows the number of failures; the line goes
 * into the EDTT field and from there to the clipboard.
 */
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
    ui.Memo1->clear();
    const QList<ContinuityPair> pairs = applyContinuity(m_routeTable);
    for (int i = 0; i < pairs.size(); ++i) {
        const ContinuityPair &pair = pairs[i];
        ui.Memo1->appendPlainText(pair.logLine());
        // A pair is reported on its second row: pair 0 writes to item 1, so item 0 gets nothing
        // here. Column 8 counts from zero.
        if (QTreeWidgetItem *item = zadod.LV->topLevelItem(i + 1))
            item->setText(8, m_routeTable.row(i + 1).check);
        // Without a strip (start-up ended early) the pair still counts; there is just nothing to colour.
        const QColor colour = pair.ok ? kGreen : kRed;
        if (auto *outLabel = slotControl<QLabel>(QStringLiteral("LROUTEO"), i))
            setTextColor(outLabel, colour);
        if (auto *inLabel = slotControl<QLabel>(QStringLiteral("LROUTEI"), i + 1))
            setTextColor(inLabel, colour);
    }
    setCaption(zadod.LERRORS, QStringLiteral("Bledow polaczen szlakow: ") + QString::number(failingPairs(pairs)));
}

void TForm1::BuildTimetableLine()
{
    setBaseColor(zadod.EDTT, QColor(198, 219, 225));
    setTextColor(zadod.EDTT, QColor(0, 64, 128));
    zadod.EDTT->setText(buildTimetableLine(zadod.edTTTARGET->text(), m_routeTable.rows()));
    // The field is already filled here, so a missing clipboard throws with the line still on show.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw std::runtime_error("Cannot open clipboard");
    clipboard->setText(zadod.EDTT->text(), QClipboard::Clipboard);
}
