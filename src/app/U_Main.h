#pragma once

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace Ui {
class TfrmMain;
}

namespace sqlext {

class CatalogueJob;
class Controller;
class RowLoad;
class ScriptJob;
class ScriptOptionsMenu;
struct ScriptError;
class TColumnEh;
class TDBGridEh;
class TDataSet;
class MessageBoxes;
enum class ColumnStatement;
enum class RowStatement;

// The main window. It only moves data: from the boxes and lists to the catalogue controller,
// from the controller's data sets to the grids, from the grids' selections through the script
// walks into the result panes. Failures end the running handler at their step and show the
// standard error box; what earlier steps did stays in place.
class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    using UrlOpener = std::function<void(const QUrl &)>;

    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Boxes go through this object (not owned) instead of modal QMessageBoxes.
    void setMessageBoxes(MessageBoxes *boxes);
    // Called by the web link instead of the desktop's browser.
    void setUrlOpener(UrlOpener opener);

    Controller &controller() { return *m_controller; }
    // The window's names of the controller's state: qryDatabase = databases, qryTables =
    // tables, qrySjbjg = descriptors (table structure), qrySjbsj = rows (table data),
    // qrySjbpk = keys (table primary key), strDatabase = databaseName, strTable = tableText.
    const std::string &strDatabase() const;
    const std::string &strTable() const;
    TDataSet &qryDatabase();
    TDataSet &qryTables();
    TDataSet &qrySjbjg();
    TDataSet &qrySjbsj();
    TDataSet &qrySjbpk();

    // Texts of the four status bar panels (index 0..3).
    QString statusPanelText(int index) const;
    QLabel *statusPanel(int index) const { return m_panels.at(index); }
    // The latest confirmation (copied, saved), shown for a few seconds.
    QLabel *statusMessage() const { return m_lblStatusMessage; }
    QTimer *tmrNow() const { return m_tmrNow; }

    // The one address that the link, the status bar and the version record name.
    static QUrl webAddress();

    // While a table's rows load off the user-interface thread: the indicator with the row
    // count so far and its Cancel button (hidden otherwise).
    bool rowLoadRunning() const { return m_tableSteps; }
    QLabel *loadProgressLabel() const { return m_lblLoad; }
    QPushButton *cancelLoadButton() const { return m_btnCancelLoad; }
    // Whether a large script is being composed off the user-interface thread.
    bool scriptRunning() const;
    // Whether a catalogue step (connect, a list, the structure or the keys of a table) is
    // waiting for the server off the user-interface thread.
    bool catalogueBusy() const { return m_job != nullptr; }
    // Seconds a connect waits for the server's answer (the "超时" box, 15 unless set).
    int connectTimeout() const;
    void setConnectTimeout(int seconds);
    // Row scripts of more selected rows than this are composed off the user-interface thread.
    void setBackgroundScriptThreshold(std::size_t rows) { m_backgroundScriptRows = rows; }
    ScriptOptionsMenu *scriptOptions() const { return m_scriptOptions; }
    // The break that ends the script lines of both panes, in copies and saved files too:
    // kScriptLineBreak (CR LF on Windows, LF elsewhere) unless set.
    void setScriptLineBreak(std::string_view lineBreak);

signals:
    // A table click's steps ended: loaded (and the steps after it done), failed or
    // cancelled.
    void rowLoadFinished();
    // A catalogue step ended (done, failed or cancelled).
    void catalogueStepFinished();
    // A script composed off the user-interface thread is in its pane (or was dropped).
    void scriptFinished();

public slots:
    void btnConnectClick();
    void btnDisconnectClick();
    void drpDatabaseChange();
    void lbxTablesClick();
    void btnSjbjgAddClick();
    void btnSjbjgUpdateClick();
    void btnSjbjgDeleteClick();
    void btnSjbsjAddClick();
    void btnSjbsjUpdateClick();
    void btnSjbsjDeleteClick();
    void dgdSjbsjDataTitleBtnClick(sqlext::TDBGridEh *sender, int aCol, sqlext::TColumnEh *column);
    void tmrNowTimer();
    void lblWebsiteClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpStatusBar();
    void showStatusMessage(const QString &text);
    void setUpWebsiteLink();
    void connectHandlers();
    // Runs a handler's steps; a failure ends them there and shows the error box.
    void guarded(const std::function<void()> &steps);
    void showError(const QString &text);
    void writeColumnScript(ColumnStatement kind);
    void writeRowScript(RowStatement kind);
    void setUpLoadIndicator();
    void setUpKeyboard();
    // Runs step off the user-interface thread while the window waits (indicator, busy
    // cursor, gestures held back, Cancel after a second), then next on this thread. A
    // failure shows the error box and ends the handler there.
    enum class StepKind { Connect, Query };
    void runStep(const QString &what, StepKind kind, std::function<void()> step,
                 std::function<void()> next);
    void stepEnded(quint64 generation);
    void beginWait(const QString &what);
    void endWait();
    // Cancel of a catalogue step: the step is left to end on its own with the old
    // connection; the window goes on disconnected, with a fresh one.
    void abandonStep(bool windowClosing = false);
    void attachGrids();
    void showFailure(StepKind kind, const std::exception_ptr &failure);
    bool heldBackDuringWait(QObject *watched, QEvent *event);
    void startRows();
    // Ends a table click's chain of steps, loaded or not.
    void tableStepsEnded();
    void showRowCount();
    void showLoadProgress();
    // The rest of a table click once its rows are read: data grid set-up, then keys.
    void rowsRead(quint64 generation);
    void cancelRowLoad();
    // Cancels and waits for background work that reads the connection or the data set, so
    // that a handler which changes them starts from a quiet state.
    void stopBackgroundWork();
    void scriptComposed(quint64 generation);
    void showScriptOutcome(const std::optional<std::string> &message,
                           const std::optional<ScriptError> &error);

    std::unique_ptr<Ui::TfrmMain> ui;
    std::unique_ptr<Controller> m_controller;
    std::unique_ptr<CatalogueJob> m_job;
    quint64 m_jobGeneration = 0;
    StepKind m_jobKind = StepKind::Query;
    std::function<void()> m_jobNext;
    QString m_connectServer; // the server box of the running or last connect
    QString m_connectUser;
    bool m_tableSteps = false; // a table click's steps are under way
    bool m_structureDetached = false;
    QTimer *m_cancelDelay = nullptr;
    std::unique_ptr<MessageBoxes> m_standardBoxes;
    MessageBoxes *m_boxes = nullptr;
    UrlOpener m_openUrl;
    QTimer *m_tmrNow = nullptr;
    std::array<QLabel *, 4> m_panels{};
    QLabel *m_lblStatusMessage = nullptr;
    QTimer *m_statusMessageTimer = nullptr;
    // Whether the table entry under a mouse press was already the selected one, so that a
    // click on it loads the table again (a click on another entry loads it on selection).
    bool m_pressOnSelectedEntry = false;

    std::unique_ptr<RowLoad> m_rowLoad;
    quint64 m_loadGeneration = 0;
    QWidget *m_pnlProgress = nullptr;
    QLabel *m_lblLoad = nullptr;
    QPushButton *m_btnCancelLoad = nullptr;
    QTimer *m_loadTicker = nullptr;
    std::unique_ptr<ScriptJob> m_scriptJob;
    ScriptOptionsMenu *m_scriptOptions = nullptr;
    quint64 m_scriptGeneration = 0;
    std::size_t m_backgroundScriptRows = 20000;
    std::string m_lineBreak;
};

} // namespace sqlext
