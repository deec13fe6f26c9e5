// The window while the server is slow or gone: a server that accepts a connection and never
// answers, and a connection cut in the middle of the work.

#include "TestServer.h"
#include "WindowHarness.h"

#include "ConnectionString.h"
#include "Controller.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using sqlext::testing::WindowHarness;

namespace {

// Accepts connections (the system does, into its backlog) and never says a word.
struct SilentServer
{
    SilentServer() { listening = server.listen(QHostAddress::LocalHost, 0); }
    QString address() const { return QStringLiteral("127.0.0.1,%1").arg(server.serverPort()); }

    QTcpServer server;
    bool listening = false;
};

// Passes bytes between the window and the test server until cut().
class CuttableLink
{
public:
    explicit CuttableLink(const sqlext::testing::TestServer &server)
        : m_server(server)
    {
        const sqlext::ServerAddress to = sqlext::parseServerBox(server.server);
        const QString host = QString::fromStdString(to.host);
        const auto port = quint16(QString::fromStdString(to.port).toUInt());
        m_listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_listener, &QTcpServer::newConnection, &m_listener, [=, this] {
            while (QTcpSocket *near = m_listener.nextPendingConnection()) {
                auto *far = new QTcpSocket(near);
                m_near.push_back(near);
                QObject::connect(near, &QTcpSocket::readyRead, far,
                                 [near, far] { far->write(near->readAll()); });
                QObject::connect(far, &QTcpSocket::readyRead, near, [this, near, far] {
                    if (!m_holding)
                        near->write(far->readAll());
                });
                QObject::connect(far, &QTcpSocket::connected, near,
                                 [near, far] { far->write(near->readAll()); });
                far->connectToHost(host, port);
            }
        });
    }
    QString address() const { return QStringLiteral("127.0.0.1,%1").arg(m_listener.serverPort()); }
    // Logs the window in to the test server through this link.
    void logIn(const WindowHarness &h) const
    {
        h.logIn(address(), QString::fromStdString(m_server.user),
                QString::fromStdString(m_server.password));
    }
    // The server's answers stop reaching the window (the server seems to hang).
    void hold() { m_holding = true; }
    void cut()
    {
        m_listener.close();
        for (QTcpSocket *near : m_near) {
            near->abort();
            near->deleteLater();
        }
        m_near.clear();
    }

private:
    const sqlext::testing::TestServer &m_server;
    QTcpServer m_listener;
    std::vector<QTcpSocket *> m_near;
    bool m_holding = false;
};

TEST(SlowServer, ConnectWaitsBesideTheClockAndCancelEndsIt)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening);
    WindowHarness h;
    h.window->setConnectTimeout(5);
    h.window->tmrNow()->setInterval(50);
    QSignalSpy ticks(h.window->tmrNow(), &QTimer::timeout);

    h.typeInto("edtServer", silent.address());
    h.typeInto("edtPassword", QStringLiteral("x"));
    QElapsedTimer clock;
    clock.start();
    h.click("btnConnect");
    // The click returns at once; the window shows what it waits for, with the busy cursor.
    EXPECT_LT(clock.elapsed(), 500);
    ASSERT_TRUE(h.window->catalogueBusy());
    EXPECT_TRUE(h.window->loadProgressLabel()->isVisible());
    EXPECT_TRUE(h.window->loadProgressLabel()->text().contains(silent.address()));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_FALSE(h.window->cancelLoadButton()->isVisible());

    // Gestures that would start another step wait; Cancel comes after a second.
    QTest::mouseClick(h.find<QWidget>("btnSjbsjAdd"), Qt::LeftButton);
    EXPECT_TRUE(h.boxes.boxes.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->cancelLoadButton()->isVisible(); }, 3000));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_GE(ticks.count(), 10);
    EXPECT_TRUE(h.window->catalogueBusy());

    QTest::mouseClick(h.window->cancelLoadButton(), Qt::LeftButton);
    EXPECT_FALSE(h.window->catalogueBusy());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(h.boxes.boxes.empty());
    // As after Disconnect: Connect is offered again, right away.
    EXPECT_TRUE(h.find<QPushButton>("btnConnect")->isEnabled());
    EXPECT_FALSE(h.find<QPushButton>("btnDisconnect")->isEnabled());
    EXPECT_EQ(h.window->loadProgressLabel()->text(), QStringLiteral("已取消连接。"));
    EXPECT_FALSE(h.window->controller().connected());

    // The abandoned attempt ends on its own later and changes nothing.
    QTest::qWait(200);
    EXPECT_TRUE(h.boxes.boxes.empty());
}

TEST(SlowServer, ConnectTimeoutIsASettingAndNamesTheServer)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening);
    WindowHarness h;
    EXPECT_EQ(h.window->connectTimeout(), 15);
    h.window->setConnectTimeout(1);
    h.typeInto("edtServer", silent.address());
    QElapsedTimer clock;
    clock.start();
    h.click("btnConnect");
    ASSERT_TRUE(h.waitForSteps(10000));
    EXPECT_LT(clock.elapsed(), 8000);
    ASSERT_EQ(h.boxes.boxes.size(), 1u);
    const QString text = h.boxes.boxes[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("连接服务器 ") + silent.address()))
        << text.toStdString();
    EXPECT_TRUE(
        text.contains(QStringLiteral("主机 127.0.0.1，端口 %1").arg(silent.server.serverPort())))
        << text.toStdString();
    h.expectOnlyDisconnectAfterFailedConnect();
}

TEST(SlowServer, ClosingTheWindowNeverWaitsForTheServer)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening);
    auto h = std::make_unique<WindowHarness>();
    h->window->setConnectTimeout(3);
    h->typeInto("edtServer", silent.address());
    h->click("btnConnect");
    ASSERT_TRUE(h->window->catalogueBusy());
    QElapsedTimer clock;
    clock.start();
    h.reset();
    EXPECT_LT(clock.elapsed(), 1000);
}

#ifdef SQLEXT_APP_SERVER_TESTS
TEST(LostConnection, SaysWhatHappenedAndWhatToDo)
{
    SQLEXT_REQUIRE_SERVER(server);
    CuttableLink link(*server);
    WindowHarness h;
    link.logIn(h);
    ASSERT_TRUE(h.boxes.boxes.empty()) << h.boxes.boxes[0].text.toStdString();
    h.pickDatabase(QStringLiteral("Shop"));
    ASSERT_TRUE(h.clickTable(QStringLiteral("Goods")));
    ASSERT_TRUE(h.boxes.boxes.empty()) << h.boxes.boxes[0].text.toStdString();

    link.cut();
    QTest::qWait(50);
    ASSERT_TRUE(h.clickTable(QStringLiteral("Goods")));
    ASSERT_EQ(h.boxes.boxes.size(), 1u);
    const QString text = h.boxes.boxes[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("与服务器的连接已断开，请重新连接。")))
        << text.toStdString();
    // The driver's own words follow, for whoever looks the failure up.
    EXPECT_TRUE(text.contains(QStringLiteral("SQLSTATE"))) << text.toStdString();
}

// A database change whose answer never comes: the window waits beside the clock, and Cancel
// leaves it disconnected and ready to connect again.
TEST(LostConnection, HangingDatabaseChangeCanBeCancelled)
{
    SQLEXT_REQUIRE_SERVER(server);
    CuttableLink link(*server);
    WindowHarness h;
    link.logIn(h);
    ASSERT_TRUE(h.boxes.boxes.empty()) << h.boxes.boxes[0].text.toStdString();
    h.window->tmrNow()->setInterval(50);
    QSignalSpy ticks(h.window->tmrNow(), &QTimer::timeout);

    link.hold();
    auto *databases = h.find<QComboBox>("drpDatabase");
    databases->setFocus();
    QTest::keyClick(databases, Qt::Key_Down);
    ASSERT_TRUE(h.window->catalogueBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->cancelLoadButton()->isVisible(); }, 3000));
    EXPECT_GE(ticks.count(), 10);
    QTest::keyClick(databases, Qt::Key_Escape);
    EXPECT_FALSE(h.window->catalogueBusy());
    EXPECT_TRUE(h.boxes.boxes.empty());
    EXPECT_TRUE(h.find<QPushButton>("btnConnect")->isEnabled());
    EXPECT_EQ(databases->count(), 0);
    EXPECT_FALSE(h.window->controller().connected());
}
#endif

} // namespace
