#!/usr/bin/env python3
"""Share of pages whose stored description starts like many others'.

A description that opens with the same text as the descriptions of many other
pages of a site is a menu, a banner or a "skip to content" line, not the
page's own text. Reads an index's vesk_pagedata.vdat (one line per page:
URL|title|description|image|) and prints, per documentation set (the first
folder of the URL's path below the base path) and for the whole site, how
many pages have a description, and the share of those whose description
starts with the same opening as the descriptions of at least --others other
pages of the same set. The opening is taken two ways: the first --words
words, and the first --bytes bytes (descriptions shorter than that count
whole).

Usage: python3 bench/description_share.py INDEXDIR [--base-path /doc/]
       [--words 5] [--bytes 40] [--others 20] [--show N]
"""

import argparse
import collections
import sys
import urllib.parse


def read_pages(index_dir, base_path):
    """(set, description) per page of the index."""
    pages = []
    path = index_dir.rstrip("/") + "/vesk_pagedata.vdat"
    with open(path, encoding="utf-8", errors="replace") as data:
        for line in data:
            fields = line.rstrip("\n").split("|")
            if len(fields) < 3:
                continue
            url_path = urllib.parse.urlsplit(fields[0]).path
            if url_path.startswith(base_path):
                url_path = url_path[len(base_path):]
            folder = url_path.split("/")[0] if "/" in url_path else "(top)"
            pages.append((folder, fields[2].strip()))
    return pages


def openings(description, words, width):
    """The description's opening as words and as bytes."""
    by_words = " ".join(description.split()[:words])
    by_bytes = description.encode("utf-8")[:width]
    return by_words, by_bytes


def shared(pages, others, words, width):
    """Per set: pages with a description, and pages whose opening (by words,
    by bytes) is shared with at least `others` other pages of the set."""
    counts = {"words": collections.Counter(), "bytes": collections.Counter()}
    for folder, description in pages:
        if description:
            by_words, by_bytes = openings(description, words, width)
            counts["words"][(folder, by_words)] += 1
            counts["bytes"][(folder, by_bytes)] += 1
    table = collections.defaultdict(lambda: [0, 0, 0])
    for folder, description in pages:
        if not description:
            continue
        by_words, by_bytes = openings(description, words, width)
        row = table[folder]
        row[0] += 1
        row[1] += counts["words"][(folder, by_words)] > others
        row[2] += counts["bytes"][(folder, by_bytes)] > others
    return table, counts


def percent(part, whole):
    return "%.1f%%" % (100.0 * part / whole) if whole else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("index_dir")
    parser.add_argument("--base-path", default="/doc/")
    parser.add_argument("--words", type=int, default=5)
    parser.add_argument("--bytes", type=int, default=40)
    parser.add_argument("--others", type=int, default=20)
    parser.add_argument("--show", type=int, default=0,
                        help="also print the N most shared openings (by words)")
    args = parser.parse_args()
    pages = read_pages(args.index_dir, args.base_path)
    table, counts = shared(pages, args.others, args.words, args.bytes)
    print("%-28s %7s %12s %12s" % ("set", "pages", "first %d words" % args.words,
                                   "first %d bytes" % args.bytes))
    total = [0, 0, 0]
    for folder in sorted(table):
        row = table[folder]
        total = [a + b for a, b in zip(total, row)]
        print("%-28s %7d %12s %12s" % (folder, row[0], percent(row[1], row[0]),
                                       percent(row[2], row[0])))
    print("%-28s %7d %12s %12s" % ("all", total[0], percent(total[1], total[0]),
                                   percent(total[2], total[0])))
    empty = sum(1 for _, description in pages if not description)
    print("pages without a description: %d of %d" % (empty, len(pages)))
    if args.show:
        for (folder, opening), count in counts["words"].most_common(args.show):
            print("%6d  %s  %s" % (count, folder, opening))
    return 0


if __name__ == "__main__":
    sys.exit(main())
