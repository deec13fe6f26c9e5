-- Tables whose rows only survive a script when every value and every key is written
-- exactly: variants of every base type, real and float keys, key choices that must not be
-- taken, look-alike table names, control characters, lone surrogates, text outside ASCII
-- in varchar, names outside ASCII. In database Shop (run shop.sql first). Runs unchanged
-- on Microsoft SQL Server.
USE Shop;
GO

-- sql_variant of every base type, also as the key: 5, N'5' and 5E0 are three rows.
CREATE TABLE dbo.Variants (
    k sql_variant NOT NULL PRIMARY KEY,
    v sql_variant NULL
);
INSERT INTO dbo.Variants (k, v) VALUES
    (CAST(5 AS int), CAST(5 AS int)),
    (CAST(N'5' AS nvarchar(1)), CAST(N'ab' AS nvarchar(2))),
    (CAST(5 AS float), CAST(0.1 AS float)),
    (CAST(2 AS tinyint), CAST(255 AS tinyint)),
    (CAST(3 AS smallint), CAST(-32768 AS smallint)),
    (CAST(4 AS bigint), CAST(-9223372036854775808 AS bigint)),
    (CAST(1 AS bit), CAST(0 AS bit)),
    (CAST(6 AS real), CAST(0.1 AS real)),
    (CAST('7.25' AS decimal(9,2)), CAST('12.5' AS decimal(9,2))),
    (CAST('8' AS numeric(38,10)), CAST('-1234567890123456789012345678.0123456789' AS numeric(38,10))),
    (CAST('9.5' AS money), CAST('-922337203685477.5808' AS money)),
    (CAST('10.25' AS smallmoney), CAST('214748.3647' AS smallmoney)),
    (CAST('2008-03-01' AS date), CAST('0001-01-01' AS date)),
    (CAST('09:30:00.1234567' AS time(7)), CAST('23:59:59.9999999' AS time(7))),
    (CAST('2008-03-01T09:30:00.997' AS datetime), CAST('1753-01-01T00:00:00.003' AS datetime)),
    (CAST('2008-03-01T09:30:00' AS smalldatetime), CAST('2079-06-06T23:59:00' AS smalldatetime)),
    (CAST('2008-03-01T09:30:00.1234567' AS datetime2(7)),
     CAST('9999-12-31T23:59:59.9999999' AS datetime2(7))),
    (CAST('2008-03-01T09:30:00.1234567+08:00' AS datetimeoffset(7)),
     CAST('2008-03-01T09:30:00.5-05:30' AS datetimeoffset(7))),
    (CAST('chr' AS char(3)), CAST('it''s' AS char(6))),
    (CAST('abc' AS varchar(10)), CAST('café' AS varchar(10))),
    (CAST(N'中文' AS nchar(2)), CAST(N'𝄞' AS nchar(2))),
    (CAST(0x0102FF AS varbinary(3)), CAST(0x0102FF AS varbinary(3))),
    (CAST(0x0A0B AS binary(2)), CAST(0x00 AS binary(1))),
    (CAST('6F9619FF-8B86-D011-B42D-00C04FC964FF' AS uniqueidentifier),
     CAST('00000000-0000-0000-0000-000000000001' AS uniqueidentifier)),
    (CAST(11 AS int), NULL);

-- real and float keys at their edges: a key written as a decimal constant, or a real
-- written with its float text, matches no row.
CREATE TABLE dbo.RealKey (
    r real NOT NULL PRIMARY KEY,
    f float NULL,
    note nvarchar(20) NULL
);
INSERT INTO dbo.RealKey (r, f, note) VALUES
    (1E-10, 1E-10, N'tiny'),
    (0.1, 0.1, N'tenth'),
    (3.4028234663852886E38, 1.7976931348623157E308, N'largest'),
    (-1.1754943508222875E-38, 2.2250738585072014E-308, N'smallest normal'),
    (1.401298464324817E-45, 4.9406564584124654E-324, N'denormal'),
    (0, -0.0, N'zero');
CREATE TABLE dbo.FloatKey (
    f float NOT NULL PRIMARY KEY,
    note nvarchar(20) NULL
);
INSERT INTO dbo.FloatKey (f, note) VALUES
    (0.1, N'tenth'), (1E-10, N'tiny'), (1.7976931348623157E308, N'largest'),
    (4.9406564584124654E-324, N'denormal'), (-123456789.123456789, N'negative');

-- A unique index on a rowversion column is no row key: its values are this database's own.
CREATE TABLE dbo.KeyChoice (
    rv rowversion NOT NULL,
    code int NOT NULL,
    note nvarchar(20) NULL
);
CREATE UNIQUE INDEX UX_KeyChoice_rv ON dbo.KeyChoice (rv);
CREATE UNIQUE INDEX UX_KeyChoice_code ON dbo.KeyChoice (code);
INSERT INTO dbo.KeyChoice (code, note) VALUES (1, N'one'), (2, N'two'), (3, NULL);

-- Look-alike names: a dbo table named "sales.Customer" beside sales.Customer, and tables
-- whose names differ only by a leading blank.
CREATE TABLE dbo.[sales.Customer] (
    id int NOT NULL PRIMARY KEY,
    note nvarchar(40) NULL
);
INSERT INTO dbo.[sales.Customer] (id, note) VALUES (1, N'dbo, not sales'), (2, NULL);
CREATE TABLE dbo.[lead] (
    id int NOT NULL PRIMARY KEY,
    note nvarchar(20) NULL
);
INSERT INTO dbo.[lead] (id, note) VALUES (1, N'lead'), (2, N'lead 2');
CREATE TABLE dbo.[ lead] (
    id int NOT NULL PRIMARY KEY,
    note nvarchar(20) NULL
);
INSERT INTO dbo.[ lead] (id, note) VALUES (1, N'blank lead'), (3, N'blank lead 3');

-- Characters that files and clipboards do not keep, in values and in keys.
CREATE TABLE dbo.OddText (
    k nvarchar(20) NOT NULL PRIMARY KEY,
    n nvarchar(40) NULL,
    v varchar(40) NULL
);
INSERT INTO dbo.OddText (k, n, v) VALUES
    (N'a' + NCHAR(0) + N'b', N'nul' + NCHAR(0), 'nul' + CHAR(0) + 'x'),
    (N'high' + NCHAR(55296), N'x' + NCHAR(55296) + N'y', 'esc' + CHAR(27) + '[0m'),
    (NCHAR(56320) + N'low', NCHAR(56320), 'bell' + CHAR(7)),
    (N'cr' + NCHAR(13), N'lone' + NCHAR(13) + N'cr', 'cr' + CHAR(13) + CHAR(10) + 'lf'),
    (N'pair 😀', N'tab' + NCHAR(9) + N'lf' + NCHAR(10), 'back\' + CHAR(13) + 'cr'),
    (N'plain', NCHAR(1) + NCHAR(31) + NCHAR(127), '');

-- varchar text outside ASCII, as key and value: a '...' literal would be read in the
-- target database's code page.
CREATE TABLE dbo.Latin (
    v varchar(20) NOT NULL PRIMARY KEY,
    w varchar(20) NULL
);
INSERT INTO dbo.Latin (v, w) VALUES ('café', 'Zoë'), ('naïve', NULL), ('plain', 'ASCII');

-- Column names that are no regular identifiers although they are not ASCII.
CREATE TABLE dbo.[名称] (
    [面积㎡] int NOT NULL PRIMARY KEY,
    [价格￥] decimal(9,2) NULL,
    [é] int NULL,
    [区域2] nvarchar(10) NULL
);
INSERT INTO dbo.[名称] ([面积㎡], [价格￥], [é], [区域2]) VALUES (1, 9.5, 2, N'东'),
    (2, NULL, NULL, NULL);
GO
