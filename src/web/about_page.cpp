#include "app/form1.h"
#include "web/link_label.h"
#include "web/link_opener.h"
#include "web/links.h"

#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>

namespace {

const QColor kAccent(0, 128, 255);
const QColor kGray(128, 128, 128);
const QColor kContact(0, 64, 128);

// The banner face ships as a font file that may be missing; condensed faces keep
// the banner about as wide as the design's.
const char *const kBannerFace = "Bernard MT Condensed";

struct Contributor
{
    const char *firstName;
    const char *nickname;
    const char *surname;
};

const Contributor kContributors[] = {
    {"Tomasz", "Zwrotnica", "Wisniewski"},
    {"Anna", "Rozjazd", "Zielinska"},
    {"Piotr", "Kursor", "Lewandowski"},
    {"Katarzyna", "Sygnal", "Dabrowska"},
    {"Michal", "Tender", "Wojcik"},
    {"Pawel", "Peron", "Kaminski"},
};

QString bulletLine(const QString &first, const QString &accented, const QString &last)
{
    return QStringLiteral("<div>&bull; %1 <span style=\"color:%2\">%3</span> %4</div>")
        .arg(first.toHtmlEscaped(), kAccent.name(), accented.toHtmlEscaped(), last.toHtmlEscaped());
}

} // namespace

void TForm1::setUpAboutPage()
{
    setBaseColor(about.SBGO, QColor(209, 209, 209));

    QFont::insertSubstitutions(QLatin1String(kBannerFace),
                               {QStringLiteral("DejaVu Serif Condensed"), QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("Liberation Sans Narrow")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont banner{QLatin1String(kBannerFace)};
    banner.setPixelSize(96);
    if (QFontInfo(banner).family() != QLatin1String(kBannerFace)) {
        // A substitute face: heavy, and narrowed until the banner fits its label as the real one does.
        banner.setWeight(QFont::Bold);
        const int room = about.Label39->width();
        const QString text = about.Label39->text();
        // The stretch counts from the face's own width, which may be narrowed already.
        int stretch = 100;
        for (int width = QFontMetrics(banner).horizontalAdvance(text); width > room && stretch > 50;
             width = QFontMetrics(banner).horizontalAdvance(text)) {
            stretch = std::max(50, stretch * room / width - 1);
            banner.setStretch(stretch);
        }
    }
    about.Label39->setFont(banner);

    QFont heading = about.Label43->font();
    heading.setPixelSize(16);
    about.Label43->setFont(heading);
    setTextColor(about.Label47, kGray);

    QFont listFont(QStringLiteral("Tahoma"));
    listFont.setPointSize(10);
    QString contributors;
    for (const Contributor &c : kContributors)
        contributors += bulletLine(QLatin1String(c.firstName), QLatin1String(c.nickname), QLatin1String(c.surname));
    about.RTFLabel2->setFont(listFont);
    about.RTFLabel2->setText(contributors);
    about.RTFLabel3->setFont(listFont);
    about.RTFLabel3->setText(bulletLine(QStringLiteral("Napewno"), QStringLiteral("ktos"), QStringLiteral("Jescze")));

    // The address comes from the settings file: escaped into the label's markup.
    QFont contactFont(QStringLiteral("Arial"));
    contactFont.setPointSize(10);
    about.RTFAUTHOREMAIL->setFont(contactFont);
    about.RTFAUTHOREMAIL->setText(QStringLiteral("<span style=\"color:%1\">%2</span>")
                                      .arg(kContact.name(), m_settings.contactAddress.toHtmlEscaped()));
    about.RTFAUTHOREMAIL->setProperty("helpKeyword", m_settings.contactAddress);
    connect(about.RTFAUTHOREMAIL, &ClickLabel::clicked, this, guarded(&TForm1::RTFAUTHOREMAILClick));

    const struct
    {
        LinkLabel *link;
        QString address;
        QString caption;
    } links[] = {
        {about.NetLabel1, m_settings.communityLink, linkCaption(m_settings.communityLink)},
        {about.NetLabel2, m_settings.makerLink, linkCaption(m_settings.makerLink)},
        {about.NetLabel3, m_settings.databaseHostLink, linkCaption(m_settings.databaseHostLink)},
        {about.NetLabel4, m_settings.helpLink, QStringLiteral("HELP")},
    };
    for (const auto &l : links) {
        l.link->setAddress(l.address);
        l.link->setText(l.caption);
        LinkLabel *link = l.link;
        connect(link, &ClickLabel::clicked, this, [this, link] { runGuarded(this, [this, link] { NetLabel1Click(link); }); });
    }

    // Labels without a size of their own fit their text.
    for (QLabel *label : {about.Label42, about.Label43, about.Label44, about.Label45, about.Label47, about.Label46,
                          static_cast<QLabel *>(about.NetLabel1), static_cast<QLabel *>(about.NetLabel2),
                          static_cast<QLabel *>(about.NetLabel3), static_cast<QLabel *>(about.NetLabel4)})
        label->adjustSize();
}

void TForm1::NetLabel1Click(LinkLabel *link)
{
    // A link whose setting was refused has no address and goes nowhere.
    if (!link->address().isEmpty())
        openLinkOutside(shellAddress(link->address()));
}

void TForm1::RTFAUTHOREMAILClick()
{
    QGuiApplication::clipboard()->setText(about.RTFAUTHOREMAIL->property("helpKeyword").toString());
}
