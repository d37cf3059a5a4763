#!/usr/bin/python3
"""The package builder against independent tools: python.bin against OpenSSL's Blowfish, the
documents against xmllint, the archives against unzip, and the hostile variants holding what
their names say."""

import io
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import taskpkg  # noqa: E402

BUILDER = os.path.join(HERE, "taskpkg.py")


def openssl_blowfish(data, key, decrypt):
    """Blowfish-ECB by OpenSSL 3 (its legacy provider holds the cipher), no padding. A 4-byte key
    repeated to 16 bytes gives the same key schedule as the 4 bytes."""
    command = ["openssl", "enc", "-bf-ecb", "-provider", "legacy", "-provider", "default", "-nopad",
               "-K", (key * 4).hex()]
    if decrypt:
        command.append("-d")
    result = subprocess.run(command, input=data, capture_output=True, timeout=30)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode(errors="replace"))
    return result.stdout


def openssl_has_blowfish():
    if shutil.which("openssl") is None:
        return False
    try:
        openssl_blowfish(b"\0" * 8, b"abcd", False)
        return True
    except RuntimeError:
        return False


class TempFolder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="taskpkg-test-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.folder, *names)


@unittest.skipUnless(taskpkg.can_encipher(), "python3-pycryptodome is not installed")
@unittest.skipUnless(openssl_has_blowfish(), "openssl has no Blowfish (legacy provider)")
class PythonBinTest(TempFolder):
    def test_matches_openssl_both_ways(self):
        application = taskpkg.application_xml(start="Main.main")
        scripts = {"Main.py": b"import Util\n", "Util.py": b"X = 1\n" * 37, "pkg/__init__.py": b""}
        enciphered = taskpkg.python_bin(scripts, application)
        key = struct.pack(">I", zlib.crc32(application))
        self.assertEqual(key, taskpkg.script_key(application))
        self.assertEqual(0, len(enciphered) % 8)

        plain = openssl_blowfish(enciphered, key, decrypt=True)
        archive = taskpkg.zip_bytes(scripts)
        self.assertEqual(archive + b"\0" * (-len(archive) % 8), plain)
        with zipfile.ZipFile(io.BytesIO(plain)) as deciphered:
            self.assertEqual(sorted(scripts), sorted(deciphered.namelist()))
            self.assertEqual(scripts["Util.py"], deciphered.read("Util.py"))

        padded = archive + b"\0" * (-len(archive) % 8)
        self.assertEqual(enciphered, openssl_blowfish(padded, key, decrypt=False))
        self.assertEqual(padded, taskpkg.decipher(enciphered, application))

    def test_key_follows_application_xml(self):
        scripts = {"Main.py": b"pass\n"}
        first = taskpkg.python_bin(scripts, b"<voiceApplication/>")
        second = taskpkg.python_bin(scripts, b"<voiceApplication/>\n")
        self.assertNotEqual(first, second)

    def test_command_line_python_bin_and_decipher(self):
        with open(self.path("application.xml"), "wb") as f:
            f.write(taskpkg.application_xml())
        with open(self.path("Main.py"), "wb") as f:
            f.write(b"def main():\n    pass\n")
        subprocess.run([sys.executable, BUILDER, "python-bin", self.path("python.bin"),
                        "--app", self.path("application.xml"), "--script", "Main.py=" + self.path("Main.py")],
                       check=True, timeout=60)
        subprocess.run([sys.executable, BUILDER, "decipher", self.path("plain.zip"),
                        "--app", self.path("application.xml"), "--bin", self.path("python.bin")],
                       check=True, timeout=60)
        listing = subprocess.run(["unzip", "-Z1", self.path("plain.zip")], capture_output=True,
                                 text=True, timeout=30)
        self.assertEqual("Main.py\n", listing.stdout)


class WithoutCipherTest(TempFolder):
    """Without pycryptodome, enciphered outputs are skipped with a message, the rest is written."""

    def run_without_cipher(self, *arguments):
        blocker = ("import sys, runpy\n"
                   "sys.modules['Cryptodome'] = None\n"
                   "sys.modules['Crypto'] = None\n"
                   "sys.argv = sys.argv[1:]\n"
                   "runpy.run_path(sys.argv[0], run_name='__main__')\n")
        return subprocess.run([sys.executable, "-c", blocker, BUILDER] + list(arguments),
                              capture_output=True, text=True, timeout=60)

    def test_python_bin_exits_with_skip_code(self):
        with open(self.path("app.xml"), "wb") as f:
            f.write(taskpkg.application_xml())
        result = self.run_without_cipher("python-bin", self.path("python.bin"), "--app", self.path("app.xml"),
                                         "--script", "Main.py=" + self.path("app.xml"))
        self.assertEqual(taskpkg.SKIPPED, result.returncode, result.stderr)
        self.assertIn("python3-pycryptodome is not installed", result.stderr)
        self.assertFalse(os.path.exists(self.path("python.bin")))

    def test_sample_leaves_out_only_the_enciphered_parts(self):
        result = self.run_without_cipher("sample", self.path("sample"))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("python.bin and the enciphered package were not written", result.stderr)
        self.assertTrue(os.path.exists(self.path("sample", "package.zip")))
        self.assertFalse(os.path.exists(self.path("sample", "python.bin")))


class DocumentsAndArchivesTest(TempFolder):
    def xmllint(self, data):
        path = self.path("doc.xml")
        with open(path, "wb") as f:
            f.write(data)
        return subprocess.run(["xmllint", "--noout", path], capture_output=True, timeout=30)

    def test_documents_are_well_formed_and_escape_their_texts(self):
        application = taskpkg.application_xml(
            dialogs={"pick & <go>": (1, [(1, "n\"1", "say <digit> & go")],
                                     [("vocabulary", 1, 1, 1, ["a&b"]), ("conditional", 2, 1, 1, "M.f")])},
            vocabulary=["stop"])
        config = taskpkg.config_xml(properties={"a<b": "x & y"}, device_settings={"v": "7"},
                                    phrases=[["one", "two"]],
                                    phonetics=[("en", "q\"t", "quantity", "qty"), ("fr", "a", "b", "c")])
        for document in (application, config):
            result = self.xmllint(document)
            self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn(b"pick &amp; &lt;go&gt;", application)
        self.assertIn(b'<locale name="fr">', config)
        self.assertEqual(b"TaskCompatibilityVersions=2.0,3.0\r\n", taskpkg.version_information(["2.0", "3.0"]))
        self.assertEqual(b"T\n:W yes\n:W no\nEND\n", taskpkg.tas_file(["yes", "no"], title="T"))

    def test_sample_gives_unzips_tree(self):
        result = subprocess.run([sys.executable, BUILDER, "sample", self.path("sample")],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(0, result.returncode, result.stderr)
        subprocess.run(["unzip", "-q", self.path("sample", "package.zip"), "-d", self.path("package")],
                       check=True, timeout=30)
        self.assertEqual(["config.xml", "task.vad"], sorted(os.listdir(self.path("package"))))
        subprocess.run(["unzip", "-q", self.path("package", "task.vad"), "-d", self.path("vad")],
                       check=True, timeout=30)
        found = sorted(os.path.relpath(os.path.join(root, name), self.path("vad"))
                       for root, _, names in os.walk(self.path("vad")) for name in names)
        self.assertEqual(["VersionInformation.txt", "application.xml", "python/Main.py", "python/Util.py",
                          "resources/voice.vaf"], found)
        for name in found:
            with open(self.path("vad", name), "rb") as unpacked, open(self.path("sample", name), "rb") as part:
                self.assertEqual(part.read(), unpacked.read(), name)
        with open(self.path("sample", "tas-package.zip"), "rb") as f:
            self.assertEqual({"greeting.tas": b"Greeting\n:W ready\n:W stop\nEND\n"},
                             taskpkg.zipfile_entries(f.read()))

    def test_command_line_vad_and_package(self):
        with open(self.path("Main.py"), "wb") as f:
            f.write(b"pass\n")
        with open(self.path("v.vaf"), "wb") as f:
            f.write(b"VAF")
        subprocess.run([sys.executable, BUILDER, "vad", self.path("x.vad"), "--versions", "1.2",
                        "--script", "Main.py=" + self.path("Main.py"), "--resource",
                        "resources/v.vaf=" + self.path("v.vaf")], check=True, timeout=60)
        subprocess.run([sys.executable, BUILDER, "package", self.path("p.zip"), "--vad",
                        "Pick.VAD=" + self.path("x.vad"), "--file", "notes.txt=" + self.path("v.vaf")],
                       check=True, timeout=60)
        with open(self.path("p.zip"), "rb") as f:
            entries = taskpkg.zipfile_entries(f.read())
        self.assertEqual(["Pick.VAD", "notes.txt"], list(entries))
        inner = taskpkg.zipfile_entries(entries["Pick.VAD"])
        self.assertEqual(b"TaskCompatibilityVersions=1.2\r\n", inner["VersionInformation.txt"])
        self.assertEqual(b"pass\n", inner["python/Main.py"])
        self.assertEqual(b"VAF", inner["resources/v.vaf"])


class HostileVariantsTest(TempFolder):
    @classmethod
    def setUpClass(cls):
        cls.variants = taskpkg.hostile_variants()

    def infos(self, data):
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return archive.infolist()

    def inner_infos(self, variant):
        with zipfile.ZipFile(io.BytesIO(self.variants[variant])) as archive:
            return self.infos(archive.read("task.vad"))

    def test_escaping_names_are_stored_as_they_are(self):
        expected = {"outer-parent": "../evil.txt", "outer-absolute": "/tmp/evil.txt",
                    "outer-backslash-parent": "..\\..\\evil.txt", "outer-drive": "C:\\evil.txt",
                    "outer-dot": ".", "outer-dotdot": "..", "outer-empty-component": "a//evil.txt"}
        for variant, name in expected.items():
            self.assertIn(name, [i.filename for i in self.infos(self.variants[variant])], variant)
        inner = {"resource-parent": "resources/../../evil.vaf", "resource-absolute": "/resources/evil.vaf",
                 "resource-backslash": "resources\\..\\..\\evil.vaf", "resource-drive": "C:resources/evil.vaf",
                 "resource-deep-parent": "resources/x/../../../../evil.vaf"}
        for variant, name in inner.items():
            self.assertIn(name, [i.filename for i in self.inner_infos(variant)], variant)

    def test_symlink_entries(self):
        for infos in (self.infos(self.variants["outer-symlink"]), self.inner_infos("resource-symlink")):
            links = [i for i in infos if stat.S_ISLNK(i.external_attr >> 16)]
            self.assertEqual(1, len(links))
            self.assertTrue(any(i.filename.startswith(links[0].filename + "/") for i in infos))

    def test_names_that_are_not_utf8(self):
        for infos in (self.infos(self.variants["outer-not-utf8"]), self.inner_infos("resource-not-utf8")):
            raw = [i for i in infos if i.filename != "task.vad" and not i.filename.endswith(".xml")
                   and i.filename != "VersionInformation.txt" and not i.filename.startswith("python/")]
            self.assertEqual(1, len(raw))
            self.assertFalse(raw[0].flag_bits & 0x800)
            with self.assertRaises(UnicodeDecodeError):
                raw[0].filename.encode("cp437").decode("utf-8")

    def test_crc_and_claimed_size(self):
        path = self.path("outer-crc.zip")
        with open(path, "wb") as f:
            f.write(self.variants["outer-crc"])
        tested = subprocess.run(["unzip", "-tq", path], capture_output=True, text=True, timeout=30)
        self.assertNotEqual(0, tested.returncode)
        self.assertIn("bad CRC", tested.stdout + tested.stderr)
        with zipfile.ZipFile(io.BytesIO(self.variants["resource-crc"])) as archive:
            with zipfile.ZipFile(io.BytesIO(archive.read("task.vad"))) as inner:
                with self.assertRaises(zipfile.BadZipFile):
                    inner.read("resources/crc.vaf")
        big = [i for i in self.infos(self.variants["outer-claimed-size"]) if i.filename == "big.txt"][0]
        self.assertEqual(0xF0000000, big.file_size)
        big = [i for i in self.inner_infos("resource-claimed-size") if i.filename == "resources/big.vaf"][0]
        self.assertEqual(0xF0000000, big.file_size)

    def test_every_variant_but_the_broken_ones_holds_a_usable_task_vad(self):
        for variant, data in self.variants.items():
            if variant in ("not-a-zip", "truncated"):
                self.assertFalse(zipfile.is_zipfile(io.BytesIO(data)), variant)
                continue
            with zipfile.ZipFile(io.BytesIO(data)) as archive:
                vad = archive.read("task.vad")
            with zipfile.ZipFile(io.BytesIO(vad)) as inner:
                self.assertIn("application.xml", inner.namelist(), variant)

    def test_command_line_writes_one_package_per_variant(self):
        result = subprocess.run([sys.executable, BUILDER, "hostile", self.path("h")], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(sorted(v + ".zip" for v in self.variants), sorted(os.listdir(self.path("h"))))


if __name__ == "__main__":
    unittest.main(verbosity=2)
