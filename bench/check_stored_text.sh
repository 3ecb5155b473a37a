#!/bin/sh
# Counts the stored titles and descriptions of an index that hold a raw '<',
# '>' or '&' outside an entity: the search prints these fields as HTML, so
# each such field is text a browser would take for markup (or lose).
# Reads vesk_pagedata.vdat (one line per page: URL|title|description|image|).
#
# Usage: sh bench/check_stored_text.sh <index dir> [--show N]
#   prints "titles N descriptions N total N" (fields holding raw markup
#   characters) and, with --show, the first N such fields.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 <index dir> [--show N]" >&2
    exit 2
fi
data=$1/vesk_pagedata.vdat
[ -r "$data" ] || { echo "$0: cannot read $data" >&2; exit 2; }
show=0
if [ "${2:-}" = "--show" ]; then
    show=${3:-10}
fi

# An entity is "&name;", "&#digits;" or "&#xhex;"; what is left after taking
# them out must hold no '<', '>' or '&'.
LC_ALL=C awk -F'|' -v show="$show" '
function raw(field) {
    gsub(/&([A-Za-z][A-Za-z0-9]*|#[0-9]+|#[xX][0-9A-Fa-f]+);/, "", field)
    return field ~ /[<>&]/
}
{
    if (raw($2)) { titles++; if (shown < show) { print "title: " $2; shown++ } }
    if (raw($3)) { descriptions++; if (shown < show) { print "description: " $3; shown++ } }
}
END { printf "titles %d descriptions %d total %d\n", titles, descriptions, titles + descriptions }
' "$data"
