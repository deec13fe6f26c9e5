#!/usr/bin/env python3
"""sqlext.exe under Wine against the sqlext of a Linux build, on the same server.

For every sample table and every script kind both must exit alike and write the same
statements (sqlext.exe ends each statement with CR LF), print the same failures, take a
non-ASCII table name and password, write --output to a path with Chinese characters, and
refuse a wrong password with the server's message.

The server comes from SQLEXT_TEST_SERVER, SQLEXT_TEST_USER and SQLEXT_TEST_PASSWORD
(scripts/test starts the demo server with the samples and tests/catalogue/fixture.sql);
without them the test is skipped (exit 77).
"""

import argparse
import concurrent.futures
import os
import pty
import re
import select
import termios
import time
import subprocess
import sys
import tempfile

SKIP = 77

TABLES = {
    "Shop": ["Goods", "OrderLine", "Log", "Pair", "Visit", "Supplier", "Tag", "Invoice",
             "Order Details", "O'Brien's Notes", "Odd]Name", "sales.Customer", "sales.价格表",
             "AllTypes", "TimePrecision"],
    "SqlextCat": ["Goods", "KeyClustered", "KeyUnique", "Heap", "sales.Orders", "Special",
                  "Unicode", "AllTypes", "O'Brien"],
}
# Tables that must script (not only fail alike).
MUST_SCRIPT = {("Shop", "Goods"), ("Shop", "sales.价格表"), ("Shop", "AllTypes"),
               ("SqlextCat", "Unicode")}
KINDS = ["insert", "update", "delete", "add-columns", "alter-columns", "drop-columns"]
STATEMENT_END = re.compile(rb"\n(?=insert into |update |delete from |alter table |\Z)")


def windows_lines(text):
    """The Linux output with the break after each statement as sqlext.exe writes it."""
    return STATEMENT_END.sub(b"\r\n", text)


def messages(err):
    """Standard error as lines, without Wine's own messages."""
    lines = err.replace(b"\r\n", b"\n").decode("utf-8", "replace").splitlines()
    return [l for l in lines if not l.startswith("wine:") and ":fixme:" not in l
            and ":err:" not in l]


def on_terminal(command, typed, timeout=120):
    """Runs command on a pseudo-terminal, types `typed` and Enter after its "Password"
    prompt, and returns (exit code, everything the terminal showed)."""
    env = {k: v for k, v in os.environ.items() if k != "SQLEXT_PASSWORD"}
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execvpe(command[0], command, env)
        finally:
            os._exit(127)
    shown = b""
    answered = False
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        # Typed once the prompt shows and the terminal no longer echoes: Wine's console
        # switches the terminal only when the program starts reading.
        if not answered and b"Password:" in shown and not termios.tcgetattr(fd)[3] & termios.ECHO:
            os.write(fd, typed.encode("utf-8") + b"\r")
            answered = True
    else:
        os.kill(pid, 9)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), shown


class Runner:
    def __init__(self, args, server, user, password):
        self.args = args
        self.base = ["--server", server, "--user", user]
        self.password = password

    def run(self, windows, args, password=None, cwd=None):
        env = dict(os.environ)
        env["SQLEXT_PASSWORD"] = self.password if password is None else password
        command = [self.args.run, self.args.exe] if windows else [self.args.linux]
        done = subprocess.run(command + args, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=300)
        return done.returncode, done.stdout, done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", required=True, help="runs a Windows program (Wine)")
    parser.add_argument("--exe", required=True, help="sqlext.exe")
    parser.add_argument("--linux", required=True, help="the Linux sqlext")
    args = parser.parse_args()

    server = os.environ.get("SQLEXT_TEST_SERVER")
    user = os.environ.get("SQLEXT_TEST_USER")
    password = os.environ.get("SQLEXT_TEST_PASSWORD")
    if not server or user is None or password is None:
        print("skipped: SQLEXT_TEST_SERVER, SQLEXT_TEST_USER, SQLEXT_TEST_PASSWORD not set")
        return SKIP
    if not os.path.exists(args.linux):
        print("skipped: no Linux sqlext at " + args.linux)
        return SKIP

    runner = Runner(args, server, user, password)
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
        return condition

    # Every table and kind, Linux and Windows side by side.
    cases = [(db, table, kind) for db, tables in TABLES.items() for table in tables
             for kind in KINDS]

    def both(case):
        db, table, kind = case
        call = runner.base + ["--database", db, "--table", table, "--script", kind]
        return case, runner.run(False, call), runner.run(True, call)

    scripted = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for (db, table, kind), linux, windows in pool.map(both, cases):
            name = f"{db}/{table}/{kind}"
            if (db, table) in MUST_SCRIPT and kind == "insert":
                check(linux[0] == 0 and linux[1], f"{name}: the Linux sqlext wrote nothing: "
                      + linux[2].decode("utf-8", "replace"))
            check(windows[0] == linux[0], f"{name}: exit {windows[0]}, Linux {linux[0]}: "
                  + "; ".join(messages(windows[2])))
            check(windows[1] == windows_lines(linux[1]),
                  f"{name}: the statements differ from the Linux sqlext's")
            if linux[0] != 0:
                check(messages(windows[2]) == messages(linux[2]),
                      f"{name}: {messages(windows[2])} != {messages(linux[2])}")
            elif linux[1]:
                scripted += 1

    goods = runner.base + ["--database", "Shop", "--table", "Goods", "--script", "insert"]
    prices = runner.base + ["--database", "Shop", "--table", "sales.价格表", "--script",
                            "insert"]
    _, expected, _ = runner.run(False, prices)
    expected = windows_lines(expected)

    # --output: a relative path with Chinese characters; the old file is replaced whole, a
    # part file of a killed run goes, and a failure leaves the old file as it was.
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "输出 ü"))
        target = os.path.join(folder, "输出 ü", "价格表.sql")
        abandoned = os.path.join(folder, "输出 ü", ".价格表.sql.part-abcdefghij12")
        for path, text in ((target, b"old\r\n"), (abandoned, b"x" * 100000)):
            with open(path, "wb") as f:
                f.write(text)
        code, out, err = runner.run(True, prices + ["--output", "输出 ü/价格表.sql"], cwd=folder)
        check(code == 0 and out == b"", f"--output: exit {code}, {messages(err)}")
        with open(target, "rb") as f:
            check(f.read() == expected, "--output: the file differs from standard output")
        check(sorted(os.listdir(os.path.join(folder, "输出 ü"))) == ["价格表.sql"],
              f"--output left {os.listdir(os.path.join(folder, '输出 ü'))}")

        missing = runner.base + ["--database", "Shop", "--table", "NoSuchTable", "--script",
                                 "insert", "--output", "输出 ü/价格表.sql"]
        code, _, err = runner.run(True, missing, cwd=folder)
        linux = runner.run(False, missing, cwd=folder)
        check(code == 1 and messages(err) == messages(linux[2]),
              f"a missing table: exit {code}, {messages(err)}")
        with open(target, "rb") as f:
            check(f.read() == expected, "a failed run changed the old --output file")

    # The password: non-ASCII here, and a wrong one is refused with the server's message.
    check(any(ord(c) > 127 for c in password),
          "the test password has no non-ASCII character; the run proves less")
    code, out, err = runner.run(True, goods, password=password + "x")
    linux = runner.run(False, goods, password=password + "x")
    check(code == 1 and out == b"", f"a wrong password: exit {code}")
    check(messages(err) == messages(linux[2]) and any("18456" in l for l in messages(err)),
          f"a wrong password: {messages(err)} (Linux: {messages(linux[2])})")

    # On a terminal the password is asked for and typed without echo.
    code, shown = on_terminal([args.run, args.exe] + prices, password)
    check(code == 0 and
          expected.replace(b"\r\n", b"\n") in shown.replace(b"\r", b""),
          f"the password prompt: exit {code}, {shown[-300:]!r}")
    check(password.encode("utf-8") not in shown, "the typed password was echoed")

    # No password and no terminal: asks for it, clearly.
    env = {k: v for k, v in os.environ.items() if k != "SQLEXT_PASSWORD"}
    done = subprocess.run([args.run, args.exe] + goods, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    check(done.returncode == 2 and "SQLEXT_PASSWORD" in " ".join(messages(done.stderr)),
          f"no password: exit {done.returncode}, {messages(done.stderr)}")

    print(f"{len(cases)} table and kind pairs compared, {scripted} with statements")
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
