#!/usr/bin/python3
"""Throughput of one shared client against its libcurl floor, in pairs.

For each thread count, runs the client (ravlo-bench-throughput THREADS
SECONDS) and the floor (ravlo-floor-throughput MODE THREADS SECONDS) one
after the other, the order swapped from pair to pair, and takes each pair's
ratios: calls per second (client / floor) and CPU per call (client / floor).
A ratio from a pair is fairer than one of medians on a busy machine, since
both runs of a pair see about the same load; the table gives the median
ratio and the spread of the pairs. Connections per run are counted on the
server side, as bench/measure.py does.

usage: throughput.py --client PROG [--client-mode loop] --floor PROG
                     --mode easy|easy2|multi --title TEXT
                     (--sandbox URL | --nghttpx-log FILE) [--threads 1,4,16]
                     [--seconds 10] [--pairs 3] [--min-ratio R] [--max-cpu R]
                     [--one-connection-at N] [--instructions]

With --instructions it also counts, under callgrind, the instructions per
call of one thread (the difference between runs of 20 and 120 calls, so
start-up and the TLS handshake drop out): the comparison that the machine's
load does not move.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402


def run(argv, counter):
    before = counter.read()
    out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
    counts, proto = counter.run_counts(before)
    fields = dict(f.split("=") for f in out.split())
    calls = int(fields["calls"])
    if calls == 0 or int(fields["errors"]) != 0:
        sys.exit(f"throughput: {argv[0]}: {out.strip()}")
    return {"cps": calls / float(fields["seconds"]),
            "cpu_us": float(fields["cpu"]) * 1e6 / calls,
            "connections": counts["connections"], "proto": proto}


def instructions(argv):
    """Instructions callgrind counts for `argv`, all threads together."""
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                          check=True, capture_output=True, text=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def per_call(argv):
    return (instructions(argv + ["120"]) - instructions(argv + ["20"])) / 100


def spread(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--client", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--mode", required=True, choices=["easy", "easy2", "multi"])
    ap.add_argument("--client-mode", default="",
                    help="'loop': the client runs one loop with THREADS calls in flight")
    ap.add_argument("--title", default="")
    ap.add_argument("--sandbox")
    ap.add_argument("--cafile", default=os.environ.get("SSL_CERT_FILE"))
    ap.add_argument("--nghttpx-log")
    ap.add_argument("--threads", default="1,4,16")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--min-ratio", type=float, default=1.0)
    ap.add_argument("--max-cpu", type=float, default=1.1)
    ap.add_argument("--one-connection-at", default="",
                    help="the client must use one connection at these thread counts (1,2)")
    ap.add_argument("--instructions", action="store_true")
    args = ap.parse_args()
    counter = (measure.SandboxCounter(args.sandbox, args.cafile) if args.sandbox
               else measure.NghttpxLogCounter(args.nghttpx_log))

    print(f"\n{args.title} ({args.pairs} pairs of {args.seconds:g} s runs, "
          "alternating; medians, and the spread of the pairs' ratios)\n")
    print("| threads | client calls/s | floor calls/s | calls/s client / floor "
          "| client CPU µs/call | floor CPU µs/call | CPU/call client / floor "
          "| client connections/run | floor connections/run | protocol |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    verdicts = []
    for threads in [int(t) for t in args.threads.split(",")]:
        secs = f"{args.seconds:g}"
        client = [args.client] + ([args.client_mode] if args.client_mode else []) + [str(threads), secs]
        floor = [args.floor, args.mode, str(threads), secs]
        pairs = []
        for i in range(args.pairs):
            if i % 2 == 0:
                c, f = run(client, counter), run(floor, counter)
            else:
                f, c = run(floor, counter), run(client, counter)
            pairs.append((c, f))
        cs = [c for c, _ in pairs]
        fs = [f for _, f in pairs]
        ratio = [c["cps"] / f["cps"] for c, f in pairs]
        cpu = [c["cpu_us"] / f["cpu_us"] for c, f in pairs]
        protos = ",".join(sorted({r["proto"] for r in cs + fs}))
        print(f"| {threads} | {statistics.median(r['cps'] for r in cs):.0f} "
              f"| {statistics.median(r['cps'] for r in fs):.0f} | {spread(ratio)} "
              f"| {statistics.median(r['cpu_us'] for r in cs):.0f} "
              f"| {statistics.median(r['cpu_us'] for r in fs):.0f} | {spread(cpu)} "
              f"| {measure.span([r['connections'] for r in cs])} "
              f"| {measure.span([r['connections'] for r in fs])} | {protos} |")
        verdicts.append((f"{threads} threads: calls/s {statistics.median(ratio):.2f}x "
                         f"the floor >= {args.min_ratio}x",
                         statistics.median(ratio) >= args.min_ratio))
        verdicts.append((f"{threads} threads: CPU per call {statistics.median(cpu):.2f}x "
                         f"the floor's <= {args.max_cpu}x",
                         statistics.median(cpu) <= args.max_cpu))
        if str(threads) in args.one_connection_at.split(","):
            verdicts.append((f"{threads} threads: one connection per run",
                             all(r["connections"] == 1 for r in cs)))
    if args.instructions:
        c = per_call([args.client] + ([args.client_mode] if args.client_mode else []) + ["1", "600"])
        f = per_call([args.floor, args.mode, "1", "600"])
        print(f"\nInstructions per call, one thread (callgrind): client {c / 1000:.0f}k, "
              f"floor {f / 1000:.0f}k, client / floor {c / f:.2f}")
    print()
    for what, ok in verdicts:
        print(f"{'met   ' if ok else 'MISSED'}  {what}")


if __name__ == "__main__":
    main()
