-- Sample database Shop: the tables the tool's examples use, and tables that exercise its
-- corner cases (key kinds, odd names, other schemas, identity, computed and rowversion
-- columns, Chinese text). Runs unchanged on Microsoft SQL Server (sqlcmd -i shop.sql).
CREATE DATABASE Shop;
GO
USE Shop;
GO
CREATE SCHEMA sales;
GO

-- Clustered primary key on one column.
CREATE TABLE dbo.Goods (
    id int NOT NULL PRIMARY KEY,
    title varchar(50) NOT NULL,
    price decimal(9,2) NULL,
    instock bit NULL,
    added datetime NULL
);
INSERT INTO dbo.Goods (id, title, price, instock, added) VALUES
    (1, 'Black tea', 12.00, 1, '2008-01-15T00:00:00'),
    (2, 'Oolong', 48.25, 1, '2008-01-20T10:15:00'),
    (3, 'Sencha', 29.90, 0, '2008-02-01T08:00:00'),
    (4, 'Jasmine pearls', 55.00, 1, '20080205 14:30'),
    (5, 'Tea cups (set of 6)', 89.99, 1, '2008-02-11T16:45:30.500'),
    (6, 'Kettle', 159.00, 0, NULL),
    (7, 'Green tea', 35.5, 1, '2008-03-01'),
    (8, 'Chef''s knife', NULL, NULL, '2008-03-02 09:30'),
    (9, 'Teapot "Classic"', 129.90, 1, '2008-03-05T17:45:10.250'),
    (10, 'Matcha', 75.40, 1, '2008-03-09T12:00:00');

-- Composite clustered key.
CREATE TABLE dbo.OrderLine (
    orderno int NOT NULL,
    [lineno] int NOT NULL,
    qty int NOT NULL,
    note nvarchar(100) NULL,
    CONSTRAINT PK_OrderLine PRIMARY KEY CLUSTERED (orderno, [lineno])
);
INSERT INTO dbo.OrderLine (orderno, [lineno], qty, note) VALUES
    (1001, 1, 2, N'gift wrap'),
    (1001, 2, 1, NULL),
    (1002, 1, 10, N'送货上门'),
    (1003, 1, 3, N'O''Neil asked twice');

-- A heap: no index at all.
CREATE TABLE dbo.Log (
    at datetime NOT NULL,
    msg nvarchar(200) NULL
);
INSERT INTO dbo.Log (at, msg) VALUES
    ('2008-03-01T09:00:00', N'started'),
    ('2008-03-01T09:00:00', N'started'),
    ('2008-03-01T09:05:12.997', N'order 1001 placed'),
    ('2008-03-01T09:06:00', NULL);

-- Every column is part of the key.
CREATE TABLE dbo.Pair (
    a int NOT NULL,
    b int NOT NULL,
    PRIMARY KEY (a, b)
);
INSERT INTO dbo.Pair (a, b) VALUES (1, 1), (1, 2), (2, 1);

-- Non-unique clustered index: no key.
CREATE TABLE dbo.Visit (
    page varchar(100) NOT NULL,
    at datetime2(3) NOT NULL
);
CREATE CLUSTERED INDEX IX_Visit_at ON dbo.Visit (at);
INSERT INTO dbo.Visit (page, at) VALUES
    ('/index', '2008-03-01T10:00:00.123'),
    ('/goods', '2008-03-01T10:00:00.123'),
    ('/cart', '2008-03-01T10:01:30');

-- Primary key that is not clustered, beside a clustered non-unique index.
CREATE TABLE dbo.Supplier (
    code char(5) NOT NULL PRIMARY KEY NONCLUSTERED,
    name nvarchar(60) NOT NULL,
    city nvarchar(40) NULL
);
CREATE CLUSTERED INDEX IX_Supplier_city ON dbo.Supplier (city);
INSERT INTO dbo.Supplier (code, name, city) VALUES
    ('S0001', N'Hangzhou Tea Co.', N'杭州'),
    ('S0002', N'Kyoto Ceramics', N'京都'),
    ('S0003', N'Steel & Edge', NULL);

-- No primary key; a unique index over non-nullable columns is the row identifier.
CREATE TABLE dbo.Tag (
    label nvarchar(40) NOT NULL,
    color varchar(7) NULL
);
CREATE UNIQUE NONCLUSTERED INDEX UX_Tag_label ON dbo.Tag (label);
INSERT INTO dbo.Tag (label, color) VALUES (N'new', '#00FF00'), (N'sale', '#FF0000'),
    (N'热卖', NULL);

-- Identity, computed and rowversion columns.
CREATE TABLE dbo.Invoice (
    id int IDENTITY(100, 5) NOT NULL PRIMARY KEY,
    customer nvarchar(50) NOT NULL,
    qty int NOT NULL,
    unitprice money NOT NULL,
    total AS qty * unitprice,
    issued date NOT NULL DEFAULT '2008-03-01',
    ver rowversion
);
INSERT INTO dbo.Invoice (customer, qty, unitprice) VALUES (N'Anna', 2, 35.50);
INSERT INTO dbo.Invoice (customer, qty, unitprice, issued) VALUES
    (N'王小明', 1, 129.90, '2008-03-05'),
    (N'Zoë', 12, 0.0001, '2008-03-06');

-- Names with blanks, apostrophes and closing brackets.
CREATE TABLE dbo.[Order Details] (
    [Order ID] int NOT NULL,
    [Unit Price] money NULL,
    [Item's note] varchar(40) NULL,
    CONSTRAINT [PK Order Details] PRIMARY KEY ([Order ID])
);
INSERT INTO dbo.[Order Details] ([Order ID], [Unit Price], [Item's note]) VALUES
    (1, 9.99, 'it''s fine'), (2, NULL, 'a]b');
CREATE TABLE dbo.[O'Brien's Notes] (
    id int NOT NULL PRIMARY KEY,
    [text] varchar(100) NULL
);
INSERT INTO dbo.[O'Brien's Notes] (id, [text]) VALUES (1, 'first'), (2, '');
CREATE TABLE dbo.[Odd]]Name] (
    [a]]b] int NOT NULL PRIMARY KEY,
    [c d] nvarchar(10) NULL
);
INSERT INTO dbo.[Odd]]Name] ([a]]b], [c d]) VALUES (1, N'x'), (2, NULL);

-- A table in another schema, with Chinese names and text.
CREATE TABLE sales.Customer (
    id int IDENTITY(1, 1) NOT NULL,
    name nvarchar(100) NOT NULL,
    city nvarchar(40) NULL,
    [备注] nvarchar(200) NULL,
    CONSTRAINT PK_Customer PRIMARY KEY CLUSTERED (id)
);
INSERT INTO sales.Customer (name, city, [备注]) VALUES
    (N'王小明', N'北京', N'老客户'),
    (N'李华', N'上海', NULL),
    (N'Anna Schmidt', N'Berlin', N'prefers email');
CREATE TABLE sales.[价格表] (
    [编号] int NOT NULL PRIMARY KEY,
    [名称] nvarchar(50) NOT NULL,
    [价格] decimal(10,2) NULL
);
INSERT INTO sales.[价格表] ([编号], [名称], [价格]) VALUES (1, N'龙井', 128.00), (2, N'普洱', NULL);
GO
