/*
 * Checks what the main window shows and does with its pages: where the controls stand, the texts,
 * fonts and colours of the about page, the links, the contact address, and the state of the two
 * web views. Tests that depend on settings write them with addIniLines before startForm, since the
 * window takes them over as it starts. Controls are then found by object name, and results are
 * read from the widgets themselves or from what the fixture collects: m_opened for addresses
 * handed to the desktop, m_messages for messages to the user.
 */
#include "form_fixture.h"

#include "web/link_label.h"
#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFontInfo>
#include <QFrame>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

using WebPagesTest = FormTest;

// One expected position, and where it is fixed also the size, of a control in its parent's
// coordinates.
struct Placement
{
    // The Qt object name: the key for findChild and the label in failure output.
    const char *name;
    QRect geometry; // an empty size: the control fits its text
};

// Label39 must be exactly 805 by 114 at (64, 8), while Label42 with size 0 by 0 is only pinned to
// (880, 88). Positions are relative to each control's own parent, so rows with different parents
// can't be compared. Chromium2 and LVTRAINS share one rectangle, so only the stacking order
// decides which of them is seen.
const Placement kPlacements[] = {
    {"SBGO", {8, 0, 1233, 713}},       {"Image2", {8, 4, 1024, 701}},
    {"Label39", {64, 8, 805, 114}},    {"Image1", {320, 24, 302, 84}},
    {"Label42", {880, 88, 0, 0}},      {"Label43", {64, 128, 0, 0}},
    {"Label44", {56, 184, 0, 0}},      {"Label45", {56, 216, 0, 0}},
    {"RTFLabel2", {56, 240, 265, 89}}, {"Label47", {56, 328, 0, 0}},
    {"RTFLabel3", {56, 344, 265, 25}}, {"Label46", {16, 680, 0, 0}},
    {"NetLabel4", {560, 680, 0, 0}},   {"RTFAUTHOREMAIL", {624, 678, 161, 17}},
    {"NetLabel1", {800, 680, 0, 0}},   {"NetLabel2", {872, 680, 0, 0}},
    {"NetLabel3", {944, 680, 0, 0}},   {"Panel9", {0, 0, 1249, 25}},
    {"Label50", {8, 8, 0, 0}},         {"FlatSpeedButton5", {872, 4, 113, 17}},
    {"Chromium1", {0, 25, 1249, 708}}, {"Chromium2", {8, 416, 1233, 313}},
    {"LVTRAINS", {8, 416, 1233, 313}},
};

// Walks kPlacements, then checks stacking and parents. A missing control ends the test at once
// because the next lines dereference it; a wrong position or size is only recorded, so one run
// reports every misplaced control up to there.
TEST_F(WebPagesTest, ControlsStandAtTheirPlaces)
{
    MainWindow &f = startForm();
    for (const Placement &p : kPlacements) {
        auto *w = f.findChild<QWidget *>(p.name);
        ASSERT_NE(w, nullptr) << p.name;
        EXPECT_EQ(w->pos(), p.geometry.topLeft()) << p.name;
        // QSize::isEmpty is true as soon as width or height is zero or less, so the 0 by 0 rows
        // skip the exact comparison.
        if (!p.geometry.size().isEmpty()) {
            EXPECT_EQ(w->size(), p.geometry.size()) << p.name;
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            // The width a text needs depends on the fonts of the machine, so the label is measured
            // against its own size hint instead of a fixed number.
            EXPECT_GE(label->width(), label->sizeHint().width()) << p.name << " shows all of " << label->text().toStdString();
        }
    }
    // From back to front: the background picture, the banner, the logo over it.
    const QObjectList order = control<QFrame>("SBGO")->children();
    // Qt keeps child widgets in stacking order: a later index is drawn on top, and raising a
    // widget moves it to the end of the list.
    EXPECT_LT(order.indexOf(control<QLabel>("Image2")), order.indexOf(control<QLabel>("Label39")));
    EXPECT_LT(order.indexOf(control<QLabel>("Label39")), order.indexOf(control<QLabel>("Image1")));
    // The trains view covers the list nothing fills.
    const QObjectList zadod = control<QWidget>("TabSheet2")->children();
    EXPECT_LT(zadod.indexOf(control<QTreeWidget>("LVTRAINS")), zadod.indexOf(f.browserViews().trainsView()));
    EXPECT_EQ(control<QTreeWidget>("LVTRAINS")->topLevelItemCount(), 0);
    EXPECT_EQ(f.browserViews().chatView()->parentWidget()->objectName(), "TabSheet3");
    EXPECT_EQ(f.browserViews().trainsView()->parentWidget()->objectName(), "TabSheet2");
}

TEST_F(WebPagesTest, AboutPageLooksAsDesigned)
{
    // The & in ContactAddress shows whether the label escapes it, and the port and path in
    // MakerLink show what its caption leaves out.
    addIniLines("CommunityLink=http://community.example/\nMakerLink=https://maker.example:8080/start\n"
                "DatabaseHostLink=http://db.example/\nHelpLink=http://maker.example/help.txt\n"
                "ContactAddress=ferrik&kontakt@maker.example\n");
    startForm();
    EXPECT_EQ(baseColor(control<QFrame>("SBGO")), QColor(209, 209, 209));
    EXPECT_EQ(control<QLabel>("Image2")->pixmap().size(), QSize(1024, 701));
    EXPECT_EQ(control<QLabel>("Image1")->pixmap().size(), QSize(302, 84));

    auto *banner = control<QLabel>("Label39");
    EXPECT_EQ(banner->text(), "Ferrik   Ferrik    Ferrik");
    // family() gives the family that was asked for, not the one found, so this holds even where
    // the font is not installed.
    EXPECT_EQ(banner->font().family(), "Bernard MT Condensed");
    // A QFont holds its size in pixels or in points, and the other getter then gives -1. The
    // banner must be set in pixels, the contributors' text below in points.
    EXPECT_EQ(banner->font().pixelSize(), 96);
    // Whatever face stands in, the banner fits its label.
    EXPECT_LE(QFontMetrics(banner->font()).horizontalAdvance(banner->text()), banner->width());
    EXPECT_EQ(control<QLabel>("Label42")->text(), "v 1.0");
    EXPECT_EQ(control<QLabel>("Label43")->text(), "Aplikacja wspomagająca tworzenie rozkladów jazdy do symulatora Torvik");
    EXPECT_EQ(control<QLabel>("Label43")->font().pixelSize(), 16);
    EXPECT_EQ(control<QLabel>("Label45")->text(), "Przy tworzeniu aplikacji heroicznie pomagali:");
    EXPECT_EQ(control<QLabel>("Label47")->text(), "oraz...");
    EXPECT_EQ(textColor(control<QLabel>("Label47")), QColor(128, 128, 128));

    auto *contributors = control<QLabel>("RTFLabel2");
    EXPECT_EQ(contributors->font().family(), "Tahoma");
    EXPECT_EQ(contributors->font().pointSize(), 10);
    // Equal counts of bullets and colour spans: one coloured part for each of the six entries.
    EXPECT_EQ(contributors->text().count("&bull;"), 6);
    EXPECT_EQ(contributors->text().count("color:#0080ff"), 6);
    auto *more = control<QLabel>("RTFLabel3");
    EXPECT_EQ(more->text().count("&bull;"), 1);
    EXPECT_TRUE(more->text().contains("Napewno <span style=\"color:#0080ff\">ktos</span> Jescze")) << more->text().toStdString();

    // Text from the settings file is not markup.
    auto *contact = control<QLabel>("RTFAUTHOREMAIL");
    EXPECT_TRUE(contact->text().contains("ferrik&amp;kontakt@maker.example")) << contact->text().toStdString();
    EXPECT_TRUE(contact->text().contains("color:#004080"));
    EXPECT_EQ(contact->font().family(), "Arial");
    EXPECT_EQ(contact->font().pointSize(), 10);
    EXPECT_EQ(contact->toolTip(), "kliknij aby skopiowac do schowka");

    const struct
    {
        const char *name;
        const char *caption;
        const char *address;
    } links[] = {
        {"NetLabel1", "community.example", "http://community.example/"},
        {"NetLabel2", "maker.example", "https://maker.example:8080/start"},
        {"NetLabel3", "db.example", "http://db.example/"},
        {"NetLabel4", "HELP", "http://maker.example/help.txt"},
    };
    for (const auto &l : links) {
        auto *link = control<LinkLabel>(l.name);
        EXPECT_EQ(link->text(), l.caption) << l.name;
        EXPECT_EQ(link->address(), l.address) << l.name;
        EXPECT_EQ(textColor(link), QColor(0, 0, 255)) << l.name;
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor) << l.name;
        // The address is data: no tooltip, nothing for the status line.
        EXPECT_TRUE(link->toolTip().isEmpty()) << l.name;
        EXPECT_TRUE(link->statusTip().isEmpty()) << l.name;

        EXPECT_FALSE(link->font().underline()) << l.name;
        // sendEvent delivers before it returns, so the font can be read on the next line without a
        // real pointer or a turn of the event loop.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link->mapToGlobal(QPointF(2, 2)));
        QApplication::sendEvent(link, &enter);
        EXPECT_TRUE(link->font().underline()) << l.name << " while hovered";
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        EXPECT_FALSE(link->font().underline()) << l.name << " after";
    }
}

// The pages are looked for with findChild, which creates nothing; asking a view for its page()
// would make one and defeat the check.
TEST_F(WebPagesTest, ChatBarAndEmptyViewsAtStart)
{
    MainWindow &f = startForm();
    EXPECT_EQ(control<QLabel>("Label50")->text(), "Logowanie do czata tylko po dolaczeniu do stacji w symulatorze");
    auto *reload = control<QToolButton>("FlatSpeedButton5");
    EXPECT_EQ(reload->text(), "zaladuj ponownie");
    EXPECT_EQ(reload->toolTip(), "kliknij w w wypadku, gdy czat przestanie sie odswiezac lub zniknie :)");
    EXPECT_EQ(baseColor(f.browserViews().chatView()), QColor(223, 223, 223));
    EXPECT_EQ(baseColor(f.browserViews().trainsView()), QColor(Qt::white));
    // Nothing is loaded before the window is on the screen, and the chat not before the user asks.
    EXPECT_EQ(f.browserViews().chatView()->findChild<QWebEnginePage *>(), nullptr);
    EXPECT_EQ(f.browserViews().trainsView()->findChild<QWebEnginePage *>(), nullptr);
}

TEST_F(WebPagesTest, LinksReachTheDesktopWithQuotesEscaped)
{
    // In the settings file a value with quotes is written in quotes, its own quotes escaped.
    addIniLines("CommunityLink=\"http://community.example/a\\\"b\"\nMakerLink=http://maker.example/\n"
                "DatabaseHostLink=\"http://db.example/?q=\\\"x\\\"\"\nHelpLink=http://maker.example/help.txt\n");
    // By now the first address has lost both layers of escaping: the file holds a\"b within
    // quotes, the setting reads a"b, and the desktop must get a%22b.
    startForm();
    for (const char *name : {"NetLabel1", "NetLabel2", "NetLabel3", "NetLabel4"}) {
        // The clicks follow the order of the labels, and the list compared at the end relies on
        // that order.
        QTest::mouseClick(control<LinkLabel>(name), Qt::LeftButton, {}, QPoint(3, 3));
        settle();
    }
    // A press that is dragged off the link opens nothing.
    auto *link = control<LinkLabel>("NetLabel2");
    // The release at x = -20 lies left of the label. An address recorded for this gesture would be
    // a fifth entry in the list below.
    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-20, 3));
    EXPECT_EQ(m_opened,
              QStringList({"http://community.example/a%22b", "http://maker.example/", "http://db.example/?q=%22x%22",
                           "http://maker.example/help.txt"}));
}

// The file: and smb: addresses are refused, while mailto: is accepted for MakerLink. All refusals
// must arrive in a single message that names the three keys concerned and none of the others.
TEST_F(WebPagesTest, AddressesOtherThanWebOnesAreRefusedWithOneMessage)
{
    addIniLines("TrainsPageAddress=file:///etc/passwd\nCommunityLink=smb://server/share\n"
                "MakerLink=mailto:maker@maker.example\nDatabaseHostLink=http://db.example/\nHelpLink=file:///etc/passwd\n");
    MainWindow &f = startForm();
    // An assertion, because the lines below index the first message.
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0].first, MessageKind::Error);
    const QString &message = m_messages[0].second;
    for (const char *key : {"web/TrainsPageAddress", "web/CommunityLink", "web/HelpLink"})
        EXPECT_TRUE(message.contains(key)) << key << " in " << message.toStdString();
    for (const char *key : {"web/ChatPageAddress", "web/MakerLink", "web/DatabaseHostLink"})
        EXPECT_FALSE(message.contains(key)) << key << " in " << message.toStdString();

    // The refused links are clicked too, but must add nothing: of four clicks only those on
    // NetLabel2 and NetLabel3 leave an address.
    for (const char *name : {"NetLabel1", "NetLabel2", "NetLabel3", "NetLabel4"})
        QTest::mouseClick(control<LinkLabel>(name), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(m_opened, QStringList({"mailto:maker@maker.example", "http://db.example/"}));

    // The spy has to exist before show(), which sets off the loading; a loadFinished sent earlier
    // would be missed and the wait would run its full 30 seconds.
    QSignalSpy trainsLoaded(f.browserViews().trainsView(), &QWebEngineView::loadFinished);
    f.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !trainsLoaded.isEmpty(); }, 30000));
    EXPECT_EQ(f.browserViews().trainsView()->url(), QUrl("about:blank")) << "the trains view shows nothing";
}

// The label shows the address as escaped markup, but the clipboard must get it with the bare & and
// as plain text only, so that no markup is pasted.
TEST_F(WebPagesTest, ContactClickPutsThePlainAddressOnTheClipboard)
{
    addIniLines("ContactAddress=ferrik&kontakt@maker.example\n");
    startForm();
    // Puts known other content on the clipboard, so an address left there earlier can't make the
    // test pass.
    QApplication::clipboard()->setText("something else");
    QTest::mouseClick(control<QLabel>("RTFAUTHOREMAIL"), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "ferrik&kontakt@maker.example");
    EXPECT_FALSE(data->hasHtml());
}

} // namespace
