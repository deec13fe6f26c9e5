"""Drives the demo server with pytds (Debian's python3-tds), an independent TDS client.

Usage: pytds_client.py PORT PASSWORD. Prints one line per failed check and exits 1 if any.
The expected values mirror the fake engine's "types" row.
"""

import datetime
import decimal
import sys
import uuid

import pytds

port = int(sys.argv[1])
password = sys.argv[2]
failures = []


def check(what, got, expected):
    if got != expected or type(got) is not type(expected):
        failures.append("%s: got %r, expected %r" % (what, got, expected))


def connect(**kwargs):
    args = dict(server="127.0.0.1", port=port, user="sa", password=password,
                login_timeout=5, timeout=20)
    args.update(kwargs)
    return pytds.connect(**args)


# A wrong password is refused with SQL Server's message.
try:
    connect(password="not-" + password).close()
    failures.append("wrong password: connected")
except pytds.Error as e:
    check("wrong password message", "Login failed for user 'sa'." in str(e), True)

D = decimal.Decimal
expected_types = [
    ("c_tinyint", 255),
    ("c_smallint", -32768),
    ("c_int", -2147483648),
    ("c_bigint", -9223372036854775808),
    ("c_bit", True),
    ("c_real", 3.5),
    ("c_float", -1.25e-300),
    ("c_money", D("-922337203685477.5808")),
    ("c_smallmoney", D("214748.3647")),
    ("c_decimal", D("-1234567890123456789012345678.0123456789")),
    ("c_numeric", D("0.50")),
    ("c_date", datetime.date(1, 1, 1)),
    ("c_time", datetime.time(23, 59, 59, 999999)),
    ("c_datetime", datetime.datetime(2024, 2, 29, 13, 45, 30, 997000)),
    ("c_smalldatetime", datetime.datetime(2079, 6, 6, 23, 59)),
    ("c_datetime2", datetime.datetime(9999, 12, 31, 23, 59, 59, 999000)),
    ("c_datetimeoffset", datetime.datetime(
        2024, 1, 1, 0, 30, 0, 123456,
        tzinfo=datetime.timezone(datetime.timedelta(hours=5, minutes=30)))),
    ("c_uniqueidentifier", uuid.UUID("6F9619FF-8B86-D011-B42D-00C04FC964FF")),
    ("c_char", "abc       "),
    ("c_varchar", "café €"),
    ("c_text", "long text ‰"),
    ("c_nchar", "中文   "),
    ("c_nvarchar", "Grüße 😀"),
    ("c_ntext", "ntext 中"),
    ("c_sysname", "dbo"),
    ("c_binary", b"\x00\x01\xfe\xff"),
    ("c_varbinary", b"\xde\xad"),
    ("c_image", b"\x89PNG"),
    ("c_rowversion", b"\x00\x00\x00\x00\x00\x00\x07\xd1"),
    ("c_varcharmax", "x" * 10000 + "end"),
    ("c_nvarcharmax", "máx 😀"),
    ("c_varbinarymax", b"Z" * 9000),
    ("c_xml", '<a b="1">é</a>'),
    ("c_variant_int", 42),
    ("c_variant_nvarchar", "变体"),
    ("c_hierarchyid", b"X"),
    ("c_identity", 7),
    ("c_computed", 14),
]

with connect() as conn:  # autocommit off: pytds sends transaction-manager requests
    cur = conn.cursor()
    cur.execute("select * from types")
    check("column names", [d[0] for d in cur.description], [n for n, _ in expected_types])
    row = cur.fetchone()
    for (name, value), got in zip(expected_types, row):
        check(name, got, value)
    check("rows after the first", cur.fetchone(), None)

    cur.execute("select nulls")
    check("nulls", list(cur.fetchone()), [None] * len(expected_types))

    # Parameters travel through sp_executesql as @P1.. with typed values.
    cur.execute("select %s, %s, %s, %s",
                (42, "Grüße 😀", D("-12.3400"), datetime.date(2024, 2, 29)))
    row = cur.fetchone()
    check("statement", row[0], "select @P1, @P2, @P3, @P4")
    check("parameter names", [d[0] for d in cur.description][2:], ["@P1", "@P2", "@P3", "@P4"])
    check("int parameter", row[2], 42)
    check("text parameter", row[3], "Grüße 😀")
    check("decimal parameter", row[4], D("-12.3400"))
    check("date parameter", row[5], datetime.date(2024, 2, 29))

    cur.execute("select two")
    check("first set", cur.fetchall(), [(1,)])
    check("second set exists", cur.nextset(), True)
    check("second set", cur.fetchall(), [("zwei",)])

    try:
        cur.execute("select error")
        failures.append("error: no exception")
    except pytds.ProgrammingError as e:
        check("error number", e.number, 208)

    cur.execute("use [Shop]")
    check("database after use", conn._conn.env.database, "Shop")
    cur.execute("select db_name()")
    check("db_name()", cur.fetchone()[0], "Shop")
    conn.commit()
    conn.rollback()

    # Cancel a long result part-way; the connection carries on.
    cur.execute("select big 100000000")
    for _ in range(100):
        cur.fetchone()
    cur.cancel()
    cur.execute("select 1")
    check("after cancel", cur.fetchall(), [(1,)])

with connect(database="Shop", autocommit=True) as conn:
    cur = conn.cursor()
    cur.execute("select db_name()")
    check("initial database", cur.fetchone()[0], "Shop")

for f in failures:
    print(f)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
