-- Every built-in type of SQL Server with NULLs and edge values, in database Shop (run
-- shop.sql first). Runs unchanged on Microsoft SQL Server.
USE Shop;
GO
CREATE TABLE dbo.AllTypes (
    id int NOT NULL PRIMARY KEY,
    c_tinyint tinyint NULL,
    c_smallint smallint NULL,
    c_int int NULL,
    c_bigint bigint NULL,
    c_bit bit NULL,
    c_real real NULL,
    c_float float NULL,
    c_money money NULL,
    c_smallmoney smallmoney NULL,
    c_decimal decimal(38,10) NULL,
    c_numeric numeric(5,0) NULL,
    c_date date NULL,
    c_time time(7) NULL,
    c_datetime datetime NULL,
    c_smalldatetime smalldatetime NULL,
    c_datetime2 datetime2(7) NULL,
    c_datetimeoffset datetimeoffset(7) NULL,
    c_char char(10) NULL,
    c_varchar varchar(50) NULL,
    c_varcharmax varchar(max) NULL,
    c_text text NULL,
    c_nchar nchar(10) NULL,
    c_nvarchar nvarchar(50) NULL,
    c_nvarcharmax nvarchar(max) NULL,
    c_ntext ntext NULL,
    c_binary binary(8) NULL,
    c_varbinary varbinary(50) NULL,
    c_varbinarymax varbinary(max) NULL,
    c_image image NULL,
    c_uniqueidentifier uniqueidentifier NULL,
    c_sql_variant sql_variant NULL,
    c_xml xml NULL,
    c_sysname sysname NULL,
    c_hierarchyid hierarchyid NULL,
    c_geometry geometry NULL,
    c_geography geography NULL,
    c_rowversion rowversion
);
GO
-- Row 1: NULL in every nullable column.
INSERT INTO dbo.AllTypes (id) VALUES (1);

-- Row 2: smallest values.
INSERT INTO dbo.AllTypes (id, c_tinyint, c_smallint, c_int, c_bigint, c_bit, c_real, c_float,
    c_money, c_smallmoney, c_decimal, c_numeric, c_date, c_time, c_datetime, c_smalldatetime,
    c_datetime2, c_datetimeoffset, c_char, c_varchar, c_varcharmax, c_text, c_nchar,
    c_nvarchar, c_nvarcharmax, c_ntext, c_binary, c_varbinary, c_varbinarymax, c_image,
    c_uniqueidentifier, c_sql_variant, c_xml, c_sysname, c_hierarchyid, c_geometry,
    c_geography)
VALUES (2, 0, -32768, -2147483648, -9223372036854775808, 0, -3.40E+38, -1.79E+308,
    -922337203685477.5808, -214748.3648, -9999999999999999999999999999.9999999999, -99999,
    '0001-01-01', '00:00:00', '1753-01-01T00:00:00', '1900-01-01T00:00:00',
    '0001-01-01T00:00:00', '0001-01-01 00:00:00 -14:00', '', '', '', '', N'', N'', N'', N'',
    0x, 0x, 0x, 0x, '00000000-0000-0000-0000-000000000000', 0, N'<a>0</a>', N'',
    CAST(0x AS hierarchyid), CAST(0x00000000010C00000000000000000000000000000000 AS geometry),
    CAST(0xE6100000010C00000000000000000000000000000000 AS geography));

-- Row 3: largest values and longest texts.
INSERT INTO dbo.AllTypes (id, c_tinyint, c_smallint, c_int, c_bigint, c_bit, c_real, c_float,
    c_money, c_smallmoney, c_decimal, c_numeric, c_date, c_time, c_datetime, c_smalldatetime,
    c_datetime2, c_datetimeoffset, c_char, c_varchar, c_varcharmax, c_text, c_nchar,
    c_nvarchar, c_nvarcharmax, c_ntext, c_binary, c_varbinary, c_varbinarymax, c_image,
    c_uniqueidentifier, c_sql_variant, c_xml, c_sysname, c_hierarchyid, c_geometry,
    c_geography)
VALUES (3, 255, 32767, 2147483647, 9223372036854775807, 1, 3.40E+38, 1.79E+308,
    922337203685477.5807, 214748.3647, 9999999999999999999999999999.9999999999, 99999,
    '9999-12-31', '23:59:59.9999999', '9999-12-31T23:59:59.997', '2079-06-06T23:59:00',
    '9999-12-31T23:59:59.9999999', '9999-12-31 23:59:59.9999999 +14:00', 'abcdefghij',
    REPLICATE('x', 50), REPLICATE(CAST('long' AS varchar(max)), 5000), REPLICATE('t', 100),
    N'中文字符十个字符串啊', REPLICATE(N'长', 50), REPLICATE(CAST(N'长文' AS nvarchar(max)), 5000),
    N'ntext 中文', 0xFFFFFFFFFFFFFFFF, 0x00FF00FF,
    CAST(REPLICATE(CAST('ab' AS varchar(max)), 5000) AS varbinary(max)), 0x89504E470D0A1A0A,
    'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF', N'variant text',
    N'<root><item id="1">x &amp; y</item></root>', N'sysname_value',
    CAST(0x5AC0 AS hierarchyid),
    CAST(0x00000000010C000000000000F03F0000000000000040 AS geometry),
    CAST(0xE6100000010C00000000000049400000000000002440 AS geography));

-- Row 4: quotes, characters beyond the BMP, backslash before a line break, Chinese text,
-- fractional seconds that round.
INSERT INTO dbo.AllTypes (id, c_int, c_real, c_float, c_money, c_decimal, c_numeric, c_date,
    c_time, c_datetime, c_smalldatetime, c_datetime2, c_datetimeoffset, c_char, c_varchar,
    c_varcharmax, c_nchar, c_nvarchar, c_nvarcharmax, c_binary, c_uniqueidentifier,
    c_sql_variant)
VALUES (4, 0, 1.5, 0.1, 35.5, 35.5, 36, '2008-03-01', '12:34:56.1234567',
    '2008-03-01T12:34:56.789', '2008-03-01T12:34:29.998', '2008-03-01T12:34:56.1234567',
    '2008-03-01T12:34:56.1234567+08:00', 'it''s', 'say "hi" and it''s done',
    'back\' + CHAR(10) + 'slash and CR LF\' + CHAR(13) + CHAR(10) + 'end',
    N'😀', N'emoji 😀 clef 𝄞 中文', N'one line \
continued', 0x0102, '6F9619FF-8B86-D011-B42D-00C04FC964FF', 42);
GO

-- Each fractional-second precision of time, datetime2 and datetimeoffset.
CREATE TABLE dbo.TimePrecision (
    id int NOT NULL PRIMARY KEY,
    t0 time(0), t1 time(1), t2 time(2), t3 time(3), t4 time(4), t5 time(5), t6 time(6),
    t7 time(7),
    d0 datetime2(0), d1 datetime2(1), d2 datetime2(2), d3 datetime2(3), d4 datetime2(4),
    d5 datetime2(5), d6 datetime2(6), d7 datetime2(7),
    o0 datetimeoffset(0), o3 datetimeoffset(3), o7 datetimeoffset(7)
);
INSERT INTO dbo.TimePrecision VALUES (1,
    '12:34:56.5555555', '12:34:56.5555555', '12:34:56.5555555', '12:34:56.5555555',
    '12:34:56.5555555', '12:34:56.5555555', '12:34:56.5555555', '12:34:56.5555555',
    '2008-03-01T12:34:56.5555555', '2008-03-01T12:34:56.5555555',
    '2008-03-01T12:34:56.5555555', '2008-03-01T12:34:56.5555555',
    '2008-03-01T12:34:56.5555555', '2008-03-01T12:34:56.5555555',
    '2008-03-01T12:34:56.5555555', '2008-03-01T12:34:56.5555555',
    '2008-03-01T12:34:56.5555555-05:30', '2008-03-01T12:34:56.5555555-05:30',
    '2008-03-01T12:34:56.5555555-05:30');
INSERT INTO dbo.TimePrecision (id, t0, d0, o0) VALUES (2, '23:59:58.9', '2008-12-31T23:59:59.5',
    '2008-12-31T23:59:59.5+00:00');
GO
