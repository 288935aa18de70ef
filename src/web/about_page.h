#pragma once

#include "web/link_opener.h"

#include <QObject>

#include <memory>

class HandlerGuard;
class LinkLabel;
struct Settings;

namespace Ui {
class TabSheet7;
}

// Page "O PROGRAMIE": who made the program, and links to the community's sites
// (opened in the user's browser) and the contact address (copied on a click).
class AboutPage : public QObject
{
    Q_OBJECT

public:
    AboutPage(QWidget *sheet, const Settings &settings, HandlerGuard &guard, LinkOpener opener);
    ~AboutPage() override;

private:
    void setUpBanner();
    void openLink(LinkLabel *link);
    void copyContactAddress();

    std::unique_ptr<Ui::TabSheet7> m_ui;
    LinkOpener m_openLink;
};
