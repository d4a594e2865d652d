#!/usr/bin/python3
"""Runs programs side by side, alternating, and prints a table of medians.

Each run is one child of ravlo-measure-one, which takes its wall time (fork
to reaped), CPU time and peak RSS from wait4(), so a script's CPU includes
every process it waited for and its RSS is that of its largest process. Connections, TLS
handshakes and requests per run are counted on the server side: from the
sandbox's /_sandbox/stats counters, or from the access log of an nghttpx in
front of it (one line per request, with the client's port, so each distinct
port is one connection and one handshake).

usage: measure.py --timer ravlo-measure-one --runs N --stdin FILE --title TEXT
                  (--sandbox URL | --nghttpx-log FILE) [--ref NAME=FLOOR ...]
                  [--check NAME ...] [--wall-limit NAME=RATIO] [--rss-limit NAME=MIB]
                  [--expect NAME=TEXT ...]
                  NAME=COMMAND ...
The first program named is the floor unless --ref says otherwise.
"""
import argparse
import http.client
import json
import os
import shlex
import ssl
import statistics
import subprocess
import sys
import tempfile
import urllib.parse

WALL_LIMIT = 1.3


class SandboxCounter:
    """Reads the sandbox's counters over one kept-alive connection, so the
    counter's own requests add no connection between two readings."""

    def __init__(self, url, cafile):
        u = urllib.parse.urlsplit(url)
        self.path = u.path or "/_sandbox/stats"
        self.conn = http.client.HTTPSConnection(
            u.hostname, u.port, context=ssl.create_default_context(cafile=cafile))
        # Whether a reading counts itself as a request: two readings in a row.
        first, _ = self.fetch()
        second, _ = self.fetch()
        self.own_requests = second["requests"] - first["requests"]

    def fetch(self):
        reopened = self.conn.sock is None
        self.conn.request("GET", self.path, headers={"Accept": "application/json"})
        answer = self.conn.getresponse()
        body = answer.read()
        if answer.status != 200:
            sys.exit(f"measure: {self.path} answered {answer.status}")
        if answer.getheader("Connection", "").lower() == "close":
            self.conn.close()
        stats = json.loads(body)
        return {"connections": stats["connections"], "handshakes": stats["tls_handshakes"],
                "requests": stats["requests"]}, reopened

    def read(self):
        return self.fetch()[0]

    def run_counts(self, before):
        after, reopened = self.fetch()
        counts = {k: after[k] - before[k] for k in after}
        counts["requests"] -= self.own_requests
        if reopened:
            # This reading needed a connection of its own; it is not the run's.
            counts["connections"] -= 1
            counts["handshakes"] -= 1
        return counts, "http/1.1"


class NghttpxLogCounter:
    """Counts the lines a run added to nghttpx's access log, written early
    (before the answer goes out, so a run's lines are all there once it has
    ended) with the format "$remote_port $alpn ..."."""

    def __init__(self, path):
        self.path = path
        self.offset = os.path.getsize(path)

    def read(self):
        return None

    def run_counts(self, _):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            lines = f.read().decode().splitlines()
            self.offset = f.tell()
        ports = {line.split()[0] for line in lines if line}
        alpn = sorted({line.split()[1] for line in lines if line})
        n = len(ports)
        return {"connections": n, "handshakes": n, "requests": len(lines)}, ",".join(alpn)


def run_once(timer, argv, stdin_path, counter):
    before = counter.read()
    with open(stdin_path, "rb") as stdin, tempfile.TemporaryFile() as out, \
            tempfile.TemporaryFile() as err, tempfile.NamedTemporaryFile("r") as times:
        subprocess.run([timer, times.name] + argv, stdin=stdin, stdout=out, stderr=err,
                       check=True)
        counts, proto = counter.run_counts(before)
        wall, cpu, rss, status = times.read().split()
        out.seek(0)
        err.seek(0)
        result = {
            "wall": float(wall),
            "cpu": float(cpu),
            "rss": int(rss) / 1024,
            "proto": proto,
            "status": int(status),
            "stdout": out.read().decode(errors="replace"),
            "stderr": err.read().decode(errors="replace"),
            **counts,
        }
    return result


def span(values):
    lo, hi = min(values), max(values)
    return f"{lo:g}" if lo == hi else f"{lo:g}-{hi:g}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--timer", required=True, help="the ravlo-measure-one program")
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--stdin", required=True)
    ap.add_argument("--title", default="")
    ap.add_argument("--sandbox")
    ap.add_argument("--cafile", default=os.environ.get("SSL_CERT_FILE"))
    ap.add_argument("--nghttpx-log")
    ap.add_argument("--ref", action="append", default=[])
    ap.add_argument("--check", action="append", default=[])
    ap.add_argument("--wall-limit", action="append", default=[],
                    help=f"NAME=RATIO: wall time at most RATIO x its floor (default {WALL_LIMIT})")
    ap.add_argument("--rss-limit", action="append", default=[])
    ap.add_argument("--expect", action="append", default=[],
                    help="NAME=TEXT: the warm-up run's output must hold TEXT")
    ap.add_argument("--json")
    ap.add_argument("programs", nargs="+")
    args = ap.parse_args()

    programs = []
    for entry in args.programs:
        name, _, command = entry.partition("=")
        programs.append((name, shlex.split(command)))
    names = [n for n, _ in programs]
    refs = dict(r.split("=", 1) for r in args.ref)
    floor = names[0]
    counter = (SandboxCounter(args.sandbox, args.cafile) if args.sandbox
               else NghttpxLogCounter(args.nghttpx_log))

    # One run each before timing: warms the page cache and shows that every
    # program completes its run against this server, in the expected scenario.
    expected = {}
    for e in args.expect:
        name, _, text = e.partition("=")
        expected.setdefault(name, []).append(text)
    for name, argv in programs:
        r = run_once(args.timer, argv, args.stdin, counter)
        missing = [t for t in expected.get(name, []) if t not in r["stdout"]]
        if r["status"] != 0 or missing:
            sys.stderr.write(f"measure: {name} exited with {r['status']}"
                             f"{', without ' + repr(missing) if missing else ''}\n"
                             f"--- stdout\n{r['stdout']}\n--- stderr\n{r['stderr']}\n")
            sys.exit(1)

    results = {n: [] for n in names}
    for i in range(args.runs):
        # Alternate, and rotate who goes first, so drift hits all alike.
        order = programs[i % len(programs):] + programs[:i % len(programs)]
        for name, argv in order:
            r = run_once(args.timer, argv, args.stdin, counter)
            if r["status"] != 0:
                sys.exit(f"measure: {name} exited with {r['status']} in run {i + 1}:\n{r['stderr']}")
            results[name].append(r)

    med = {n: {k: statistics.median(r[k] for r in results[n]) for k in ("wall", "cpu", "rss")}
           for n in names}
    print(f"\n{args.title} ({args.runs} runs each, alternating; medians)\n")
    print("| program | wall ms | wall p25-p75 | CPU ms | peak RSS MiB | connections/run "
          "| TLS handshakes/run | requests/run | protocol | wall / floor | CPU / floor |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|")
    for n in names:
        m, rs = med[n], results[n]
        ref = refs.get(n, floor)
        ratio = "" if n == ref else f" ({ref})"
        protos = ",".join(sorted({r["proto"] for r in rs}))
        q = statistics.quantiles([r["wall"] for r in rs], n=4)
        print(f"| {n} | {m['wall']:.1f} | {q[0]:.1f}-{q[2]:.1f} | {m['cpu']:.1f} | {m['rss']:.1f} "
              f"| {span([r['connections'] for r in rs])} | {span([r['handshakes'] for r in rs])} "
              f"| {span([r['requests'] for r in rs])} | {protos} "
              f"| {m['wall'] / med[ref]['wall']:.2f}{ratio} | {m['cpu'] / med[ref]['cpu']:.2f}{ratio} |")

    print()
    limits = dict(r.split("=", 1) for r in args.rss_limit)
    wall_limits = {n: float(v) for n, v in (r.split("=", 1) for r in args.wall_limit)}
    for n in args.check:
        rs, ref = results[n], refs.get(n, floor)
        checks = [
            ("1 connection per run", all(r["connections"] == 1 for r in rs)),
            ("1 TLS handshake per run", all(r["handshakes"] == 1 for r in rs)),
        ]
        ratio = med[n]["wall"] / med[ref]["wall"]
        limit = wall_limits.get(n, WALL_LIMIT)
        checks.append((f"wall {ratio:.2f}x {ref} <= {limit:g}x", ratio <= limit))
        if n in limits:
            checks.append((f"peak RSS {med[n]['rss']:.1f} MiB <= {limits[n]} MiB",
                           med[n]["rss"] <= float(limits[n])))
        for what, ok in checks:
            print(f"{'met   ' if ok else 'MISSED'}  {n}: {what}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"title": args.title, "medians": med,
                       "runs": {n: [{k: v for k, v in r.items() if k not in ("stdout", "stderr")}
                                    for r in results[n]] for n in names}}, f, indent=1)


if __name__ == "__main__":
    main()
