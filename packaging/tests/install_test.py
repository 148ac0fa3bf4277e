#!/usr/bin/env python3
"""The program as it is installed: `cmake --install` into a scratch DESTDIR,
or the Debian package CPack makes of the same build, checked with the desktop's
own tools (desktop-file-validate, appstreamcli, man, lintian) and run from
where it was installed, away from the build folder.

usage: install_test.py tree|window|package BUILD_DIR VERSION COMMIT STANDIN_ENGINE
  tree     the installed files, their checks, both programs run from the DESTDIR
  window   the installed corvane-gui --demo under Xvfb: the window, its class, its icon
  package  the .deb: its fields, its files, lintian, and its programs run unpacked
"""
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

CASE, BUILD, VERSION, COMMIT, STANDIN = sys.argv[1:6]
APP_ID = "org.corvane.Modem"
PACKAGE = "corvane-modem"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
RUN_LIMIT = 60  # seconds for one short run of an installed program on a loaded machine
WINDOW_LIMIT = 60  # seconds for the window to map (WebKit starts its processes first)

# Every file the install puts under the prefix, and whether it is a program.
INSTALLED = [
    ("bin/corvane-gui", True),
    ("bin/corvane-cmd", True),
    (f"share/applications/{APP_ID}.desktop", False),
    (f"share/metainfo/{APP_ID}.metainfo.xml", False),
    (f"share/icons/hicolor/scalable/apps/{APP_ID}.svg", False),
    *[(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png", False) for n in ICON_SIZES],
    ("share/man/man1/corvane-gui.1.gz", False),
    ("share/man/man1/corvane-cmd.1.gz", False),
    (f"share/doc/{PACKAGE}/copyright", False),
    (f"share/doc/{PACKAGE}/changelog.gz", False),
]


def clean_env(home, **extra):
    """An environment that names no display and no folder of the operator's."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), PATH="/usr/bin:/bin", LC_ALL="C.UTF-8")
    env.update(extra)
    return env


def install_into(destdir):
    env = dict(os.environ, DESTDIR=destdir)
    subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], env=env, check=True,
                   stdout=subprocess.DEVNULL, timeout=RUN_LIMIT)
    return os.path.join(destdir, "usr")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def run_cmd(prefix, home, *args, **env):
    return subprocess.run([os.path.join(prefix, "bin/corvane-cmd"), *args], capture_output=True, text=True,
                          env=clean_env(home, **env), cwd=home, timeout=RUN_LIMIT)


def one_reply(p):
    replies = [json.loads(l) for l in p.stdout.splitlines() if l.startswith('{"reply"')]
    assert len(replies) == 1, p.stdout + p.stderr
    return replies[0]


class InstalledTree(unittest.TestCase):
    """What `cmake --install` lays down, checked file by file."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="corvane-install-")
        cls.prefix = install_into(os.path.join(cls.scratch, "root"))
        cls.home = os.path.join(cls.scratch, "home")
        os.makedirs(cls.home)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.prefix, rel)

    def test_every_file_is_in_its_place(self):
        for rel, program in INSTALLED:
            with self.subTest(rel):
                self.assertTrue(os.path.isfile(self.path(rel)), rel)
                self.assertEqual(os.stat(self.path(rel)).st_mode & 0o777, 0o755 if program else 0o644, rel)

    def test_every_icon_has_its_size(self):
        for n in ICON_SIZES:
            with self.subTest(n):
                self.assertEqual(png_size(self.path(f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")), (n, n))

    def test_the_desktop_entry_validates_and_names_what_is_installed(self):
        entry_path = self.path(f"share/applications/{APP_ID}.desktop")
        p = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout + p.stderr), (0, ""))
        entry = desktop_entry(entry_path)
        self.assertTrue(os.access(self.path(os.path.join("bin", entry["Exec"].split()[0])), os.X_OK), entry["Exec"])
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["Categories"], "Network;HamRadio;")

    def test_the_metainfo_validates_alone_and_with_the_tree(self):
        metainfo = self.path(f"share/metainfo/{APP_ID}.metainfo.xml")
        for argv in (["appstreamcli", "validate", "--no-net", metainfo],
                     ["appstreamcli", "validate-tree", "--no-net", self.prefix]):
            with self.subTest(argv[1]):
                p = subprocess.run(argv, capture_output=True, text=True, timeout=RUN_LIMIT)
                self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
        self.assertIn(f'<release version="{VERSION}" date="', text)
        self.assertNotIn("@", text.split("-->", 1)[1], "a placeholder was left unfilled")

    def test_the_man_pages_render_without_a_warning(self):
        for page in ("corvane-gui", "corvane-cmd"):
            with self.subTest(page):
                p = subprocess.run(["man", "--warnings", "-l", self.path(f"share/man/man1/{page}.1.gz")],
                                   capture_output=True, text=True, env=clean_env(self.home, MANWIDTH="80"),
                                   timeout=RUN_LIMIT)
                self.assertEqual((p.returncode, p.stderr), (0, ""))
                for section in ("NAME", "SYNOPSIS", "ENVIRONMENT", "FILES", "EXIT STATUS"):
                    self.assertRegex(p.stdout, rf"(?m)^{section}$")
                self.assertIn(f"Corvane Modem {VERSION}", p.stdout)
                self.assertIn("--version", p.stdout)

    def test_the_programs_need_nothing_of_the_build_folder(self):
        for rel in ("bin/corvane-gui", "bin/corvane-cmd"):
            with self.subTest(rel):
                dyn = subprocess.run(["readelf", "-d", self.path(rel)], capture_output=True, text=True,
                                     check=True).stdout
                self.assertNotRegex(dyn, r"\((RPATH|RUNPATH)\)")
                ldd = subprocess.run(["ldd", self.path(rel)], capture_output=True, text=True, check=True).stdout
                self.assertNotIn("not found", ldd)
                self.assertNotIn(os.path.realpath(BUILD), ldd)

    def test_the_installed_runner_answers_ui_hints(self):
        p = run_cmd(self.prefix, self.home, "ui_hints")
        reply = one_reply(p)
        self.assertEqual(p.returncode, 0, p.stderr)
        hints = reply["ok"]
        self.assertEqual((hints["app_version"], hints["app_commit"], hints["platform"]), (VERSION, COMMIT, "linux"))
        self.assertEqual(hints["default_config"], os.path.join(self.home, "config/corvane/corvane.toml"))

    def test_both_programs_answer_help_and_version_without_a_display(self):
        for program in ("corvane-gui", "corvane-cmd"):
            for flag, first in (("--version", f"{program} (Corvane Modem) {VERSION}"),
                                ("--help", f"Usage: {program} ")):
                with self.subTest(program=program, flag=flag):
                    p = subprocess.run([self.path(f"bin/{program}"), flag], capture_output=True, text=True,
                                       env=clean_env(self.home), cwd=self.home, timeout=RUN_LIMIT)
                    self.assertEqual((p.returncode, p.stderr), (0, ""))
                    self.assertTrue(p.stdout.startswith(first), p.stdout)
                    if flag == "--version":
                        self.assertIn(f"commit {COMMIT}", p.stdout)
            # A text that could not be written is a failure, not a silent success.
            with self.subTest(program=program, to="/dev/full"), open("/dev/full", "w") as full:
                p = subprocess.run([self.path(f"bin/{program}"), "--help"], stdout=full, stderr=subprocess.PIPE,
                                   text=True, env=clean_env(self.home), cwd=self.home, timeout=RUN_LIMIT)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stderr, f"{program}: writing to standard output: No space left on device\n")

    def test_the_installed_runner_finds_the_engine_beside_itself_then_on_path(self):
        beside = self.path("bin/corvane")
        elsewhere = os.path.join(self.scratch, "elsewhere")
        os.makedirs(elsewhere, exist_ok=True)
        on_path = os.path.join(elsewhere, "corvane")
        shutil.copy(STANDIN, beside)
        shutil.copy(STANDIN, on_path)
        try:
            reply = one_reply(run_cmd(self.prefix, self.home, "engine_find", '{"binary":""}',
                                      PATH=f"{elsewhere}:/usr/bin:/bin"))
            self.assertEqual(reply.get("ok"), beside, reply)
        finally:
            os.remove(beside)
        reply = one_reply(run_cmd(self.prefix, self.home, "engine_find", '{"binary":""}',
                                  PATH=f"{elsewhere}:/usr/bin:/bin"))
        self.assertEqual(reply.get("ok"), on_path, reply)


class Xserver:
    """A private Xvfb and D-Bus session for one window."""

    def __init__(self, home):
        read_fd, write_fd = os.pipe()
        # -noreset: the server would otherwise start over each time its last
        # client leaves (a look with xwininfo before the window has connected),
        # and a program connecting in that moment finds no display.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=[write_fd],
                                     stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        assert number, "Xvfb did not start"
        self.display = ":" + number
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                    stdout=subprocess.PIPE, text=True, env=clean_env(home))
        self.bus_address = self.bus.stdout.readline().strip()
        assert self.bus_address, "no D-Bus session"

    def close(self):
        for p in (self.bus, self.xvfb):
            p.terminate()
            p.wait(timeout=10)

    def tool(self, *argv):
        return subprocess.run(list(argv), capture_output=True, text=True, timeout=RUN_LIMIT,
                              env=dict(os.environ, DISPLAY=self.display)).stdout


def wait_for(what, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = what()
        if value:
            return value
        time.sleep(0.1)
    return None


class InstalledWindow(unittest.TestCase):
    """The installed program's window, as a desktop sees it under X."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="corvane-window-")
        cls.prefix = install_into(os.path.join(cls.scratch, "root"))
        cls.home = os.path.join(cls.scratch, "home")
        os.makedirs(cls.home)
        cls.x = Xserver(cls.home)
        runtime = os.path.join(cls.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = clean_env(cls.home, DISPLAY=cls.x.display, DBUS_SESSION_BUS_ADDRESS=cls.x.bus_address,
                        XDG_RUNTIME_DIR=runtime, WEBKIT_DISABLE_DMABUF_RENDERER="1")
        cls.err = open(os.path.join(cls.scratch, "stderr"), "w+")
        cls.gui = subprocess.Popen([os.path.join(cls.prefix, "bin/corvane-gui"), "--demo"], env=env, cwd=cls.home,
                                   stdout=subprocess.DEVNULL, stderr=cls.err)
        cls.window = wait_for(cls.find_window, WINDOW_LIMIT)

    @classmethod
    def find_window(cls):
        # GTK keeps a small unmapped window of the same title beside the real one.
        tree = cls.x.tool("xwininfo", "-root", "-children")
        for window in re.findall(r'^\s*(0x[0-9a-f]+) "Corvane": ', tree, re.M):
            if "IsViewable" in cls.x.tool("xwininfo", "-id", window):
                return window
        return None

    @classmethod
    def tearDownClass(cls):
        if cls.gui.poll() is None:
            cls.gui.kill()
            cls.gui.wait()
        cls.x.close()
        cls.err.close()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def test_1_the_window_maps_with_the_launchers_class_and_a_drawn_icon(self):
        self.assertIsNotNone(self.window, "no window titled Corvane\n" + self.stderr())
        entry = desktop_entry(os.path.join(self.prefix, f"share/applications/{APP_ID}.desktop"))
        wm_class = self.x.tool("xprop", "-id", self.window, "WM_CLASS")
        m = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"', wm_class)
        self.assertIsNotNone(m, wm_class)
        # Desktops match the launcher to the window by either part.
        self.assertEqual((m.group(1), m.group(2)), (entry["StartupWMClass"], entry["StartupWMClass"]))
        icons = self.x.tool("xprop", "-id", self.window, "_NET_WM_ICON")
        sizes = {(int(w), int(h)) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icons)}
        self.assertIn((16, 16), sizes, icons[:200])
        self.assertIn((48, 48), sizes, icons[:200])

    def test_2_the_program_decodes_no_svg_for_its_own_icon(self):
        self.assertIsNotNone(self.window, self.stderr())
        with open(f"/proc/{self.gui.pid}/maps") as f:
            mapped = {line.split()[-1] for line in f if "/" in line}
        svg = sorted(p for p in mapped if "rsvg" in os.path.basename(p) or "pixbufloader-svg" in p)
        self.assertEqual(svg, [])

    def test_3_a_terminate_signal_ends_it_with_zero(self):
        self.assertIsNotNone(self.window, self.stderr())
        self.gui.send_signal(signal.SIGTERM)
        self.assertEqual(self.gui.wait(timeout=RUN_LIMIT), 0, self.stderr())


class DebianPackage(unittest.TestCase):
    """The package CPack makes of the build, without installing it on this machine."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="corvane-package-")
        subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                        "-B", cls.scratch], check=True, stdout=subprocess.DEVNULL, timeout=600)
        debs = [f for f in os.listdir(cls.scratch) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.scratch, debs[0])
        cls.root = os.path.join(cls.scratch, "unpacked")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.home = os.path.join(cls.scratch, "home")
        os.makedirs(cls.home)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True,
                              check=True).stdout.strip()

    def test_its_fields_name_it_and_its_libraries(self):
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"{PACKAGE}_{VERSION}_{arch}.deb")
        self.assertEqual((self.field("Package"), self.field("Version"), self.field("Section")),
                         (PACKAGE, VERSION, "hamradio"))
        # dpkg-shlibdeps named what the programs link against.
        depends = self.field("Depends")
        for lib in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libayatana-appindicator3-1", "libhamlib4", "libc6"):
            self.assertRegex(depends, rf"(^|, ){re.escape(lib)}( \(|,|$)", depends)

    def test_it_holds_the_installed_tree(self):
        listed = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True, check=True).stdout
        files = {line.split()[-1].lstrip(".") for line in listed.splitlines()}
        for rel, _ in INSTALLED:
            with self.subTest(rel):
                self.assertIn("/usr/" + rel, files)

    def test_lintian_finds_no_error(self):
        p = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", self.deb],
                           capture_output=True, text=True, timeout=600)
        sys.stderr.write(p.stdout)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertNotRegex(p.stdout, r"(?m)^E: ")

    def test_its_programs_run_unpacked(self):
        p = run_cmd(os.path.join(self.root, "usr"), self.home, "--version")
        self.assertEqual((p.returncode, p.stdout.splitlines()[:1]),
                         (0, [f"corvane-cmd (Corvane Modem) {VERSION}"]), p.stderr)
        reply = one_reply(run_cmd(os.path.join(self.root, "usr"), self.home, "ui_hints"))
        self.assertEqual(reply["ok"]["app_version"], VERSION, reply)


if __name__ == "__main__":
    suite = {"tree": InstalledTree, "window": InstalledWindow, "package": DebianPackage}[CASE]
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(suite))
    sys.exit(0 if result.wasSuccessful() else 1)
