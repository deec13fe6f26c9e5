#!/usr/bin/env python3
"""Writes a seed corpus for demo-engine-fuzz: every batch of the sample scripts and every
SQL text quoted in the engine's tests, one file each.

usage: fuzz_seeds.py OUTPUT_DIR"""
import hashlib
import pathlib
import re
import sys

here = pathlib.Path(__file__).resolve().parent
root = here.parents[2]
out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
seeds = set()
for script in sorted((here.parent / "samples").glob("*.sql")):
    text = script.read_text(encoding="utf-8")
    for batch in re.split(r"(?im)^\s*go\s*$", text):
        if batch.strip():
            seeds.add(batch.strip())
starts = re.compile(r"(?i)^\s*(select|insert|update|delete|create|drop|set|declare|if|begin|"
                    r"use|print|truncate|commit|rollback|save|exec)\b")
for test in sorted((root / "tests" / "demo-server").rglob("*.cpp")):
    source = test.read_text(encoding="utf-8")
    # Adjacent literals form one text, as in C++.
    for run in re.finditer(r'(?:"(?:[^"\\\n]|\\.)*"\s*)+', source):
        parts = re.findall(r'"((?:[^"\\\n]|\\.)*)"', run.group(0))
        text = "".join(parts)
        text = text.encode("utf-8").decode("unicode_escape").encode("latin-1", "replace")
        text = text.decode("utf-8", "replace")
        if starts.match(text):
            seeds.add(text)
for seed in seeds:
    data = seed.encode("utf-8")
    (out / hashlib.sha1(data).hexdigest()).write_bytes(data)
print(f"{len(seeds)} seeds in {out}")
