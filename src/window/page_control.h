#pragma once

#include <QObject>
#include <QTabWidget>

// The window's pages, in the page control's order.
enum class Page { Editor = 0, Generator = 1, Chat = 2, Settings = 5, About = 6 };

// The page control as the pages see it: which page is in front, and bringing
// one to the front without the user's page-change handling.
class PageControl : public QObject
{
    Q_OBJECT

public:
    explicit PageControl(QTabWidget *tabs)
        : QObject(tabs)
        , m_tabs(tabs)
    {
        connect(tabs, &QTabWidget::currentChanged, this, [this] {
            if (!m_byProgram)
                Q_EMIT changedByUser();
        });
    }

    int current() const { return m_tabs->currentIndex(); }

    void showByProgram(int index)
    {
        m_byProgram = true;
        m_tabs->setCurrentIndex(index);
        m_byProgram = false;
    }
    void showByProgram(Page page) { showByProgram(int(page)); }
    // After a wait that began on page from: a page the user turned to meanwhile stays in front.
    void showIfStillOn(int from, Page page)
    {
        if (current() == from)
            showByProgram(page);
    }

Q_SIGNALS:
    void changedByUser();

private:
    QTabWidget *m_tabs;
    bool m_byProgram = false;
};
