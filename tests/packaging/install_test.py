#!/usr/bin/env python3
"""The build installed as a user installs it, and reached the way the desktop reaches it.

Usage: install_test.py SOURCE_DIR BINARY_DIR [unittest arguments, e.g. InstallTest.test_moved_prefix]
"""
import configparser
import gzip
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE_DIR = BINARY_DIR = ""
PROGRAMS = ["LumetraAction", "CopyToLumetra", "lumetra-photos"]
ENTRIES = ["com.lumetra.LumetraAction.desktop", "com.lumetra.CopyToLumetra.desktop"]
SERVICE_MENU = "com.lumetra.servicemenu.desktop"
LOCALES = ["de", "es", "fr", "ja", "zh_HK", "zh_CN"]
TRANSLATED_KEYS = ["Name", "GenericName", "Comment"]
# A copy of the program waits a few seconds before it opens the editor; this only bounds a hang.
DEADLINE_SECONDS = 120


def install(prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", prefix], env=env, check=True,
                   stdout=subprocess.DEVNULL)


def read_entry(path):
    # Desktop files are case-sensitive and allow keys such as Name[de].
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


class Sandbox:
    """Every place a program writes in one temporary folder, no window system, and a recording
    xdg-open first on PATH after `bin_dir`."""

    def __init__(self, root, bin_dir):
        self.root = root
        self.opened = os.path.join(root, "opened")
        opener_dir = os.path.join(root, "opener")
        os.makedirs(opener_dir)
        opener = os.path.join(opener_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % self.opened)
        os.chmod(opener, 0o755)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LUMETRA_RESOURCE_DIR", "LANGUAGE",
                                 "LC_ALL", "LC_MESSAGES", "LANG")}
        for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR", "HOME"):
            self.env[name] = os.path.join(root, name)
            os.makedirs(self.env[name])
        self.env["PATH"] = os.pathsep.join([bin_dir, opener_dir, os.environ.get("PATH", "")])

    def documents(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "Lumetra/Group/group.com.lumetra/Documents")

    def shared_names(self):
        folder = self.documents()
        return sorted(n for n in os.listdir(folder) if not n.startswith(".")) if os.path.isdir(folder) else []

    def opened_urls(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().splitlines()

    def pictures(self):
        folder = os.path.join(self.root, "in")
        os.makedirs(folder)
        fixtures = os.path.join(SOURCE_DIR, "tests/fixtures/imageio")
        a = shutil.copy(os.path.join(fixtures, "exif-thumbnail-orientation6.jpg"), os.path.join(folder, "a.jpg"))
        b = shutil.copy(os.path.join(fixtures, "quadrants-interlaced.png"), os.path.join(folder, "b.png"))
        return a, b


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lumetra-install-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_layout(self):
        prefix = os.path.join(self.tmp, "prefix")
        install(prefix)
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(prefix, "bin", program), os.X_OK), program)
            with gzip.open(os.path.join(prefix, "share/man/man1", program + ".1.gz"), "rt", encoding="utf-8") as page:
                text = page.read()
            # The page is the program's own help, under its own name, with its texts whole.
            help_text = subprocess.run([os.path.join(prefix, "bin", program), "--help"], check=True,
                                       capture_output=True, text=True).stdout
            summary = next(l for l in help_text.splitlines() if l and not l.startswith("Usage:"))
            self.assertIn(".TH " + program.upper(), text.upper())
            self.assertIn(" ".join(summary.split()[:5]), text)
            self.assertNotIn("???", text, program)
        resources = os.path.join(prefix, "share/lumetra")
        for localization in ["en", "de", "es", "fr", "ja", "zh-HK", "zh-Hans"]:
            self.assertTrue(os.path.isfile(os.path.join(resources, "strings", localization, "Common.po")))
        self.assertTrue(os.path.isfile(os.path.join(resources, "interfaces/CopyToLumetra.storyboard")))
        # Nothing that only the build or an unshipped program reads.
        self.assertFalse(os.path.exists(os.path.join(resources, "kernels")))
        self.assertFalse(os.path.exists(os.path.join(resources, "interfaces/Demo.storyboard")))
        # The entries' texts, which the programs' windows take their titles from.
        self.assertTrue(os.path.isfile(os.path.join(resources, "strings/de/Desktop.po")))

        applications = os.path.join(prefix, "share/applications")
        self.assertEqual(sorted(e for e in os.listdir(applications) if e.endswith(".desktop")), sorted(ENTRIES))
        # Installing into a real prefix told the desktop which entry takes which type.
        cache = read_entry(os.path.join(applications, "mimeinfo.cache"))
        self.assertEqual(sorted(cache["MIME Cache"]["image/x-canon-cr2"].rstrip(";").split(";")), sorted(ENTRIES))
        menu = os.path.join(prefix, "share/kio/servicemenus", SERVICE_MENU)
        self.assertTrue(os.stat(menu).st_mode & stat.S_IXUSR, "the file manager runs only executable service menus")

    def test_staged_install_leaves_the_desktop_cache_to_the_target_machine(self):
        stage = os.path.join(self.tmp, "stage")
        install("/usr", destdir=stage)
        self.assertTrue(os.path.isfile(os.path.join(stage, "usr/share/applications", ENTRIES[0])))
        self.assertFalse(os.path.exists(os.path.join(stage, "usr/share/applications/mimeinfo.cache")))

    def test_moved_prefix_finds_its_own_resources(self):
        first = os.path.join(self.tmp, "first")
        install(first)
        moved = os.path.join(self.tmp, "moved", "elsewhere")
        os.makedirs(os.path.dirname(moved))
        os.rename(first, moved)
        # Mark the moved copy's German texts, so that only its own tables can produce the marker.
        table = os.path.join(moved, "share/lumetra/strings/de/Common.po")
        with open(table, encoding="utf-8") as f:
            text = f.read()
        marked = text.replace('msgid "Not a picture or a link"\nmsgstr "', 'msgid "Not a picture or a link"\nmsgstr "MOVED ')
        self.assertNotEqual(marked, text)
        with open(table, "w", encoding="utf-8") as f:
            f.write(marked)

        sandbox = Sandbox(os.path.join(self.tmp, "sandbox"), os.path.join(moved, "bin"))
        not_a_picture = os.path.join(self.tmp, "notes.jpg")
        with open(not_a_picture, "w") as f:
            f.write("plain text\n")
        picture, _ = sandbox.pictures()
        env = dict(sandbox.env, LANG="C.UTF-8", LANGUAGE="de")
        run = subprocess.run(["CopyToLumetra", picture, not_a_picture], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=DEADLINE_SECONDS)
        output = run.stdout + run.stderr
        self.assertEqual(run.returncode, 1, output)
        self.assertIn("MOVED ", output)
        self.assertEqual(sandbox.shared_names(), ["a.jpg"])


class DesktopEntryTest(unittest.TestCase):
    def test_entries_validate_and_are_translated(self):
        for name in ENTRIES + [SERVICE_MENU]:
            path = os.path.join(BINARY_DIR, "packaging", name)
            if name != SERVICE_MENU:
                # The service menu is the file manager's own kind of file, which the validator
                # does not know; the application entries must pass it untouched.
                run = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
                self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""), name)
            entry = read_entry(path)
            groups = [g for g in entry.sections() if g == "Desktop Entry" or g.startswith("Desktop Action")]
            for group in groups:
                for key in TRANSLATED_KEYS:
                    # The product's own name reads the same in every language.
                    if key not in entry[group] or entry[group][key] == "Lumetra":
                        continue
                    missing = [l for l in LOCALES if "%s[%s]" % (key, l) not in entry[group]]
                    self.assertEqual(missing, [], "%s [%s] %s" % (name, group, key))
                    for locale in LOCALES:
                        self.assertNotEqual(entry[group]["%s[%s]" % (key, locale)], entry[group][key])

    def test_entries_offer_the_picture_types_and_run_the_programs(self):
        menu = read_entry(os.path.join(BINARY_DIR, "packaging", SERVICE_MENU))
        types = menu["Desktop Entry"]["MimeType"]
        for wanted in ["image/jpeg", "image/png", "image/tiff", "image/gif", "image/webp", "image/heif",
                       "image/x-adobe-dng", "image/x-dcraw"]:
            self.assertIn(wanted + ";", types)
        execs = {}
        for name in ENTRIES:
            entry = read_entry(os.path.join(BINARY_DIR, "packaging", name))["Desktop Entry"]
            self.assertEqual(entry["MimeType"], types, name)
            self.assertEqual((entry["NoDisplay"], entry["Terminal"]), ("true", "false"))
            execs[entry["Name"]] = entry["Exec"]
        self.assertEqual(execs, {"Send to Lumetra": "LumetraAction %U", "Copy to Lumetra": "CopyToLumetra %U"})
        actions = {menu[g]["Name"]: menu[g]["Exec"] for g in menu.sections() if g.startswith("Desktop Action")}
        self.assertEqual(actions, execs)


class LaunchTest(unittest.TestCase):
    def test_the_desktop_launches_the_installed_program_on_the_chosen_files(self):
        tmp = tempfile.mkdtemp(prefix="lumetra-launch-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        prefix = os.path.join(tmp, "prefix")
        install(prefix)
        sandbox = Sandbox(os.path.join(tmp, "sandbox"), os.path.join(prefix, "bin"))
        a, b = sandbox.pictures()
        entry = os.path.join(prefix, "share/applications/com.lumetra.CopyToLumetra.desktop")
        # gio starts the program and returns at once; the program's last act is opening the editor.
        subprocess.run(["gio", "launch", entry, a, b], env=sandbox.env, check=True,
                       stdin=subprocess.DEVNULL, timeout=DEADLINE_SECONDS)
        deadline = time.monotonic() + DEADLINE_SECONDS
        while not sandbox.opened_urls() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(sandbox.opened_urls(), ["lumetra://view-in-files"])
        self.assertEqual(sandbox.shared_names(), ["a.jpg", "b.png"])
        for name, source in (("a.jpg", a), ("b.png", b)):
            with open(os.path.join(sandbox.documents(), name), "rb") as copy, open(source, "rb") as original:
                self.assertEqual(copy.read(), original.read(), name)


if __name__ == "__main__":
    SOURCE_DIR, BINARY_DIR = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
