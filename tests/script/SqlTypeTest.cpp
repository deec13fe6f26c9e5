#include "SqlType.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace sqlext;

// A second row with the same name would never be found; upper case would never match the
// lowered names callers look up.
TEST(SqlTypeTest, EveryNameIsLowerCaseAndFoundAsItsOwnRow)
{
    std::set<std::string_view> seen;
    for (const SqlType &type : sqlTypes()) {
        EXPECT_TRUE(seen.insert(type.name).second) << type.name;
        for (const char c : type.name)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << type.name;
        EXPECT_EQ(findSqlType(type.name), &type) << type.name;
    }
    for (const char *name : {"NVARCHAR", "nvarchar(10)", "", "dbo.Phone", "udt"})
        EXPECT_EQ(findSqlType(name), nullptr) << name;
}

// The readers and writers combine columns of a row; these combinations keep them agreeing.
TEST(SqlTypeTest, RowsAgreeWithThemselves)
{
    for (const SqlType &type : sqlTypes()) {
        const std::string name(type.name);
        if (type.has(kMaxable)) {
            EXPECT_EQ(type.size, TypeClass::Length) << name;
        } else if (type.maxField != type.field) {
            EXPECT_EQ(name, "sysname"); // nvarchar under another name
        }
        if (type.has(kUnicode)) {
            EXPECT_EQ(type.literal, LiteralKind::UnicodeText) << name;
        }
        if (type.has(kClrBuiltIn)) {
            EXPECT_EQ(type.literal, LiteralKind::Binary) << name;
            EXPECT_EQ(type.read, ReadKind::Binary) << name;
            EXPECT_TRUE(type.has(kAlwaysLong)) << name;
        }
        if (type.read == ReadKind::Binary) {
            EXPECT_EQ(type.literal, LiteralKind::Binary) << name;
        }
    }
}
