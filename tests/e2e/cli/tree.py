"""The files of a home directory, for comparing two of them.

    tree.py DIR     prints one line per file below DIR: its path and a digest
                    of its bytes, the date bytes of the table headers masked
                    (a .DBF's date of last update, an .MDX's two dates), so
                    that the same tables written on another day compare equal.
                    The lock file is left out (it names its last holder), and so
                    are the backups in KSBACKUP (copies, named and dated by
                    when they were made).
"""
import hashlib
import os
import sys

MASKS = {".DBF": [(1, 4)], ".MDX": [(1, 4), (44, 47)]}


def digest(path):
    data = bytearray(open(path, "rb").read())
    for start, end in MASKS.get(os.path.splitext(path)[1].upper(), []):
        data[start:end] = b"\0" * len(data[start:end])
    return hashlib.sha1(data).hexdigest()


def main(top):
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
