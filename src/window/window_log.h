#pragma once

#include <QPlainTextEdit>
#include <QString>

// The window's three log boxes (under the pages): the links' and the route
// check's, the online stations', and the station look-ups'.
class WindowLog
{
public:
    enum Box { Links, Stations, Lookups };

    WindowLog(QPlainTextEdit *links, QPlainTextEdit *stations, QPlainTextEdit *lookups)
        : m_boxes{links, stations, lookups}
    {
    }

    void clear(Box box) { m_boxes[box]->clear(); }
    void hide(Box box) { m_boxes[box]->hide(); }
    void append(Box box, const QString &line) { m_boxes[box]->appendPlainText(line); }

private:
    QPlainTextEdit *m_boxes[3];
};
