#!/usr/bin/env bash
# A door set up on DOS: its door table names the areas C:\KESTROVA\AREA1 and
# so on. Moved to this machine as a tree of drives (drive/c holding the home
# directory KESTROVA, drive/d holding one area), every command works on each
# area's real tables: the same tables as the door with paths of this machine
# gives. A drive without a mapping is left out with a message, and nothing is
# made for it; --drive and KESTROVA_DRIVES map it.
#   dospaths_e2e.sh PATH-TO-kssys PATH-TO-kestrova-sample
prog=$1
sample=$2
source "$(dirname "$0")/common.sh"
cli_init

# door_path of row ROW of the door table FILE set to PATH, in place.
set_path() {
  "$py" - "$1" "$2" "$3" <<'PY'
import struct, sys
f, row, path = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode("cp437")
with open(f, "r+b") as t:
    head = t.read(12)
    hlen, rlen = struct.unpack("<HH", head[8:12])
    t.seek(hlen + (row - 1) * rlen + 1 + 8 + 20)
    t.write(path.ljust(60))
PY
}

"$sample" "$work/rel" --areas 3 --players 12 --games 30 --seed 4 >/dev/null
c=$work/drive/c/KESTROVA
mkdir -p "$work/drive/c" "$work/drive/d/DOORS"
cp -a "$work/rel" "$c"
mv "$c/AREAS/AREA3" "$work/drive/d/DOORS/AREA3"
rmdir "$c/AREAS"
set_path "$c/KSDOOR.DBF" 1 'C:\KESTROVA\AREA1'
set_path "$c/KSDOOR.DBF" 2 'c:\kestrova\area2'
set_path "$c/KSDOOR.DBF" 3 'D:\DOORS\AREA3'
printf 'ann\nbob\ncid\n' > "$work/rel/AREAS/AREA3/PAIR.TXT"
printf 'ann\nbob\ncid\n' > "$work/drive/d/DOORS/AREA3/PAIR.TXT"
snap() { (cd "$1" && "$py" "$here/tree.py" .) | grep -v 'KSDOOR\.' | grep -v 'KSSYS\.LCK' || true; }
snap "$work/drive/d" > "$work/d-before"

# Drive D: has no mapping: AREA3 is left out, said with its path and how to
# map the drive; the other areas are counted; nothing is made for D:.
kssys recalc -C "$c" > "$work/out" 2> "$work/err" || fail "recalc without D: mapped: status $? $(cat "$work/err")"
grep -qF 'left out area AREA3' "$work/err" || fail "no message for AREA3: $(cat "$work/err")"
grep -qF 'D:\DOORS\AREA3' "$work/err" || fail "the message does not name the path: $(cat "$work/err")"
grep -qF -- '--drive D:=DIR' "$work/err" || fail "the message does not say how to map D:: $(cat "$work/err")"
grep -qF 'Areas:               3 (2 rated)' "$work/out" || fail "$(cat "$work/out")"
[ -z "$(find "$work" -name '*:*')" ] || fail "a name with a drive letter was made: $(find "$work" -name '*:*')"
diff "$work/d-before" <(snap "$work/drive/d") >&2 || fail "the tables of AREA3 changed"
kssys pairings AREA3 -C "$c" > "$work/out" 2> "$work/err" && fail "pairings on an unmapped drive: status 0"
grep -qF 'drive D: is not mapped to a directory of this machine' "$work/err" || fail "$(cat "$work/err")"
diff "$work/d-before" <(snap "$work/drive/d") >&2 || fail "the pairings on an unmapped drive changed AREA3"
kssys list games AREA3 -C "$c" > "$work/out" 2> "$work/err" && fail "a listing on an unmapped drive: status 0"
grep -qF 'area AREA3 has no directory on this machine; nothing listed' "$work/err" || fail "$(cat "$work/err")"
kssys reindex -q -C "$c" > "$work/out" 2> "$work/err" || fail "reindex: $(cat "$work/err")"
grep -qF 'Its indexes were left as they are' "$work/err" || fail "$(cat "$work/err")"
diff "$work/d-before" <(snap "$work/drive/d") >&2 || fail "a listing or reindex on an unmapped drive changed AREA3"
# The check checks the areas on C: and lists AREA3 with how to map D:.
set +e
kssys check -C "$c" > "$work/out" 2> "$work/err"
status=$?
set -e
[ "$status" -eq 1 ] || fail "check without D: mapped: status $status: $(cat "$work/out")"
grep -qF 'Area AREA3 is at D:\DOORS\AREA3: drive D: is not mapped' "$work/out" || fail "check: $(cat "$work/out")"
grep -qF 'Checked 9 tables' "$work/out" || fail "check did not check the areas on C:: $(cat "$work/out")"
grep -c 'error:' "$work/out" | grep -qx 1 || fail "check: more than AREA3 listed: $(cat "$work/out")"
[ -z "$(find "$work" -name '*:*')" ] || fail "a name with a drive letter was made: $(find "$work" -name '*:*')"

# Mapped (C: found from the home directory, D: by --drive): the same
# tables as the door with paths of this machine.
rm -rf "$c" && cp -a "$work/rel" "$c" && mv "$c/AREAS/AREA3/PAIR.TXT" "$work/pair3" && rm -rf "$c/AREAS"
rm -rf "$work/drive/d/DOORS/AREA3" && cp -a "$work/rel/AREAS/AREA3" "$work/drive/d/DOORS/AREA3"
set_path "$c/KSDOOR.DBF" 1 'C:\KESTROVA\AREA1'
set_path "$c/KSDOOR.DBF" 2 'c:\kestrova\area2'
set_path "$c/KSDOOR.DBF" 3 'D:\DOORS\AREA3'
kssys recalc -q -C "$work/rel" > "$work/want" 2>&1 || fail "recalc (paths of this machine): $(cat "$work/want")"
kssys --quiet --drive "D:=$work/drive/d" recalc -C "$c" > "$work/got" 2> "$work/err" || fail "recalc with D: mapped: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "recalc with D: mapped said: $(cat "$work/err")"
diff <(grep -v '^Time' "$work/want") <(grep -v '^Time' "$work/got") >&2 || fail "the summaries differ"
diff <(snap "$work/rel" | grep -v '^AREAS/') <(snap "$c") >&2 || fail "the home tables differ"
diff <(cd "$work/rel/AREAS" && "$py" "$here/tree.py" .) <(cd "$work/drive/d/DOORS" && "$py" "$here/tree.py" .) >&2 ||
  fail "the tables of AREA3 differ"

kssys --drive "D:=$work/drive/d" check -C "$c" > "$work/out" 2> "$work/err" || fail "check with D: mapped: $(cat "$work/out")"
grep -qF 'Checked 12 tables' "$work/out" || fail "check with D: mapped: $(cat "$work/out")"
# KESTROVA_DRIVES maps D: too: the pairings go into AREA3's own game table.
DRIVES="D:=$work/drive/d" kssys pairings area3 -C "$c" > "$work/out" 2> "$work/err" ||
  fail "pairings with KESTROVA_DRIVES: $(cat "$work/err")"
grep -qF 'Pairings in AREA3: 6 games added, numbers 31 to 36' "$work/out" || fail "$(cat "$work/out")"
[ -z "$(find "$work" -name '*:*')" ] || fail "a name with a drive letter was made"
# A wrong mapping is a usage error.
set +e
DRIVES="D=nowhere" kssys list areas -C "$c" > /dev/null 2> "$work/err"
status=$?
set -e
[ "$status" -eq 2 ] || fail "a wrong KESTROVA_DRIVES: status $status"
grep -qF "KESTROVA_DRIVES: 'D=nowhere' is not a drive mapping" "$work/err" || fail "$(cat "$work/err")"
echo "DOS paths e2e: passed"
