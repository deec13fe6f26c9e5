#include "U_Main.h"
#include "ui_U_Main.h"

#include "CatalogueJob.h"
#include "ConnectionString.h"
#include "Controller.h"
#include "DBGridEh.h"
#include "FailureText.h"
#include "GridSort.h"
#include "MessageBoxes.h"
#include "Messages.h"
#include "ProductInfo.h"
#include "ResultPane.h"
#include "ResultPaneButtons.h"
#include "RowLoad.h"
#include "ScriptJob.h"
#include "ScriptOptionsMenu.h"
#include "ScriptWalk.h"

#include "Odbc.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>

#include <exception>

namespace sqlext {

namespace {

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Our own refusals are already worded for the user; the driver's and server's failures get
// a headline and their own text below it.
QString errorText(const std::string &message, const std::string &sqlState, long nativeCode)
{
    if (sqlState.empty())
        return fromUtf8(message);
    return queryFailureText({message, sqlState, nativeCode});
}

// Counts as the status bar and the indicator show them: with thousands separators.
QString count(std::size_t n)
{
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    return chinese.toString(qulonglong(n));
}

// The selected rows of a grid as the script walks read them: the grid's selected-rows list,
// in bookmark order, each entry made the data set's current row in turn.
class GridRowSource final : public RowSource
{
public:
    explicit GridRowSource(TDBGridEh &grid)
        : m_grid(grid)
        , m_dataSet(grid.dataSet())
    {}

    std::size_t selectedCount() const override
    {
        if (!m_dataSet || !m_dataSet->Active())
            return 0;
        return static_cast<std::size_t>(m_grid.SelectedRows().Count());
    }
    void moveToSelected(std::size_t index) override
    {
        m_dataSet->GotoBookmark(m_grid.SelectedRows().Item(static_cast<int>(index)));
    }
    const std::vector<FieldInfo> &fields() const override
    {
        static const std::vector<FieldInfo> none;
        return m_dataSet ? m_dataSet->Fields() : none;
    }
    CellRef value(std::size_t field) const override { return m_dataSet->Value(field); }

private:
    TDBGridEh &m_grid;
    TDataSet *m_dataSet;
};

void fillList(QComboBox *box, const std::vector<std::string> &names)
{
    for (const std::string &name : names)
        box->addItem(fromUtf8(name));
}

} // namespace

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TfrmMain>())
    , m_controller(std::make_unique<Controller>())
    , m_standardBoxes(std::make_unique<StandardMessageBoxes>())
    , m_boxes(m_standardBoxes.get())
    , m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    ui->setupUi(this);

    attachGrids();
    setConnectTimeout(ui->edtTimeout->value());

    setUpStatusBar();
    setUpLoadIndicator();
    setUpWebsiteLink();
    setUpKeyboard();

    // Saving goes wrong through the window's own error box, like every other failure.
    const auto reportSaveError = [this](QWidget *, const QString &message) { showError(message); };
    ui->barSjbjgResult->setPane(ui->memSjbjgResult);
    ui->barSjbjgResult->setErrorReporter(reportSaveError);
    ui->barSjbsjResult->setPane(ui->memSjbsjResult);
    ui->barSjbsjResult->setErrorReporter(reportSaveError);
    // One set of script options for both panes.
    m_scriptOptions = new ScriptOptionsMenu(this);
    m_scriptOptions->addButtonTo(ui->barSjbjgResult);
    m_scriptOptions->addButtonTo(ui->barSjbsjResult);
    for (ResultPaneButtons *bar : {ui->barSjbjgResult, ui->barSjbsjResult}) {
        bar->setSuggestedName([this] { return fromUtf8(strTable()); });
        connect(bar, &ResultPaneButtons::copied, this, [this](std::size_t lines) {
            showStatusMessage(QStringLiteral("已复制 %1 行").arg(count(lines)));
        });
        connect(bar, &ResultPaneButtons::saved, this, [this](const QString &fileName) {
            showStatusMessage(
                QStringLiteral("已保存到 %1").arg(QDir::toNativeSeparators(fileName)));
        });
    }

    // The clock ticks from the moment the window exists until it is gone.
    m_tmrNow = new QTimer(this);
    m_tmrNow->setObjectName(QStringLiteral("tmrNow"));
    m_tmrNow->setInterval(1000);
    m_tmrNow->start();

    connectHandlers();
}

TfrmMain::~TfrmMain()
{
    // A step still waiting for the server ends on its own; closing never waits for it.
    if (m_job)
        abandonStep(true);
    stopBackgroundWork();
    // The grids outlive the controller's data sets (they are freed with the window's
    // children), so they let go of them first.
    ui->dgdSjbjgFields->setDataSet(nullptr);
    ui->dgdSjbsjData->setDataSet(nullptr);
}

void TfrmMain::setMessageBoxes(MessageBoxes *boxes)
{
    m_boxes = boxes ? boxes : m_standardBoxes.get();
}

void TfrmMain::setUrlOpener(UrlOpener opener)
{
    m_openUrl = std::move(opener);
}

const std::string &TfrmMain::strDatabase() const
{
    return m_controller->databaseName();
}

const std::string &TfrmMain::strTable() const
{
    return m_controller->tableText();
}

TDataSet &TfrmMain::qryDatabase()
{
    return m_controller->databases();
}

TDataSet &TfrmMain::qryTables()
{
    return m_controller->tables();
}

TDataSet &TfrmMain::qrySjbjg()
{
    return m_controller->descriptors();
}

TDataSet &TfrmMain::qrySjbsj()
{
    return m_controller->rows();
}

TDataSet &TfrmMain::qrySjbpk()
{
    return m_controller->keys();
}

int TfrmMain::connectTimeout() const
{
    return ui->edtTimeout->value();
}

void TfrmMain::setConnectTimeout(int seconds)
{
    ui->edtTimeout->setValue(seconds);
    m_controller->connection().setLoginTimeout(ui->edtTimeout->value());
}

void TfrmMain::attachGrids()
{
    ui->dgdSjbjgFields->setDataSet(&qrySjbjg());
    ui->dgdSjbsjData->setDataSet(&qrySjbsj());
    m_structureDetached = false;
}

QString TfrmMain::statusPanelText(int index) const
{
    return m_panels.at(index)->text();
}

QUrl TfrmMain::webAddress()
{
    return QUrl(QString::fromUtf8(product::kWebAddress));
}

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
            [this](int seconds) { m_controller->connection().setLoginTimeout(seconds); });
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

bool TfrmMain::heldBackDuringWait(QObject *watched, QEvent *event)
{
    // While a step waits for the server, the window paints and ticks, but gestures that
    // would start another step wait too; only Cancel (also Esc) and Disconnect act.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || qobject_cast<QDialog *>(widget->window()))
        return false;
    // The window's own controls and their pop-ups (the drop-down's list is a window of its own).
    QWidget *owner = widget;
    while (owner && owner != this)
        owner = owner->parentWidget();
    if (!owner)
        return false;
    if (widget == m_btnCancelLoad || widget == ui->btnDisconnect)
        return false;
    if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        m_btnCancelLoad->isVisible())
        abandonStep();
    return true;
}

void TfrmMain::guarded(const std::function<void()> &steps)
{
    try {
        steps();
    } catch (...) {
        showFailure(StepKind::Query, std::current_exception());
    }
}

void TfrmMain::showFailure(StepKind kind, const std::exception_ptr &failure)
{
    FailureFacts facts;
    try {
        std::rethrow_exception(failure);
    } catch (const DbError &error) {
        facts = {error.what(), error.sqlState(), error.nativeError()};
    } catch (const ScriptFailure &failure) {
        const ScriptError &error = failure.error();
        showError(errorText(error.message, error.sqlState, error.nativeCode));
        return;
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
        return;
    }
    if (kind == StepKind::Connect && !m_controller->connected()) {
        const ServerAddress address = parseServerBox(m_connectServer.toStdString());
        ConnectTarget target;
        target.server = m_connectServer;
        target.host = fromUtf8(address.host);
        target.port = address.instance.empty() ? fromUtf8(address.port)
                                               : QStringLiteral("\\") + fromUtf8(address.instance);
        target.user = m_connectUser;
        target.timeoutSeconds = connectTimeout();
        showError(connectFailureText(facts, target));
        return;
    }
    if (saysConnectionLost(facts) || m_controller->connection().isDead()) {
        showError(lostConnectionText(facts));
        return;
    }
    showError(queryFailureText(facts));
}

void TfrmMain::showError(const QString &text)
{
    m_boxes->showError(this, QString::fromUtf8(product::kTitle), text);
}

void TfrmMain::runStep(const QString &what, StepKind kind, std::function<void()> step,
                       std::function<void()> next)
{
    const quint64 generation = ++m_jobGeneration;
    m_jobKind = kind;
    m_jobNext = std::move(next);
    beginWait(what);
    m_job = std::make_unique<CatalogueJob>(std::move(step), [this, generation] {
        QMetaObject::invokeMethod(
            this, [this, generation] { stepEnded(generation); }, Qt::QueuedConnection);
    });
}

void TfrmMain::stepEnded(quint64 generation)
{
    if (generation != m_jobGeneration || !m_job)
        return;
    const std::unique_ptr<CatalogueJob> job = std::move(m_job);
    std::function<void()> next = std::move(m_jobNext);
    const std::exception_ptr failure = job->failure();
    endWait();
    if (m_structureDetached)
        ui->dgdSjbjgFields->setDataSet(&qrySjbjg());
    m_structureDetached = false;
    if (failure) {
        showFailure(m_jobKind, failure);
        tableStepsEnded();
    } else {
        if (next)
            guarded(next);
        // The chain ends unless what came next started a further step.
        if (!m_job && !m_rowLoad)
            tableStepsEnded();
    }
    emit catalogueStepFinished();
}

void TfrmMain::beginWait(const QString &what)
{
    m_lblLoad->setText(what);
    m_lblLoad->show();
    m_btnCancelLoad->hide();
    m_cancelDelay->start();
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    qApp->installEventFilter(this);
}

void TfrmMain::endWait()
{
    qApp->removeEventFilter(this);
    QGuiApplication::restoreOverrideCursor();
    m_cancelDelay->stop();
    m_btnCancelLoad->hide();
    m_lblLoad->hide();
}

void TfrmMain::abandonStep(bool windowClosing)
{
    if (!m_job)
        return;
    const bool wasConnect = m_jobKind == StepKind::Connect;
    ++m_jobGeneration;
    m_jobNext = nullptr;
    endWait();
    // The old controller stays with the step; the grids move to the fresh one's data sets.
    std::shared_ptr<Controller> old(std::move(m_controller));
    m_controller = std::make_unique<Controller>();
    m_controller->connection().setLoginTimeout(connectTimeout());
    attachGrids();
    CatalogueJob::abandon(std::move(m_job), old);
    if (windowClosing)
        return;
    btnDisconnectClick();
    tableStepsEnded();
    m_lblLoad->setText(wasConnect ? QStringLiteral("已取消连接。")
                                  : QStringLiteral("已取消，连接已断开，请重新连接。"));
    m_lblLoad->show();
    ui->btnConnect->setFocus(Qt::OtherFocusReason);
    emit catalogueStepFinished();
}

void TfrmMain::btnConnectClick()
{
    stopBackgroundWork();
    if (m_job)
        return;
    // The buttons change first: after a failed connect only Disconnect is offered.
    ui->btnConnect->setEnabled(false);
    ui->btnDisconnect->setEnabled(true);
    m_connectServer = ui->edtServer->text();
    m_connectUser = ui->edtUser->text();
    const std::string server = m_connectServer.toStdString();
    const std::string user = m_connectUser.toStdString();
    std::string password = ui->edtPassword->text().toStdString();
    if (isFreeTdsDriver(odbcDriver()) &&
        (server.find("};") != std::string::npos || user.find("};") != std::string::npos ||
         password.find("};") != std::string::npos)) {
        std::fill(password.begin(), password.end(), '\0');
        showError(QStringLiteral("服务器、用户或密码中含有“};”这两个相连的字符，"
                                 "FreeTDS 驱动无法传递它们，所以没有连接。\n"
                                 "请改用不含“};”的用户或密码。"));
        return;
    }
    Controller *controller = m_controller.get();
    auto names = std::make_shared<std::vector<std::string>>();
    runStep(
        QStringLiteral("正在连接 %1…").arg(m_connectServer), StepKind::Connect,
        [controller, server, user, password, names]() mutable {
            struct Wipe
            {
                std::string &text;
                ~Wipe() { std::fill(text.begin(), text.end(), '\0'); }
            } wipe{password};
            *names = controller->connect(server, user, password);
        },
        [this, names] {
            const QSignalBlocker blocker(ui->drpDatabase);
            ui->drpDatabase->clear();
            fillList(ui->drpDatabase, *names);
            // No entry is chosen until the user picks one.
            ui->drpDatabase->setCurrentIndex(-1);
            ui->drpDatabase->setFocus(Qt::OtherFocusReason);
        });
    std::fill(password.begin(), password.end(), '\0');
}

void TfrmMain::btnDisconnectClick()
{
    // Disconnect during a step cancels it first; the step keeps the old connection.
    if (m_job) {
        abandonStep();
        return;
    }
    stopBackgroundWork();
    ui->btnConnect->setEnabled(true);
    ui->btnDisconnect->setEnabled(false);
    {
        const QSignalBlocker blockDatabases(ui->drpDatabase);
        const QSignalBlocker blockTables(ui->lbxTables);
        ui->drpDatabase->clear();
        ui->lbxTables->clear();
    }
    ui->memSjbjgResult->clear();
    ui->memSjbsjResult->clear();
    // Closing the data sets empties the grids.
    guarded([this] { m_controller->disconnect(); });
    showRowCount();
}

void TfrmMain::drpDatabaseChange()
{
    stopBackgroundWork();
    if (m_job)
        return;
    const std::string name = ui->drpDatabase->currentText().toStdString();
    Controller *controller = m_controller.get();
    auto named = std::make_shared<bool>(false);
    runStep(
        QStringLiteral("正在打开数据库 %1…").arg(fromUtf8(name)), StepKind::Query,
        [controller, name, named] { *named = controller->setDatabase(name); },
        [this, controller, named, name] {
            if (!*named)
                return;
            {
                const QSignalBlocker blocker(ui->lbxTables);
                ui->lbxTables->clear();
            }
            m_controller->closeTableQueries();
            showRowCount();
            auto names = std::make_shared<std::vector<std::string>>();
            runStep(
                QStringLiteral("正在读取数据库 %1 的表…").arg(fromUtf8(name)), StepKind::Query,
                [controller, names] { *names = controller->openTables(); },
                [this, names] {
                    const std::vector<TableName> &tables = m_controller->tableEntries();
                    const QSignalBlocker blocker(ui->lbxTables);
                    for (std::size_t i = 0; i < names->size(); ++i) {
                        // Each entry carries its table's exact pair: look-alike texts never
                        // mix tables.
                        auto *item = new QListWidgetItem(fromUtf8((*names)[i]), ui->lbxTables);
                        item->setData(Qt::UserRole, QStringList{fromUtf8(tables[i].schema),
                                                                fromUtf8(tables[i].name)});
                    }
                });
        });
}

void TfrmMain::lbxTablesClick()
{
    // A click during a load cancels it and waits for its end, so two tables never mix.
    stopBackgroundWork();
    if (m_job)
        return;
    guarded([this] {
        const QListWidgetItem *item = ui->lbxTables->currentItem();
        const QStringList pair = item ? item->data(Qt::UserRole).toStringList() : QStringList();
        TableName table;
        if (pair.size() == 2)
            table = {pair[0].toStdString(), pair[1].toStdString()};
        if (!m_controller->selectTable(table))
            return;
        m_tableSteps = true;
        // The structure grid lets go of its data set while another thread fills it.
        ui->dgdSjbjgFields->setDataSet(nullptr);
        m_structureDetached = true;
        Controller *controller = m_controller.get();
        runStep(
            QStringLiteral("正在读取 %1 的结构…").arg(fromUtf8(strTable())), StepKind::Query,
            [controller] { controller->openDescriptors(); },
            [this] {
                SetupStructureGrid(ui->dgdSjbjgFields);
                startRows();
            });
    });
}

void TfrmMain::startRows()
{
    // The rows arrive on a thread of their own; rowsRead does the steps after them.
    const quint64 generation = ++m_loadGeneration;
    m_rowLoad = m_controller->beginRows([this, generation] {
        QMetaObject::invokeMethod(
            this, [this, generation] { rowsRead(generation); }, Qt::QueuedConnection);
    });
    m_lblLoad->show();
    m_btnCancelLoad->show();
    m_btnCancelLoad->setEnabled(true);
    showLoadProgress();
    m_loadTicker->start();
}

void TfrmMain::tableStepsEnded()
{
    showRowCount();
    if (!m_tableSteps)
        return;
    m_tableSteps = false;
    emit rowLoadFinished();
}

void TfrmMain::showRowCount()
{
    const TDataSet &rows = qrySjbsj();
    m_panels[1]->setText(rows.Active() ? QStringLiteral("共 %1 行").arg(count(rows.RecordCount()))
                                       : QString());
}

bool TfrmMain::scriptRunning() const
{
    return m_scriptJob != nullptr;
}

void TfrmMain::showLoadProgress()
{
    if (!m_rowLoad)
        return;
    m_lblLoad->setText(QStringLiteral("正在读取 %1：%2 行")
                           .arg(fromUtf8(strTable()))
                           .arg(count(m_rowLoad->rowsSoFar())));
}

void TfrmMain::rowsRead(quint64 generation)
{
    // A load that was cancelled by a later step has already been waited for and dropped.
    if (generation != m_loadGeneration || !m_rowLoad)
        return;
    const std::unique_ptr<RowLoad> load = std::move(m_rowLoad);
    m_loadTicker->stop();
    const bool cancelPressed = !m_btnCancelLoad->isEnabled();
    m_btnCancelLoad->hide();
    m_lblLoad->hide();
    bool keysStarted = false;
    guarded([this, &load, &keysStarted] {
        if (!m_controller->finishRows(*load)) {
            // Cancelled: the data grid stays empty, as after a failed row query, and the
            // later steps do not run; this is the user's choice, so no error box.
            m_lblLoad->setText(QStringLiteral("已取消读取 %1（已读 %2 行）")
                                   .arg(fromUtf8(strTable()))
                                   .arg(count(load->rowsSoFar())));
            m_lblLoad->show();
            return;
        }
        SetupDataGrid(ui->dgdSjbsjData);
        showRowCount();
        Controller *controller = m_controller.get();
        keysStarted = true;
        runStep(QStringLiteral("正在读取 %1 的主键…").arg(fromUtf8(strTable())), StepKind::Query,
                [controller] { controller->openKeys(); }, {});
    });
    // The user's Cancel left focus on a button that is gone now; the table list has it back.
    if (cancelPressed)
        ui->lbxTables->setFocus(Qt::OtherFocusReason);
    if (!keysStarted)
        tableStepsEnded();
}

void TfrmMain::cancelRowLoad()
{
    if (!m_rowLoad)
        return;
    m_btnCancelLoad->setEnabled(false);
    // The load ends soon after and reports through rowsRead like any other end.
    m_rowLoad->cancel();
}

void TfrmMain::stopBackgroundWork()
{
    if (m_scriptJob) {
        ++m_scriptGeneration;
        m_scriptJob.reset();
        emit scriptFinished();
    }
    if (m_rowLoad) {
        ++m_loadGeneration;
        m_rowLoad->cancel();
        m_rowLoad.reset();
        m_loadTicker->stop();
        m_btnCancelLoad->hide();
        m_lblLoad->hide();
        tableStepsEnded();
    }
    if (!m_job)
        m_lblLoad->hide();
}

void TfrmMain::writeColumnScript(ColumnStatement kind)
{
    ui->memSjbjgResult->clear();
    guarded([this, kind] {
        GridRowSource source(*ui->dgdSjbjgFields);
        ScriptResult result =
            composeColumnScript(kind, m_controller->tableName(), source, {},
                                m_controller->columnDescriptors(), m_scriptOptions->options());
        ui->memSjbjgResult->setText(std::move(result.text));
        showScriptOutcome(result.message, result.error);
    });
}

void TfrmMain::writeRowScript(RowStatement kind)
{
    // A new press replaces a script still being composed.
    if (m_scriptJob) {
        ++m_scriptGeneration;
        m_scriptJob.reset();
    }
    ui->memSjbsjResult->clear();
    guarded([this, kind] {
        TDBGridEh *grid = ui->dgdSjbsjData;
        GridRowSource source(*grid);
        if (source.selectedCount() > m_backgroundScriptRows) {
            // Large selections are composed off the user-interface thread.
            const quint64 generation = ++m_scriptGeneration;
            m_scriptJob = std::make_unique<ScriptJob>(
                kind, m_controller->tableName(), *grid->dataSet(), grid->SelectedRows().Items(),
                m_controller->keyColumns(),
                [this, generation] {
                    QMetaObject::invokeMethod(
                        this, [this, generation] { scriptComposed(generation); },
                        Qt::QueuedConnection);
                },
                m_scriptOptions->options());
            return;
        }
        ScriptResult result =
            composeRowScript(kind, m_controller->tableName(), source, m_controller->keyColumns(),
                             {}, m_scriptOptions->options());
        ui->memSjbsjResult->setText(std::move(result.text));
        showScriptOutcome(result.message, result.error);
    });
}

void TfrmMain::scriptComposed(quint64 generation)
{
    if (generation != m_scriptGeneration || !m_scriptJob)
        return;
    const std::unique_ptr<ScriptJob> job = std::move(m_scriptJob);
    ScriptJob::Output output = job->take();
    ui->memSjbsjResult->setText(std::move(output.result.text), std::move(output.index));
    showScriptOutcome(output.result.message, output.result.error);
    emit scriptFinished();
}

void TfrmMain::showScriptOutcome(const std::optional<std::string> &message,
                                 const std::optional<ScriptError> &error)
{
    if (message)
        m_boxes->showInformation(this, fromUtf8(messages::kCaption), fromUtf8(*message));
    if (error)
        showError(errorText(error->message, error->sqlState, error->nativeCode));
}

void TfrmMain::btnSjbjgAddClick()
{
    writeColumnScript(ColumnStatement::Add);
}

void TfrmMain::btnSjbjgUpdateClick()
{
    writeColumnScript(ColumnStatement::Alter);
}

void TfrmMain::btnSjbjgDeleteClick()
{
    writeColumnScript(ColumnStatement::Drop);
}

void TfrmMain::btnSjbsjAddClick()
{
    writeRowScript(RowStatement::Insert);
}

void TfrmMain::btnSjbsjUpdateClick()
{
    writeRowScript(RowStatement::Update);
}

void TfrmMain::btnSjbsjDeleteClick()
{
    writeRowScript(RowStatement::Delete);
}

void TfrmMain::dgdSjbsjDataTitleBtnClick(TDBGridEh *sender, int aCol, TColumnEh *column)
{
    // A script being composed reads rows by load position, which a sort leaves alone.
    guarded([&] { SortGridByColumn(sender, aCol, column); });
}

void TfrmMain::tmrNowTimer()
{
    m_panels[3]->setText(
        QStringLiteral("当前时间：") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

void TfrmMain::lblWebsiteClick()
{
    // Whether a browser opened is not looked at.
    if (m_openUrl)
        m_openUrl(webAddress());
}

} // namespace sqlext
