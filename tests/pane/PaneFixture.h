#pragma once

#include "ResultPane.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

// A shown pane of a fixed size; the clipboard is emptied before each test.
class PaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QGuiApplication::clipboard()->clear();
        m_pane.resize(420, 300);
        m_pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_pane));
        m_pane.setFocus();
    }

    // The bytes on the clipboard, as put there.
    static std::string clipboardBytes()
    {
        const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
        const QByteArray data = mime ? mime->data(QStringLiteral("text/plain")) : QByteArray();
        return data.toStdString();
    }

    void press(QKeySequence keys)
    {
        for (int i = 0; i < keys.count(); ++i) {
            const QKeyCombination combination = keys[i];
            QTest::keyClick(&m_pane, combination.key(), combination.keyboardModifiers());
        }
    }

    // A point in the viewport on the given line: at its start, or right of its end.
    QPoint pointOnLine(std::size_t line, bool atEnd) const
    {
        const int row = static_cast<int>(line - m_pane.firstVisibleLine());
        const int y = row * m_pane.lineHeight() + m_pane.lineHeight() / 2;
        return QPoint(atEnd ? m_pane.viewport()->width() - 2 : 0, y);
    }

    sqlext::ResultPane m_pane;
};
