#pragma once

#include <QString>

#include <string>

namespace sqlext {

// A failure as the driver or the server reported it.
struct FailureFacts
{
    std::string message;
    std::string sqlState;
    long nativeCode = 0;
};

// Where a connect went: the server box as typed, and what it was read as.
struct ConnectTarget
{
    QString server;
    QString host;
    QString port; // or the instance, "\\name"
    QString user;
    int timeoutSeconds = 15;
};

// The text of the window's error boxes: first what happened and what to do, in the window's
// language, then the driver's or server's own text with its SQLSTATE and native code, so
// that the failure can still be looked up.
QString connectFailureText(const FailureFacts &failure, const ConnectTarget &target);
QString lostConnectionText(const FailureFacts &failure);
QString queryFailureText(const FailureFacts &failure);

// Whether a failure of a query on an open connection says the connection itself is gone.
bool saysConnectionLost(const FailureFacts &failure);

} // namespace sqlext
