#include "U_Main.h"
#include "ui_U_Main.h"

#include "Controller.h"
#include "ProductInfo.h"
#include "ResultPaneButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>

// The window's own controls beyond the form (status bar panels, the wait indicator, the
// web link, the keyboard order) and the wiring of the form's events to the handlers.

namespace sqlext {

void TfrmMain::setUpStatusBar()
{
    // Four panels whose right edges lie at 200, 320 and 500 pixels; the last one takes the
    // rest of the bar.
    auto *panels = new QWidget(ui->stbStatus);
    panels->setObjectName(QStringLiteral("stbStatusPanels"));
    auto *layout = new QHBoxLayout(panels);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const std::array<int, 3> widths{200, 120, 180};
    const std::array<QString, 4> texts{
        QStringLiteral("仅支持：Microsoft SQL Server"),
        QString(),
        QStringLiteral("网站：") + webAddress().host(),
        QStringLiteral("当前时间：yyyy-MM-dd HH:mm:ss"),
    };
    for (int i = 0; i < 4; ++i) {
        auto *panel = new QLabel(texts[i], panels);
        panel->setObjectName(QStringLiteral("stbStatusPanel%1").arg(i + 1));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setContentsMargins(2, 0, 2, 0);
        if (i < 3)
            panel->setFixedWidth(widths[i]);
        layout->addWidget(panel, i < 3 ? 0 : 1);
        m_panels[i] = panel;
    }
    ui->stbStatus->addWidget(panels, 1);

    // Confirmations of what the pane buttons did, for a few seconds, beside the panels.
    m_lblStatusMessage = new QLabel(ui->stbStatus);
    m_lblStatusMessage->setObjectName(QStringLiteral("lblStatusMessage"));
    m_lblStatusMessage->setContentsMargins(4, 0, 4, 0);
    m_lblStatusMessage->hide();
    ui->stbStatus->addPermanentWidget(m_lblStatusMessage);
    m_statusMessageTimer = new QTimer(this);
    m_statusMessageTimer->setSingleShot(true);
    m_statusMessageTimer->setInterval(6000);
    connect(m_statusMessageTimer, &QTimer::timeout, m_lblStatusMessage, &QLabel::hide);
}

void TfrmMain::showStatusMessage(const QString &text)
{
    m_lblStatusMessage->setText(text);
    m_lblStatusMessage->show();
    m_statusMessageTimer->start();
}

void TfrmMain::setUpLoadIndicator()
{
    // Beside the page tabs, above the grids it is about: what the window waits for, the rows
    // read so far, and Cancel. Shown only while waiting and after a cancel.
    m_pnlProgress = new QWidget(ui->pgcPage);
    m_pnlProgress->setObjectName(QStringLiteral("pnlProgress"));
    auto *layout = new QHBoxLayout(m_pnlProgress);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(6);
    m_lblLoad = new QLabel(m_pnlProgress);
    m_lblLoad->setObjectName(QStringLiteral("lblLoadProgress"));
    m_lblLoad->hide();
    m_btnCancelLoad = new QPushButton(QStringLiteral("取消"), m_pnlProgress);
    m_btnCancelLoad->setObjectName(QStringLiteral("btnCancelLoad"));
    m_btnCancelLoad->setAutoDefault(false);
    m_btnCancelLoad->hide();
    layout->addWidget(m_lblLoad);
    layout->addWidget(m_btnCancelLoad);
    ui->pgcPage->setCornerWidget(m_pnlProgress, Qt::TopRightCorner);
    connect(m_btnCancelLoad, &QPushButton::clicked, this, [this] {
        if (m_job)
            abandonStep();
        else
            cancelRowLoad();
    });

    m_loadTicker = new QTimer(this);
    m_loadTicker->setInterval(100);
    connect(m_loadTicker, &QTimer::timeout, this, [this] { showLoadProgress(); });
    // Cancel of a catalogue step is offered once the wait has lasted a second.
    m_cancelDelay = new QTimer(this);
    m_cancelDelay->setSingleShot(true);
    m_cancelDelay->setInterval(1000);
    connect(m_cancelDelay, &QTimer::timeout, this, [this] {
        if (!m_job)
            return;
        m_btnCancelLoad->setEnabled(true);
        m_btnCancelLoad->show();
    });
}

void TfrmMain::setUpKeyboard()
{
    // Enter in the password box connects, as in every login form.
    connect(ui->edtPassword, &QLineEdit::returnPressed, this, [this] {
        if (ui->btnConnect->isEnabled())
            ui->btnConnect->click();
    });
    connect(ui->edtTimeout, &QSpinBox::valueChanged, this,
            [this](int seconds) { m_controller->setLoginTimeout(seconds); });
    // The form's tab order, applied again with the page tabs themselves: linking the tab
    // widget (whose focus goes to its tab bar) into the chain drops the controls after it.
    auto *pageTabs = ui->pgcPage->findChild<QTabBar *>();
    const QWidget *order[] = {
        ui->edtServer,
        ui->edtUser,
        ui->edtPassword,
        ui->btnConnect,
        ui->btnDisconnect,
        ui->edtTimeout,
        ui->drpDatabase,
        ui->lbxTables,
        ui->pgcPage,
        pageTabs,
        ui->dgdSjbjgFields,
        ui->btnSjbjgAdd,
        ui->btnSjbjgUpdate,
        ui->btnSjbjgDelete,
        ui->barSjbjgResult->copyAllButton(),
        ui->barSjbjgResult->saveButton(),
        ui->memSjbjgResult,
        ui->dgdSjbsjData,
        ui->btnSjbsjAdd,
        ui->btnSjbsjUpdate,
        ui->btnSjbsjDelete,
        ui->barSjbsjResult->copyAllButton(),
        ui->barSjbsjResult->saveButton(),
        ui->memSjbsjResult,
    };
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        if (order[i] && order[i + 1])
            setTabOrder(const_cast<QWidget *>(order[i]), const_cast<QWidget *>(order[i + 1]));

    // The window must keep the three script buttons and a bit of each grid in view.
    setMinimumSize(760, 420);
}

void TfrmMain::setUpWebsiteLink()
{
    QLabel *link = ui->lblWebsite;
    const QUrl address = webAddress();
    link->setText(address.host());
    link->setToolTip(QStringLiteral("访问 ") + address.host());
    link->setCursor(Qt::PointingHandCursor);
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    link->setPalette(palette);
    link->installEventFilter(this);
}

void TfrmMain::connectHandlers()
{
    connect(ui->btnConnect, &QPushButton::clicked, this, [this] { btnConnectClick(); });
    connect(ui->btnDisconnect, &QPushButton::clicked, this, [this] { btnDisconnectClick(); });
    // activated: only the user's pick, also of the entry already shown.
    connect(ui->drpDatabase, &QComboBox::activated, this, [this] { drpDatabaseChange(); });
    // The table is loaded whenever the selection changes (click or arrow keys), and again
    // on a click on the entry that was already selected.
    connect(ui->lbxTables, &QListWidget::itemSelectionChanged, this, [this] {
        // A click beside the entries only clears the selection; that loads nothing.
        const QListWidgetItem *item = ui->lbxTables->currentItem();
        if (item && item->isSelected())
            lbxTablesClick();
    });
    ui->lbxTables->viewport()->installEventFilter(this);
    connect(ui->lbxTables, &QListWidget::itemClicked, this, [this] {
        if (m_pressOnSelectedEntry)
            lbxTablesClick();
        m_pressOnSelectedEntry = false;
    });
    connect(ui->btnSjbjgAdd, &QPushButton::clicked, this, [this] { btnSjbjgAddClick(); });
    connect(ui->btnSjbjgUpdate, &QPushButton::clicked, this, [this] { btnSjbjgUpdateClick(); });
    connect(ui->btnSjbjgDelete, &QPushButton::clicked, this, [this] { btnSjbjgDeleteClick(); });
    connect(ui->btnSjbsjAdd, &QPushButton::clicked, this, [this] { btnSjbsjAddClick(); });
    connect(ui->btnSjbsjUpdate, &QPushButton::clicked, this, [this] { btnSjbsjUpdateClick(); });
    connect(ui->btnSjbsjDelete, &QPushButton::clicked, this, [this] { btnSjbsjDeleteClick(); });
    connect(ui->dgdSjbsjData, &TDBGridEh::titleBtnClick, this,
            [this](TDBGridEh *grid, int aCol, TColumnEh *column) {
                dgdSjbsjDataTitleBtnClick(grid, aCol, column);
            });
    connect(m_tmrNow, &QTimer::timeout, this, [this] { tmrNowTimer(); });
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (m_job && heldBackDuringWait(watched, event))
        return true;
    if (watched == ui->lblWebsite && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && ui->lblWebsite->rect().contains(mouse->pos()))
            lblWebsiteClick();
    } else if (watched == ui->lbxTables->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        QListWidgetItem *item = ui->lbxTables->itemAt(mouse->pos());
        m_pressOnSelectedEntry =
            item && item->isSelected() && ui->lbxTables->row(item) == ui->lbxTables->currentRow();
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace sqlext
