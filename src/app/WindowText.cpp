#include "WindowText.h"

#include "FailureText.h"

#include <QLocale>

namespace sqlext {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString countText(std::size_t n)
{
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    return chinese.toString(qulonglong(n));
}

QString errorText(const std::string &message, const std::string &sqlState, long nativeCode)
{
    if (sqlState.empty())
        return fromUtf8(message);
    return queryFailureText({message, sqlState, nativeCode});
}

} // namespace sqlext
