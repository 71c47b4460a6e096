#!/usr/bin/env python3
"""Runs a command and prints its wall time in seconds and its peak resident
memory in MiB on one line ("SECONDS MIB STATUS"); the command's own output
goes to the file named by --log."""
import argparse
import os
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    with open(args.log, "ab") as log:
        start = time.monotonic()
        child = subprocess.Popen(args.command, stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    print(f"{elapsed:.3f} {usage.ru_maxrss / 1024:.1f} {code}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
