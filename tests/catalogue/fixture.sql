-- Tables for the catalogue tests. Runs unchanged on SQL Server 2008 and later:
-- sqlcmd -S <server> -U <user> -i fixture.sql
create database SqlextCat
GO
use SqlextCat
GO
create schema sales
GO
create table Goods (id int not null primary key, title varchar(40) null, price decimal(9,2) null,
    instock bit null, added datetime null)
insert into Goods (id, title, price, instock, added) values
    (7, 'Green tea', 35.5, 1, '2008-03-01T00:00:00'),
    (8, 'Chef''s knife', NULL, NULL, '2008-03-02T09:30:00'),
    (9, 'Oolong', 12, 0, '2008-03-03T10:00:00.123')
create table KeyClustered (a int not null, b int not null, v varchar(10) null,
    constraint PK_KeyClustered primary key clustered (b, a))
insert into KeyClustered (a, b, v) values (1, 2, 'x')
create table KeyNonclustered (id int not null, code char(4) not null,
    constraint PK_KeyNonclustered primary key nonclustered (code))
create clustered index CX_KeyNonclustered on KeyNonclustered (id)
create table KeyUnique (id int null, code1 int not null, code2 int not null, code3 int not null,
    note varchar(10) null)
create unique index UX_KeyUnique_nullable on KeyUnique (id)
create unique index UX_KeyUnique_three on KeyUnique (code1, code2, code3)
create unique index UX_KeyUnique_two on KeyUnique (code2, code1)
create table KeyNonUniqueClustered (id int not null, v int null)
create clustered index CX_KeyNonUniqueClustered on KeyNonUniqueClustered (id)
create table Heap (at datetime null, msg nvarchar(100) null)
create table sales.Orders (id int not null primary key, qty smallint not null)
insert into sales.Orders (id, qty) values (1, 5)
create table [Order Details] (id int not null primary key, [unit price] money null)
create table [O'Brien] (id int not null primary key)
create table [Odd]]Name] (id int not null primary key, [a]]b] int null)
insert into [Odd]]Name] (id, [a]]b]) values (1, 2)
create table dtproperties (id int not null)
create table Special (id int identity(1,1) not null primary key, qty int not null,
    total as (qty * 2), rv rowversion)
insert into Special (qty) values (3)
create table Unicode (id int not null primary key, n nvarchar(40) null, v varchar(40) null)
insert into Unicode (id, n, v) values (1, N'绿茶 𝄞 😀', N'café €‚ŠŸ ÿ' + NCHAR(129)), (2, N'', '')
create table AllTypes (id int not null primary key,
    c_tinyint tinyint null, c_smallint smallint null, c_int int null, c_bigint bigint null,
    c_bit bit null, c_real real null, c_float float null, c_decimal decimal(18,4) null,
    c_decint decimal(9,0) null, c_numeric numeric(38,10) null, c_money money null,
    c_smallmoney smallmoney null, c_char char(5) null, c_varchar varchar(20) null,
    c_varcharmax varchar(max) null, c_text text null, c_nchar nchar(5) null,
    c_nvarchar nvarchar(20) null, c_nvarcharmax nvarchar(max) null, c_ntext ntext null,
    c_xml xml null, c_binary binary(4) null, c_varbinary varbinary(10) null,
    c_varbinarymax varbinary(max) null, c_image image null, c_date date null,
    c_time time(3) null, c_datetime datetime null, c_smalldatetime smalldatetime null,
    c_datetime2 datetime2(7) null, c_dto datetimeoffset(2) null, c_guid uniqueidentifier null,
    c_variant sql_variant null, c_sysname sysname null, c_hierarchyid hierarchyid null)
insert into AllTypes values (1, 255, -32768, -2147483648, -9223372036854775808, 1, 1.5,
    -2.5E-300, 12345678901234.5678, 123456789, 1234567890123456789012345678.0123456789,
    922337203685477.5807, -214748.3648, 'ab', 'it''s', 'long text', 'old text', N'中文',
    N'𝄞 clef', N'max 😀', N'ntext 中', N'<a>1</a>', 0x00FF, 0x, 0xDEADBEEF, 0x0102,
    '9999-12-31', '23:59:59.997', '1753-01-01T00:00:00', '2079-06-06T23:59:00',
    '0001-01-01T00:00:00', '2008-03-01T09:30:00.12+08:00',
    '6F9619FF-8B86-D011-B42D-00C04FC964FF', 'variant', N'dbo', CAST(0x58 AS hierarchyid))
insert into AllTypes (id) values (2)
-- Values whose text forms sit at the edges of their types: rounding of datetime's 1/300 s,
-- first and last days, offsets below zero hours, every digit of decimal(38) and money.
create table EdgeValues (id int not null primary key, c_datetime datetime null,
    c_smalldatetime smalldatetime null, c_date date null, c_time0 time(0) null,
    c_time7 time(7) null, c_dt2_0 datetime2(0) null, c_dt2_3 datetime2(3) null,
    c_dt2_7 datetime2(7) null, c_dto0 datetimeoffset(0) null, c_dto7 datetimeoffset(7) null,
    c_dec38 decimal(38,0) null, c_frac38 decimal(38,38) null, c_num5 numeric(5,5) null,
    c_money money null, c_smallmoney smallmoney null)
insert into EdgeValues values
    (1, '2008-03-01T09:30:00.003', '1900-01-01T00:00:00', '0001-01-01', '00:00:00',
     '00:00:00.0000001', '0001-01-01T00:00:00', '1999-12-31T23:59:59.999',
     '9999-12-31T23:59:59.9999999', '2008-03-01T09:30:00-05:30',
     '0001-01-01T00:00:00.0000001-14:00', 99999999999999999999999999999999999999,
     0.00000000000000000000000000000000000001, -0.00001, -922337203685477.5808, -214748.3648),
    (2, '2008-03-01T09:30:00.007', '2079-06-06T23:59:00', '9999-12-31', '23:59:59',
     '23:59:59.9999999', '9999-12-31T23:59:59', '2008-03-01T09:30:00.001',
     '2008-03-01T09:30:00.1200000', '9999-12-31T23:59:59+00:30',
     '9999-12-31T23:59:59.9999999+14:00', -99999999999999999999999999999999999999,
     -0.99999999999999999999999999999999999999, 0.00000, 922337203685477.5807, 214748.3647),
    (3, '9999-12-31T23:59:59.997', '2008-03-01T09:30:00', '2008-02-29', '12:00:00',
     '09:30:00.1234567', '2008-03-01T09:30:00', '2008-03-01T09:30:00', '2008-03-01T09:30:00',
     '2008-03-01T00:00:00-00:30', '2008-03-01T09:30:00.5-08:00', 0, 0, 0.1, 0.0001, -0.0001),
    (4, '1753-01-01T00:00:00.000', '2008-03-01T09:30:29', null, null, null, null, null, null,
     '2008-03-01T09:30:00-14:00', '2008-03-01T09:30:00+00:00', 1, null, null, 0, 0),
    (5, '2008-03-01T23:59:59.997', null, null, null, null, null, null, null, null, null, null,
     null, null, -0.5, null),
    (6, '2008-03-01T09:30:00.500', null, null, null, null, null, null, null, null, null, null,
     null, null, null, null),
    (7, '2008-03-01T09:30:00.990', null, null, null, null, null, null, null, null, null, null,
     null, null, null, null)
GO
create database [Sqlext O'Cat]]]
GO
use [Sqlext O'Cat]]]
GO
create table [Odd Table] (id int not null primary key, v nvarchar(10) null)
insert into [Odd Table] (id, v) values (1, N'x')
GO
