"""A transform (.mst) of a built package that gives it the settings an
administrator gives on the command line, PHONEEXE and QUICKSTART, as rows of
its Property table: for Group Policy software installation and other tools
that pass no properties. scripts/package --transform runs it.

   transform.py <package.msi> <transform.mst> NAME=value...

The transform holds what Windows Installer's own transforms hold: the
string table of its rows (_StringPool, _StringData), the Property table's
rows (each a full row: mask 0x0201, then the two string references, added
or replacing a row of that name), and a summary information naming the
package's ProductCode, version and UpgradeCode (PID_REVNUMBER) with the
validation of the UpgradeCode alone, so that it applies to every build and
version of the product and to no other product; a row that is there already
is replaced, never an error (the error conditions suppressed)."""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import summary  # noqa: E402

SETTINGS = {"PHONEEXE": "the phone's file name, relative to tamblo's folder", "QUICKSTART": "0 or 1"}
# {000C1082-0000-0000-C000-000000000046}: the class of a transform's root storage.
TRANSFORM_CLSID = struct.pack("<IHH", 0x000C1082, 0, 0) + bytes.fromhex("C000000000000046")
FREE, END, FAT, NONE = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
# Validation (low word) and error conditions to suppress (high word): the
# UpgradeCode; adding an existing row, deleting a missing one, adding an
# existing table, deleting a missing one, updating a missing row, another code page.
VALIDATE_UPGRADE_CODE = 0x0800
SUPPRESSED_ERRORS = 0x003F


def fail(text):
    print(f"package: --transform: {text}", file=sys.stderr)
    sys.exit(2)


def stream_name(table):
    """A table's stream name as Windows Installer encodes it (two characters
    of [0-9A-Za-z._] in one, behind the table mark 0x4840)."""
    def code(c):
        i = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._".find(c)
        return i if c and i >= 0 else None
    out, i = [0x4840], 0
    while i < len(table):
        a = code(table[i])
        if a is None:
            out.append(ord(table[i]))
            i += 1
            continue
        b = code(table[i + 1]) if i + 1 < len(table) else None
        out.append(0x3800 + a + (b << 6) if b is not None else 0x4800 + a)
        i += 2 if b is not None else 1
    return "".join(map(chr, out))


def order(name):
    """The order of names in a storage's tree: shorter first, then by upper case."""
    return (len(name), name.upper())


def tree(entries, indices, depth, deepest):
    """Links the entries at indices (in order) as a balanced tree; the root's index.
    The nodes of the deepest level are red, the rest black: every path holds
    as many black nodes."""
    if not indices:
        return NONE
    mid = len(indices) // 2
    node = entries[indices[mid]]
    node["left"] = tree(entries, indices[:mid], depth + 1, deepest)
    node["right"] = tree(entries, indices[mid + 1:], depth + 1, deepest)
    node["color"] = 0 if depth == deepest and deepest > 0 else 1
    return indices[mid]


def compound(streams, clsid):
    """A compound file (512-byte sectors) of small streams in its root storage."""
    mini, minifat, entries = b"", [], [{"name": "Root Entry", "type": 5, "clsid": clsid}]
    for name in sorted(streams, key=order):
        data = streams[name]
        if len(data) >= 4096:
            raise ValueError(f"the stream {name!r} is too long for the mini stream")
        first = len(minifat)
        count = -(-len(data) // 64)
        minifat += [first + k + 1 for k in range(count - 1)] + ([END] if count else [])
        mini += data + b"\0" * (-len(data) % 64)
        entries.append({"name": name, "type": 2, "start": first if count else END, "size": len(data)})
    # The root's children, a tree in name order (the streams are sorted already).
    children = list(range(1, len(entries)))
    deepest = max(0, len(children).bit_length() - 1) if len(children) & (len(children) + 1) else 0
    entries[0]["child"] = tree(entries, children, 0, deepest)
    entries[0]["color"] = 1

    dir_count = -(-len(entries) // 4)
    minifat_bytes = b"".join(struct.pack("<I", v) for v in minifat)
    minifat_count = -(-len(minifat_bytes) // 512)
    mini_count = -(-len(mini) // 512)
    # Sector 0 the FAT, then the directory, the mini FAT and the mini stream.
    dir_start, minifat_start = 1, 1 + dir_count
    mini_start = minifat_start + minifat_count
    fat = [FAT]
    for start, count in ((dir_start, dir_count), (minifat_start, minifat_count), (mini_start, mini_count)):
        fat += [start + k + 1 for k in range(count - 1)] + ([END] if count else [])
    if len(fat) > 128:
        raise ValueError("more than one sector of the FAT")
    fat += [FREE] * (128 - len(fat))
    entries[0]["start"], entries[0]["size"] = (mini_start, len(mini)) if mini_count else (END, 0)

    def entry(e):
        name = e["name"].encode("utf-16-le") + b"\0\0"
        return (name.ljust(64, b"\0") + struct.pack("<HBB", len(name), e["type"], e.get("color", 1)) +
                struct.pack("<III", e.get("left", NONE), e.get("right", NONE), e.get("child", NONE)) +
                e.get("clsid", b"\0" * 16) + b"\0" * 20 + struct.pack("<IQ", e["start"], e["size"]))
    directory = b"".join(entry(e) for e in entries)
    directory += b"\0" * (-len(directory) % 512)
    # Unused directory entries: no name, no links.
    for at in range(len(entries) * 128, len(directory), 128):
        directory = directory[:at + 68] + struct.pack("<III", NONE, NONE, NONE) + directory[at + 80:]
    # Version 3: no count of directory sectors; one FAT sector, sector 0 (the first of the DIFAT), no DIFAT sectors.
    header = (bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) +
              b"\0" * 6 + struct.pack("<IIIIIIIII", 0, 1, dir_start, 0, 4096,
                                      minifat_start if minifat_count else END, minifat_count, END, 0) +
              struct.pack("<109I", 0, *([FREE] * 108)))
    return (header + struct.pack("<128I", *fat) + directory + minifat_bytes.ljust(512 * minifat_count, b"\xff") +
            mini.ljust(512 * mini_count, b"\0"))


def properties(msi):
    out = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, text=True, check=True).stdout
    return dict(line.split("\t", 1) for line in out.splitlines()[3:] if "\t" in line)


def main(msi, mst, settings):
    rows = []
    for setting in settings:
        name, _, value = setting.partition("=")
        if name not in SETTINGS:
            fail(f"{name}: a transform of scripts/package sets {' and '.join(SETTINGS)} only (the product's names "
                 "and brand are the package's own: build a package of its own for them)")
        if not value or value != value.strip():
            fail(f"{name}: give {SETTINGS[name]}")
        if name == "QUICKSTART" and value not in ("0", "1"):
            fail(f"QUICKSTART={value}: give 0 or 1")
        try:
            value.encode("cp1252")
        except UnicodeError:
            fail(f"{name}={value}: outside code page 1252, which the package's tables use")
        rows.append((name, value))
    if not rows:
        fail("name PHONEEXE=... or QUICKSTART=...")
    props = properties(msi)
    base = summary.parse(summary.Compound(open(msi, "rb").read()).read(summary.SUMMARY))[2]
    template = next(v for p, k, v in base if p == 7)
    code, version, upgrade = props["ProductCode"], props["ProductVersion"], props["UpgradeCode"]

    strings = []
    def ref(text):
        if text not in strings:
            strings.append(text)
        return strings.index(text) + 1
    table = b"".join(struct.pack("<HHH", 0x0201, ref(name), ref(value)) for name, value in rows)
    pool = struct.pack("<HH", 1252, 0) + b"".join(
        struct.pack("<HH", len(s.encode("cp1252")), sum(s in r for r in rows)) for s in strings)
    data = b"".join(s.encode("cp1252") for s in strings)
    info = summary.build(b"\xfe\xff\0\0" + struct.pack("<I", 0x00020006) + b"\0" * 16,
                         bytes.fromhex("E0859FF2F94F6810AB9108002B27B3D9"), [
        (1, summary.VT_I2, struct.pack("<h", 1252)),
        (2, summary.VT_LPSTR, b"Transform"),
        (3, summary.VT_LPSTR, b"Settings of " + props.get("ProductName", "").encode("cp1252")),
        (7, summary.VT_LPSTR, template),
        (8, summary.VT_LPSTR, template),
        (9, summary.VT_LPSTR, f"{code}{version};{code}{version};{upgrade}".encode("ascii")),
        (14, summary.VT_I4, struct.pack("<i", 200)),
        (16, summary.VT_I4, struct.pack("<i", (SUPPRESSED_ERRORS << 16) | VALIDATE_UPGRADE_CODE)),
    ])
    streams = {stream_name("_StringPool"): pool, stream_name("_StringData"): data,
               stream_name("Property"): table, summary.SUMMARY: info}
    open(mst, "wb").write(compound(streams, TRANSFORM_CLSID))
    print(f"package: {mst}: {', '.join(f'{n}={v}' for n, v in rows)} for every package of UpgradeCode {upgrade} "
          f"(msiexec /i <package> TRANSFORMS={os.path.basename(mst)})")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        fail("usage: transform.py <package.msi> <transform.mst> NAME=value...")
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
