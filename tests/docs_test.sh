#!/usr/bin/env bash
# The documentation as a reader meets it:
# - every relative link and image of the README, of docs/ and of the
#   benchmarks' README leads to a file, and to a heading, that exist
#   (tests/doc_links.py), and the checker does find a broken link and a
#   broken heading when there are some;
# - every manual page, as configured into MAN_DIR, renders without a single
#   warning from groff (the -ww of Debian's checks), and groff does warn of a
#   page that is wrong.
#
#   docs_test.sh SOURCE_DIR MAN_DIR PYTHON
#
# Exits with 77 (skipped) when groff is not installed (groff-base).
set -uo pipefail
source_dir=$1 man_dir=$2 python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
expect() {  # expect DESCRIPTION COMMAND...: says which check failed
  local what=$1
  shift
  "$@" || { echo "FAILED: $what" >&2; failures=$((failures + 1)); }
}

# ---- links -----------------------------------------------------------------
links="$source_dir/tests/doc_links.py"
pages=("$source_dir/README.md" "$source_dir"/docs/*.md "$source_dir/bench/README.md")
expect "the pages of docs/ are there" test -f "$source_dir/docs/formats.md"
expect "every relative link of the README, docs/ and bench/README.md resolves" "$python" "$links" "${pages[@]}"

# A page with one good and two broken links, and links in code that are not
# links: the checker names the two broken ones, and nothing else.
mkdir -p "$work/links/sub"
printf '# Other page\n\n## A heading\n' >"$work/links/sub/other.md"
cat >"$work/links/page.md" <<'EOF'
# The page

See [the other](sub/other.md#a-heading), [here](#the-page) and
[gone](sub/missing.md), ![a picture](sub/other.md#no-heading).
In code `[not a link](nowhere.md)`:

```
[not a link either](nowhere.md)
```
EOF
"$python" "$links" "$work/links/page.md" >"$work/links/out" 2>&1
status=$?
expect "the checker fails on broken links" test "$status" -eq 1
expect "... naming the missing file" grep -q "page.md:4: sub/missing.md: no such file" "$work/links/out"
expect "... and the missing heading" grep -q "page.md:4: sub/other.md#no-heading: no heading" "$work/links/out"
expect "... and nothing else" test "$(wc -l <"$work/links/out")" -eq 2

# ---- manual pages ----------------------------------------------------------
if ! command -v groff >/dev/null; then
  echo "groff is not installed (groff-base): the manual pages are not rendered" >&2
  [ "$failures" -eq 0 ] && exit 77
  exit 1
fi
render() { groff -k -man -Tutf8 -ww -z "$1" 2>&1; }
count=0
for page in "$man_dir"/*.1; do
  [ -f "$page" ] || continue
  count=$((count + 1))
  expect "$(basename "$page") renders without a warning" test -z "$(render "$page")"
done
expect "every manual page of man/ is configured into $man_dir" \
  test "$count" -eq "$(ls "$source_dir"/man/*.1.in | wc -l)"
printf '.TH BROKEN 1\n.SH NAME\nbroken \\- a page\n.NOSUCHMACRO\n' >"$work/broken.1"
expect "groff warns of a page that is wrong" test -n "$(render "$work/broken.1")"

[ "$failures" -eq 0 ]
