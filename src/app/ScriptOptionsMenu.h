#pragma once

// The "选项" menu beside the result panes' buttons: the script options as checkable
// entries, remembered between runs.

#include "ScriptOptions.h"

#include <QMenu>

class QActionGroup;
class QToolButton;

namespace sqlext {

class ResultPaneButtons;

class ScriptOptionsMenu : public QMenu
{
    Q_OBJECT

public:
    // Starts with the options stored by the last run (all off the first time).
    explicit ScriptOptionsMenu(QWidget *parent = nullptr);

    ScriptOptions options() const;
    // Checks the entries that give these options (batch and go counts snap to the offered
    // ones) and stores them.
    void setOptions(const ScriptOptions &options);

    // A "选项" button that opens this menu, placed after the bar's own buttons.
    QToolButton *addButtonTo(ResultPaneButtons *bar);

signals:
    void optionsChanged();

private:
    QAction *addCheckable(const QString &text);
    QActionGroup *addChoices(const QString &title, const QList<QPair<QString, int>> &choices);
    void store() const;

    QAction *m_identityInsert = nullptr;
    QAction *m_rerunnable = nullptr;
    QAction *m_upsert = nullptr;
    QActionGroup *m_batchRows = nullptr;
    QActionGroup *m_goEvery = nullptr;
    QAction *m_transaction = nullptr;
};

} // namespace sqlext
