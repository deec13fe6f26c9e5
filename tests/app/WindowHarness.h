#pragma once

#include "DBGridEh.h"
#include "DataSetModel.h"
#include "MessageBoxes.h"
#include "U_Main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

namespace sqlext::testing {

// Records the boxes the window would show instead of showing them.
class RecordingBoxes final : public MessageBoxes
{
public:
    struct Box
    {
        bool error = false;
        QString title;
        QString text;
    };

    void showError(QWidget *, const QString &title, const QString &text) override
    {
        boxes.push_back({true, title, text});
    }
    void showInformation(QWidget *, const QString &caption, const QString &text) override
    {
        boxes.push_back({false, caption, text});
    }

    std::vector<Box> boxes;
};

// A shown main window whose boxes and browser calls are recorded.
struct WindowHarness
{
    WindowHarness()
        : window(std::make_unique<TfrmMain>())
    {
        window->setMessageBoxes(&boxes);
        window->setUrlOpener([this](const QUrl &url) { openedUrls.push_back(url); });
        window->resize(906, 517);
        window->show();
    }

    template <typename T> T *find(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    // The user's gestures, as mouse clicks and keys on the window's controls.
    void typeInto(const char *edit, const QString &text) const
    {
        auto *box = find<QLineEdit>(edit);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    void click(const char *button) const
    {
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
    }
    void logIn(const QString &server, const QString &user, const QString &password) const
    {
        typeInto("edtServer", server);
        typeInto("edtUser", user);
        typeInto("edtPassword", password);
        click("btnConnect");
        waitForSteps();
    }
    // Runs the event loop until no catalogue step waits for the server; false on time-out.
    bool waitForSteps(int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([this] { return !window->catalogueBusy(); }, timeoutMs);
    }
    // Picks a database from the drop-down by typing its name, as a keyboard user would.
    void pickDatabase(const QString &name) const
    {
        auto *box = find<QComboBox>("drpDatabase");
        box->setFocus();
        // Keys typed within the search interval would extend the previous search.
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        // Each pick waits for the server, and keys typed meanwhile would be held back.
        for (const QChar c : name) {
            QTest::keyClicks(box, QString(c));
            waitForSteps();
        }
    }
    // Clicks a table entry and waits until its rows have loaded (or failed).
    bool clickTable(const QString &name) const
    {
        return clickTableWithoutWaiting(name) && waitForRows();
    }
    bool clickTableWithoutWaiting(const QString &name) const
    {
        auto *list = find<QListWidget>("lbxTables");
        const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
        if (items.isEmpty())
            return false;
        list->scrollToItem(items[0]);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(items[0]).center());
        return true;
    }
    // Runs the event loop until no row load is running; false on time-out.
    bool waitForRows(int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([this] { return !window->rowLoadRunning(); }, timeoutMs);
    }
    bool waitForScript(int timeoutMs = 60000) const
    {
        return QTest::qWaitFor([this] { return !window->scriptRunning(); }, timeoutMs);
    }
    void showPage(const char *page) const
    {
        find<QTabWidget>("pgcPage")->setCurrentWidget(find<QWidget>(page));
    }
    // Clicks a row (display order) of a grid, with Ctrl or Shift when given.
    void clickRow(const char *grid, int row, Qt::KeyboardModifiers modifiers = {}) const
    {
        auto *view = find<sqlext::TDBGridEh>(grid);
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(index).center());
    }

    // After a failed Connect only Disconnect is offered and no database is listed; pressing
    // it offers Connect again without a further box.
    void expectOnlyDisconnectAfterFailedConnect() const
    {
        EXPECT_FALSE(find<QPushButton>("btnConnect")->isEnabled());
        EXPECT_TRUE(find<QPushButton>("btnDisconnect")->isEnabled());
        EXPECT_EQ(find<QComboBox>("drpDatabase")->count(), 0);

        click("btnDisconnect");
        EXPECT_TRUE(find<QPushButton>("btnConnect")->isEnabled());
        EXPECT_FALSE(find<QPushButton>("btnDisconnect")->isEnabled());
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }

    RecordingBoxes boxes;
    std::vector<QUrl> openedUrls;
    std::unique_ptr<TfrmMain> window;
};

} // namespace sqlext::testing
