#pragma once

// Texts shown to the user by the script buttons.

#include <string_view>

namespace sqlext::messages {

inline constexpr std::string_view kCaption = "消息";
inline constexpr std::string_view kNoColumnSelected = "请先选择需要生成SQL的数据表字段。";
inline constexpr std::string_view kNoRowSelected = "请先选择需要生成SQL的数据表数据。";
inline constexpr std::string_view kRowversionNotAltered =
    "SQL Server 不能修改 rowversion（timestamp）字段，未生成修改语句的字段：";
inline constexpr std::string_view kNoKey = "数据表没有主键或唯一键，无法生成该语句。";
inline constexpr std::string_view kNoSettableColumn =
    "数据表没有可修改的非键字段，无法生成修改语句。";

} // namespace sqlext::messages
