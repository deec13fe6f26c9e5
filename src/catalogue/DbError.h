#pragma once

#include <stdexcept>
#include <string>

namespace sqlext {

// The one failure type of the catalogue layer: the driver's or the server's message,
// with its SQLSTATE and native error number (0 when the failure is our own).
class DbError : public std::runtime_error
{
public:
    DbError(const std::string &message, std::string sqlState = {}, long nativeError = 0)
        : std::runtime_error(message)
        , m_sqlState(std::move(sqlState))
        , m_nativeError(nativeError)
    {}

    const std::string &sqlState() const { return m_sqlState; }
    long nativeError() const { return m_nativeError; }

private:
    std::string m_sqlState;
    long m_nativeError = 0;
};

} // namespace sqlext
