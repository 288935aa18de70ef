/*
 * Fills the about sheet with its banner, contributor lists, contact address and link labels. The
 * constructor does the whole set-up: the form comes first, then fonts and texts, and last the
 * label sizes, which depend on both. After that only clicks run code here: one copies the contact
 * address, the others hand a label's address to the opener. The link connections keep the guard's
 * address, so the guard has to outlive them.
 */
#include "web/about_page.h"

#include "core/settings.h"
#include "ui_about_page.h"
#include "web/link_label.h"
#include "web/link_opener.h"
#include "web/links.h"
#include "window/handler_guard.h"
#include "window/widgets.h"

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
    {"Tomasz", "Zwrotnica", "Wisniewski"}, {"Anna", "Rozjazd", "Zielinska"}, {"Piotr", "Kursor", "Lewandowski"},
    {"Katarzyna", "Sygnal", "Dabrowska"},  {"Michal", "Tender", "Wojcik"},   {"Pawel", "Peron", "Kaminski"},
};

// The parts are escaped and then put in by a single arg call, which does not look for markers in
// text it has just inserted, so a part containing %2 stays as it is. The accent colour comes out
// as #0080ff.
QString bulletLine(const QString &first, const QString &accented, const QString &last)
{
    return QStringLiteral("<div>&bull; %1 <span style=\"color:%2\">%3</span> %4</div>")
        .arg(first.toHtmlEscaped(), kAccent.name(), accented.toHtmlEscaped(), last.toHtmlEscaped());
}

} // namespace

AboutPage::AboutPage(QWidget *sheet, const Settings &settings, HandlerGuard &guard, LinkOpener opener)
    : QObject(sheet)
    , m_ui(std::make_unique<Ui::TabSheet7>())
    , m_openLink(std::move(opener))
{
    m_ui->setupUi(sheet);
    setBaseColor(m_ui->SBGO, QColor(209, 209, 209));
    // This also registers the substitutes for Tahoma, which the list font below needs where that
    // face is absent, so it comes first.
    setUpBanner();

    QFont listFont(QStringLiteral("Tahoma"));
    listFont.setPointSize(10);
    QString contributors;
    for (const Contributor &c : kContributors)
        contributors += bulletLine(QLatin1String(c.firstName), QLatin1String(c.nickname), QLatin1String(c.surname));
    m_ui->RTFLabel2->setFont(listFont);
    m_ui->RTFLabel2->setText(contributors);
    m_ui->RTFLabel3->setFont(listFont);
    m_ui->RTFLabel3->setText(bulletLine(QStringLiteral("Napewno"), QStringLiteral("ktos"), QStringLiteral("Jescze")));

    // The address comes from the settings file: escaped into the label's markup.
    QFont contactFont(QStringLiteral("Arial"));
    contactFont.setPointSize(10);
    m_ui->RTFAUTHOREMAIL->setFont(contactFont);
    m_ui->RTFAUTHOREMAIL->setText(
        QStringLiteral("<span style=\"color:%1\">%2</span>").arg(kContact.name(), settings.contactAddress.toHtmlEscaped()));
    // The label's text is escaped markup, so the plain address is kept beside it in this property,
    // from which copyContactAddress reads it back.
    m_ui->RTFAUTHOREMAIL->setProperty("helpKeyword", settings.contactAddress);
    connect(m_ui->RTFAUTHOREMAIL, &ClickLabel::clicked, this, guard.guarded(this, &AboutPage::copyContactAddress));

    const struct
    {
        LinkLabel *link;
        QString address;
        QString caption;
    } links[] = {
        {m_ui->NetLabel1, settings.communityLink, linkCaption(settings.communityLink)},
        {m_ui->NetLabel2, settings.makerLink, linkCaption(settings.makerLink)},
        {m_ui->NetLabel3, settings.databaseHostLink, linkCaption(settings.databaseHostLink)},
        {m_ui->NetLabel4, settings.helpLink, QStringLiteral("HELP")},
    };
    for (const auto &l : links) {
        l.link->setAddress(l.address);
        l.link->setText(l.caption);
        // The click comes after the links array is gone, so the lambda takes a copy of the pointer
        // and not the loop's reference.
        LinkLabel *link = l.link;
        connect(link, &ClickLabel::clicked, this, [this, g = &guard, link] { g->run([this, link] { openLink(link); }); });
    }

    // Labels without a size of their own fit their text.
    for (QLabel *label : {m_ui->Label42, m_ui->Label43, m_ui->Label44, m_ui->Label45, m_ui->Label47, m_ui->Label46,
                          static_cast<QLabel *>(m_ui->NetLabel1), static_cast<QLabel *>(m_ui->NetLabel2),
                          static_cast<QLabel *>(m_ui->NetLabel3), static_cast<QLabel *>(m_ui->NetLabel4)})
        label->adjustSize();
}

// Defined here because unique_ptr needs the complete Ui::TabSheet7 to delete it, and
// ui_about_page.h provides that.
AboutPage::~AboutPage() = default;

void AboutPage::setUpBanner()
{
    QFont::insertSubstitutions(QLatin1String(kBannerFace),
                               {QStringLiteral("DejaVu Serif Condensed"), QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("Liberation Sans Narrow")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont banner{QLatin1String(kBannerFace)};
    banner.setPixelSize(96);
    // QFontInfo reports the face really found, while the QFont would only repeat the name asked
    // for.
    if (QFontInfo(banner).family() != QLatin1String(kBannerFace)) {
        // A substitute face: heavy, and narrowed until the banner fits its label as the real one does.
        banner.setWeight(QFont::Bold);
        const int room = m_ui->Label39->width();
        const QString text = m_ui->Label39->text();
        // The stretch counts from the face's own width, which may be narrowed already.
        int stretch = 100;
        // Each round scales the stretch by room over width and takes one more off for rounding:
        // with a room of 600 and a width of 800, 100 becomes 74. As the width exceeds the room,
        // the value falls every time, and at 50 the loop ends even if the text is still too wide.
        for (int width = QFontMetrics(banner).horizontalAdvance(text); width > room && stretch > 50;
             width = QFontMetrics(banner).horizontalAdvance(text)) {
            stretch = std::max(50, stretch * room / width - 1);
            banner.setStretch(stretch);
        }
    }
    m_ui->Label39->setFont(banner);

    QFont heading = m_ui->Label43->font();
    heading.setPixelSize(16);
    m_ui->Label43->setFont(heading);
    setTextColor(m_ui->Label47, kGray);
}

void AboutPage::openLink(LinkLabel *link)
{
    // A link whose setting was refused has no address and goes nowhere.
    if (!link->address().isEmpty())
        m_openLink(shellAddress(link->address()));
}

void AboutPage::copyContactAddress()
{
    QGuiApplication::clipboard()->setText(m_ui->RTFAUTHOREMAIL->property("helpKeyword").toString());
}
