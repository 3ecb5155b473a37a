#!/usr/bin/env python3
"""Lays out a multi-release site from a site folder, as a site hosting the
documentation of several releases grows.

Release 0 is the site itself (hard links, or copies across file systems).
Release k > 0 is a copy of every page under <top folder>/v<k>/<rest of path>
(so that a top folder stays one category), in which every word found on at
most RARE_PAGES pages of the site is suffixed "v<k>": the common vocabulary
stays shared between releases, the rare words multiply with them.

Words are runs of ASCII letters in the text between tags, compared without
case; character references (&amp; &#39;) and the insides of tags are left
as they are.

Usage: python3 bench/release_site.py <site folder> <output folder> <releases>
"""

import multiprocessing
import os
import re
import shutil
import sys

RARE_PAGES = 3  # a word on at most this many pages is a release's own
TAG = re.compile(rb"(<[^>]*>)")
TOKEN = re.compile(rb"&#?\w+;|[A-Za-z]+")


def pages_of(site):
    found = []
    for root, _dirs, files in os.walk(site):
        for name in files:
            if name.lower().endswith((".html", ".htm")):
                found.append(os.path.relpath(os.path.join(root, name), site))
    return sorted(found)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def words_of(path):
    words = set()
    for part in TAG.split(read(path)):
        if part.startswith(b"<"):
            continue
        for match in TOKEN.finditer(part):
            token = match.group(0)
            if not token.startswith(b"&"):
                words.add(token.lower())
    return words


def rewrite(text, rare, suffix):
    def one(match):
        token = match.group(0)
        if token.startswith(b"&") or token.lower() not in rare:
            return token
        return token + suffix

    parts = TAG.split(text)
    return b"".join(p if p.startswith(b"<") else TOKEN.sub(one, p) for p in parts)


def release_path(page, release):
    top, _, rest = page.partition(os.sep)
    return os.path.join(top, "v%d" % release, rest) if rest else os.path.join("v%d" % release, top)


RARE = set()
SITE = OUT = ""


def write_release_page(job):
    page, release = job
    target = os.path.join(OUT, release_path(page, release))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(rewrite(read(os.path.join(SITE, page)), RARE, b"v%d" % release))


def main():
    global RARE, SITE, OUT
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    SITE, OUT, releases = sys.argv[1], sys.argv[2], int(sys.argv[3])
    pages = pages_of(SITE)
    with multiprocessing.Pool() as pool:
        counts = {}
        for words in pool.imap_unordered(words_of, [os.path.join(SITE, p) for p in pages], 64):
            for word in words:
                counts[word] = counts.get(word, 0) + 1
    RARE = {w for w, n in counts.items() if n <= RARE_PAGES}
    print("%d pages, %d words, %d on at most %d pages" % (len(pages), len(counts), len(RARE),
                                                           RARE_PAGES), file=sys.stderr)
    os.makedirs(OUT, exist_ok=True)
    for page in pages:
        target = os.path.join(OUT, page)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        try:
            os.link(os.path.join(SITE, page), target)
        except OSError:
            shutil.copy2(os.path.join(SITE, page), target)
    jobs = [(p, k) for k in range(1, releases) for p in pages]
    with multiprocessing.Pool(min(4, os.cpu_count() or 1)) as pool:
        for _ in pool.imap_unordered(write_release_page, jobs, 64):
            pass
    print("%d pages in %d releases" % (len(pages) * releases, releases), file=sys.stderr)


if __name__ == "__main__":
    main()
