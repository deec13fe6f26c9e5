#include "U_Main.h"
#include "ui_U_Main.h"

#include "CatalogueJob.h"
#include "ConnectionString.h"
#include "Controller.h"
#include "FailureText.h"
#include "MessageBoxes.h"
#include "ProductInfo.h"
#include "ScriptWalk.h"
#include "WindowText.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <exception>

// Steps that wait for the server off the user-interface thread, and how their failures are
// shown.

namespace sqlext {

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
    if (saysConnectionLost(facts) || m_controller->connectionLost()) {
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
    m_controller->setLoginTimeout(connectTimeout());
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

} // namespace sqlext
