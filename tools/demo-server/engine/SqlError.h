#pragma once

#include "Engine.h"

#include <stdexcept>
#include <string>

namespace demo {

// How far an error reaches in a batch, as on SQL Server: some end only the statement,
// others (compile errors, conversion failures) end the whole batch.
enum class ErrorScope { Statement, Batch };

class SqlError : public std::runtime_error
{
public:
    SqlError(int32_t number, uint8_t severity, std::string text,
             ErrorScope scope = ErrorScope::Batch, uint8_t state = 1)
        : std::runtime_error(text)
        , m_message{number, state, severity, std::move(text), 1}
        , m_scope(scope)
    {}

    const Message &message() const { return m_message; }
    void setLine(int32_t line) { m_message.line = line; }
    ErrorScope scope() const { return m_scope; }

private:
    Message m_message;
    ErrorScope m_scope;
};

// SQL Server message texts used in more than one place.
namespace err {
SqlError syntaxNear(const std::string &token, bool keyword);
SqlError invalidObject(const std::string &name);
SqlError invalidColumn(const std::string &name);
SqlError unsupported(const std::string &what);
} // namespace err

} // namespace demo
