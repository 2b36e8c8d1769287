#!/usr/bin/env python3
"""The build installed as a user installs it, and reached the way the desktop reaches it.

Usage: install_test.py SOURCE_DIR BINARY_DIR [unittest arguments, e.g. InstallTest.test_moved_prefix]
"""
import configparser
import gzip
import json
import os
import re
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
NEMO_ACTIONS = ["com.lumetra.LumetraAction.nemo_action", "com.lumetra.CopyToLumetra.nemo_action"]
NAUTILUS_EXTENSION = "share/nautilus-python/extensions/lumetra_share_tools.py"
# Debian's own interpreter: the file managers' Python bindings are built for it alone.
DEBIAN_PYTHON = "/usr/bin/python3"
MENU_PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "file_manager_menu.py")
LOCALES = ["de", "es", "fr", "ja", "zh_HK", "zh_CN"]
TRANSLATED_KEYS = ["Name", "GenericName", "Comment"]
# File names that a shell, a quoting rule or a line-based reader would split or run.
AWKWARD_NAMES = ["two words.jpg", "it's \"quoted\".jpg", "new\nline.jpg", "$(touch gotcha).jpg"]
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
        self.assertEqual(sorted(os.listdir(applications)), sorted(ENTRIES))
        self.assertEqual(sorted(os.listdir(os.path.join(prefix, "share/Thunar/sendto"))), sorted(ENTRIES))
        self.assertEqual(sorted(os.listdir(os.path.join(prefix, "share/nemo/actions"))), sorted(NEMO_ACTIONS))
        self.assertTrue(os.path.isfile(os.path.join(prefix, NAUTILUS_EXTENSION)))
        menu = os.path.join(prefix, "share/kio/servicemenus", SERVICE_MENU)
        # Dolphin runs a service menu that is not root's only when it is executable.
        self.assertTrue(os.stat(menu).st_mode & stat.S_IXUSR)
        for name in ["copyright", "changelog.gz"]:
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share/doc/lumetra", name)), name)

    def test_installing_never_changes_the_default_picture_viewer(self):
        """A viewer that takes the picture types, then our install in front of it in every place
        the desktop looks: the defaults the desktop tools report stay the viewer's, on every
        desktop's rules and on none."""
        types = ["image/jpeg", "image/png", "image/heif", "image/x-canon-cr2"]
        system = os.path.join(self.tmp, "system/share")
        os.makedirs(os.path.join(system, "applications"))
        with open(os.path.join(system, "applications/viewer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %%F\nMimeType=%s;\n" % ";".join(types))
        subprocess.run(["update-desktop-database", os.path.join(system, "applications")], check=True)
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        usr_like = os.path.join(self.tmp, "usr")
        install(usr_like)
        local = os.path.join(home, ".local")
        install(local)
        for desktop in ["", "GNOME", "KDE", "XFCE", "X-Cinnamon"]:
            for data_home, data_dirs in [(os.path.join(home, "empty"), [usr_like + "/share", system]),
                                         (local + "/share", [system])]:
                env = dict(os.environ, HOME=home, XDG_DATA_HOME=data_home, XDG_DATA_DIRS=":".join(data_dirs),
                           XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CONFIG_DIRS=os.path.join(home, "none"),
                           XDG_CURRENT_DESKTOP=desktop, KDE_SESSION_VERSION="5" if desktop == "KDE" else "")
                env.pop("DESKTOP_SESSION", None)
                for picture_type in types:
                    case = "%s %s %s" % (desktop or "no desktop", data_home, picture_type)
                    xdg = subprocess.run(["xdg-mime", "query", "default", picture_type], env=env,
                                         capture_output=True, text=True)
                    self.assertEqual(xdg.stdout.strip(), "viewer.desktop", case + xdg.stderr)
                    gio = subprocess.run(["gio", "mime", picture_type], env=env, capture_output=True, text=True,
                                         check=True).stdout
                    self.assertIn("Default application for “%s”: viewer.desktop" % picture_type, gio, case)
                    self.assertNotIn("lumetra", gio.lower(), case)

    def test_staged_install_makes_no_desktop_cache(self):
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
        files = ENTRIES + [SERVICE_MENU] + ["thunar/" + e for e in ENTRIES] + ["nemo/" + a for a in NEMO_ACTIONS]
        for name in files:
            path = os.path.join(BINARY_DIR, "packaging", name)
            if name.endswith(".desktop") and name != SERVICE_MENU:
                # The service menu is the file manager's own kind of file, which the validator
                # does not know; the application entries must pass it untouched.
                run = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
                self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""), name)
            entry = read_entry(path)
            groups = [g for g in entry.sections() if g in ("Desktop Entry", "Nemo Action") or g.startswith("Desktop Action")]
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
            # An application that declares a type may become its default: ours declare none.
            self.assertNotIn("MimeType", entry, name)
            self.assertEqual((entry["NoDisplay"], entry["Terminal"]), ("true", "false"))
            execs[entry["Name"]] = entry["Exec"]
            sendto = read_entry(os.path.join(BINARY_DIR, "packaging/thunar", name))["Desktop Entry"]
            self.assertEqual((sendto["Name"], sendto["MimeType"]), (entry["Name"], types), name)
            self.assertEqual(sendto["Exec"], entry["Exec"].replace("%U", "%F"))
        self.assertEqual(execs, {"Send to Lumetra": "LumetraAction %U", "Copy to Lumetra": "CopyToLumetra %U"})
        actions = {menu[g]["Name"]: menu[g]["Exec"] for g in menu.sections() if g.startswith("Desktop Action")}
        self.assertEqual(actions, execs)
        for name in NEMO_ACTIONS:
            action = read_entry(os.path.join(BINARY_DIR, "packaging/nemo", name))["Nemo Action"]
            self.assertEqual(action["Mimetypes"], types, name)
            self.assertEqual(action["Exec"], execs[action["Name"]].replace("%U", "%F"))


# Run by Debian's Python: loads the installed extension under the real Nautilus 4.0 bindings and
# asks its menu provider for items, with file infos answered the way the file manager answers
# them (content types from GIO, subtypes included). Prints the items' labels, then activates the
# item named in argv[3] for every file given.
NAUTILUS_PROBE = r"""
import importlib.util, json, sys
import gi
gi.require_version("Nautilus", "4.0")
from gi.repository import GObject, Gio, GLib, Nautilus

class FileInfo(GObject.GObject, Nautilus.FileInfo):
    def __init__(self, path):
        super().__init__()
        self.file = Gio.File.new_for_path(path)
        self.info = self.file.query_info("standard::*", Gio.FileQueryInfoFlags.NONE, None)
    def do_is_gone(self): return False
    def do_get_location(self): return self.file
    def do_get_uri(self): return self.file.get_uri()
    def do_get_uri_scheme(self): return "file"
    def do_get_name(self): return self.info.get_display_name()
    def do_get_file_type(self): return self.info.get_file_type()
    def do_is_directory(self): return self.info.get_file_type() == Gio.FileType.DIRECTORY
    def do_get_mime_type(self): return self.info.get_content_type()
    def do_is_mime_type(self, mime_type): return Gio.content_type_is_a(self.info.get_content_type(), mime_type)

found = importlib.util.spec_from_file_location("lumetra_share_tools", sys.argv[1])
extension = importlib.util.module_from_spec(found)
found.loader.exec_module(extension)
provider = extension.LumetraMenuProvider()
items = provider.get_file_items([FileInfo(path) for path in json.loads(sys.argv[2])])
print(json.dumps([[item.props.name, item.props.label, item.props.tip, item.props.icon] for item in items]))
for item in items:
    if item.props.name == sys.argv[3]:
        item.activate()
"""


class FileManagerTest(unittest.TestCase):
    """Each file manager, as Debian ships it, offers the programs for pictures."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lumetra-file-manager-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.prefix = os.path.join(self.tmp, "prefix")
        install(self.prefix)
        self.sandbox = Sandbox(os.path.join(self.tmp, "sandbox"), os.path.join(self.prefix, "bin"))
        self.sandbox.env["XDG_DATA_DIRS"] = os.path.join(self.prefix, "share") + ":/usr/share"

    def nautilus_items(self, paths, activate="", language=None):
        env = dict(self.sandbox.env)
        if language:
            env.update(LANG="C.UTF-8", LANGUAGE=language)
        run = subprocess.run([DEBIAN_PYTHON, "-c", NAUTILUS_PROBE, os.path.join(self.prefix, NAUTILUS_EXTENSION),
                              json.dumps(paths), activate], env=env, capture_output=True, text=True,
                             timeout=DEADLINE_SECONDS)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def test_nautilus_extension_offers_both_programs_for_pictures_only(self):
        a, b = self.sandbox.pictures()
        raw = shutil.copy(os.path.join(SOURCE_DIR, "tests/fixtures/imageio/raw-orientation6.dng"), self.tmp)
        notes = os.path.join(self.tmp, "notes.txt")
        with open(notes, "w") as f:
            f.write("plain text\n")
        self.assertEqual(self.nautilus_items([a, b, raw]), [
            ["LumetraMenuProvider::send", "Send to Lumetra",
             "Add the pictures to the photo library and edit them in Lumetra", "document-send"],
            ["LumetraMenuProvider::copy", "Copy to Lumetra",
             "Copy the pictures into the folder shared with Lumetra and open them there", "edit-copy"]])
        self.assertEqual([i[1] for i in self.nautilus_items([a], language="de")],
                         ["An Lumetra senden", "In Lumetra kopieren"])
        # Nothing for a selection that holds anything but pictures.
        for selection in ([notes], [a, notes], [self.tmp]):
            self.assertEqual(self.nautilus_items(selection), [], selection)

    def test_nautilus_extension_hands_file_names_over_whole(self):
        paths = self.awkwardly_named_pictures()
        self.nautilus_items(paths, activate="LumetraMenuProvider::copy")
        deadline = time.monotonic() + DEADLINE_SECONDS
        while not self.sandbox.opened_urls() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.sandbox.opened_urls(), ["lumetra://view-in-files"])
        self.assertEqual(self.sandbox.shared_names(), sorted(AWKWARD_NAMES))

    def awkwardly_named_pictures(self):
        folder = os.path.join(self.tmp, "in")
        os.makedirs(folder)
        fixture = os.path.join(SOURCE_DIR, "tests/fixtures/imageio/exif-thumbnail-orientation6.jpg")
        return [shutil.copy(fixture, os.path.join(folder, name)) for name in AWKWARD_NAMES]

    def dolphin_probe(self):
        probe = os.path.join(BINARY_DIR, "tests/packaging/dolphin_menu_probe")
        if not os.access(probe, os.X_OK):
            self.skipTest("the Dolphin menu probe was not built: KDE's development files (libkf5kio-dev) "
                          "were not found when the build was configured")
        return probe

    def dolphin_menu(self, paths, trigger=None, language=None):
        """What KDE's own service-menu code, as Dolphin calls it, offers for the files: the probe's
        report, and its run (the item named `trigger` run to its end)."""
        probe = self.dolphin_probe()
        # Only our prefix's service menus, and the system's MIME database to type the files by.
        system = os.path.join(self.tmp, "kde-system/share")
        if not os.path.isdir(system):
            os.makedirs(system)
            os.symlink("/usr/share/mime", os.path.join(system, "mime"))
        runtime = os.path.join(self.tmp, "kde-runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(self.sandbox.env, XDG_DATA_DIRS=os.path.join(self.prefix, "share") + ":" + system,
                   XDG_RUNTIME_DIR=runtime)
        # Nothing of a desktop session the tests may run in: no bus to reach its services, and
        # programs started as this process's children, not handed to the session's service manager.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "KDE_APPLICATIONS_AS_SCOPE", "KDE_APPLICATIONS_AS_SERVICE"):
            env.pop(name, None)
        if language:
            env.update(LANG="C.UTF-8", LANGUAGE=language)
        run = subprocess.run([probe] + (["--trigger", trigger] if trigger else []) + paths, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=DEADLINE_SECONDS)
        # The first line is the probe's; a program it ran may print after it.
        report = json.loads(run.stdout.splitlines()[0]) if run.stdout else None
        return report, run

    def test_dolphin_service_menu_offers_both_programs_for_pictures_only(self):
        self.dolphin_probe()
        picture, _ = self.sandbox.pictures()
        raw = shutil.copy(os.path.join(SOURCE_DIR, "tests/fixtures/imageio/raw-orientation6.dng"),
                          os.path.join(self.tmp, "IMG_0001.CR2"))
        notes = os.path.join(self.tmp, "notes.txt")
        with open(notes, "w") as f:
            f.write("plain text\n")
        both = ["Copy to Lumetra", "Send to Lumetra"]
        cases = [([picture], None, ["image/jpeg"], both),
                 ([raw], None, ["image/x-canon-cr2"], both),
                 ([picture, raw], None, ["image/jpeg", "image/x-canon-cr2"], both),
                 ([picture], "de", ["image/jpeg"], ["In Lumetra kopieren", "An Lumetra senden"]),
                 # Nothing for a selection that holds anything but pictures.
                 ([notes], None, ["text/plain"], []),
                 ([picture, notes], None, ["image/jpeg", "text/plain"], [])]
        for paths, language, types, menu in cases:
            with self.subTest(paths=[os.path.basename(p) for p in paths], language=language):
                report, run = self.dolphin_menu(paths, language=language)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(report, {"types": types, "menu": menu}, run.stderr)

    def test_dolphin_service_menu_runs_the_installed_program_on_the_files_whole(self):
        self.dolphin_probe()
        paths = self.awkwardly_named_pictures()
        menu_file = os.path.join(self.prefix, "share/kio/servicemenus", SERVICE_MENU)
        # KDE runs a service menu only when it is executable or owned by root, wherever it lies.
        # Installed by a user it is the user's own file; run as root, the test hands it to another
        # user, so that the rule applies here too.
        if os.geteuid() == 0:
            os.chown(menu_file, 65534, 65534)
        installed_mode = stat.S_IMODE(os.stat(menu_file).st_mode)
        # Without the executable bit the items are still listed, but KDE refuses to run them.
        os.chmod(menu_file, installed_mode & ~0o111)
        _, run = self.dolphin_menu(paths, trigger="Copy to Lumetra")
        self.assertEqual(run.returncode, 3, run.stderr)
        self.assertIn("not authorized", run.stderr)
        self.assertEqual(self.sandbox.shared_names(), [])

        os.chmod(menu_file, installed_mode)
        report, run = self.dolphin_menu(paths, trigger="Copy to Lumetra")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(report["command"], [os.path.join(self.prefix, "bin/CopyToLumetra")] + paths)
        # The probe returns once the program has ended, and the editor is opened last.
        self.assertEqual(self.sandbox.opened_urls(), ["lumetra://view-in-files"])
        self.assertEqual(self.sandbox.shared_names(), sorted(AWKWARD_NAMES))

    def test_file_managers_offer_both_programs_in_the_context_menu(self):
        """The real file managers under their own X server: each one's context menu for a picture
        holds both programs, through its own kind of action, and opens it with something else."""
        picture, _ = self.sandbox.pictures()
        managers = [("nemo", [picture], ["nemo", os.path.dirname(picture)], ""),
                    ("thunar", [picture, "--show-items"], ["thunar", "--daemon"], "Send To/"),
                    ("nautilus", [picture, "--show-items"], ["nautilus", "--gapplication-service"], "")]
        for manager, options, command, submenu in managers:
            with self.subTest(manager):
                if not shutil.which(manager):
                    self.skipTest(manager + " is not installed")
                home = os.path.join(self.tmp, "home-" + manager)
                os.makedirs(home)
                # The file manager's embedded Python finds its library through the python3 on PATH:
                # Debian's, not one a developer put in front of it.
                path = self.sandbox.env["PATH"].split(os.pathsep)
                env = dict(self.sandbox.env, HOME=home, GSK_RENDERER="cairo",
                           PATH=os.pathsep.join(path[:2] + ["/usr/bin", "/bin"] + path[2:]))
                run = subprocess.run(["dbus-run-session", "--", DEBIAN_PYTHON, MENU_PROBE] + options + ["--"] + command,
                                     env=env, capture_output=True, text=True, timeout=4 * DEADLINE_SECONDS)
                self.assertEqual(run.returncode, 0, run.stderr[-3000:])
                items = json.loads(next(l for l in run.stdout.splitlines() if l.startswith("MENU "))[5:])
                for name in ["Send to Lumetra", "Copy to Lumetra"]:
                    self.assertIn(submenu + name, items, run.stderr[-5000:])
                self.assertNotIn("Lumetra", items[0])


class PackageTest(unittest.TestCase):
    def test_package_depends_on_every_library_opened_late_and_passes_lintian(self):
        tmp = tempfile.mkdtemp(prefix="lumetra-package-")
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        subprocess.run(["cpack", "-G", "DEB", "-B", tmp, "--config", os.path.join(BINARY_DIR, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        package = os.path.join(tmp, "lumetra_1.0.0_%s.deb" % subprocess.run(
            ["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip())
        depends = subprocess.run(["dpkg-deb", "-f", package, "Depends"], capture_output=True, text=True,
                                 check=True).stdout
        depended = {d.split()[0] for d in depends.split(",")}
        # Every library a shipped program's code names by soname is opened by hand; the package
        # that holds it on this machine is what the package must depend on.
        sonames = set()
        for top in ["platform", "common", "pipeline", "action", "share"]:
            for folder, _, files in os.walk(os.path.join(SOURCE_DIR, top)):
                for name in files:
                    if name.endswith((".cpp", ".h")):
                        with open(os.path.join(folder, name), encoding="utf-8") as f:
                            sonames.update(re.findall(r'"(lib[\w+.-]+\.so\.\d+)"', f.read()))
        self.assertIn("libheif.so.1", sonames)
        cache = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
        for soname in sorted(sonames):
            path = re.search(r"^\s*%s \(.*\) => (\S+)$" % re.escape(soname), cache, re.M).group(1)
            owner = subprocess.run(["dpkg", "-S", os.path.realpath(path)], capture_output=True, text=True,
                                   check=True).stdout.split(":")[0]
            self.assertIn(owner, depended, soname)

        lintian = subprocess.run(["lintian", "--pedantic", "--fail-on", "error,warning", package],
                                 capture_output=True, text=True)
        problems = [l for l in lintian.stdout.splitlines() if l[:2] in ("E:", "W:")]
        self.assertEqual((lintian.returncode, problems), (0, []), lintian.stdout + lintian.stderr)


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
