#include "U_Main.h"
#include "ui_U_Main.h"

#include "CatalogueJob.h"
#include "ConnectionString.h"
#include "Controller.h"
#include "DBGridEh.h"
#include "GridSort.h"
#include "MessageBoxes.h"
#include "Messages.h"
#include "ProductInfo.h"
#include "ResultPane.h"
#include "ResultPaneButtons.h"
#include "RowLoad.h"
#include "ScriptJob.h"
#include "ScriptLineBreaks.h"
#include "ScriptOptionsMenu.h"
#include "ScriptWalk.h"
#include "WindowText.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

namespace sqlext {

namespace {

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
    setScriptLineBreak(kScriptLineBreak);
    for (ResultPaneButtons *bar : {ui->barSjbjgResult, ui->barSjbsjResult}) {
        bar->setSuggestedName([this] { return fromUtf8(strTable()); });
        connect(bar, &ResultPaneButtons::copied, this, [this](std::size_t lines) {
            showStatusMessage(QStringLiteral("已复制 %1 行").arg(countText(lines)));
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

void TfrmMain::setScriptLineBreak(std::string_view lineBreak)
{
    m_lineBreak = lineBreak;
    ui->barSjbjgResult->setLineBreak(lineBreak);
    ui->barSjbsjResult->setLineBreak(lineBreak);
}

int TfrmMain::connectTimeout() const
{
    return ui->edtTimeout->value();
}

void TfrmMain::setConnectTimeout(int seconds)
{
    ui->edtTimeout->setValue(seconds);
    m_controller->setLoginTimeout(ui->edtTimeout->value());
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
    m_panels[1]->setText(
        rows.Active() ? QStringLiteral("共 %1 行").arg(countText(rows.RecordCount())) : QString());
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
                           .arg(countText(m_rowLoad->rowsSoFar())));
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
                                   .arg(countText(load->rowsSoFar())));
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
        ScriptResult result = composeColumnScript(kind, m_controller->tableName(), source, {},
                                                  m_controller->columnDescriptors(),
                                                  m_scriptOptions->options(), m_lineBreak);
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
                m_scriptOptions->options(), m_lineBreak);
            return;
        }
        ScriptResult result =
            composeRowScript(kind, m_controller->tableName(), source, m_controller->keyColumns(),
                             {}, m_scriptOptions->options(), m_lineBreak);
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