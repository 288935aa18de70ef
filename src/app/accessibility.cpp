#include "app/accessibility.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// A control of the page's own: named, and not an inner part of one of Qt's
// composites (a combo box's editor, a spin box's line edit, a view's viewport).
bool isOwnControl(const QWidget *w)
{
    const QString name = w->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// A caption as read aloud: "&" marks a shortcut letter, "&&" is an ampersand.
QString withoutShortcutMarks(const QString &caption)
{
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && ++i == caption.size())
            break;
        text += caption[i];
    }
    return text.trimmed();
}

bool takesTabFocus(const QWidget *w, const QWidget *page)
{
    if (!isOwnControl(w) || !(w->focusPolicy() & Qt::TabFocus))
        return false;
    for (const QWidget *p = w->parentWidget(); p && p != page; p = p->parentWidget()) {
        if (!isOwnControl(p) || p->focusPolicy() != Qt::NoFocus)
            return false; // inside another control, which gets the focus itself
    }
    return true;
}

// Row by row, top to bottom; in a row, left to right. Controls whose heights
// overlap by half of the lower one stand in one row: a check box beside a
// taller spin box is not a row of its own.
std::vector<QWidget *> rowsInReadingOrder(std::vector<std::pair<QWidget *, QRect>> controls)
{
    std::stable_sort(controls.begin(), controls.end(),
                     [](const auto &a, const auto &b) { return a.second.top() < b.second.top(); });
    std::vector<QWidget *> ordered;
    for (size_t i = 0; i < controls.size();) {
        const QRect first = controls[i].second;
        size_t end = i + 1;
        while (end < controls.size()) {
            const QRect r = controls[end].second;
            const int overlap = std::min(first.bottom(), r.bottom()) - r.top() + 1;
            if (overlap * 2 < std::min(first.height(), r.height()))
                break;
            ++end;
        }
        std::stable_sort(controls.begin() + i, controls.begin() + end,
                         [](const auto &a, const auto &b) { return a.second.left() < b.second.left(); });
        for (size_t k = i; k < end; ++k)
            ordered.push_back(controls[k].first);
        i = end;
    }
    return ordered;
}

} // namespace

void orderTabsByLayout(QWidget *page)
{
    std::vector<std::pair<QWidget *, QRect>> controls;
    for (QWidget *w : page->findChildren<QWidget *>()) {
        if (takesTabFocus(w, page))
            controls.emplace_back(w, QRect(w->mapTo(page, QPoint(0, 0)), w->size()));
    }
    // A form laid out in columns with a wide gap between them (a station's data
    // beside its route's) is read a column at a time, left to right.
    constexpr int kColumnGap = 40;
    std::vector<std::pair<int, int>> spans; // horizontal extent of each column
    std::vector<std::vector<std::pair<QWidget *, QRect>>> columns;
    std::stable_sort(controls.begin(), controls.end(),
                     [](const auto &a, const auto &b) { return a.second.left() < b.second.left(); });
    for (const auto &c : controls) {
        if (spans.empty() || c.second.left() > spans.back().second + kColumnGap) {
            spans.emplace_back(c.second.left(), c.second.right());
            columns.emplace_back();
        }
        spans.back().second = std::max(spans.back().second, c.second.right());
        columns.back().push_back(c);
    }
    QWidget *previous = nullptr;
    for (auto &column : columns) {
        for (QWidget *w : rowsInReadingOrder(std::move(column))) {
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
}

void describeByHints(QWidget *root)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->statusTip().isEmpty() && w->accessibleDescription().isEmpty())
            w->setAccessibleDescription(w->statusTip());
    }
}

void nameComboFields(QWidget *root)
{
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    for (QComboBox *box : root->findChildren<QComboBox *>()) {
        QLineEdit *field = box->lineEdit();
        if (!field || !field->accessibleName().isEmpty())
            continue;
        QString name = box->accessibleName();
        for (const QLabel *label : labels) {
            if (name.isEmpty() && label->buddy() == box)
                name = withoutShortcutMarks(label->text());
        }
        field->setAccessibleName(name);
    }
}
