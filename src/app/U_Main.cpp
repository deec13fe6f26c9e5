#include "U_Main.h"
#include "ui_U_Main.h"

#include "Controller.h"
#include "DBGridEh.h"
#include "GridSort.h"
#include "MessageBoxes.h"
#include "Messages.h"
#include "ProductInfo.h"
#include "RowLoad.h"
#include "ScriptJob.h"
#include "ScriptOptionsMenu.h"
#include "ScriptWalk.h"
#include "TResultPane.h"
#include "TResultPaneButtons.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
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

// The error box shows the server's message first; SQLSTATE and native code follow it so that
// the failure can be looked up.
QString errorText(const std::string &message, const std::string &sqlState, long nativeCode)
{
    QString text = fromUtf8(message);
    if (!sqlState.empty())
        text += QStringLiteral("\n\nSQLSTATE %1 (%2)").arg(fromUtf8(sqlState)).arg(nativeCode);
    return text;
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
    , m_standardBoxes(std::make_unique<TStandardMessageBoxes>())
    , m_boxes(m_standardBoxes.get())
    , m_openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    ui->setupUi(this);

    ui->dgdSjbjgFields->setDataSet(&m_controller->qrySjbjg());
    ui->dgdSjbsjData->setDataSet(&m_controller->qrySjbsj());

    setUpStatusBar();
    setUpLoadIndicator();
    setUpWebsiteLink();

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

    // The clock ticks from the moment the window exists until it is gone.
    m_tmrNow = new QTimer(this);
    m_tmrNow->setObjectName(QStringLiteral("tmrNow"));
    m_tmrNow->setInterval(1000);
    m_tmrNow->start();

    connectHandlers();
}

TfrmMain::~TfrmMain()
{
    stopBackgroundWork();
    // The grids outlive the controller's data sets (they are freed with the window's
    // children), so they let go of them first.
    ui->dgdSjbjgFields->setDataSet(nullptr);
    ui->dgdSjbsjData->setDataSet(nullptr);
}

void TfrmMain::setMessageBoxes(TMessageBoxes *boxes)
{
    m_boxes = boxes ? boxes : m_standardBoxes.get();
}

void TfrmMain::setUrlOpener(UrlOpener opener)
{
    m_openUrl = std::move(opener);
}

const std::string &TfrmMain::strDatabase() const
{
    return m_controller->strDatabase();
}

const std::string &TfrmMain::strTable() const
{
    return m_controller->strTable();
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
}

void TfrmMain::setUpLoadIndicator()
{
    // Beside the four panels, shown only while a table's rows load and after a cancel.
    m_lblLoad = new QLabel(ui->stbStatus);
    m_lblLoad->setObjectName(QStringLiteral("lblLoadProgress"));
    m_lblLoad->setContentsMargins(4, 0, 4, 0);
    m_lblLoad->hide();
    m_btnCancelLoad = new QPushButton(QStringLiteral("取消"), ui->stbStatus);
    m_btnCancelLoad->setObjectName(QStringLiteral("btnCancelLoad"));
    m_btnCancelLoad->setAutoDefault(false);
    m_btnCancelLoad->hide();
    ui->stbStatus->addPermanentWidget(m_lblLoad);
    ui->stbStatus->addPermanentWidget(m_btnCancelLoad);
    connect(m_btnCancelLoad, &QPushButton::clicked, this, [this] { cancelRowLoad(); });

    m_loadTicker = new QTimer(this);
    m_loadTicker->setInterval(100);
    connect(m_loadTicker, &QTimer::timeout, this, [this] { showLoadProgress(); });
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

void TfrmMain::guarded(const std::function<void()> &steps)
{
    try {
        steps();
    } catch (const DbError &error) {
        showError(errorText(error.what(), error.sqlState(), error.nativeError()));
    } catch (const ScriptFailure &failure) {
        const ScriptError &error = failure.error();
        showError(errorText(error.message, error.sqlState, error.nativeCode));
    } catch (const std::exception &error) {
        showError(QString::fromUtf8(error.what()));
    }
}

void TfrmMain::showError(const QString &text)
{
    m_boxes->showError(this, QString::fromUtf8(product::kTitle), text);
}

void TfrmMain::btnConnectClick()
{
    stopBackgroundWork();
    // The buttons change first: after a failed connect only Disconnect is offered.
    ui->btnConnect->setEnabled(false);
    ui->btnDisconnect->setEnabled(true);
    guarded([this] {
        const std::vector<std::string> names = m_controller->connect(
            ui->edtServer->text().toStdString(), ui->edtUser->text().toStdString(),
            ui->edtPassword->text().toStdString());
        const QSignalBlocker blocker(ui->drpDatabase);
        ui->drpDatabase->clear();
        fillList(ui->drpDatabase, names);
        // No entry is chosen until the user picks one.
        ui->drpDatabase->setCurrentIndex(-1);
    });
}

void TfrmMain::btnDisconnectClick()
{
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
}

void TfrmMain::drpDatabaseChange()
{
    stopBackgroundWork();
    guarded([this] {
        if (!m_controller->setDatabase(ui->drpDatabase->currentText().toStdString()))
            return;
        {
            const QSignalBlocker blocker(ui->lbxTables);
            ui->lbxTables->clear();
        }
        m_controller->closeTableQueries();
        const std::vector<std::string> names = m_controller->openTables();
        const std::vector<TableName> &tables = m_controller->tableEntries();
        const QSignalBlocker blocker(ui->lbxTables);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Each entry carries its table's exact pair: look-alike texts never mix tables.
            auto *item = new QListWidgetItem(fromUtf8(names[i]), ui->lbxTables);
            item->setData(Qt::UserRole,
                          QStringList{fromUtf8(tables[i].schema), fromUtf8(tables[i].name)});
        }
    });
}

void TfrmMain::lbxTablesClick()
{
    // A click during a load cancels it and waits for its end, so two tables never mix.
    stopBackgroundWork();
    guarded([this] {
        const QListWidgetItem *item = ui->lbxTables->currentItem();
        const QStringList pair = item ? item->data(Qt::UserRole).toStringList() : QStringList();
        TableName table;
        if (pair.size() == 2)
            table = {pair[0].toStdString(), pair[1].toStdString()};
        if (!m_controller->selectTable(table))
            return;
        m_controller->openDescriptors();
        SetupStructureGrid(ui->dgdSjbjgFields);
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
    });
}

bool TfrmMain::rowLoadRunning() const
{
    return m_rowLoad != nullptr;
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
                           .arg(fromUtf8(m_controller->strTable()))
                           .arg(m_rowLoad->rowsSoFar()));
}

void TfrmMain::rowsRead(quint64 generation)
{
    // A load that was cancelled by a later step has already been waited for and dropped.
    if (generation != m_loadGeneration || !m_rowLoad)
        return;
    const std::unique_ptr<RowLoad> load = std::move(m_rowLoad);
    m_loadTicker->stop();
    m_btnCancelLoad->hide();
    m_lblLoad->hide();
    guarded([this, &load] {
        if (!m_controller->finishRows(*load)) {
            // Cancelled: the data grid stays empty, as after a failed row query, and the
            // later steps do not run; this is the user's choice, so no error box.
            m_lblLoad->setText(QStringLiteral("已取消读取 %1（已读 %2 行）")
                                   .arg(fromUtf8(m_controller->strTable()))
                                   .arg(load->rowsSoFar()));
            m_lblLoad->show();
            return;
        }
        SetupDataGrid(ui->dgdSjbsjData);
        m_controller->openKeys();
    });
    emit rowLoadFinished();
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
        emit rowLoadFinished();
    }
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
