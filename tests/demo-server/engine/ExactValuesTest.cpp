// Values that a script only restores when the server reads them as SQL Server does:
// sql_variant base types and comparisons, real against decimal constants, line
// continuations, lone surrogates.

#include "EngineTestSupport.h"

namespace demo::test {
namespace {

class ExactValues : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        RecordingSink load;
        engine->loadScript(readFile(std::string(DEMO_SAMPLES_DIR) + "/exact.sql"), load);
        ASSERT_EQ(load.errorText(), "");
    }

    std::string count(const std::string &from)
    {
        const auto r = rows("select count(*) from " + from);
        return r.empty() ? std::string() : r[0];
    }
};

TEST_F(ExactValues, VariantPropertiesGiveBaseTypeAndShape)
{
    const std::string p = "sql_variant_property(v, '";
    EXPECT_EQ(rows("select " + p + "BaseType'), " + p + "Precision'), " + p + "Scale'), " + p +
                   "MaxLength') from Variants where k = CAST(5 AS int) or k = N'5' or "
                   "k = CAST('7.25' AS decimal(9,2)) or k = CAST(0x0102FF AS varbinary(3)) or "
                   "k = CAST('2008-03-01T09:30:00.997' AS datetime) or k = CAST(6 AS real) "
                   "order by 1"),
              (std::vector<std::string>{"datetime|23|3|8", "decimal|9|2|5", "int|10|0|4",
                                        "nvarchar|0|0|4", "real|24|0|4", "varbinary|0|0|3"}));
    EXPECT_EQ(rows("select sql_variant_property(v, 'BaseType') from Variants "
                   "where k = CAST(11 AS int)"),
              std::vector<std::string>{"NULL"});
}

TEST_F(ExactValues, VariantsAreEqualOnlyWithinTheirTypeFamily)
{
    const struct
    {
        const char *value;
        const char *rows; // how many keys of Variants equal it
    } cases[] = {
        {"CAST(5 AS int)", "1"},
        {"5", "1"},
        {"CAST(5 AS bigint)", "1"},       // exact numbers: one family
        {"CAST(5 AS decimal(3,1))", "1"}, //
        {"N'5'", "1"},                    // Unicode and char: one family
        {"'5'", "1"},                     //
        {"5E0", "1"},                     // float: a family of its own
        {"CAST(5 AS real)", "1"},         //
        {"CAST('7.250' AS decimal(9,3))", "1"},
        {"CAST(0x0102FF AS varbinary(3))", "1"},
        {"CAST(0x0102FF00 AS varbinary(4))", "0"},
        {"CAST('2008-03-01T09:30:00.997' AS datetime2(3))", "1"},
        {"CAST('ABC' AS varchar(3))", "1"}, // the collation ignores case
        {"CAST(6 AS int)", "0"},            // the 6 is a real
    };
    for (const auto &c : cases)
        EXPECT_EQ(count(std::string("Variants where k = ") + c.value), c.rows) << c.value;
    // A key that equals one by those rules is a duplicate.
    for (const char *value : {"CAST(5 AS bigint)", "CAST('ABC' AS char(3))", "CAST(5 AS numeric)"})
        EXPECT_EQ(
            run(std::string("insert into Variants (k) values (") + value + ")").errorNumbers(),
            std::vector<int32_t>{2627})
            << value;
    EXPECT_EQ(run("insert into Variants (k) values (CAST(5 AS real))").errorNumbers(),
              std::vector<int32_t>{2627}); // float 5 is there
    EXPECT_EQ(run("update Variants set k = CAST(5 AS smallint) where k = 11").errorNumbers(),
              std::vector<int32_t>{2627});
    EXPECT_EQ(run("insert into Variants (k) values (CAST(12 AS int))").errorText(), "");
    // A CAST into a variant keeps the type it names.
    run("create table V2 (v sql_variant)");
    run("insert into V2 values (CAST(0x0102FF AS varbinary(3))), (CAST('12.5' AS decimal(9,2))),"
        " (CAST(N'ab' AS nvarchar(2))), (5)");
    EXPECT_EQ(rows("select sql_variant_property(v, 'BaseType') from V2 order by 1"),
              (std::vector<std::string>{"decimal", "int", "nvarchar", "varbinary"}));
}

TEST_F(ExactValues, RealTakesDecimalConstantsAsReal)
{
    // 0.1 against a real is 0.1 as real; a float constant widens the real instead.
    EXPECT_EQ(rows("select note from RealKey where r = 0.1"), std::vector<std::string>{"tenth"});
    EXPECT_EQ(rows("select note from RealKey where r = 0.10000000149011612E0"),
              std::vector<std::string>{"tenth"});
    EXPECT_EQ(count("RealKey where r = 1E-10"), "0");
    EXPECT_EQ(rows("select note from RealKey where r = 1.000000013351432E-10"),
              std::vector<std::string>{"tiny"});
    EXPECT_EQ(run("insert into RealKey (r) values (3.4028235E38)").errorNumbers(),
              std::vector<int32_t>{8115});
}

TEST_F(ExactValues, OnlyLfOrCrLfAfterABackslashContinuesALiteral)
{
    EXPECT_EQ(rows("select N'a\\\nb', N'c\\\r\nd', N'e\\\rf'"),
              std::vector<std::string>{"ab|cd|e\\\rf"});
}

TEST_F(ExactValues, LoneSurrogatesAreStoredAndFound)
{
    EXPECT_EQ(rows("select n from OddText where k = N'high' + NCHAR(55296)"),
              std::vector<std::string>{"x\xED\xA0\x80y"});
    EXPECT_EQ(count("OddText where n = NCHAR(56320)"), "1");
    EXPECT_EQ(rows("select datalength(n) from OddText where k = N'high' + NCHAR(55296)"),
              std::vector<std::string>{"6"});
}

TEST_F(ExactValues, DatetimeoffsetMustBeInRangeAsAnInstant)
{
    for (const char *text : {"0001-01-01T00:00:00+01:00", "9999-12-31T23:00:00-02:00"})
        EXPECT_EQ(run(std::string("select CAST('") + text + "' AS datetimeoffset)").errorNumbers(),
                  std::vector<int32_t>{242})
            << text;
    EXPECT_EQ(rows("select CAST('0001-01-01T01:00:00+01:00' AS datetimeoffset(7))"),
              std::vector<std::string>{"0001-01-01 01:00:00.0000000 +01:00"});
}

TEST_F(ExactValues, ReplicateRepeatsBinaryAsBytes)
{
    EXPECT_EQ(rows("select REPLICATE(0x0102, 3), datalength(REPLICATE(0x0102, 5000))"),
              std::vector<std::string>{"0x010201020102|8000"});
}

} // namespace
} // namespace demo::test
