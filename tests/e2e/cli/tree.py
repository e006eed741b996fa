"""The files of a home directory, for comparing two of them.

    tree.py DIR [--counters | --exact]
                    prints one line per file below DIR: its path and a digest
                    of its bytes, the date bytes of the table headers masked
                    (a .DBF's date of last update, an .MDX's two dates and its
                    tag's date), so that the same tables written on another day
                    compare equal. With --counters the change counter of each
                    .MDX tag is masked too (a rebuild moves it on, whatever the
                    tree it builds).
                    The lock file is left out (it names its last holder), and so
                    are the backups in KSBACKUP (copies, named and dated by
                    when they were made).
                    With --exact nothing is masked and only the lock file is
                    left out: every file and directory, backups too, with its
                    mode, size and time of last write beside its digest, for
                    proving that a run which only reads touched nothing.
"""
import hashlib
import os
import struct
import sys

MASKS = {".DBF": [(1, 4)], ".MDX": [(1, 4), (44, 47)]}
TAG_DATE = (257, 260)  # in the tag header, at the page the tag entry gives
TAG_COUNTER = (20, 21)
COUNTERS = "--counters" in sys.argv[2:]
EXACT = "--exact" in sys.argv[2:]


def digest(path):
    data = bytearray(open(path, "rb").read())
    ext = os.path.splitext(path)[1].upper()
    masks = list(MASKS.get(ext, []))
    if ext == ".MDX" and len(data) >= 548:
        tag = struct.unpack_from("<I", data, 544)[0] * 512
        masks.append((tag + TAG_DATE[0], tag + TAG_DATE[1]))
        if COUNTERS:
            masks.append((tag + TAG_COUNTER[0], tag + TAG_COUNTER[1]))
    for start, end in masks:
        data[start:end] = b"\0" * len(data[start:end])
    return hashlib.sha1(data).hexdigest()


def exact(top):
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        for name in sorted(dirnames + filenames):
            if name.upper() == "KSSYS.LCK":
                continue
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            bytes_ = hashlib.sha1(open(path, "rb").read()).hexdigest() if os.path.isfile(path) else ""
            print(os.path.relpath(path, top), st.st_mode, st.st_size, st.st_mtime_ns, bytes_)


def main(top):
    if EXACT:
        return exact(top)
    for dirpath, dirnames, filenames in os.walk(top):
        if dirpath == top and "KSBACKUP" in dirnames:
            dirnames.remove("KSBACKUP")
        dirnames.sort()
        for name in sorted(filenames):
            if name.upper() == "KSSYS.LCK":
                continue
            path = os.path.join(dirpath, name)
            print(os.path.relpath(path, top), digest(path))


main(sys.argv[1])
