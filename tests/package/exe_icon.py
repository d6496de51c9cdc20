"""Writes the first icon of a program's resources (RT_GROUP_ICON and the
RT_ICON images it names) as an .ico file, laid out as icon files are
written: the directory, then the images in its order.
   Usage: exe_icon.py <program.exe> <out.ico>   (exit 1: no icon)"""
import struct
import sys

RT_ICON, RT_GROUP_ICON = 3, 14


def resources(data):
    """{type: {name: bytes}} of the PE's resource section (first language)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    dirs = pe + 24 + (96 if magic == 0x10B else 112)
    rva = struct.unpack_from("<I", data, dirs + 2 * 8)[0]       # the resource directory
    table = pe + 24 + optional
    for i in range(sections):
        vsize, vaddr, _, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        if vaddr <= rva < vaddr + vsize:
            base = raw + rva - vaddr
            delta = vaddr - raw
            break
    else:
        return {}

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, t in entries(0):
        for name, n in entries(t & 0x7FFFFFFF):
            _, leaf = next(entries(n & 0x7FFFFFFF))
            at, size = struct.unpack_from("<II", data, base + leaf)
            found.setdefault(kind, {})[name] = data[at - delta:at - delta + size]
    return found


def main(exe, out):
    res = resources(open(exe, "rb").read())
    groups = res.get(RT_GROUP_ICON)
    if not groups:
        return 1
    group = groups[min(groups)]
    count = struct.unpack_from("<H", group, 4)[0]
    head, images = struct.pack("<HHH", 0, 1, count), b""
    for i in range(count):
        w, h, colours, reserved, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        image = res[RT_ICON][ident]
        head += struct.pack("<BBBBHHII", w, h, colours, reserved, planes, bits, size, 6 + 16 * count + len(images))
        images += image
    open(out, "wb").write(head + images)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
