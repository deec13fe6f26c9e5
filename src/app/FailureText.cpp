#include "FailureText.h"

namespace sqlext {

namespace {

QString details(const FailureFacts &failure)
{
    QString text = QString::fromStdString(failure.message).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("（驱动没有给出说明）");
    if (!failure.sqlState.empty())
        text += QStringLiteral("\n\nSQLSTATE %1，错误号 %2")
                    .arg(QString::fromStdString(failure.sqlState))
                    .arg(failure.nativeCode);
    return text;
}

QString withDetails(const QString &headline, const FailureFacts &failure)
{
    return headline + QStringLiteral("\n\n") + details(failure);
}

bool contains(const std::string &text, const char *part)
{
    return QString::fromStdString(text).contains(QLatin1String(part), Qt::CaseInsensitive);
}

} // namespace

bool saysConnectionLost(const FailureFacts &failure)
{
    // Class 08 is the connection's own; HYT01 is the driver giving up on a silent server.
    const std::string &state = failure.sqlState;
    return state.rfind("08", 0) == 0 || state == "HYT01" ||
           contains(failure.message, "communication link") ||
           contains(failure.message, "connection is closed");
}

QString connectFailureText(const FailureFacts &failure, const ConnectTarget &target)
{
    const QString where =
        target.port.startsWith(QLatin1Char('\\'))
            ? QStringLiteral("主机 %1，实例 %2").arg(target.host, target.port.mid(1))
            : QStringLiteral("主机 %1，端口 %2").arg(target.host, target.port);
    if (failure.nativeCode == 18456 || failure.sqlState == "28000")
        return withDetails(
            QStringLiteral("服务器 %1（%2）拒绝了用户“%3”的登录。\n请检查用户名和密码。")
                .arg(target.server, where, target.user),
            failure);
    if (failure.sqlState == "HYT00" || contains(failure.message, "timeout") ||
        contains(failure.message, "timed out"))
        return withDetails(
            QStringLiteral(
                "连接服务器 %1（%2）超时：%3 秒内没有应答。\n"
                "请检查服务器是否在运行、端口是否正确；网络较慢时可在“超时”中设置更长的时间。")
                .arg(target.server, where)
                .arg(target.timeoutSeconds),
            failure);
    return withDetails(
        QStringLiteral("无法连接到服务器 %1（%2）。\n"
                       "请检查服务器名称和端口、服务器是否在运行，以及网络和防火墙。")
            .arg(target.server, where),
        failure);
}

QString lostConnectionText(const FailureFacts &failure)
{
    return withDetails(QStringLiteral("与服务器的连接已断开，请重新连接。\n"
                                      "（先按“断开”，再按“连接”。）"),
                       failure);
}

QString queryFailureText(const FailureFacts &failure)
{
    return withDetails(QStringLiteral("读取失败：服务器或驱动报告了错误。"), failure);
}

} // namespace sqlext
