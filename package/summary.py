"""The summary information of a package (the stream "\\x05SummaryInformation"
of its compound file), read and written in the code page it declares.

wixl writes the summary's strings in UTF-8 whatever code page the package
declares (1252, PID_CODEPAGE), so a name beyond ASCII shows as
"MÃ¼ller" in File Properties and to Windows Installer; scripts/package runs
this after wixl and msibuild (which keep the summary as wixl wrote it):

   summary.py <package.msi>          rewrite the strings in the declared code page
   summary.py --show <package.msi>   print each property: id, type, value (strings as hex bytes)

The compound file is changed in place: the new stream is never longer than
the old one (a character of code page 1252 takes at most the bytes it takes
in UTF-8), so it keeps the start of its chain of sectors and gives back the
sectors it no longer needs."""
import struct
import sys

SUMMARY = "\x05SummaryInformation"
FREE, END = 0xFFFFFFFF, 0xFFFFFFFE
PID_CODEPAGE = 1
VT_I2, VT_I4, VT_LPSTR, VT_FILETIME = 2, 3, 30, 64


class Compound:
    """A compound file held in memory, with its sector tables."""

    def __init__(self, data):
        if data[:8] != bytes.fromhex("D0CF11E0A1B11AE1"):
            raise ValueError("not a compound file")
        self.data = bytearray(data)
        self.shift, self.mini_shift = struct.unpack_from("<HH", data, 0x1E)
        (fat_count, self.dir_start, _, self.cutoff, self.minifat_start, minifat_count,
         difat_start, difat_count) = struct.unpack_from("<IIIIIIII", data, 0x2C)
        per = (1 << self.shift) // 4
        fat_sectors = [s for s in struct.unpack_from("<109I", data, 0x4C) if s not in (FREE, END)]
        while difat_start not in (FREE, END) and difat_count:
            entries = struct.unpack_from(f"<{per}I", data, self.offset(difat_start))
            fat_sectors += [s for s in entries[:-1] if s not in (FREE, END)]
            difat_start, difat_count = entries[-1], difat_count - 1
        self.fat_places = [self.offset(s) + 4 * i for s in fat_sectors[:fat_count] for i in range(per)]
        self.fat = [struct.unpack_from("<I", data, p)[0] for p in self.fat_places]
        self.minifat_places = [self.offset(s) + 4 * i for s in self.chain(self.minifat_start, self.fat)
                               for i in range(per)]
        self.minifat = [struct.unpack_from("<I", data, p)[0] for p in self.minifat_places]
        self.entries = [self.offset(s) + 128 * i for s in self.chain(self.dir_start, self.fat)
                        for i in range((1 << self.shift) // 128)]
        root_start = struct.unpack_from("<I", data, self.entries[0] + 116)[0]
        self.mini_stream = [self.offset(s) for s in self.chain(root_start, self.fat)]

    def offset(self, sector):
        return (sector + 1) << self.shift

    @staticmethod
    def chain(start, table):
        sectors = []
        while start not in (FREE, END) and start < len(table) and len(sectors) <= len(table):
            sectors.append(start)
            start = table[start]
        return sectors

    def entry(self, name):
        """The place of the directory entry of a stream named name, or None."""
        for place in self.entries:
            length, kind = struct.unpack_from("<HB", self.data, place + 64)
            if kind == 2 and 2 <= length <= 64 and self.data[place:place + length - 2].decode("utf-16-le") == name:
                return place
        return None

    def places(self, place):
        """The file offsets of the stream's bytes, one per byte, with its chain and whether it is mini."""
        start, size = struct.unpack_from("<II", self.data, place + 116)
        mini = size < self.cutoff
        if mini:
            step = 1 << self.mini_shift
            sectors = self.chain(start, self.minifat)
            starts = [self.mini_stream[(s * step) >> self.shift] + ((s * step) & ((1 << self.shift) - 1))
                      for s in sectors]
        else:
            step = 1 << self.shift
            sectors = self.chain(start, self.fat)
            starts = [self.offset(s) for s in sectors]
        offsets = [o + i for o in starts for i in range(step)]
        return offsets[:size], sectors, mini, step

    def read(self, name):
        place = self.entry(name)
        if place is None:
            raise ValueError(f"no stream {name!r}")
        offsets = self.places(place)[0]
        return bytes(self.data[o] for o in offsets)

    def write_shorter(self, name, stream):
        """The stream replaced by one no longer than it, its surplus sectors freed."""
        place = self.entry(name)
        offsets, sectors, mini, step = self.places(place)
        if len(stream) > len(offsets) or (len(stream) < self.cutoff) != mini:
            raise ValueError(f"the new {name!r} does not fit where the old one is")
        for at, byte in zip(offsets, stream):
            self.data[at] = byte
        keep = max(1, -(-len(stream) // step))
        table, places = (self.minifat, self.minifat_places) if mini else (self.fat, self.fat_places)
        for i, sector in enumerate(sectors):
            value = sectors[i + 1] if i + 1 < keep else (END if i + 1 == keep else FREE)
            if i + 1 >= keep:
                struct.pack_into("<I", self.data, places[sector], value)
        struct.pack_into("<I", self.data, place + 120, len(stream))


def parse(stream):
    """(header, FMTID, [(pid, type, value bytes)]) of a property set of one section."""
    count = struct.unpack_from("<I", stream, 24)[0]
    if count != 1:
        raise ValueError("a summary of more than one section")
    fmtid, at = stream[28:44], struct.unpack_from("<I", stream, 44)[0]
    n = struct.unpack_from("<I", stream, at + 4)[0]
    props = []
    for i in range(n):
        pid, offset = struct.unpack_from("<II", stream, at + 8 + 8 * i)
        kind = struct.unpack_from("<I", stream, at + offset)[0]
        body = at + offset + 4
        if kind == VT_I2:
            value = stream[body:body + 2]
        elif kind == VT_I4:
            value = stream[body:body + 4]
        elif kind == VT_FILETIME:
            value = stream[body:body + 8]
        elif kind == VT_LPSTR:
            length = struct.unpack_from("<I", stream, body)[0]
            value = stream[body + 4:body + 4 + length].rstrip(b"\0")
        else:
            raise ValueError(f"a property of type {kind}")
        props.append((pid, kind, value))
    return stream[:24], fmtid, props


def build(header, fmtid, props):
    values = b""
    table = b""
    start = 8 + 8 * len(props)
    for pid, kind, value in props:
        if kind == VT_LPSTR:
            text = value + b"\0"
            body = struct.pack("<I", len(text)) + text
        elif kind == VT_I2:
            body = value + b"\0\0"
        else:
            body = value
        body = struct.pack("<I", kind) + body
        body += b"\0" * (-len(body) % 4)
        table += struct.pack("<II", pid, start + len(values))
        values += body
    section = struct.pack("<II", start + len(values), len(props)) + table + values
    return header + struct.pack("<I", 1) + fmtid + struct.pack("<I", 48) + section


def code_page(props):
    return next((struct.unpack("<h", v)[0] for p, k, v in props if p == PID_CODEPAGE and k == VT_I2), None)


def rewrite(path):
    compound = Compound(open(path, "rb").read())
    header, fmtid, props = parse(compound.read(SUMMARY))
    page = code_page(props)
    if page != 1252:
        raise ValueError(f"the summary declares code page {page}, not 1252")
    props = [(p, k, v.decode("utf-8").encode("cp1252") if k == VT_LPSTR else v) for p, k, v in props]
    compound.write_shorter(SUMMARY, build(header, fmtid, props))
    open(path, "wb").write(compound.data)


def show(path):
    for pid, kind, value in parse(Compound(open(path, "rb").read()).read(SUMMARY))[2]:
        print(pid, kind, value.hex() if kind == VT_LPSTR else struct.unpack("<h" if kind == VT_I2 else "<i" if
                                                                          kind == VT_I4 else "<q", value)[0])


if __name__ == "__main__":
    try:
        if sys.argv[1] == "--show":
            show(sys.argv[2])
        else:
            rewrite(sys.argv[1])
    except (ValueError, UnicodeError, struct.error) as e:
        print(f"package: the summary information of {sys.argv[-1]}: {e}", file=sys.stderr)
        sys.exit(1)
