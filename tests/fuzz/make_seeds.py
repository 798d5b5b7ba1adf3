#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz programs (tests/fuzz/corpus/<name>/) from small fixtures
of our own. Run it after changing a fixture; the seeds are committed."""
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
GAMEDATA = os.path.join(HERE, "..", "..", "gamedata")


def put(name, seeds):
    folder = os.path.join(CORPUS, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for index, (label, data) in enumerate(seeds):
        if isinstance(data, str):
            data = data.encode("utf-8")
        with open(os.path.join(folder, "%02d-%s" % (index, label)), "wb") as f:
            f.write(data)


def read(*path):
    with open(os.path.join(GAMEDATA, *path), "rb") as f:
        return f.read()


# Block text: first byte = set-up bits (1 stream, 2 signature "fuzz", 4 labelled blocks
# delivered, 8 loading mode "fuzz"); then the main text and the include files, NUL-separated.
SDL_MAIN = b"""{ fuzz
  (define "pair" { %0 %1 })
  ("pair" args 1 "one")
  { item "first" 12 -3.5 0x1F true }
  { value (+ 1 2 3) (* 2 0.5) (- 10 4) (/ 9 3) }
  { xf { pos 1 2 3 } { xform 0.1 0.2 0.3 } { qnion 0 0 0.5 } }
  { colour "ff8000ff" 0x11223344 "red" }
  (mod "fuzz" { only "with mode" })
  (mod not "fuzz" { only "without mode" })
  {##label skipped unless object read }
  (include "/fuzz/a.inc" x(5) y("t"))
  // a comment
  { name "escaped \\"quote\\" \\n line" }
}
"""
SDL_INCLUDE_A = b'{ included %x %y }\n(include "/fuzz/b.inc")\n'
SDL_INCLUDE_B = b"{ deeper 1 2 3 }\n"

put("sdl_reader", [
    ("text", b"\x00" + SDL_MAIN + b"\x00" + SDL_INCLUDE_A + b"\x00" + SDL_INCLUDE_B),
    ("stream-signed", b"\x03" + SDL_MAIN + b"\x00" + SDL_INCLUDE_A + b"\x00" + SDL_INCLUDE_B),
    ("labels-mode", b"\x0c" + SDL_MAIN + b"\x00" + SDL_INCLUDE_A + b"\x00" + SDL_INCLUDE_B),
    ("include-cycle", b"\x00" + b'(include "/fuzz/a.inc")\x00(include "/fuzz/b.inc")\x00(include "/fuzz/a.inc")'),
    ("registry", b"\x00" + read("resource", "set", "registry.reg") if os.path.exists(os.path.join(GAMEDATA, "resource", "set", "registry.reg")) else b"\x00{ registry { a 1 } }"),
    ("language", b"\x00" + read("localizations", "default", "localization.info")),
])

# Command line: first byte bit 0 = one text for SplitCommandLine, else NUL-separated argv words.
put("command_line", [
    ("text", b"\x01\"/opt/kolvarn/kolvarn\" -adapter 1 -window -res 1920 1080 +connect_lobby 1234 -log/level 3"),
    ("argv", b"\x00-adapter\x001\x00-window\x00-res\x001920\x001080\x00+connect_lobby\x00123\x00-a/b/c\x00x"),
    ("plain", b"\x01kolvarn"),
])


# Streams: first byte = set-up (bit 0 file stream, higher bits its window); then the content.
def length(n):
    return struct.pack("<B", n) if n < 255 else b"\xff" + struct.pack("<I", n)[:3]


def string(s):
    return length(len(s)) + s


def vector(items):
    return struct.pack("<I", len(items)) + b"".join(string(s) for s in items)


STREAM = (string(b"hello") + vector([b"a", b"bc", b"", b"long " * 60]) + struct.pack("<IQd", 7, 1 << 40, 2.5)
          + string(b"Resource/Name.TXT") + length(3) + b"xyz" + b"line one\r\nline two\n")
put("stream", [
    ("buffer", b"\x00" + STREAM),
    ("file-small-window", b"\x01" + STREAM),
    ("file-window", b"\x21" + STREAM),
    ("short-length", b"\x00\xff\xff\xff"),
])


# ".VOL": the cube [0, 2]^3 of the geometry tests, and a tetrahedron.
def vol(corners, indices, sides):
    out = struct.pack("<I", 0x4C4F5621)
    out += b"VERT" + struct.pack("<I", len(corners)) + b"".join(struct.pack("<3f", *c) for c in corners)
    out += b"INDX" + struct.pack("<I", len(indices)) + b"".join(struct.pack("<H", i) for i in indices)
    out += b"SIDE" + struct.pack("<I", len(sides)) + bytes(sides)
    return out


CUBE = [(0, 0, 0), (2, 0, 0), (0, 2, 0), (2, 2, 0), (0, 0, 2), (2, 0, 2), (0, 2, 2), (2, 2, 2)]
CUBE_INDICES = [1, 7, 3, 1, 5, 7, 0, 2, 6, 0, 6, 4, 2, 3, 7, 2, 7, 6, 0, 5, 1, 0, 4, 5, 4, 7, 5, 4, 6, 7, 0, 1, 3, 0, 3, 2]
CUBE_SIDES = [1, 1, 5, 5, 3, 3, 4, 4, 2, 2, 6, 6]
TETRA = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
put("polyhedron_volume", [
    ("cube", vol(CUBE, CUBE_INDICES, CUBE_SIDES)),
    ("tetrahedron", vol(TETRA, [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3], [1, 2, 3, 4])),
])

# Catalogues: first byte = file name (bit 0 "#common", bit 1 one folder deeper); then the file.
LNG = read("localizations", "default", "interface", "text", "#base.lng")
put("lng", [
    ("base", b"\x01" + LNG),
    ("game", b"\x02" + '{ tags\n  { "title" "Front" "line" }\n  { "menu" { "ok" "OK" } { "back" "Zur\u00fcck" } }\n}\n'.encode()),
    ("include", b"\x00{ tags (define \"t\" { %0 \"x\" }) (\"t\" args \"a\") { \"b\" \"y\" } }"),
])

PO = ('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
      '# translator\n#. extracted\n#: file.cpp:1\n#, c-format\n#| msgid "old"\n'
      'msgctxt "menu/title"\nmsgid "Main menu"\nmsgstr "Hauptmen\u00fc"\n\n'
      'msgctxt "units/tank"\nmsgid "Tank"\nmsgid_plural "Tanks"\nmsgstr[0] "Panzer"\nmsgstr[1] "Panzer"\n\n'
      '#, fuzzy\nmsgctxt "fuzzy/entry"\nmsgid "x"\nmsgstr "y"\n\n'
      'msgctxt "multi/line"\nmsgid ""\n"first "\n"second\\n"\nmsgstr ""\n"erste "\n"zweite\\t\\"q\\""\n')
PO_LATIN = ('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=ISO-8859-1\\n"\n\n'
            'msgctxt "k"\nmsgid "a"\nmsgstr "\u00e4"\n').encode("latin-1")
put("po", [("utf8", b"\x00" + PO.encode()), ("latin1", b"\x02" + PO_LATIN)])


def mo(pairs, header="Content-Type: text/plain; charset=UTF-8\n"):
    entries = [(b"", header.encode())] + [(k.encode(), v.encode()) for k, v in pairs]
    n = len(entries)
    originals, translations = 28, 28 + 8 * n
    strings = translations + 8 * n
    body = b""
    table_o, table_t = b"", b""
    for original, translated in entries:
        table_o += struct.pack("<II", len(original), strings + len(body))
        body += original + b"\0"
    for original, translated in entries:
        table_t += struct.pack("<II", len(translated), strings + len(body))
        body += translated + b"\0"
    return struct.pack("<7I", 0x950412DE, 0, n, originals, translations, 0, 0) + table_o + table_t + body


put("mo", [
    ("utf8", b"\x00" + mo([("Main menu", "menu/title\x04Hauptmen\u00fc"), ("Tank", "units/tank\x04Panzer\0Panzer")])),
    ("latin1", b"\x00" + mo([("a", "k\x04b")], "Content-Type: text/plain; charset=ISO-8859-1\n")),
])

put("localization_info", [
    ("default", read("localizations", "default", "localization.info")),
    ("german", '{ language\n  { order 3 }\n  { code "de" }\n  { name "Deutsch" }\n  { steamLanguageCode "german" }\n  { defaultChatChannel 49 }\n}\n'),
])

put("text_conversions", [
    ("int", "-2147483648"), ("hex", "0x7fffffff"), ("float", "1.5e-3"), ("pair", "12 34"),
    ("vector", "1.0, 2.5, -3"), ("bool", "true"), ("colour", "ff8000ff"), ("base64", "B64:aGVsbG8="),
    ("parameters", "name=value; other=\"quoted\" flag"), ("tags", "a,b,,C"),
])

# Formats: the format, a NUL, then values (a kind byte and four bytes each).
VALUES = bytes([0, 1, 0, 0, 0, 4, 0, 0, 0x80, 0x3F, 6, 0, 0, 0, 0, 8, 5, 0, 0, 0]) + b"hello"
put("format", [
    ("positional", b"%1% and %2% then %3%, %1% again %4%\x00" + VALUES),
    ("printf", b"%d %5.2f %s %-10s|%x %%\x00" + VALUES),
    ("hostile", b"%n %*d %s %lld %p %c\x00" + VALUES),
])

put("utf8", [
    ("ascii", "plain text"), ("mixed", "Gr\u00fc\u00dfe \u20ac \U0001F600 \u0130stanbul"),
    ("malformed", b"\xc3\x28 \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf \xff"),
    ("nul", b"before\x00after"),
])


# Packages: whole zip archives (deflated and stored entries, a folder, a prefetched kind, an
# unsafe name that must be skipped, an empty entry).
def zip_bytes(entries):
    import io
    import zipfile
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, content, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 6, 15, 12, 30, 0))
            info.compress_type = method
            z.writestr(info, content)
    return buffer.getvalue()


DEFLATE, STORE = 8, 0
put("package", [
    ("mixed", zip_bytes([("set/units.set", b"{ units { tank 1 } }\n" * 20, DEFLATE),
                         ("Textures/Grass.DDS", bytes(range(256)) * 4, STORE),
                         ("empty/", b"", STORE), ("zero.txt", b"", STORE),
                         ("readme.md", b"not prefetched " * 30, DEFLATE)])),
    ("unsafe", zip_bytes([("../escape.set", b"x", STORE), ("ok.def", b"{ ok }", DEFLATE)])),
    ("single", zip_bytes([("a.inc", b"{ included 1 2 3 }", DEFLATE)])),
])

# Patch descriptors: the descriptor of patch 1, a NUL, the descriptor of patch 2.
put("patch", [
    ("one", b'{patch {id 1} {delete "B.SET"} {delete "nothing/here.set"} {remap "dir/new1.set" "moved/x.set"}}'),
    ("two", b'{patch {id 1} {remap "a.set" "c.set"}}\x00{patch {id 2} {delete "dir/"} {delete "textures/unused/"}}'),
    ("wrong", b'{patch {id 2} {comment} {future 1}}'),
])

# Heightmaps: cell size, version, width, height, offsets, the two type maps, the grid.
def heightmap(cell, width, height, offset, pp, fx, cells):
    out = struct.pack("<BBhhff", cell, 2, width, height, *offset)
    for marker, names in ((b"MAP0", pp), (b"MAP1", fx)):
        out += marker + struct.pack("<B", len(names))
        for index, name in names:
            out += struct.pack("<B", index) + string(name)
    out += b"GRID" + b"".join(struct.pack("<hBB", *c) for c in cells)
    return out


put("heightmap", [
    ("small", heightmap(5, 3, 2, (10.0, -20.0), [(1, b"ground"), (7, b"road")], [(1, b"ground"), (5, b"water")],
                        [(-7, 7, 5), (0, 1, 1), (12, 1, 1), (40, 7, 1), (300, 1, 1), (2, 1, 5)])),
    ("slope", heightmap(2, 8, 8, (0.0, 0.0), [(1, b"ground"), (11, b"slope")], [(1, b"ground")],
                        [((r * 8 + c) * 37 % 900 - 100, 1 if (r + c) % 3 else 11, 1) for r in range(8) for c in range(8)])),
    ("unknown-type", heightmap(4, 2, 2, (0.0, 0.0), [(3, b"lava")], [(2, b"plasma")], [(1, 3, 2)] * 4)),
])

# Entity definitions: first byte = save flags choice; then "/entity/fuzz.def", "/entity/other.def"
# and "/entity/third.def", NUL-separated (a definition may name another as its skeleton).
put("entity_definition", [
    ("shipped", b"\x01" + read("resource", "entity", "props", "crate.def") + b"\x00" +
     read("resource", "entity", "humans", "rifleman.def")),
    ("parts", b"\x02" + b'{game_entity {Skeleton {Bone {Name "turret"} {Bone {Name "barrel"} {Position 0 0 3}}}'
     b' {BoneSave "turret/barrel" {Visible 0}}} {LODClass "small"} {Constrain zero}}\x00'
     b'{entity {Skeleton "other"} {Manager 3}}\x00{entity {Skeleton {Bone {Name "knob"} {Parameters "a=1"}}}}'),
])

# Skeletons: first byte = save flags choice; then the content of a "Skeleton" block.
put("skeleton", [
    ("views", b"\x00" + b'{Bone {Name "b"} {LODView {View "a"} {View "b"} {ControlBone {Name "x"}} {View "c"} {OFF}}}'
     b'{ViewVolume {Center 0 0 1} {Extent 1 2 3}}'),
    ("saves", b"\x03" + b'{Bone {Name "turret"} {Orientation 0 0 1 0} {Bone {Name "gun"} {Matrix34 1 0 0 0 1 0 0 0 1 0 0 2}'
     b' {ParticleView "smoke" {Shown 0}} {Color 0xff00ff00}}}'
     b'{BoneSave "turret/gun" {Position 1 2 3} {Visible 0}} {BoneSave "turret/missing" {Position 9 9 9}}'
     b'{WorkingViews "smoke fire"} {TexMods} {MtlParams}'),
])

# Level-of-detail sets: first byte = model quality; then the four sets, NUL-separated.
put("lod_set", [
    ("shipped", b"\x00" + b"\x00".join(read("resource", "set", name) for name in (
        "level_of_detail.set", "level_of_detail_manual.set", "level_of_detail_zoom.set",
        "level_of_detail_scenario.set"))),
    ("small", b"\x02" + b'{levelofdetail {"tank" {distance 80 {off}}} {zoomfactor 3} {"jeep" {distance 10} {distance 10}}}'),
])

# Registry: first byte bit 0 = signed file, else one node's text; then the text.
put("registry", [
    ("shipped", b"\x01" + read("resource", "set", "registry.reg")),
    ("nested", b"\x00" + b'root {a/b/c "deep" {d 1} {d 2}} {cmdline {dx 11}} {editor {human_model "/entity/x"}} {A "case"}'),
])

# Console: the console lines, "/at/a.at", "/at/b.at" (the game's own) and "/mods/c.at",
# NUL-separated.
put("console_script", [
    ("lines", b'$speed 2.5\n$name "scout"\nfz 1 -2 0x10 3.5 "text" ident $speed $name\n? exec\ns_select "/at/"\n'
     b'exec "b.at"\x00fz 7 "from a"\nexec "b.at"\nexec "/mods/c.at"\n; comment\x00fz "from b"\nexec "a.at"\x00fz 1'),
    ("broken", b'$x\n$x 1\n$x 2\n"no atom"\nexec\nexec 5\nq extra\n\x00exec "nowhere.at"\x00\x00'),
])

# Entity commands: the role, then records of [command][flags][payload length][payload]
# (command 0 assign, 1 delete, 2 inactive, 3 a spawn).
def command(code, flags, payload):
    return bytes([code, flags, len(payload)]) + payload


put("entity_command", [
    ("master", b"\x01" + command(2, 1, struct.pack("<IB", 1, 1)) + command(1, 1, struct.pack("<Ii", 0, 2)) +
     command(2, 0, struct.pack("<IB", 0, 1)) + command(99, 1, b"\x01\x02")),
    ("client", b"\x02" + command(0, 1, string(b"a.") + struct.pack("<IH", 41, 0)) + command(3, 0, b"") +
     command(0, 1, string(b"b.") + struct.pack("<IH", 42, 0)) + command(3, 1, b"") + command(2, 1, struct.pack("<IB", 41, 0))),
])

# Entity manager: the settings, NUL, the role byte (2: master), then records of [kind][flags]
# and, for the commands (kind 0: 96, 1: 97), [payload length][payload]; kind 2 trims, 3 moves the
# clock by flags tenths of a second, 4 spawns.
def em_command(kind, flags, payload):
    return bytes([kind, flags, len(payload)]) + payload


put("entity_manager", [
    ("client", read("resource", "set", "entitymanager.set") + b"\x00\x00" + bytes([2, 0, 2, 0]) +
     em_command(1, 1, struct.pack("<I", 1) + struct.pack("<IIff", 1, 0, 255.0, 2.0) + b"\xaa") +
     bytes([3, 60]) + em_command(0, 1, struct.pack("<II", 1, 0) + b"\xaa") + bytes([2, 0])),
    ("master", b'{entitymanager {Group "a" GameEntity {Remove Instant} {Entity "barrel"} {Limit 1}}'
     b' {Group "b" GameEntity {Remove Dissolve} {Entity "cask"} {Limit 0}} {Enabled} {CountScale "x0.5"}}\x00\x02' +
     bytes([2, 0, 2, 0, 3, 200, 2, 0, 4, 3, 2, 0, 2, 0, 3, 250, 2, 0]) +
     em_command(1, 0, struct.pack("<I", 1000) + b"\x00" * 5)),
])

# Scenes: "/fuzz/map", "/fuzz/m.mi", "/fuzz/game.scn" and "/fuzz/ground.hmp", NUL-separated.
put("scene", [
    ("demo", b'{map {Land 0x0 {heightmap "/fuzz/ground.hmp"}} {Entity "/entity/props/crate" 0x10 {position 40 60 0}}'
     b' {Entity "/entity/props/crate" 0x11 {position 80 20 0} {scale 1.25}} {Link 0x11 0x10}}\x00' +
     read("resource", "map", "demo", "village", "m1.mi") + b"\x00\x00" +
     heightmap(5, 3, 2, (0.0, 0.0), [(1, b"ground")], [(1, b"ground")], [(1, 1, 1)] * 6)),
    ("kept", b'{map {Entity "/e/a" 0x20} {Entity "/e/b" 0x20} {Tags "moved" 0x20} {Inventory 0x20 {item "x"}} {Slicer 0x20}}\x00'
     b'{mission {Tags "kept" 0x20} {Link 0x9999 0x20} (mod "dl_hard" {Azimuth 90}) {MapOrientation 2}}\x00'
     b'{game {Camera {position 1 2 3}} {Quant 5}}'),
])

# DDS: a plain 4x4 image with two levels (legacy header), a DXT1 8x8 image and a DX10 cube.
def dds_header(width, height, levels, pixel_format, caps2=0, flags=0x1 | 0x2 | 0x4 | 0x1000 | 0x20000):
    out = b"DDS " + struct.pack("<7I", 124, flags, height, width, 0, 0, levels) + b"\x00" * 44
    out += pixel_format + struct.pack("<5I", 0x1000, caps2, 0, 0, 0)
    return out


def pixel_format(flags, four_cc=b"\x00\x00\x00\x00", bits=0, masks=(0, 0, 0, 0)):
    return struct.pack("<II", 32, flags) + four_cc + struct.pack("<5I", bits, *masks)


put("dds", [
    ("bgra", dds_header(4, 4, 2, pixel_format(0x41, bits=32, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))) +
     bytes(range(64)) + bytes(range(100, 116))),
    ("dxt1", dds_header(8, 8, 1, pixel_format(0x4, b"DXT1")) + bytes(range(32))),
    ("cube", dds_header(2, 2, 1, pixel_format(0x4, b"DX10"), caps2=0xFE00) + struct.pack("<5I", 28, 3, 0x4, 1, 0) +
     bytes(i % 251 for i in range(6 * 16))),
])


# Images: first byte = container of the second encoding (bit 2: alpha dropped); then the file.
def bmp(width, height, pixels):
    row = (width * 3 + 3) // 4 * 4
    data = b"".join(bytes(pixels[y * width * 3:(y + 1) * width * 3]).ljust(row, b"\x00") for y in range(height))
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    return header + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0) + data


def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


put("image", [
    ("bmp", b"\x02" + bmp(3, 2, [i * 13 % 256 for i in range(18)])),
    ("png", b"\x01" + png(4, 3, [i * 7 % 256 for i in range(48)])),
])


# Shader containers: what the compiler writes for a small vertex shader.
def ksh1(stage, spirv, glsl, cbuffers, samplers, images, inputs, outputs, local=(1, 1, 1)):
    def s(text):
        return struct.pack("<I", len(text)) + text
    out = b"KSH1" + struct.pack("<II", stage, len(spirv)) + b"".join(struct.pack("<I", w) for w in spirv) + s(glsl)
    out += struct.pack("<I", len(cbuffers))
    for name, reg, binding, size, members in cbuffers:
        out += s(name) + struct.pack("<4I", reg, binding, size, len(members))
        out += b"".join(s(m) + struct.pack("<I", o) for m, o in members)
    out += struct.pack("<I", len(samplers)) + b"".join(s(n) + struct.pack("<3I", *r) for n, *r in samplers)
    out += struct.pack("<I", len(images)) + b"".join(s(n) + struct.pack("<2I", *r) for n, *r in images)
    for slots in (inputs, outputs):
        out += struct.pack("<I", len(slots)) + b"".join(s(n) + struct.pack("<I", l) for n, l in slots)
    return out + struct.pack("<3I", *local)


put("shader_container", [
    ("vertex", ksh1(0, [0x07230203, 0x00010000, 0, 8, 0], b"#version 450\nvoid main() {}\n",
                    [(b"cbObject", 0, 0, 128, [(b"g_WorldViewProj", 0), (b"g_World", 64)])],
                    [(b"g_Diffuse_g_Sampler", 0, 0, 128)], [(b"g_Out", 1, 1)],
                    [(b"POSITION0", 0), (b"NORMAL0", 1), (b"TEXCOORD0", 2)], [(b"TEXCOORD0", 4)])),
    ("compute", ksh1(5, [], b"", [], [], [], [], [], (8, 4, 1))),
])

# Shader cache files: a length-prefixed key and byte code (the short and the long length form),
# and bare byte code.
put("shader_cache", [
    ("short-key", length(30) + b"postprocess/gauss_blur[PS_Horiz]"[:30] + b"KSH1code"),
    ("defines", length(19) + b"a[VS]$B$SCALE#2$C#x" + b"\x01\x02\x03"),
    ("long-key", length(300) + b"k" * 300 + b"\x09"),
    ("bare", b"KSH1" + b"\x00" * 12),
])

# Sub-mesh records: first byte 0 "SUBM", 1 "MESH"; then the record after its tag.
def subm(elements, flags, tail):
    out = b"".join(struct.pack("<BBB", *e) for e in elements) + b"\xff\xff"
    return out + struct.pack("<5I", 3, 10, 0, 30, flags) + tail
put("sub_mesh", [
    ("textures", b"\x00" + subm([(0x02, 0, 0), (0x12, 0, 0), (0x31, 0, 0)], 0x0B00,
                                struct.pack("<I", 42) + string(b"d.dds") + string(b"b.dds") + string(b"s.dds") + b"\x04hull")),
    ("material-file", b"\x00" + subm([(0x02, 0, 0), (0x31, 0, 0), (0x31, 1, 0)], 0x0400, string(b"/material/tank.mtl"))),
    ("legacy", b"\x01" + struct.pack("<4I", 0x142, 0, 4, 0) + string(b"t.dds")),
])

# Bitmap files and TGA images: first byte = bit 0 TGA, bit 1 ".tex", bit 2 load the surfaces.
def tga(width, height, pixel, rle=False):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    if rle:
        return header + bytes([0x80 | (width * height - 1)]) + pixel
    return header + pixel * (width * height)


put("bitmap", [
    ("frames", b"\x04" + b'{bitmap {Axis 1 2} {Frame "a.tga" 10 {Axis 3 4}} {Frame "b.tga"} {Blend Alpha Loop Play}'
     b' {NoCompression 1} {Cursor 0} {Filtering 1} {AlphaChannel 0} {Mipmap 1}}'),
    ("animation", b"\x06" + b'{bitmap {TextureAnimation 1} {Frame "$/x.tga"} {Frame "#/texture/common/grey"}'
     b' {Animation Reverse PingPong AsyncStart}}'),
    ("reference", b"\x00" + b'{reference "bitmap"}'),
    ("tga", b"\x01" + tga(3, 2, b"\x10\x20\x30\x40")),
    ("tga-rle", b"\x01" + tga(2, 2, b"\x10\x20\x30\x40", rle=True)),
])

# HLSL: first byte = profile (0 vs_5_0, 1 ps_5_0, 2 cs_5_0, ...); then the source, "a.hlsl" and
# "b.hlsl", NUL-separated.
put("hlsl", [
    ("first-frame", b"\x00" + read("resource", "shader", "first_frame.hlsl")),
    ("includes", b"\x01" + b'#include "a.hlsl"\n#if FUZZ\nfloat4 PSMain(float2 uv : TEXCOORD0) : SV_Target'
     b' { return Tint(uv) * COUNT; }\n#endif\n\x00#include "b.hlsl"\ncbuffer cbTint : register(b1) { float4 g_Tint; };\n'
     b'float4 Tint(float2 uv) { return g_Tint * Shade(uv); }\n\x00Texture2D g_T : register(t0);\n'
     b'SamplerState g_S : register(s0);\nfloat4 Shade(float2 uv) { return g_T.Sample(g_S, uv); }\n'),
    ("compute", b"\x02" + b'RWTexture2D<float4> g_Out : register(u0);\n[numthreads(8, 4, 1)]\n'
     b'void CSMain(uint3 id : SV_DispatchThreadID) { g_Out[id.xy] = float4(id, 1); }\n'),
])

# Compressed multiplayer data: first byte = limit (bits 0-1) and level; then a zlib stream.
put("inflate", [
    ("text", b"\x02" + zlib.compress(b"{Entity \"/entity/props/crate\" 0x10 {position 40 60 0}}\n" * 8)),
    ("empty", b"\x05" + zlib.compress(b"")),
    ("over-limit", b"\x01" + zlib.compress(b"x" * 200, 9)),
])

# Locomotion path records: task count (16 bits), then per task stop distance, flags, type byte and
# the segment record (reserved, length, direction mode, payload).
def segment(type_id, length, mode, floats, points=None):
    body = struct.pack("<ifB", 0, length, mode)
    if points is not None:
        body += struct.pack("<H", len(points)) + b"".join(struct.pack("<ff", *p) for p in points)
    else:
        body += struct.pack("<%df" % len(floats), *floats)
    return struct.pack("B", type_id) + body


def task(stop, flags, seg):
    return struct.pack("<fi", stop, flags) + seg


put("path_record", [
    ("line-arc", struct.pack("<H", 2)
     + task(25.7, 0x201, segment(1, 10, 0, [0, 0, 10, 0, 1, 0]))
     + task(25.7, 0x102, segment(2, 15.7, 1, [-1.5708, 1.5708, 10, 10, 10]))),
    ("curves", struct.pack("<H", 3)
     + task(90, 0x200, segment(3, 29.1, 0, [0, 0, 30, 0, 0, 0, 0, 0]))
     + task(90, 0, segment(4, 12, 2, None, [(0, 0), (5, 5), (10, 0)]))
     + task(90, 0x100, segment(5, 20, 3, [0, 0, 20, 0, 10, 0, 10, 0]))),
    ("empty-task", struct.pack("<H", 1) + struct.pack("<fiB", 0, 0x300, 0)),
])

# Animation files: tagged and compact frames, mirrored and non-orthogonal matrices, visibility
# switches, mesh blocks with boxes, level-of-detail suffixes and the placement bone.
def anm_header(frames, names, version=0x30000):
    out = b"EANM" + struct.pack("<i", version) + b"FRMS" + struct.pack("<i", frames) + b"BMAP"
    out += struct.pack("<i", len(names))
    for n in names:
        out += struct.pack("<i", len(n)) + n.encode()
    return out


def anm_matrix(x, mirrored=False):
    return b"MATR" + struct.pack("<12f", 1, 0, 0, 0, 1, 0, 0, 0, -1 if mirrored else 1, x, 0, 0)


def mesh_block(first, vertices, stride, box=False):
    chunk = struct.pack("<IHH", first, vertices, 1 if box else 0) + bytes(vertices * stride)
    if box:
        chunk += struct.pack("<6f", -1, -1, -1, 1, 1, 1)
    return chunk + struct.pack("<IHH", 0, 0, 0)


def anm_tagged(frames):
    out = anm_header(frames, ["placement", "body_lod1", "lid"])
    for f in range(frames):
        out += b"FRMN" + struct.pack("<i", f)
        out += b"BONE" + struct.pack("<i", 0) + anm_matrix(f * 2.0)
        out += b"BONE" + struct.pack("<i", 1) + anm_matrix(f, mirrored=True)
        if f == 1:
            block = mesh_block(2, 3, 24, box=True)
            out += b"BONE" + struct.pack("<i", 2) + b"VISI" + struct.pack("<i", 0)
            out += b"MESH" + struct.pack("<i", len(block)) + block
    return out


def anm_compact(frames):
    out = anm_header(frames, ["gun_lod0x10", "a_lodb"])
    for f in range(frames):
        entries = [struct.pack("<BH", 0, 0x03 | (0x04 if f == 0 else 0)) + struct.pack("<3f", f, 0, 0) + struct.pack("<3f", 0, 0, 0.1 * f)]
        if f == frames - 1:
            block = mesh_block(0, 1, 20)
            entries.append(struct.pack("<BH", 1, 0x18 | 0x20) + struct.pack("<i", len(block)) + block)
        out += b"FRM2" + struct.pack("<HB", f * 2, len(entries)) + b"".join(entries)
    return out


skew = anm_header(2, ["a"]) + b"FRMN" + struct.pack("<i", 0) + b"BONE" + struct.pack("<i", 0)
skew += b"MATR" + struct.pack("<12f", 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0) + b"FRM2" + struct.pack("<HBBH", 1, 1, 0, 0x10)

put("anm", [
    ("tagged", anm_tagged(4)),
    ("compact", anm_compact(3)),
    ("mixed", anm_tagged(2).replace(struct.pack("<i", 2) + b"placement", struct.pack("<i", 2) + b"placement", 1)
     .replace(b"FRMS" + struct.pack("<i", 2), b"FRMS" + struct.pack("<i", 9), 1)
     + b"FRM2" + struct.pack("<HBBH", 8, 1, 0, 0x01) + struct.pack("<3f", 5, 5, 5)),
    ("skew", skew),
    ("old-version", anm_header(1, ["a"], 0x2FFFF) + b"FRMN" + struct.pack("<i", 0)),
])

# Actor state machines: first byte = seed of the drive's choices; then the inside of an "Fsm"
# block, "/fuzz/extra.fsm" and a saved run-time state, NUL-separated.
put("fsm_definition", [
    ("shipped", b"\x01" + b'"human" ' + read("resource", "entity", "humans", "soldier.fsm")),
    ("extension", b"\x02" + b'"animal" {Extension "/fuzz/extra.fsm"} {state "b" {tag "b"} {to "a"}} {request "b"}\x00'
     + read("resource", "entity", "humans", "soldier.fsm")),
    ("chains", b"\x03" + b'{split 2} {start "a"} {state "a" {tag "idle"} {split "x" "y"} {to "b"} {transit "c"}}'
     b' {state "b" {tag "go"} {split "x" "z"} {to "a"} {condition "go"}} {state "c" {tag "c"} {split "w" "y"} {transit "a"}}'
     b' {request "go" {priority 2} {exit "idle"} {duration 2} {switch "t" 0}} {request "idle" {interrupt}} {request "c"}'
     b' {switch "t" {split 1 "y" "z"} {link "c" "b"}} {subset "s" {disable "go"}} {subset "u" from "s" {enable "go" "x"}}'),
    ("saved", b"\x04" + b'{split 1} {start "a"} {state "a" {tag "idle"} {split "x"} {to "b"}} {state "b" {tag "go"} {split "y"} {to "a"}}'
     b' {request "go" {priority 1}} {request "idle"} {subset "s" {disable "go"}}\x00\x00'
     b'{Current "b"} {Phase 1} {Running 1} {Path "a"} {Chain "ride"} {Parts "y"} {Wait "anim"} {Carried "anim"}'
     b' {Subset 0 "s"} {Switched 1} {Updated 1} {Request 0 "go" 2 1 1 1 3 5 "ride" 0}'),
])


# Interaction definitions, then NUL, a saved handler state, then NUL, a command (first byte: odd 74,
# even 102).
interaction_defs = b'''{entities
    {"generic" {on spawn {fuzz_leaf 0.5}} {on "e" {fuzz_seq {fuzz_leaf} {fuzz_seq {fuzz_leaf 1}}}}}
    {"tank" {on "e" overload {fuzz_leaf}} {on ik begin "hatch"} {inflammation_time 3}}
    {"tank vehicle" {on blow opponent inherit sync {fuzz_leaf 2}} {on board in}}
}
'''
interaction_state = b'{Flags "wet"} {Calls {"leaf" 0 "fuzz_leaf" 1.5 {Info 8650752 {Name "n"}} {Uniq}}} {Effects "e" 0.25}'
put("interaction_entity", [
    ("shipped", read("resource", "set", "interaction_entity", "entity.set")),
    ("state", interaction_defs + b"\0" + interaction_state + b"\0" + b"\x00" + struct.pack("<H", 0) + struct.pack("<I", 0x800000) + struct.pack("<I", 0)),
    ("sync", interaction_defs + b"\0\0\x01" + struct.pack("<I", 1) + struct.pack("<I", 0x40800000) + struct.pack("<I", 0) + b"\x01n" + struct.pack("<I", 77)),
    ("conditions", b'{entities {"generic" {on "hit" {if not "burning" {fuzz_leaf 1} else rand 0.5 {fuzz_seq {fuzz_leaf}}'
                   b' else hit_side front {if tagged "a" {fuzz_leaf}} else name "x" "y" {fuzz_leaf} else {fuzz_leaf}}}}}'),
    ("generic", b'{entities {"generic" {on "hit" {delay 1 0.5 "d" uniq {set "f"} {call "e"}} {delay_ex 0.1 {fuzz_leaf}}'
                b' {spawn "nothing" "bone" x random_position 2 offset 1 2 3 scale 2 {fuzz_leaf}} {with_effector {fuzz_leaf}}'
                b' {link_sound "l" "s"} {play_sound "l" 1 use_position} {kill_delay "d"} {delay_effect 1 "e"}}'
                b' {on "e" {fuzz_seq {fuzz_leaf}} {inherited}}}}\0\0\x02' + struct.pack("<I", 7) + b"\x05dummy"),
    ("terrain", interaction_defs + b"\0\0\0" + b'{effects {"air" {on hit {fuzz_leaf}} {on detonate {if rand 0.5 {fuzz_leaf}}}}'
                b' {"dust" {on bullet {fuzz_seq {fuzz_leaf}}} {on hit {fuzz_leaf}} {on hit {fuzz_leaf 2}}}}'),
])

# Actor reactions: a byte (bit 0: the second actor is a human), then the definition file.
put("interaction_actor", [
    ("reactions", b'\x01{entities {"tank" {on "hit" {if work "track" {components "track" break} else broken "track" 1 {component repair}}'
                  b' {if not kill_flags blast {kill_flags reset pistol blast}} {throw_off up 3 1 dir 2 turn 30 5 rnd_die 0.5 rotate_to_dir}'
                  b' {able "select" 0} {movement_limit sneak} {knockdown 2 1} {die}}}}'),
])

# Pather profiles: the file, a NUL, then the registry node of the obstacle kinds.
PATHER = read("resource", "set", "pather.set")
OBSTACLES = (b"{fence {human 100000} {wheeled 200} {tracked 0} {flag_crush_in_battle}}\n"
             b"{wall {human 100000} {wheeled 100000} {tracked 100000}}\n"
             b"{tree {human 0} {wheeled -5} {tracked 0x12c} {bogus 3} {flag_damage}}\n")
put("pather", [
    ("shipped", PATHER + b"\x00" + OBSTACLES),
    ("small", b'{pathers {Profile "a" {Human} {Radius 0.5} {Priority 2} {Height 0 0 0 0 0 0 0 0 0 0 0 0 0 0 -1}'
              b' {Terrain "ground" 1 "water" 0 "road" 0.5 0}} {Profile "b" {Network} {LinearPath}}}\x00'
              b"{wall {a 5} {b 0}}"),
    ("wide", b'{pathers {Profile "a" {Radius 1001}}}'),
])

# Collider profiles: first byte bit 0 the game's own folder, bit 1 clear what the last input left.
COLLIDERS = read("resource", "set", "colliders.set")
put("colliders", [
    ("shipped", b"\x02" + COLLIDERS),
    ("shipped-ours", b"\x03" + COLLIDERS),
    ("blocking", b'\x02{colliders {"d" {ColliderId "o"} {Blocking {Speed 5} {Penetration 0.2}} {NoContactsAtAll 1}'
                 b' {PointCollider} {RejectColliderByVolume}} {"e" from "d" {CanPush "-o" "p"} {NoContactWith clear "q"}}}'),
    ("missing-parent", b'\x00{colliders {"a" from "nothing"}}'),
])

# Difficulties: first byte bit 0 the shipped folder is the game's own; then easy.dl, hard.dl of
# "/set/difficulty" and custom.dl, hard.dl of the scene's folder, NUL-separated.
DL = [read("resource", "set", "difficulty", n) for n in ("easy.dl", "hard.dl")]
put("difficulty", [
    ("shipped", b"\x01" + DL[0] + b"\x00" + DL[1] + b'\x00{difficulty "hard" {enemy {accuracy 2}}}\x00'
                + b'{difficulty "easy" {any {cover_efficiency 0 1 10 0.5 20 0} {cover_damage 0.5}}}'),
    ("outside", b"\x00" + DL[0] + b"\x00" + DL[1] + b'\x00{difficulty "custom"}\x00{difficulty "../x"}'),
    ("table", b'\x00\x00\x00{difficulty {player {cover_efficiency 0 -3e38 1 3e38 2 0}} {ally {health 2}}}'),
])

# Carry-over: user, previous mission, current mission, slot name, file; NUL-separated.
put("carry_over", [
    ("slot", b"ann\x00first\x00second\x00squad\x00"
             b'{"squad" {Entity "/entity/props/crate.def" 0x8001 {Position 10 20 0}} {Tags "unit" 0x8001}}\n'
             b'{"other" {Entity "/entity/props/crate.def" 0x8002}}\n'),
    ("traversal", b"..\x00first\x00second\x00squad\x00{}"),
    ("broken", b"ann\x00first\x00second\x00squad\x00{\"squad\" {Entity"),
])

# Loading tips: first byte bit 0 the game's own folder; then the file.
TIPS = read("resource", "set", "tips.set")
put("loading_tips", [
    ("shipped", b"\x00" + TIPS),
    ("shipped-ours", b"\x01" + TIPS),
    ("weights", b'\x00{tips {"single" "a#body" 5000} {"multi" "b" -3} {"coop single" "c" 0} {"" "d"}}'),
])

# Preload list, remap.set, a scene file for the progress estimate and a message history's groups,
# NUL-separated.
SCENE_PRELOAD = [
    ("all", b'entity "props/crate" Sound "sfx/shot" human "rifleman" texture "x" "plain"\x00'
            b'{item_remap {"old_crate" "props/crate"} {"a" "b"} {"a" "c"}}\x00'
            b'{map 1 {Entity "crate" {x 1}} {human "h"} {Land {}} {{nested}} {"string" 2}}\x00'
            b'{message_0 {author "<c(green)>Sgt"} {text "go"}} {message_1 {portrait "/p"}} {message_3 {text "gap"}}'),
    ("broken", b'entity\x00{item_remap {"a"}}\x00{map {entity\x00{message_0 {text'),
]
put("scene_preload", SCENE_PRELOAD)

# Mod descriptions of mods/alpha, mods/beta and the workshop item, NUL-separated.
put("mod_info", [
    ("three", b'{mod {name "Alpha"} {desc "first"} {minGameVersion "1.0.5"} {maxGameVersion "9.99999.1"}'
              b' {require "beta"} {tags "maps units"} {priority 2} {fileId "123"}}\x00'
              b'{mod {name "Beta"} {delete "/set/game.set"} {delete "/../outside"}}\x00'
              b'{mod {name "Item"} {require "alpha"} {fileId "5"}}'),
    ("cycle", b'{mod {require "beta"}}\x00{mod {require "alpha"}}\x00'),
    ("broken", b'{mod {name "x"\x00{mod {unknown 1}}\x00{nomod}'),
])

# Materials: first byte = bit 0 library instead of ".mtl", bits 1-3 the pass, bits 4-7 the lights.
put("material", [
    ("bump", b"\x00" + b'{material bump {diffuse "/texture/stone"} {bump "/texture/stone"} {color 0x80FF0000}'
     b' {parallax_scale 2} {full_specular} {Blend TEST} {Alpharef 30} {Glow 0.5} {Fadeaway 10 20}}'),
    ("translucent", b"\x12" + b'{material "simple" {Translucency {Color 0x80102030} {Amount 0.5}} {NoLight}'
     b' {Dxt1OpacityFix} {AlphaToCoverage} {ZBias} {Tile} {lightmap "/texture/stone" {Mipmap 0}}}'),
    ("multiply", b"\x20" + b'{material multiply {diffuse1 "/texture/stone"} {Modulate2x}}'),
    ("library", b"\x01" + b'{materials {"a" envmap {mask "/texture/stone"} {Amount 0.5}}'
     b' {"a" morph {diffuse1 "/texture/stone"}} {"b" {Extension "/fuzz/a.mtl"}}}'),
])

# Models (".ply"): the whole file image. Positions-only vertices, a skinned sub-mesh with a bone
# palette, an old "MESH" sub-mesh without normals, mirroring and the skipped chunks.
def ply_vertices(count, size=12, flags=1):
    out = b"VERT" + struct.pack("<IHH", count, size, flags)
    for i in range(count):
        out += struct.pack("<3f", float(i), 0.0, 0.0) + b"\x00" * (size - 12)
    return out
def ply_indices(indices):
    return b"INDX" + struct.pack("<I", len(indices)) + struct.pack("<%dH" % len(indices), *indices)
def ply_subm(elements, first, count, flags, tail=b""):
    return (b"SUBM" + b"".join(struct.pack("<BBB", *e) for e in elements) + b"\xff\xff"
            + struct.pack("<5I", first, count, 0, 0, flags) + tail)
put("ply", [
    ("two-sub-meshes", b"EPLY" + ply_vertices(10) + ply_indices([4, 5, 6, 9, 7, 8])
     + ply_subm([(0x02, 0, 0)], 0, 1, 1) + ply_subm([(0x02, 0, 0)], 1, 1, 1)
     + b"MROR" + b"BNDS" + struct.pack("<6f", 0, 0, 0, 9, 1, 1)),
    ("skinned", b"EPLY" + b"SKIN" + struct.pack("<I", 2) + string(b"hip") + string(b"knee")
     + ply_vertices(4, 20) + ply_indices([0, 1, 2, 1, 2, 3])
     + ply_subm([(0x02, 0, 0), (0x40, 0, 0), (0x55, 0, 0)], 0, 2, 0x811, b"\x02\x01\x02")),
    ("old-mesh", b"EPLY" + b"MESH" + struct.pack("<4I", 0x142, 0, 1, 1) + string(b"")
     + b"VERT" + struct.pack("<IHH", 3, 24, 0) + b"".join(struct.pack("<3fI2f", i, 2, 3, 0x40102030, 0.5, 0.25) for i in range(3))
     + ply_indices([0, 1, 2]) + b"ADJA" + struct.pack("<I", 1) + b"\x00" * 6 + b"SHDW" + struct.pack("<I", 2) + b"\x00\x00"),
    ("colours", b"EPLY" + b"VERT" + struct.pack("<IHH", 3, 16, 0) + b"".join(struct.pack("<3fI", 0, 0, 0, 0x11409020) for _ in range(3))
     + ply_indices([0, 1, 2]) + ply_subm([(0x02, 0, 0), (0x26, 0, 0)], 0, 1, 1)),
])
