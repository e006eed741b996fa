#!/usr/bin/python3
"""Independent reading of the door's tables, for the tests.

  dbfcheck.py dump FILE.DBF     prints the field list, then every row with its
                                fields as stored, separated by '|'
  dbfcheck.py rows DIR          every table below DIR (a regular .DBF file),
                                by path from DIR: a line "== PATH", then
                                its dump (or why it cannot be read)
  dbfcheck.py check DIR         every .DBF below DIR: reads its rows
                                (python3-dbfread), lists its .MDX tag
                                (index_dump of libdbd-xbase-perl) and checks
                                that the tag holds one key per row in key
                                order; prints one line per pair, exits 1 on
                                the first mismatch

Snapshot folders (KSBACKUP in DIR) hold copies, not tables: both walks
leave them out.
"""
import os
import subprocess
import sys

from dbfread import DBF

# base name -> (tag, key field)
TAGS = {
    "KSDOOR": ("KSDOOR", "DOOR_ID"),
    "PLAYER": ("PLAYER", "NAME"),
    "PSTATS": ("PLAYER", "NAME"),
    "PBASE": ("PLAYER", "NAME"),
    "RBASE": ("PLAYER", "NAME"),
    "TEMPDATA": ("TEMPDATA", "WNAME"),
}
GAME_TAG = ("GAMES", "STATUS")


def rows(path):
    table = DBF(path, raw=True, load=True)
    fields = [(f.name, f.length) for f in table.fields]
    out = []
    for rec in table.records:
        out.append([rec[name].decode("cp437") for name, _ in fields])
    return fields, out


def dump(path):
    fields, recs = rows(path)
    print(" ".join("%s:%d" % f for f in fields))
    for r in recs:
        print("|".join(r))


def find_mdx(dbf_path):
    d, base = os.path.split(dbf_path)
    stem = os.path.splitext(base)[0]
    for name in os.listdir(d or "."):
        if name.upper() == stem.upper() + ".MDX":
            return os.path.join(d, name)
    return None


def index_keys(mdx, tag):
    for t in (tag, tag.lower()):
        p = subprocess.run(["index_dump", mdx, t], capture_output=True)
        if p.returncode == 0 and b"No tag name" not in p.stdout + p.stderr:
            keys = []
            for line in p.stdout.decode("cp437").split("\n"):
                if not line:
                    continue
                key, _, rec = line.rpartition(" ")
                keys.append((key, int(rec)))
            return keys
    return None


def tables(root):
    """The regular .DBF files below root, by path from root, sorted."""
    out = []
    for d, dirs, files in os.walk(root):
        if d == root and "KSBACKUP" in dirs:
            dirs.remove("KSBACKUP")
        for name in files:
            path = os.path.join(d, name)
            if name.upper().endswith(".DBF") and os.path.isfile(path) and not os.path.islink(path):
                out.append(os.path.relpath(path, root))
    return sorted(out)


def rows_of(root):
    for rel in tables(root):
        print("== " + rel)
        try:
            dump(os.path.join(root, rel))
        except Exception as e:  # a damaged table: say so, go on
            print("cannot be read:", type(e).__name__)


def check(root):
    pairs = 0
    for d, dirs, files in os.walk(root):
        if d == root and "KSBACKUP" in dirs:
            dirs.remove("KSBACKUP")
        for name in sorted(files):
            if not name.upper().endswith(".DBF"):
                continue
            path = os.path.join(d, name)
            stem = os.path.splitext(name)[0].upper()
            tag, key_field = TAGS.get(stem, GAME_TAG)
            fields, recs = rows(path)
            names = [f[0] for f in fields]
            col = names.index(key_field)
            expect = sorted(((r[col], i + 1) for i, r in enumerate(recs)),
                            key=lambda kv: (kv[0].encode("cp437"), kv[1]))
            mdx = find_mdx(path)
            if mdx is None:
                print("no index for", path)
                return 1
            got = index_keys(mdx, tag)
            if got is None:
                print("no tag", tag, "in", mdx)
                return 1
            if got != expect:
                print("index order differs in", mdx, "rows", len(recs), "keys", len(got))
                return 1
            print("ok %s %d rows" % (os.path.relpath(path, root), len(recs)))
            pairs += 1
    print("pairs", pairs)
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1] == "rows":
        rows_of(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
