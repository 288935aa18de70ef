#pragma once

#include "ui_about_page.h"

#include <QObject>

class HandlerGuard;
class LinkLabel;
struct Settings;

// Page "O PROGRAMIE": who made the program, and links to the community's sites
// (opened in the user's browser) and the contact address (copied on a click).
class AboutPage : public QObject
{
    Q_OBJECT

public:
    AboutPage(QWidget *sheet, const Settings &settings, HandlerGuard &guard);

private:
    void setUpBanner();
    void openLink(LinkLabel *link);
    void copyContactAddress();

    Ui::TabSheet7 m_ui;
};
