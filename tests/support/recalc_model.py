"""An independent model of the recalculation, read through dbfread.

    recalc_model.py HOME expect   prints the tables a run must leave
    recalc_model.py HOME actual   prints the tables as they are
    recalc_model.py HOME history  prints each player's rating before its
                                  first rated game and after each one

Both print the same form (player rows, then each area's pstats rows), so the
end-to-end script compares the expectation taken before the run with the
tables after it. Written from the rules of the door, not from the program.
"""
import os
import sys
import time

import dbfread

HIGHER = [0.5, 0.514, 0.529, 0.543, 0.557, 0.571, 0.585, 0.599, 0.613, 0.627,
          0.64, 0.653, 0.666, 0.679, 0.691, 0.703, 0.715, 0.727, 0.738, 0.749,
          0.76, 0.77, 0.78, 0.79, 0.799, 0.808, 0.817, 0.826, 0.834, 0.841,
          0.849, 0.867, 0.882, 0.896, 0.909, 0.92, 0.93, 0.939, 0.947, 0.954,
          0.96, 0.965, 0.969, 0.973, 0.977, 0.98, 0.983, 0.985, 0.987, 0.989, 0.99]


def probs(d):
    band = d // 10 if d < 300 else 30 + (d - 300) // 25 if d < 800 else 50
    return HIGHER[band], round(1 - HIGHER[band], 3)


def num(text):
    text = text.lstrip(" ")
    sign = 1
    if text[:1] in "+-" and text[:1]:
        sign = -1 if text[0] == "-" else 1
        text = text[1:]
    digits = ""
    for c in text:
        if not c.isdigit():
            break
        digits += c
    return sign * int(digits) if digits else 0


def fit(value, width):
    return str(value)[:width].ljust(width)


def letter(r):
    for bound, c in ((2200, "M"), (2000, "X"), (1800, "A"), (1600, "B"), (1400, "C"), (1200, "D")):
        if r >= bound:
            return c
    return "E"


def resolve(base, rel):
    path = base
    for part in rel.replace("\\", "/").split("/"):
        if not part:
            continue
        exact = os.path.join(path, part)
        if os.path.exists(exact):
            path = exact
            continue
        found = [n for n in os.listdir(path)] if os.path.isdir(path) else []
        match = [n for n in found if n.lower() == part.lower()]
        path = os.path.join(path, match[0] if match else part)
    return path


def table(home, rel):
    path = resolve(home, rel)
    if not os.path.exists(path):
        return []
    t = dbfread.DBF(path, encoding="cp437", raw=True)
    assert not list(t.deleted), "rows marked deleted: the model does not handle them"
    return [[v.decode("cp437") for v in r.values()] for r in t]


def dos_stamp(path):
    """The date and time a DOS directory entry holds: 1980-01-01 00:00:00 to
    2107-12-31 23:59:58; a file time outside is stored as the nearer end."""
    tm = time.localtime(os.stat(path).st_mtime)
    if tm.tm_year < 1980:
        return (1 * 32 + 1, 0)
    if tm.tm_year > 2107:
        return (127 * 512 + 12 * 32 + 31, 23 * 2048 + 59 * 32 + 58 // 2)
    return ((tm.tm_year - 1980) * 512 + tm.tm_mon * 32 + tm.tm_mday,
            tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec // 2)


def move_file(area_dir, row):
    if not os.path.isdir(area_dir):
        return None
    names = os.listdir(area_dir)
    want = "%d.ksg" % row
    if want in names:
        return os.path.join(area_dir, want)
    for n in names:
        if n.lower() == want and os.path.isfile(os.path.join(area_dir, n)):
            return os.path.join(area_dir, n)
    return None


def first(rows, name):
    for i, r in enumerate(rows):
        if r[0] == name:
            return i
    return None


def seek(rows, name):
    """Where a seek on the name tag lands: the first row of the name, else
    the first row of the least name after it (None past the last)."""
    i = first(rows, name)
    if i is not None:
        return i
    after = [(r[0].encode("cp437"), k) for k, r in enumerate(rows) if r[0].encode("cp437") > name.encode("cp437")]
    return min(after)[1] if after else None


def areas(home):
    """(id, directory, rated, the directory's one name: areas whose paths
    name one directory share its pstats)."""
    out = []
    for d in table(home, "KSDOOR.DBF"):
        area_dir = resolve(home, d[2].rstrip(" "))
        out.append((d[0], area_dir, d[7][:1] != "C", os.path.realpath(area_dir)))
    return out


def expect(home):
    players = table(home, "PLAYER.DBF")
    rbase = table(home, "RBASE.DBF")
    for r in rbase:
        r[0] = r[0].upper()
    for p in players:
        rating, cls = "1500", "P"
        i = first(rbase, p[0])
        if i is not None:
            rating = rbase[i][1]
            value = num(rating)
            if value < 1000:
                rating, value = "1500", 1500
            cls = letter(value)
        p[1], p[2] = rating, cls
        p[3] = p[4] = p[5] = "    "
        p[6] = "     "
        p[16], p[17], p[18] = "  ", " " * 8, "NOT ONLINE".ljust(20)

    stats, games, last = {}, [], {}
    walked = areas(home)
    for door_id, area_dir, rated, same in walked:
        ps = []
        for b in table(area_dir, "PBASE.DBF"):
            ps.append([b[0].upper(), b[1], b[2], b[3]])
        gid = door_id.rstrip(" ") + ".DBF"
        for row, g in enumerate(table(area_dir, gid), start=1):
            if g[5][:1] != "C":
                continue
            out = {1: "W", 5: "W", 7: "W", 2: "B", 4: "B", 6: "B", 3: "D"}.get(num(g[25]), " ")
            for name, side in ((g[1], 0), (g[3], 1)):
                i = first(ps, name)
                if i is None:
                    ps.append([name, "    ", "    ", "    "])
                    i = len(ps) - 1
                w, l, d = (num(x) for x in ps[i][1:4])
                if out == "D":
                    d += 1
                elif (side, out) in ((0, "W"), (1, "B")):
                    w += 1
                elif (side, out) in ((0, "B"), (1, "W")):
                    l += 1
                ps[i] = [name, fit(w, 4), fit(l, 4), fit(d, 4)]
            if rated:
                mf = move_file(area_dir, row)
                a, b = dos_stamp(mf) if mf else (row, 0)
                games.append((("%4u%5u" % (a, b))[:9], len(games), g[1], g[3], out))
        last[same] = ps
    # The totals once every pstats is built: each rated area adds its
    # pstats as the last area sharing it left it.
    for door_id, _, rated, same in walked:
        stats[door_id] = last[same]
        if rated:
            for s in last[same]:
                i = first(players, s[0])
                if i is None:
                    players.append([s[0], "1500", "P"] + [" " * w for w in
                                   (4, 4, 4, 5, 8, 1, 1, 1, 1, 1, 2, 1, 1, 2, 8, 20)])
                    i = len(players) - 1
                p = players[i]
                p[3] = fit(num(s[1]) + num(p[3]), 4)
                p[4] = fit(num(s[2]) + num(p[4]), 4)
                p[5] = fit(num(s[3]) + num(p[5]), 4)

    for p in players:
        p.append([num(p[1])])  # the history: the rating at the start, then after each game
    for _, _, wname, bname, out in sorted(games):
        # A name whose pstats row a later area sharing it did not keep has
        # no player row: the seek lands after it, or on no row (blank, never
        # written).
        wi, bi = seek(players, wname), seek(players, bname)
        before = []
        for i in (wi, bi):
            p = players[i] if i is not None else ["", "    ", " ", "", "", "", "     "]
            before.append((num(p[1]), p[2], num(p[6])))
        for side, i in ((0, wi), (1, bi)):
            if i is None:
                continue
            r, cls, n = before[side]
            o = before[1 - side][0]
            s = 1 if (side, out) in ((0, "W"), (1, "B")) else -1 if (side, out) in ((0, "B"), (1, "W")) else 0
            if cls[:1] != "P" or n >= 4:
                k = 32 if r < 2100 else 24 if r < 2400 else 16
                hi, lo = probs(abs(r - o))
                e = hi if r > o else lo
                x = r + k * ({1: 1.0, 0: 0.5, -1: 0.0}[s] - e)
            else:
                x = (100.0 * s + o + r) / 2.0
            new = int(x)
            if x - new > 0.4999:
                new += 1
            players[i][1] = fit(new, 4)
            players[i][6] = fit(n + 1, 5)
            players[i][-1].append(num(players[i][1]))
    for p in players:
        g = num(p[3]) + num(p[4]) + num(p[5])
        p[2] = "P" if g < 4 else letter(num(p[1]))
        p[6] = "     "
    history = [(p[0], p.pop()) for p in players]
    players = [p for p in players if p[0][:1] != " "]
    return players, stats, history


def actual(home):
    stats = {}
    for door_id, area_dir, _, _ in areas(home):
        stats[door_id] = [[r[0], r[3], r[4], r[5]] for r in table(area_dir, "PSTATS.DBF")]
    return table(home, "PLAYER.DBF"), stats


def show(players, stats):
    for p in players:
        print("player|" + "|".join(p))
    for area in sorted(stats):
        for s in stats[area]:
            print("pstats %s|%s" % (area.rstrip(), "|".join(s)))


if __name__ == "__main__":
    home, what = sys.argv[1], sys.argv[2]
    if what == "history":
        for name, ratings in expect(home)[2]:
            print("history|%s|%s" % (name, " ".join(str(r) for r in ratings)))
    else:
        show(*(expect(home)[:2] if what == "expect" else actual(home)))
