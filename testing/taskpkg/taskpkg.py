#!/usr/bin/python3
"""Task packages for tests: application.xml, VersionInformation.txt, config.xml, ".tas" files,
scripts as a "python/" folder or as an enciphered "python.bin", resources, the ".vad" archive,
the package ZIP around it, and hostile variants of packages.

python.bin is a ZIP of the module files, zero-padded to whole 8-byte blocks and enciphered with
Blowfish in ECB mode (each block's halves most significant byte first); the key is the CRC-32 of
the same archive's application.xml, four bytes, most significant first. Enciphering needs
python3-pycryptodome; without it that output is skipped with a message (exit code 77 where it
was the output asked for).

Use as a module (import taskpkg) or from the command line:
  taskpkg.py vad OUT [--app FILE] [--versions 3.0,2.0] [--script NAME=FILE]... [--encipher]
                     [--resource NAME=FILE]... [--entry NAME=FILE]...
  taskpkg.py package OUT [--vad NAME=FILE] [--config FILE] [--file NAME=FILE]...
  taskpkg.py python-bin OUT --app FILE --script NAME=FILE...
  taskpkg.py decipher OUT --app FILE --bin FILE
  taskpkg.py sample FOLDER     every part of a small voice application, plain and enciphered
  taskpkg.py hostile FOLDER    one package per hostile variant, named <variant>.zip
"""

import argparse
import io
import os
import struct
import sys
import zipfile
import zlib
from xml.sax.saxutils import escape, quoteattr

SKIPPED = 77

try:
    from Cryptodome.Cipher import Blowfish  # Debian's python3-pycryptodome
except ImportError:
    try:
        from Crypto.Cipher import Blowfish  # the same library under its upstream name
    except ImportError:
        Blowfish = None


class CipherUnavailable(RuntimeError):
    def __init__(self):
        super().__init__("python3-pycryptodome is not installed: python.bin cannot be enciphered")


def can_encipher():
    return Blowfish is not None


# ---- documents ----------------------------------------------------------------------------

def application_xml(dialogs=None, start="Main.main", vocabulary=()):
    """An application.xml. dialogs: {name: (start node id, [(id, name, prompt)], [link])}, a link
    being ("vocabulary", id, source, destination, [words]) or ("default", id, source, destination)
    or ("conditional", id, source, destination, "module.function"). vocabulary: global words."""
    if dialogs is None:
        dialogs = {"main": (1, [(1, "start", "Ready"), (2, "done", "Done")],
                            [("vocabulary", 1, 1, 2, ["ready"]), ("default", 2, 2, 1)])}
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<voiceApplication>"]
    for name, (start_node, nodes, links) in dialogs.items():
        out.append("  <dialog name=%s>" % quoteattr(name))
        out.append('    <startNode id="%d"/>' % start_node)
        for node_id, node_name, prompt in nodes:
            out.append('    <node id="%d" name=%s><prompt value=%s/></node>'
                       % (node_id, quoteattr(node_name), quoteattr(prompt)))
        for link in links:
            kind, link_id, source, destination = link[:4]
            attributes = 'id="%d" name="link%d" sourceNode="%d" destinationNode="%d"' % (
                link_id, link_id, source, destination)
            if kind == "vocabulary":
                words = "".join("<vocabulary>%s</vocabulary>" % escape(w) for w in link[4])
                out.append("    <linkVocabulary %s>%s</linkVocabulary>" % (attributes, words))
            elif kind == "conditional":
                out.append('    <linkConditional %s><method name=%s/></linkConditional>'
                           % (attributes, quoteattr(link[4])))
            else:
                out.append("    <linkDefault %s/>" % attributes)
        out.append("  </dialog>")
    for word in vocabulary:
        out.append('  <vocabulary word=%s enabled="true"/>' % quoteattr(word))
    out.append('  <start type="script" value=%s/>' % quoteattr(start))
    out.append("</voiceApplication>")
    return ("\n".join(out) + "\n").encode("utf-8")


def version_information(versions=("3.0",)):
    return ("TaskCompatibilityVersions=%s\r\n" % ",".join(versions)).encode("utf-8")


def config_xml(properties=None, device_settings=None, phrases=(), phonetics=()):
    """A config.xml ("vad-descriptor"). phonetics: [(locale, phrase, substitution, display)]."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<vad-descriptor>"]
    if properties:
        out.append('  <group name="properties">')
        for name, value in properties.items():
            out.append("    <descriptor-entry name=%s><value>%s</value></descriptor-entry>"
                       % (quoteattr(name), escape(value)))
        out.append("  </group>")
    if device_settings:
        out.append('  <group name="device-settings">')
        for name, value in device_settings.items():
            out.append("    <freeform-entry name=%s><value>%s</value></freeform-entry>"
                       % (quoteattr(name), escape(value)))
        out.append("  </group>")
    if phrases:
        out.append('  <group name="embedded-training">')
        for phrase in phrases:
            out.append("    <phrase>%s</phrase>"
                       % "".join("<word>%s</word>" % escape(w) for w in phrase))
        out.append("  </group>")
    locale = None
    for entry_locale, phrase, substitution, display in phonetics:
        if entry_locale != locale:
            if locale is not None:
                out.append("  </locale>")
            out.append("  <locale name=%s>" % quoteattr(entry_locale))
            locale = entry_locale
        out.append("    <phonetic phrase=%s substitution=%s display=%s/>"
                   % (quoteattr(phrase), quoteattr(substitution), quoteattr(display)))
    if locale is not None:
        out.append("  </locale>")
    out.append("</vad-descriptor>")
    return ("\n".join(out) + "\n").encode("utf-8")


def tas_file(words, title="TASK"):
    """A minimal task's ".tas" file: a title line, one ":W " line per word, and an end line (the
    reader needs a line after the last word)."""
    lines = [title] + [":W " + w for w in words] + ["END"]
    return ("\n".join(lines) + "\n").encode("utf-8")


# ---- archives -----------------------------------------------------------------------------

def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    """A ZIP of {name: bytes} in the given order; a name ending in '/' is a folder entry."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for name, data in entries.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if name.endswith("/") else compression
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
            else:
                info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def script_key(application):
    """The Blowfish key of python.bin: the CRC-32 of application.xml, most significant byte first."""
    return struct.pack(">I", zlib.crc32(application) & 0xFFFFFFFF)


def _script_cipher(application):
    if not can_encipher():
        raise CipherUnavailable()
    return Blowfish.new(script_key(application), Blowfish.MODE_ECB)


def encipher(plain, application):
    return _script_cipher(application).encrypt(plain + b"\0" * (-len(plain) % 8))


def decipher(enciphered, application):
    return _script_cipher(application).decrypt(enciphered)


def python_bin(scripts, application):
    """python.bin for {module file name: source bytes}, e.g. {"Main.py": b"..."}."""
    return encipher(zip_bytes(scripts), application)


def vad(application=None, versions=("3.0",), scripts=None, enciphered=False, resources=None,
        extra=None):
    """A .vad archive: application.xml, VersionInformation.txt, the scripts (a "python/" folder,
    or python.bin when enciphered), resources ({"resources/x.vaf": bytes}) and extra entries."""
    application = application_xml() if application is None else application
    if scripts is None:
        scripts = {"Main.py": b"def main():\n    return 'ready'\n"}
    entries = {"application.xml": application}
    if versions is not None:
        entries["VersionInformation.txt"] = version_information(versions)
    if enciphered:
        entries["python.bin"] = python_bin(scripts, application)
    else:
        for name, source in scripts.items():
            entries["python/" + name] = source
    entries.update(resources or {})
    entries.update(extra or {})
    return zip_bytes(entries)


def package(vad_name="task.vad", vad_data=None, config=None, files=None):
    """A task package: the .vad (when given), config.xml (when given) and other files."""
    entries = {}
    if vad_data is not None:
        entries[vad_name] = vad_data
    if config is not None:
        entries["config.xml"] = config
    entries.update(files or {})
    return zip_bytes(entries)


# ---- hostile variants ---------------------------------------------------------------------

def _find_header(data, signature, name_length_at, name_at, raw, kind):
    """Offset of the header with that signature whose name is raw."""
    at = 0
    while True:
        at = data.find(signature, at)
        if at < 0:
            raise ValueError("no " + kind + " header for " + raw.decode("utf-8"))
        length = struct.unpack_from("<H", data, at + name_length_at)[0]
        if bytes(data[at + name_at:at + name_at + length]) == raw:
            return at
        at += 4


def _patch_entry(data, name, local_patch, central_patch):
    """Applies patches {offset: bytes} to the local and the central header of the entry."""
    data = bytearray(data)
    raw = name.encode("utf-8")
    for (signature, name_length_at, name_at, kind), patch in (
            ((b"PK\x03\x04", 26, 30, "local"), local_patch),
            ((b"PK\x01\x02", 28, 46, "central"), central_patch)):
        at = _find_header(data, signature, name_length_at, name_at, raw, kind)
        for offset, value in patch.items():
            data[at + offset:at + offset + len(value)] = value
    return bytes(data)


def _rename_raw(data, name, raw):
    """Replaces the stored name bytes of an entry by raw bytes of the same length."""
    assert len(raw) == len(name.encode("utf-8"))
    return _patch_entry(data, name, {30: raw}, {46: raw})


def _symlink_zip(entries, links):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, target in links.items():
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = 0o120777 << 16
            archive.writestr(info, target)
        for name, data in entries.items():
            archive.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0)), data)
    return buffer.getvalue()


EVIL = b"written outside\n"


def hostile_variants():
    """{variant: package bytes}. Each package holds a usable task.vad; the hostile part is either
    an entry of the package itself or a resource entry inside its task.vad. None of them may
    write outside the task folder or replace a package that was installed before."""
    good = vad(resources={"resources/voice.vaf": b"VAF1"})
    variants = {}

    def outer(variant, name, data=EVIL):
        variants[variant] = zip_bytes({"task.vad": good, name: data})

    def inner(variant, name, data=EVIL):
        variants[variant] = package(vad_data=vad(resources={name: data}))

    outer("outer-parent", "../evil.txt")
    outer("outer-absolute", "/tmp/evil.txt")
    outer("outer-backslash-parent", "..\\..\\evil.txt")
    outer("outer-drive", "C:\\evil.txt")
    outer("outer-dot", ".")
    outer("outer-dotdot", "..")
    outer("outer-empty-component", "a//evil.txt")
    inner("resource-parent", "resources/../../evil.vaf")
    inner("resource-deep-parent", "resources/x/../../../../evil.vaf")
    inner("resource-absolute", "/resources/evil.vaf")
    inner("resource-backslash", "resources\\..\\..\\evil.vaf")
    inner("resource-drive", "C:resources/evil.vaf")

    variants["outer-symlink"] = _symlink_zip({"task.vad": good, "link/evil.txt": EVIL}, {"link": "/tmp"})
    inner_links = _symlink_zip({"application.xml": application_xml(),
                                "VersionInformation.txt": version_information(),
                                "resources/link/evil.vaf": EVIL}, {"resources/link": "/tmp"})
    variants["resource-symlink"] = package(vad_data=inner_links)

    # Names that are not UTF-8 (the UTF-8 flag is not set either).
    placeholder = "BADNAME.txt"
    variants["outer-not-utf8"] = _rename_raw(zip_bytes({"task.vad": good, placeholder: EVIL}),
                                             placeholder, b"\xff\xfeBAD\xc0\xc1.txt")
    resource = "resources/BAD.vaf"
    variants["resource-not-utf8"] = package(
        vad_data=_rename_raw(vad(resources={resource: EVIL}), resource, b"resources/\xff\xfe\xc0.vaf"))

    # A stored entry whose CRC-32 does not match its bytes.
    crc = struct.pack("<I", (zlib.crc32(EVIL) ^ 0x5A5A5A5A) & 0xFFFFFFFF)
    stored = zip_bytes({"task.vad": good, "notes.txt": EVIL}, zipfile.ZIP_STORED)
    variants["outer-crc"] = _patch_entry(stored, "notes.txt", {14: crc}, {16: crc})
    bad_vad = _patch_entry(zip_bytes(dict(zipfile_entries(vad()), **{"resources/crc.vaf": EVIL}),
                                     zipfile.ZIP_STORED), "resources/crc.vaf", {14: crc}, {16: crc})
    variants["resource-crc"] = package(vad_data=bad_vad)

    # A deflated entry claiming an uncompressed size of 3.75 GiB.
    huge = struct.pack("<I", 0xF0000000)
    variants["outer-claimed-size"] = _patch_entry(
        zip_bytes({"task.vad": good, "big.txt": b"x" * 4096}), "big.txt", {22: huge}, {24: huge})
    sized_vad = _patch_entry(vad(resources={"resources/big.vaf": b"x" * 4096}),
                             "resources/big.vaf", {22: huge}, {24: huge})
    variants["resource-claimed-size"] = package(vad_data=sized_vad)

    # Not a ZIP at all, and a ZIP cut short.
    variants["not-a-zip"] = b"this is not a zip archive\n" * 8
    whole = package(vad_data=good)
    variants["truncated"] = whole[: len(whole) // 2]
    return variants


def zipfile_entries(data):
    """The {name: bytes} of a ZIP, in archive order."""
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


# ---- the sample ---------------------------------------------------------------------------

SAMPLE_SCRIPTS = {
    "Main.py": b"import Util\n\ndef main():\n    return Util.greeting()\n",
    "Util.py": b"def greeting():\n    return 'ready'\n",
}
SAMPLE_CONFIG = dict(properties={"Site": "North"}, device_settings={"Volume": "7"},
                     phrases=[["ready", "to", "go"]], phonetics=[("en_US", "qty", "quantity", "qty")])


def write_sample(folder):
    """Writes the parts of a small voice application and its packages into folder. Returns the
    names written; python.bin and the enciphered forms are left out without the cipher."""
    os.makedirs(folder, exist_ok=True)
    application = application_xml()
    outputs = {
        "application.xml": application,
        "VersionInformation.txt": version_information(),
        "config.xml": config_xml(**SAMPLE_CONFIG),
        "resources/voice.vaf": b"VAF1",
        "task.vad": vad(application, scripts=SAMPLE_SCRIPTS, resources={"resources/voice.vaf": b"VAF1"}),
    }
    for name, source in SAMPLE_SCRIPTS.items():
        outputs["python/" + name] = source
    outputs["package.zip"] = package(vad_data=outputs["task.vad"], config=outputs["config.xml"])
    outputs["greeting.tas"] = tas_file(["ready", "stop"], title="Greeting")
    outputs["tas-package.zip"] = package(files={"greeting.tas": outputs["greeting.tas"]})
    if can_encipher():
        outputs["python.bin"] = python_bin(SAMPLE_SCRIPTS, application)
        outputs["python.zip"] = zip_bytes(SAMPLE_SCRIPTS)
        outputs["enciphered.vad"] = vad(application, scripts=SAMPLE_SCRIPTS, enciphered=True,
                                        resources={"resources/voice.vaf": b"VAF1"})
        outputs["enciphered-package.zip"] = package(vad_data=outputs["enciphered.vad"],
                                                    config=outputs["config.xml"])
    else:
        print("taskpkg: python3-pycryptodome is not installed: python.bin and the enciphered "
              "package were not written", file=sys.stderr)
    for name, data in outputs.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return sorted(outputs)


# ---- command line -------------------------------------------------------------------------

def _pairs(values):
    result = {}
    for value in values or []:
        name, separator, path = value.partition("=")
        if not separator:
            raise SystemExit("taskpkg: expected NAME=FILE, got " + value)
        with open(path, "rb") as f:
            result[name] = f.read()
    return result


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    parser = argparse.ArgumentParser(prog="taskpkg.py", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("vad")
    p.add_argument("out")
    p.add_argument("--app")
    p.add_argument("--versions", default="3.0")
    p.add_argument("--script", action="append")
    p.add_argument("--encipher", action="store_true")
    p.add_argument("--resource", action="append")
    p.add_argument("--entry", action="append")
    p = commands.add_parser("package")
    p.add_argument("out")
    p.add_argument("--vad")
    p.add_argument("--config")
    p.add_argument("--file", action="append")
    p = commands.add_parser("python-bin")
    p.add_argument("out")
    p.add_argument("--app", required=True)
    p.add_argument("--script", action="append", required=True)
    p = commands.add_parser("decipher")
    p.add_argument("out")
    p.add_argument("--app", required=True)
    p.add_argument("--bin", required=True)
    p = commands.add_parser("sample")
    p.add_argument("folder")
    p = commands.add_parser("hostile")
    p.add_argument("folder")
    args = parser.parse_args(argv)

    try:
        if args.command == "vad":
            application = _read(args.app) if args.app else None
            scripts = _pairs(args.script) or None
            _write(args.out, vad(application, args.versions.split(","), scripts, args.encipher,
                                 _pairs(args.resource), _pairs(args.entry)))
        elif args.command == "package":
            vad_name, vad_data = "task.vad", None
            if args.vad:
                (vad_name, vad_data), = _pairs([args.vad]).items()
            config = _read(args.config) if args.config else None
            _write(args.out, package(vad_name, vad_data, config, _pairs(args.file)))
        elif args.command == "python-bin":
            _write(args.out, python_bin(_pairs(args.script), _read(args.app)))
        elif args.command == "decipher":
            _write(args.out, decipher(_read(args.bin), _read(args.app)))
        elif args.command == "sample":
            for name in write_sample(args.folder):
                print(name)
        elif args.command == "hostile":
            os.makedirs(args.folder, exist_ok=True)
            for name, data in sorted(hostile_variants().items()):
                _write(os.path.join(args.folder, name + ".zip"), data)
                print(name)
    except CipherUnavailable as e:
        print("taskpkg: " + str(e) + "; nothing written", file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
