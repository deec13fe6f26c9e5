#pragma once

// The ODBC connection string, rebuilt from the three boxes at every connect.

#include <string>
#include <string_view>

namespace sqlext {

// What the server box names: a host, and a port or an instance (at most one of them).
struct ServerAddress
{
    std::string host;
    std::string port;     // empty with an instance
    std::string instance; // empty unless "host\instance"
};

// Reads what SQL Server users type: ".", "(local)", "localhost" (the local server,
// 127.0.0.1), "host", "host,port", "host\instance", each optionally after "tcp:".
// Without a port or an instance the port is 1433.
ServerAddress parseServerBox(std::string_view text);

// "{value}" with every '}' doubled, so that no typed text can add keywords. FreeTDS reads a
// braced value up to the first "};" and takes "}}" as it stands, so for it nothing is
// doubled and a value holding "};" is refused (buildConnectionString throws DbError).
std::string braceValue(std::string_view value, bool doubleClosingBraces = true);

// The driver: SQLEXT_ODBC_DRIVER, else FreeTDS (Linux) or "ODBC Driver 18 for SQL Server"
// (Windows).
std::string odbcDriver();
bool isFreeTdsDriver(std::string_view driver);

// Starts in master; encryption is requested when the server offers it.
std::string buildConnectionString(std::string_view driver, std::string_view server,
                                  std::string_view user, std::string_view password);

} // namespace sqlext
