#include "ScriptOptionsMenu.h"

#include "ResultPaneButtons.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

namespace sqlext {

namespace {

// An ini file in the user's settings folder (no registry), named after the program.
QSettings settings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("sqlext"),
                     QStringLiteral("sqlext-gui"));
}

int checkedValue(const QActionGroup *group)
{
    const QAction *checked = group->checkedAction();
    return checked ? checked->data().toInt() : 0;
}

// The offered value nearest below or at `value` (the first one when none is).
void checkValue(QActionGroup *group, int value)
{
    QAction *pick = group->actions().first();
    for (QAction *action : group->actions())
        if (action->data().toInt() <= value)
            pick = action;
    pick->setChecked(true);
}

} // namespace

ScriptOptionsMenu::ScriptOptionsMenu(QWidget *parent)
    : QMenu(QStringLiteral("选项"), parent)
{
    setObjectName(QStringLiteral("mnuScriptOptions"));
    m_identityInsert = addCheckable(QStringLiteral("标识列写入原值（set identity_insert）"));
    m_rerunnable = addCheckable(QStringLiteral("可重复执行（先检查再执行）"));
    m_upsert = addCheckable(QStringLiteral("新增数据：已有则修改（upsert）"));
    m_batchRows = addChoices(QStringLiteral("多行插入"),
                             {{QStringLiteral("每句一行"), 1},
                              {QStringLiteral("每句最多100行"), 100},
                              {QStringLiteral("每句最多1000行"), kMaxBatchRows}});
    m_goEvery =
        addChoices(QStringLiteral("分批执行（go）"), {{QStringLiteral("不加go"), 0},
                                                      {QStringLiteral("每100句加go"), 100},
                                                      {QStringLiteral("每1000句加go"), 1000}});
    m_transaction = addCheckable(QStringLiteral("整体一个事务（出错全部回滚）"));

    const QSettings stored = settings();
    ScriptOptions o;
    o.identityInsert = stored.value(QStringLiteral("script/identityInsert"), false).toBool();
    o.rerunnable = stored.value(QStringLiteral("script/rerunnable"), false).toBool();
    o.upsert = stored.value(QStringLiteral("script/upsert"), false).toBool();
    o.batchRows = stored.value(QStringLiteral("script/batchRows"), 1).toInt();
    o.goEvery = stored.value(QStringLiteral("script/goEvery"), 0).toInt();
    o.transaction = stored.value(QStringLiteral("script/transaction"), false).toBool();
    setOptions(o);

    // Every change is stored at once, so that a crash loses nothing.
    for (QAction *action : actions())
        connect(action, &QAction::triggered, this, [this] {
            store();
            emit optionsChanged();
        });
    for (QActionGroup *group : {m_batchRows, m_goEvery})
        connect(group, &QActionGroup::triggered, this, [this] {
            store();
            emit optionsChanged();
        });
}

QAction *ScriptOptionsMenu::addCheckable(const QString &text)
{
    QAction *action = addAction(text);
    action->setCheckable(true);
    return action;
}

QActionGroup *ScriptOptionsMenu::addChoices(const QString &title,
                                            const QList<QPair<QString, int>> &choices)
{
    QMenu *sub = addMenu(title);
    auto *group = new QActionGroup(sub);
    group->setExclusive(true);
    for (const auto &[text, value] : choices) {
        QAction *action = sub->addAction(text);
        action->setCheckable(true);
        action->setData(value);
        group->addAction(action);
    }
    return group;
}

ScriptOptions ScriptOptionsMenu::options() const
{
    ScriptOptions o;
    o.identityInsert = m_identityInsert->isChecked();
    o.rerunnable = m_rerunnable->isChecked();
    o.upsert = m_upsert->isChecked();
    o.batchRows = std::max(1, checkedValue(m_batchRows));
    o.goEvery = checkedValue(m_goEvery);
    o.transaction = m_transaction->isChecked();
    return o;
}

void ScriptOptionsMenu::setOptions(const ScriptOptions &options)
{
    m_identityInsert->setChecked(options.identityInsert);
    m_rerunnable->setChecked(options.rerunnable);
    m_upsert->setChecked(options.upsert);
    checkValue(m_batchRows, options.batchRows);
    checkValue(m_goEvery, options.goEvery);
    m_transaction->setChecked(options.transaction);
    store();
}

void ScriptOptionsMenu::store() const
{
    QSettings stored = settings();
    const ScriptOptions o = options();
    stored.setValue(QStringLiteral("script/identityInsert"), o.identityInsert);
    stored.setValue(QStringLiteral("script/rerunnable"), o.rerunnable);
    stored.setValue(QStringLiteral("script/upsert"), o.upsert);
    stored.setValue(QStringLiteral("script/batchRows"), o.batchRows);
    stored.setValue(QStringLiteral("script/goEvery"), o.goEvery);
    stored.setValue(QStringLiteral("script/transaction"), o.transaction);
}

QToolButton *ScriptOptionsMenu::addButtonTo(ResultPaneButtons *bar)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QStringLiteral("btnScriptOptions"));
    button->setText(QStringLiteral("选项"));
    button->setToolTip(QStringLiteral("生成脚本的选项，下次启动时保留"));
    button->setMenu(this);
    button->setPopupMode(QToolButton::InstantPopup);
    // After "复制全部" and "保存...", before the row's stretch; in the Tab walk too.
    if (auto *row = qobject_cast<QBoxLayout *>(bar->layout()))
        row->insertWidget(std::max(0, row->count() - 1), button);
    QWidget::setTabOrder(bar->saveButton(), button);
    return button;
}

} // namespace sqlext
