#!/usr/bin/env bash
# The standings' web page in a real browser: headless Chromium renders it
# (screenshots at a phone's and a desktop's width are kept in ARTEFACTS),
# the text of every ladder read back from the browser's DOM is the ladder
# the JSON gives; the page and every player's page of --history parse
# without an error in html5lib's strict mode, load nothing from elsewhere
# and hold no script; every chart has its title and description.
#   page_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample ARTEFACTS
prog=$(realpath "$1")
sample=$2
artefacts=$3
source "$(dirname "$0")/common.sh"
browser=$(command -v chromium || true)
[ -n "$browser" ] || { echo "chromium is not installed: skipped"; exit 77; }
"$py" -c "import html5lib" 2>/dev/null || { echo "python3-html5lib is not installed: skipped"; exit 77; }
cli_init
mkdir -p "$artefacts"

h=$work/door
"$sample" "$h" --areas 4 --players 30 --games 80 --seed 5 >/dev/null
k() { "$prog" -q -C "$h" "$@"; }
k recalc >/dev/null && k recalc >/dev/null
k standings --format html -o "$work/page.html" || fail "standings --format html: status $?"
k standings --format json >"$work/all.json"
for a in 1 2 3 4; do k standings "AREA$a" --format json >"$work/area$a.json"; done
k standings --format html --history -o "$work/site" >"$work/out" || fail "--history: status $?"
grep -q "^Pages written in $work/site: index.html and 30 players' pages$" "$work/out" || fail "--history: $(cat "$work/out")"

# chrome WHAT ARGS...: headless, on its own empty profile, nothing from the net.
chrome() {
  local profile
  profile=$(mktemp -d)
  local sandbox=()
  [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
  timeout 120 "$browser" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$profile" "${sandbox[@]}" "$@" 2>"$work/chrome.err"
  local status=$?
  rm -rf "$profile"
  return $status
}
chrome --dump-dom "file://$work/page.html" >"$work/dom.html" || fail "chromium: $(tail -3 "$work/chrome.err")"
chrome --hide-scrollbars --window-size=390,1400 --screenshot="$artefacts/standings-phone.png" "file://$work/page.html" ||
  fail "screenshot: $(tail -3 "$work/chrome.err")"
chrome --hide-scrollbars --window-size=1100,1600 --screenshot="$artefacts/standings-desktop.png" "file://$work/page.html" ||
  fail "screenshot: $(tail -3 "$work/chrome.err")"
for shot in standings-phone standings-desktop; do
  [ "$(head -c 8 "$artefacts/$shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$shot.png is no PNG"
done

"$py" - "$work" <<'PY' || fail "the page"
import glob, json, os, re, sys
import html5lib
work = sys.argv[1]

def strict(path):
    with open(path, "rb") as f:
        text = f.read()
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    doc = parser.parse(text)  # raises at the first parse error
    t = text.decode("utf-8")
    assert "<script" not in t.lower(), path + ": a script"
    for pattern in (r"\bsrc\s*=", r"<link\b", r"url\(", r"@import", r"href\s*=\s*\"(?!#|[\w.-]+\.html\")"):
        assert not re.search(pattern, t, re.I), path + ": loads from elsewhere: " + pattern
    assert '<meta name="viewport" content="width=device-width, initial-scale=1">' in t
    assert '<meta charset="utf-8">' in t
    for svg in doc.iter("{http://www.w3.org/2000/svg}svg"):
        title = svg.find("{http://www.w3.org/2000/svg}title")
        desc = svg.find("{http://www.w3.org/2000/svg}desc")
        assert title is not None and title.text.startswith("Rating of "), path
        assert desc is not None and len(desc.text) > 20, path
        ids = (title.get("id"), desc.get("id"))
        assert svg.get("aria-labelledby") == " ".join(ids), path
    return doc

def text(e):
    return "".join(e.itertext()).strip()

strict(work + "/page.html")
dom = html5lib.parse(open(work + "/dom.html", "rb").read(), namespaceHTMLElements=False)
sections = {s.get("id"): s for s in dom.iter("section")}
wanted = {"all": "all.json"}
for a in range(1, 5):
    wanted["area-area%d-%d" % (a, a)] = "area%d.json" % a
assert set(sections) == set(wanted), sorted(sections)
for sid, name in wanted.items():
    rows = [[text(td) for td in tr.iter("td")] for tr in sections[sid].find(".//tbody").iter("tr")]
    ladder = json.load(open(os.path.join(work, name)))
    expect = [[str(p["rank"]), p["name"], "" if p["rating"] is None else str(p["rating"]), p["class"] or "",
               str(p["wins"]), str(p["losses"]), str(p["draws"]), p["last_game"] or ""] for p in ladder]
    assert rows == expect, (sid, rows[:3], expect[:3])
charts = list(sections["all"].iter("{http://www.w3.org/2000/svg}svg"))
assert len(charts) == 5, len(charts)

site = work + "/site"
index = strict(site + "/index.html")
links = [a.get("href") for a in index.iter("a") if not a.get("href").startswith("#")]
assert len(set(links)) == 30 and all(os.path.exists(os.path.join(site, l)) for l in links), links[:5]
for page in glob.glob(site + "/*.html"):
    doc = strict(page)
    if not page.endswith("index.html"):
        assert len(list(doc.iter("{http://www.w3.org/2000/svg}svg"))) == 1, page
PY
echo "page e2e: ok"
