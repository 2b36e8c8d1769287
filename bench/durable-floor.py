#!/usr/bin/env python3
"""The least a durable bulk copy must do, as one process: each file copied into FOLDER in the kernel
(copy_file_range, as cp copies) and flushed (fsync) before the next, and with --library DB one row
per file committed in a transaction of its own (write-ahead log, synchronous=FULL), after its copy
is on disk.

    bench/durable-floor.py FOLDER FILE... [--library DB]
"""
import argparse
import os
import sqlite3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("files", nargs="+")
    parser.add_argument("--library")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    db = None
    if args.library:
        db = sqlite3.connect(args.library, isolation_level=None)
        db.execute("PRAGMA journal_mode=WAL")
        db.execute("PRAGMA synchronous=FULL")
        db.execute("CREATE TABLE IF NOT EXISTS asset (id INTEGER PRIMARY KEY, "
                   "file_name TEXT NOT NULL UNIQUE, file_size INTEGER NOT NULL)")
    for path in args.files:
        target = os.path.join(args.folder, os.path.basename(path))
        with open(path, "rb") as source, open(target, "xb") as copy:
            size = os.fstat(source.fileno()).st_size
            copied = 0
            while copied < size:
                step = os.copy_file_range(source.fileno(), copy.fileno(), size - copied)
                if step == 0:
                    break
                copied += step
            os.fsync(copy.fileno())
        if db:
            db.execute("BEGIN")
            db.execute("INSERT INTO asset (file_name, file_size) VALUES (?, ?)",
                       (os.path.basename(path), os.path.getsize(target)))
            db.execute("COMMIT")


if __name__ == "__main__":
    main()
