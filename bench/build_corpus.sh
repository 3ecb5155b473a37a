#!/bin/sh
# Builds the benchmark index: the HTML manuals of Debian packages
# (bench/corpus_site.sh lays them out as a site) indexed by sitequery-index,
# one category per package folder, stemming on (each word stored under its
# stem, its spellings as variants).
#
# Usage (as root, from the repository):
#   sh bench/build_corpus.sh [--large | --releases N] [--site DIR] [--keep-site DIR]
#                            <index dir> [sitequery-index binary]
#
#   default        python3.11-doc (python3-doc) and postgresql-doc-15, ~1,700 pages
#   --large        also libboost1.74-doc, python-django-doc, git-doc and
#                  openjdk-17-doc, ~16,500 pages (build it once, outside the tree)
#   --releases N   the large site as a site hosting N releases of it
#                  (bench/release_site.py): N = 6 gives ~99,500 pages, N = 30
#                  ~500,000 (2.7 GB of HTML for 6: lay it out outside the tree)
#   --site DIR     a large site already laid out (bench/corpus_site.sh --large)
#                  instead of laying it out again
#   --keep-site DIR  lay the (multi-release) site out in DIR and keep it, for
#                  the other search programs of a comparison
set -eu

size=""
releases=0
site_in=""
keep=""
while [ $# -gt 0 ]; do
    case "$1" in
        --large) size="--large" ;;
        --releases) releases=$2; size="--large"; shift ;;
        --site) site_in=$2; shift ;;
        --keep-site) keep=$2; shift ;;
        *) break ;;
    esac
    shift
done
if [ $# -lt 1 ]; then
    echo "usage: $0 [--large | --releases N] [--site DIR] [--keep-site DIR] <index dir> [sitequery-index binary]" >&2
    exit 2
fi
out=$1
here=$(cd "$(dirname "$0")/.." && pwd)
indexer=${2:-$here/build/release/sitequery-index}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$site_in" ]; then
    # shellcheck disable=SC2086
    sh "$here/bench/corpus_site.sh" $size "$work/site"
    site_in=$work/site
fi
site=${keep:-$work/indexed}
if [ "$releases" -gt 0 ]; then
    python3 "$here/bench/release_site.py" "$site_in" "$site" "$releases"
elif [ -n "$keep" ]; then
    mkdir -p "$site" && cp -al "$site_in/." "$site" 2>/dev/null || cp -a "$site_in/." "$site"
else
    site=$site_in
fi
cat >"$work/corpus.conf" <<CONF
name = Debian manuals
language = english
categories = folders
CONF
rm -rf "$out"
"$indexer" --base-url http://localhost/doc/ --config "$work/corpus.conf" --verbose \
    "$site" "$out"
