#!/usr/bin/env python3
"""Times sitequery against Xapian Omega side by side, in one run, on indexes
of the same site (bench/build_corpus.sh for ours; omindex --spelling for
Omega's, as bench/relevance.sh builds it).

Every query type runs as a CGI process of each program, interleaved round by
round with the other program and with a trivial static program, in the same
environment; match-all, 10 results a page. Prints per query type the median
wall time of each, their ratio, and the ratio net of the trivial program's
time (process start), the peak RSS of each (the child's own, through bench/peak_rss),
then the requests/s of each at the given numbers of concurrent clients.

Usage: python3 bench/omega_compare.py --ours PROGRAM --index DIR
           --omega-db DIR --peak-rss build/release/bench/peak_rss
           [--rounds 40] [--clients 8,32] [--seconds 8]
           [--trivial build/release/bench/trivial_cgi] [--only-ours]
"""

import argparse
import os
import statistics
import tempfile
import threading
import time

OMEGA = "/usr/lib/cgi-bin/omega/omega"
TEMPLATES = "/usr/share/xapian-omega/templates"

# name, our QUERY_STRING, Omega's QUERY_STRING (words of the large corpus)
QUERIES = [
    ("common word", "vesk_query=function", "P=function"),
    ("rare word", "vesk_query=astronomy", "P=astronomy"),
    ("two words, all", "vesk_query=database+index", "P=database+index"),
    ("exact phrase", "vesk_query=%22regular+expression%22", "P=%22regular+expression%22"),
    ("trailing wildcard", "vesk_query=conn*", "P=conn*"),
    ("misspelling", "vesk_query=tabel", "P=tabel"),
    ("RSS", "vesk_query=function&vesk_xml=1", "P=function&FMT=opensearch"),
    ("empty query", "", ""),
]
OURS_TAIL = "&vesk_and=1&vesk_per_page=10"
OMEGA_TAIL = "&DEFAULTOP=and&HITSPERPAGE=10&DB=site"


def environment(query, extra):
    env = {"REQUEST_METHOD": "GET", "GATEWAY_INTERFACE": "CGI/1.1", "SCRIPT_NAME": "/cgi-bin/search",
           "SERVER_NAME": "localhost", "SERVER_PORT": "80", "REMOTE_ADDR": "127.0.0.1",
           "PATH": "/usr/bin:/bin", "QUERY_STRING": query}
    env.update(extra)
    return env


def run_once(program, env):
    """Wall seconds and peak RSS (KB) of one request; output discarded."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = os.posix_spawn(program, [program], env,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, _, usage = os.wait4(pid, 0)
    took = time.perf_counter() - start
    os.close(devnull)
    return took, usage.ru_maxrss


def peak_rss(helper, program, env):
    """The request's own peak RSS in KB, through bench/peak_rss (a child
    spawned from this process would carry this process's size)."""
    read, write = os.pipe()
    devnull = os.open(os.devnull, os.O_WRONLY)
    pid = os.posix_spawn(helper, [helper, program], env,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                       (os.POSIX_SPAWN_DUP2, write, 2)])
    os.close(write)
    os.close(devnull)
    text = b""
    while True:
        chunk = os.read(read, 65536)
        if not chunk:
            break
        text += chunk
    os.close(read)
    os.waitpid(pid, 0)
    return int(text.split()[-1])


def throughput(program, env, clients, seconds):
    done = [0] * clients
    stop = time.perf_counter() + seconds

    def client(i):
        while time.perf_counter() < stop:
            run_once(program, env)
            done[i] += 1

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return sum(done) / seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ours", required=True)
    parser.add_argument("--index", required=True)
    parser.add_argument("--omega-db")
    parser.add_argument("--trivial")
    parser.add_argument("--peak-rss", required=True, help="bench/peak_rss of a release build")
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--clients", default="8,32")
    parser.add_argument("--seconds", type=float, default=8)
    parser.add_argument("--only-ours", action="store_true")
    args = parser.parse_args()

    runs = {}
    ours_env = {"SITEQUERY_INDEX": args.index}
    if not args.only_ours:
        work = tempfile.mkdtemp()
        config = os.path.join(work, "omega.conf")
        os.makedirs(os.path.join(work, "log"))
        with open(config, "w") as f:
            f.write("database_dir %s\ntemplate_dir %s\nlog_dir %s/log\n" %
                    (args.omega_db, TEMPLATES, work))
        omega_env = {"OMEGA_CONFIG_FILE": config}
    for name, ours, omega in QUERIES:
        runs[(name, "ours")] = (args.ours, environment(ours + (OURS_TAIL if ours else ""), ours_env))
        if not args.only_ours:
            runs[(name, "omega")] = (OMEGA, environment(omega + (OMEGA_TAIL if omega else "DB=site"),
                                                        omega_env))
    if args.trivial:
        runs[("trivial", "trivial")] = (args.trivial, environment("", {}))
    times = {key: [] for key in runs}
    rss = {key: 0 for key in runs}
    keys = list(runs)
    for key in keys:  # one untimed run each: the files into the page cache
        run_once(*runs[key])
    for r in range(args.rounds):
        order = keys[r % len(keys):] + keys[:r % len(keys)]
        for key in order:
            took, _ = run_once(*runs[key])
            times[key].append(took)
    for key in keys:
        rss[key] = peak_rss(args.peak_rss, *runs[key])
    med = {key: statistics.median(v) * 1000 for key, v in times.items()}
    base = med.get(("trivial", "trivial"), 0.0)
    print("%d rounds, medians; trivial static program %.3f ms" % (args.rounds, base))
    print("%-18s %10s %10s %8s %8s %10s %10s" % ("query type", "ours ms", "Omega ms", "ratio",
                                                 "net", "ours RSS", "Omega RSS"))
    for name, _, _ in QUERIES:
        o = med[(name, "ours")]
        if args.only_ours:
            print("%-18s %10.3f %10s %8s %8s %8.1f MB" % (name, o, "", "", "", rss[(name, "ours")] / 1024))
            continue
        w = med[(name, "omega")]
        net = (o - base) / (w - base) if w > base else float("nan")
        print("%-18s %10.3f %10.3f %8.2f %8.2f %7.1f MB %7.1f MB" %
              (name, o, w, o / w, net, rss[(name, "ours")] / 1024, rss[(name, "omega")] / 1024))
    for clients in [int(c) for c in args.clients.split(",") if c]:
        ours = throughput(*runs[("rare word", "ours")], clients, args.seconds)
        line = "rare word, %d clients: ours %.0f requests/s" % (clients, ours)
        if not args.only_ours:
            omega = throughput(*runs[("rare word", "omega")], clients, args.seconds)
            line += ", Omega %.0f requests/s, ratio %.2f" % (omega, ours / omega)
        print(line)


if __name__ == "__main__":
    main()
