#include "ResultPaneButtons.h"

#include "ResultPane.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace sqlext {

namespace {

// Shared by every pane: users save their scripts to one place.
QString &lastFolder()
{
    static QString folder = QDir::homePath();
    return folder;
}

} // namespace

std::optional<QString> saveTextFile(std::string_view text, const QString &fileName,
                                    std::string_view finalLineBreak)
{
    // QSaveFile writes beside the target and renames on commit; no direct-write fallback.
    QSaveFile file(fileName);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    constexpr std::size_t kChunk = std::size_t(1) << 24;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = std::min(kChunk, text.size() - at);
        const qint64 written = file.write(text.data() + at, static_cast<qint64>(size));
        if (written <= 0) {
            const QString message = file.errorString();
            file.cancelWriting();
            return message;
        }
        at += static_cast<std::size_t>(written);
    }
    const auto breakSize = static_cast<qint64>(finalLineBreak.size());
    if (breakSize > 0 && !text.empty() && text.back() != '\n' &&
        file.write(finalLineBreak.data(), breakSize) != breakSize) {
        const QString message = file.errorString();
        file.cancelWriting();
        return message;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

ResultPaneButtons::ResultPaneButtons(QWidget *parent)
    : QWidget(parent)
    , m_copyAll(new QPushButton(QStringLiteral("复制全部"), this))
    , m_save(new QPushButton(QStringLiteral("保存..."), this))
{
    m_copyAll->setObjectName(QStringLiteral("btnCopyAll"));
    m_save->setObjectName(QStringLiteral("btnSave"));
    for (QPushButton *button : {m_copyAll, m_save}) {
        button->setAutoDefault(false);
        button->setEnabled(false);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 2);
    row->addWidget(m_copyAll);
    row->addWidget(m_save);
    row->addStretch(1);

    m_askFileName = [this](QWidget *owner) {
        QFileDialog dialog(owner, QStringLiteral("保存脚本"));
        const QFileInfo proposed(proposedPath());
        dialog.setDirectory(proposed.absolutePath());
        dialog.selectFile(proposed.fileName());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(
            {QStringLiteral("SQL 脚本 (*.sql)"), QStringLiteral("所有文件 (*)")});
        // A name typed without an ending gets ".sql".
        dialog.setDefaultSuffix(QStringLiteral("sql"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    m_reportError = [](QWidget *owner, const QString &message) {
        QMessageBox::critical(owner, QGuiApplication::applicationDisplayName(), message);
    };
    connect(m_copyAll, &QPushButton::clicked, this, [this] { copyAll(); });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
}

void ResultPaneButtons::setPane(ResultPane *pane)
{
    disconnect(m_textChanged);
    m_pane = pane;
    if (m_pane)
        m_textChanged =
            connect(m_pane, &ResultPane::textChanged, this, [this] { updateEnabled(); });
    updateEnabled();
}

void ResultPaneButtons::setFileNameAsker(FileNameAsker asker)
{
    m_askFileName = std::move(asker);
}

void ResultPaneButtons::setErrorReporter(ErrorReporter reporter)
{
    m_reportError = std::move(reporter);
}

void ResultPaneButtons::setSuggestedName(std::function<QString()> name)
{
    m_suggestedName = std::move(name);
}

QString ResultPaneButtons::proposedPath() const
{
    QString name = m_suggestedName ? m_suggestedName() : QString();
    // Characters that no file system takes become "_".
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    name.replace(unsafe, QStringLiteral("_"));
    if (name.trimmed().isEmpty())
        name = QStringLiteral("脚本");
    return QDir(lastFolder()).filePath(name + QStringLiteral(".sql"));
}

void ResultPaneButtons::updateEnabled()
{
    const bool hasText = m_pane && !m_pane->text().empty();
    m_copyAll->setEnabled(hasText);
    m_save->setEnabled(hasText);
}

void ResultPaneButtons::copyAll()
{
    if (!m_pane)
        return;
    m_pane->copyAll();
    emit copied(m_pane->lineCount());
}

bool ResultPaneButtons::save()
{
    if (!m_pane)
        return false;
    const QString fileName = m_askFileName(window());
    if (fileName.isEmpty())
        return false;
    if (const std::optional<QString> failure =
            saveTextFile(m_pane->text(), fileName, m_lineBreak)) {
        m_reportError(window(), *failure);
        return false;
    }
    lastFolder() = QFileInfo(fileName).absolutePath();
    emit saved(fileName);
    return true;
}

ResultPaneButtons *addResultPaneButtons(ResultPane *pane)
{
    QWidget *holder = pane->parentWidget();
    auto *layout = holder ? qobject_cast<QBoxLayout *>(holder->layout()) : nullptr;
    auto *buttons = new ResultPaneButtons(holder);
    buttons->setPane(pane);
    if (layout)
        layout->insertWidget(std::max(0, layout->indexOf(pane)), buttons);
    return buttons;
}

} // namespace sqlext
