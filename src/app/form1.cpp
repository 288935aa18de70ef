#include "app/form1.h"

#include "app/accessibility.h"
#include "app/error_report.h"
#include "web/links.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

namespace {
constexpr int kChatPage = 2;
constexpr int kGeneratorPage = 1;
} // namespace

void setCaption(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

void emptyList(QComboBox *box)
{
    box->clear();
    box->setEditText(QString());
}

void showFirstEntry(QComboBox *box)
{
    box->setEditText(box->count() ? box->itemText(0) : QString());
}

void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

QColor textColor(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

void setBaseColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}

QColor baseColor(const QWidget *w)
{
    return w->palette().color(QPalette::Base);
}

TForm1::TForm1(const QString &programFile, QWidget *parent)
    : QWidget(parent)
{
    const QString program = programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile;
    // The settings are needed before start-up proper; AppDir is fixed again by its first step.
    const QString dir = QFileInfo(program).absolutePath() + QLatin1Char('/');
    m_settings = Settings::load(dir + QStringLiteral("ferrik.ini"));
    if (const QString refused = refuseUnsafeAddresses(m_settings); !refused.isEmpty())
        showErrorReport(nullptr, refused);
    runGuarded(nullptr, [this] { m_codec = std::make_unique<AnsiCodec>(m_settings.codePage); });
    if (!m_codec)
        m_codec = std::make_unique<AnsiCodec>();

    // The design's Windows faces, by metric-compatible ones where those are missing.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(QStringLiteral("Small Fonts"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    QFont::insertSubstitutions(QStringLiteral("MS Serif"), {QStringLiteral("Liberation Serif"), QStringLiteral("Times New Roman")});

    ui.setupUi(this);
    zadod.setupUi(ui.TabSheet2);
    setts.setupUi(ui.TabSheet6);
    stpage.setupUi(ui.TabSheet1);
    setObjectName(QStringLiteral("Form1"));
    setFixedSize(1272, 799);
    // The system's button face; through the palette, so that panels keep their own colours.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    ui.Panel4->raise(); // lies over the right part of the tab row
    // Compact tabs, so that all seven stand left of the top bar. On the tab bar
    // alone: a style sheet on the page control would restyle every page.
    ui.PC1->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 6px; min-width: 12px; border: 1px solid rgb(160, 160, 160);"
        " border-bottom: none; background: rgb(225, 225, 225); }"
        " QTabBar::tab:selected { background: rgb(250, 250, 250); }"));
    setTextColor(ui.LUSERSTATUS, QColor(202, 0, 0));
    // Labels fit their text, whatever face stands in for the design's.
    for (QLabel *label : findChildren<QLabel *>())
        if (label != ui.Panel4)
            label->adjustSize();

    if (const QScreen *screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        const int x = width() > avail.width() ? avail.left() : avail.left() + (avail.width() - width()) / 2;
        const int y = height() > avail.height() ? avail.top() : avail.top() + (avail.height() - height()) / 2;
        move(x, y);
    }

    setUpTimers();
    setUpGeneratorPage();
    setUpConnections();
    setUpPicker();
    setUpAccountPage();
    setUpCatalogueEditor();
    setUpWebPages();
    setUpStatusLine();
    setUpAccessibility();

    connect(ui.PC1, &QTabWidget::currentChanged, this, [this] {
        if (!m_programPageSwitch)
            runGuardedTask(new QCoro::Task<>(PC1Change()));
    });

    m_programFile = program;
    runGuardedTask(new QCoro::Task<>(FormCreate()));
}

TForm1::~TForm1()
{
    finishCalls(1500);
}

bool TForm1::finishCalls(int ms)
{
    if (!m_closed)
        FormClose();
    if (!m_forumWorker)
        return !m_abandoned;
    // The closing calls end at once unless a thread still waits to connect to
    // a dead server; such a thread is left, with its connection, to end with
    // the process: a connection is never freed while a thread may use it.
    QDeadlineTimer deadline(ms);
    for (db::Worker *worker : {m_forumWorker.get(), m_catalogueWorker.get(), m_loginWorker.get()})
        if (!worker->waitIdle(int(deadline.remainingTime())))
            m_abandoned = true;
    if (m_abandoned) {
        for (db::Worker *worker : {m_forumWorker.get(), m_catalogueWorker.get(), m_loginWorker.get()})
            worker->abandon();
        (void)m_forumWorker.release();
        (void)m_catalogueWorker.release();
        (void)m_loginWorker.release();
        (void)ZQuery1.release();
        (void)ZQuery2.release();
        (void)ZConnection1.release();
        (void)ZConnection2.release();
    } else {
        m_forumWorker.reset();
        m_catalogueWorker.reset();
        m_loginWorker.reset();
    }
    return !m_abandoned;
}

void TForm1::setUpAccessibility()
{
    const std::pair<const char *, const char *> views[] = {{"Chromium1", "czat"}, {"Chromium2", "lista pociagow"}};
    for (const auto &[view, name] : views) {
        if (auto *w = findChild<QWidget *>(QLatin1String(view)))
            w->setAccessibleName(QLatin1String(name));
    }
    nameComboFields(this);
    describeByHints(this);
    for (int i = 0; i < ui.PC1->count(); ++i)
        orderTabsByLayout(ui.PC1->widget(i));
}

void TForm1::setUpTimers()
{
    const auto makeTimer = [this](const char *name, int interval) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(interval);
        t->start();
        return t;
    };
    Timer1 = makeTimer("Timer1", 500);
    TPING = makeTimer("TPING", 3000);
    TAFTIMER = makeTimer("TAFTIMER", 1000);
    connect(TPING, &QTimer::timeout, this, guarded(&TForm1::TPINGTimer));
}

void TForm1::setPageByProgram(int index)
{
    m_programPageSwitch = true;
    ui.PC1->setCurrentIndex(index);
    m_programPageSwitch = false;
}

QCoro::Task<> TForm1::PC1Change()
{
    const int index = ui.PC1->currentIndex();
    if (index != kChatPage) {
        ui.PC1->resize(ui.PC1->width(), 761);
        // 826 is the outer height: the frame and title bar count too.
        const int frameExtra = frameGeometry().height() - geometry().height();
        setFixedHeight(826 - frameExtra);
    }
    if (index == kChatPage)
        LoadInView(Chromium1, m_settings.chatPage());
    LoadInView(Chromium2, m_settings.trainsPageAddress);
    if (index == kGeneratorPage)
        co_await RefreshOnlineData();
}
void TForm1::closeEvent(QCloseEvent *event)
{
    runGuarded(this, [this] { FormClose(); });
    event->accept();
}

void TForm1::requestQuit()
{
    // The remaining start-up steps still run; the program entry ends instead of running the loop.
    m_quitRequested = true;
}
