"""Damages for the check's tests, each a few bytes changed in a table.

    damage.py count FILE.DBF DELTA      adds DELTA to the header's record count
    damage.py cut FILE.DBF ROWS BYTES   cuts the file after ROWS rows and BYTES more
    damage.py tear FILE.DBF BYTES       a torn append: the end-of-file byte
                                        replaced by the first BYTES of a row
    damage.py set FILE.DBF ROW FIELD TEXT   the field of row ROW (from 1) set
                                        to TEXT, blank padded (a row edited by
                                        another program: the index is left)
    damage.py poke FILE OFFSET HEX      the bytes HEX written at OFFSET
    damage.py prefix BEFORE AFTER TABLE  the dumps (dbfcheck.py rows) are the
                                        same but for TABLE, whose rows after
                                        are the first rows before
"""
import struct
import sys


def header(path):
    with open(path, "rb") as f:
        h = f.read(32)
    count, hlen, rlen = struct.unpack("<IHH", h[4:12])
    return count, hlen, rlen


def fields(path):
    _, hlen, _ = header(path)
    with open(path, "rb") as f:
        h = f.read(hlen)
    out, off = {}, 1
    for at in range(32, hlen - 1, 32):
        if h[at] == 0x0D:
            break
        name = h[at:at + 11].split(b"\0")[0].decode().upper()
        out[name] = (off, h[at + 16])
        off += h[at + 16]
    return out


def main(argv):
    cmd, path = argv[1], argv[2]
    if cmd == "count":
        count, _, _ = header(path)
        with open(path, "r+b") as f:
            f.seek(4)
            f.write(struct.pack("<I", count + int(argv[3])))
    elif cmd == "cut":
        _, hlen, rlen = header(path)
        with open(path, "r+b") as f:
            f.truncate(hlen + int(argv[3]) * rlen + int(argv[4]))
    elif cmd == "tear":
        count, hlen, rlen = header(path)
        with open(path, "r+b") as f:
            f.seek(hlen)
            row = f.read(rlen)
            f.truncate(hlen + count * rlen)
            f.seek(hlen + count * rlen)
            f.write(row[:int(argv[3])])
    elif cmd == "set":
        _, hlen, rlen = header(path)
        off, width = fields(path)[argv[4].upper()]
        text = argv[5].encode("cp437")[:width].ljust(width, b" ")
        with open(path, "r+b") as f:
            f.seek(hlen + (int(argv[3]) - 1) * rlen + off)
            f.write(text)
    elif cmd == "poke":
        with open(path, "r+b") as f:
            f.seek(int(argv[3]))
            f.write(bytes.fromhex(argv[4]))
    elif cmd == "prefix":
        def tables(p):
            out, cur = {}, None
            for line in open(p, encoding="utf-8"):
                if line.startswith("== "):
                    cur = line[3:].strip()
                    out[cur] = []
                else:
                    out[cur].append(line)
            return out
        before, after, table = tables(argv[2]), tables(argv[3]), argv[4]
        if set(before) != set(after):
            print("tables differ:", sorted(set(before) ^ set(after)))
            return 1
        for name in before:
            b, a = before[name], after[name]
            if name == table:
                b = b[:len(a)]
                if len(a) < 2:
                    print(name, "lost every row")
                    return 1
            if a != b:
                print("rows differ in", name)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
