#!/usr/bin/env python3
"""What asking the terminal costs: tovi --mode auto on a pseudo-terminal that
answers at once (as xterm -ti vt340 does), on one that never answers (the
bound), and --mode sixel, which asks nothing, for the same small picture;
the median wall time of RUNS runs each, from fork to exit.

    bench/terminal_round_trip.py [build/release/tovi] [RUNS]"""

import os
import pty
import select
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release", "tovi")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
PICTURE = os.path.join(ROOT, "tests", "data", "app", "quad.png")
DA1 = b"\x1b[c"
VT340 = b"\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c"


def one_run(args, answer):
    """Seconds from fork to exit; the terminal answers DA1 with `answer`."""
    start = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:
        os.execve(BINARY, [BINARY] + args, {"TERM": "xterm", "PATH": "/usr/bin:/bin"})
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 5)
        if not ready:
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen = (seen + chunk)[-64:]
        if answer and DA1 in seen:
            os.write(master, answer)
            seen = b""
    os.waitpid(pid, 0)
    os.close(master)
    return time.perf_counter() - start


def main():
    cases = [
        ("auto, answered (xterm -ti vt340)", ["--mode", "auto", PICTURE], VT340),
        ("auto, never answered (the bound)", ["--mode", "auto", PICTURE], None),
        ("sixel given, nothing asked", ["--mode", "sixel", PICTURE], None),
    ]
    for name, args, answer in cases:
        runs = RUNS if answer or args[1] != "auto" else max(3, RUNS // 5)
        times = [one_run(args, answer) for _ in range(runs)]
        print(f"{name:36} median {statistics.median(times) * 1000:7.1f} ms  "
              f"(min {min(times) * 1000:.1f}, {runs} runs)")


if __name__ == "__main__":
    main()
