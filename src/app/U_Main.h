#pragma once

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QTimer;

namespace Ui {
class TfrmMain;
}

namespace sqlext {

class Controller;
class TColumnEh;
class TDBGridEh;
class TMessageBoxes;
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
    void setMessageBoxes(TMessageBoxes *boxes);
    // Called by the web link instead of the desktop's browser.
    void setUrlOpener(UrlOpener opener);

    Controller &controller() { return *m_controller; }
    const std::string &strDatabase() const;
    const std::string &strTable() const;

    // Texts of the four status bar panels (index 0..3).
    QString statusPanelText(int index) const;
    QLabel *statusPanel(int index) const { return m_panels.at(index); }
    QTimer *tmrNow() const { return m_tmrNow; }

    // The one address that the link, the status bar and the version record name.
    static QUrl webAddress();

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
    void setUpWebsiteLink();
    void connectHandlers();
    // Runs a handler's steps; a failure ends them there and shows the error box.
    void guarded(const std::function<void()> &steps);
    void showError(const QString &text);
    void writeColumnScript(ColumnStatement kind);
    void writeRowScript(RowStatement kind);

    std::unique_ptr<Ui::TfrmMain> ui;
    std::unique_ptr<Controller> m_controller;
    std::unique_ptr<TMessageBoxes> m_standardBoxes;
    TMessageBoxes *m_boxes = nullptr;
    UrlOpener m_openUrl;
    QTimer *m_tmrNow = nullptr;
    std::array<QLabel *, 4> m_panels{};
    // Whether the table entry under a mouse press was already the selected one, so that a
    // click on it loads the table again (a click on another entry loads it on selection).
    bool m_pressOnSelectedEntry = false;
};

} // namespace sqlext
