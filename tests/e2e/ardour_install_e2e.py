#!/usr/bin/env python3
"""THE Kiv found by Ardour 7 where scripts/demo installs it.

Run as root, the check first gives itself a mount namespace of its own in
which a scratch folder lies over /usr/local: scripts/install-kiv (the
install step of scripts/demo) then installs the bundle where it installs it
for a user, /usr/local/lib/lxvst, and Ardour starts with a fresh HOME and
neither LXVST_PATH nor VST_PATH set, so it looks in its own default path
and nowhere else. Where no namespace can be had (not root), the bundle is
installed under a scratch root folder (KIV_INSTALL_ROOT) and Ardour's
default folders, asked of Ardour itself and taken under that root, are
given to it as its path.

The install runs twice, with a scratch HOME: the second run replaces the
first copy whole (a file planted in the first copy is gone, no half-made
copy is left) and keeps the ~/.vst copy. Ardour's GUI then runs on a
private Xvfb server with "discover plug-ins on start" on (what Window >
Plugin Manager > "Discover New/Updated" does). The check passes when
ardour7-lua then lists "THE Kiv" by "Brennick Professional" among its
plug-ins, loaded from the installed bundle.

Nothing is written outside the scratch folder: the namespace's /usr/local
is the scratch folder's, and it ends with the check. Ardour 7.3 aborts now and
then (see HOSTS.md): each Ardour step is tried up to three times. Exit
status: 0 passed, 1 failed, 77 skipped (Ardour or Xvfb not installed).
"""

import argparse
import ctypes
import filecmp
import os
import subprocess
import sys
import time

import ardour_e2e as e2e
import ardour_editor_e2e as gui

Failure = e2e.Failure
log = e2e.log
SESSION = "kivscan"

LUA_PATHS = r'''
note ("lxvst", ARDOUR.config ():get_plugin_path_lxvst ())
note ("vst", ARDOUR.config ():get_plugin_path_vst ())
'''

LUA_EMPTY_SESSION = r'''
local s = create_session ("%(dir)s", "%(name)s", %(rate)d)
assert (s, "no session")
note ("saved", s:save_state ("", false, false, false, false, false))
close_session ()
'''

# The plug-in list needs a running engine: a session of its own.
LUA_LIST = r'''
local s = create_session ("%(dir)s", "%(name)s", %(rate)d)
assert (s, "no session")
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
  if p.type == ARDOUR.PluginType.LXVST then
    note ("plugin", p.name, "|", p.creator, "|", p.path)
  end
end
close_session ()
'''

DISCOVER_CONFIG = gui.ARDOUR_CONFIG.replace(
    '<Option name="hide-dummy-backend" value="0"/>',
    '<Option name="hide-dummy-backend" value="0"/>\n'
    '    <Option name="discover-plugins-on-start" value="1"/>')


def private_usr_local(folder):
    """Gives this process (and what it starts) a mount namespace of its
    own in which folder lies over /usr/local. Answers whether it could
    (root only)."""
    CLONE_NEWNS, MS_REC, MS_PRIVATE, MS_BIND = 0x00020000, 0x4000, 1 << 18, 0x1000
    if os.geteuid() != 0 or not os.path.isdir("/usr/local"):
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                           ctypes.c_ulong, ctypes.c_void_p]
    if libc.unshare(CLONE_NEWNS) != 0:
        return False
    # Nothing mounted from here on reaches the machine's own namespace.
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        raise Failure("could not make the mount namespace private: %s" % os.strerror(ctypes.get_errno()))
    if libc.mount(folder.encode(), b"/usr/local", None, MS_BIND, None) != 0:
        raise Failure("could not lay %s over /usr/local: %s" % (folder, os.strerror(ctypes.get_errno())))
    return True


def clean_env(home):
    """The environment with a scratch HOME and no plug-in path of its own."""
    env = dict(os.environ)
    for var in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "LXVST_PATH", "VST_PATH"):
        env.pop(var, None)
    env["HOME"] = home
    env["LD_LIBRARY_PATH"] = "/usr/lib/ardour7"
    return env


def lua(env, work, name, body, values=None):
    """Runs ardour7-lua on body (with note()); answers the notes as lists
    of words by their first word, once a run has written them all; tried up
    to three times."""
    def attempt(n):
        folder = os.path.join(work, "%s-%d" % (name, n))
        os.makedirs(folder, exist_ok=True)
        results = os.path.join(folder, "results.txt")
        script = os.path.join(folder, "run.lua")
        v = dict(values or {})
        v["results"] = results
        with open(script, "w") as f:
            f.write(e2e.LUA_NOTE % v + body % v + 'note ("done")\n')
        status, out = e2e.run(["ardour7-lua", script], env, folder)
        notes = {}
        if os.path.exists(results):
            for line in open(results):
                parts = line.rstrip("\n").split(" ")
                notes.setdefault(parts[0], []).append(" ".join(parts[1:]))
        if "done" not in notes:
            raise Failure("ardour7-lua (%s, exit %s) stopped early:\n%s" % (name, status, out))
        return notes

    return e2e.with_retries("ardour7-lua " + name, attempt)


def install(args, home, root, log_path):
    env = clean_env(home)
    if root != "/":
        env["KIV_INSTALL_ROOT"] = root
    p = subprocess.run([args.install, args.build], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    out = p.stdout.decode("utf-8", "replace")
    with open(log_path, "a") as f:
        f.write(out)
    if p.returncode != 0:
        raise Failure("%s failed (exit %d):\n%s" % (args.install, p.returncode, out))
    return out


def tree(folder):
    """The files under folder, as paths relative to it."""
    found = set()
    for at, _, files in os.walk(folder):
        for name in files:
            found.add(os.path.relpath(os.path.join(at, name), folder))
    return found


def same_bundle(installed, built):
    """Says what differs between an installed bundle and the built one
    (nothing: an empty string)."""
    a, b = tree(installed), tree(built)
    if a != b:
        return "files only installed: %s; only built: %s" % (sorted(a - b), sorted(b - a))
    differing = [f for f in sorted(a) if not filecmp.cmp(os.path.join(installed, f),
                                                         os.path.join(built, f), shallow=False)]
    return "differing files: %s" % differing if differing else ""


def find_bundles(root):
    """Every KivInstrument bundle folder (and half-made copy) under root."""
    found = []
    for at, dirs, _ in os.walk(root):
        for d in list(dirs):
            if d.startswith("KivInstrument.vst"):
                found.append(os.path.join(at, d))
                dirs.remove(d)
    return sorted(found)


def discover(env, session, xvfb, root, driver_path):
    """Starts Ardour's GUI on session, which discovers new plug-ins before
    it shows the session, and stops it once the main window is up and the
    discovery has written a plug-in record (or 30 s later: none to find)."""
    cache = os.path.join(env["HOME"], ".cache", "ardour7", "vst")
    env = dict(env)
    env["DISPLAY"] = xvfb.display
    driver = gui.Driver(driver_path, env)

    def attempt(n):
        log_path = os.path.join(root, "ardour-%d.log" % n)
        proc = subprocess.Popen(["ardour", "-n", "-a", session], env=env, cwd=root,
                                stdin=subprocess.DEVNULL, stdout=open(log_path, "w"),
                                stderr=subprocess.STDOUT)
        try:
            found = driver.windows("wait-window", "%s - Ardour" % SESSION, 120, check=False)
            if not found:
                raise Failure("Ardour showed no session window (exit %s); see %s:\n%s" % (
                    proc.poll(), log_path, open(log_path).read()[-3000:]))
            end = time.monotonic() + 30
            while time.monotonic() < end and proc.poll() is None:
                if os.path.isdir(cache) and any(f.endswith(".v2i") for f in os.listdir(cache)):
                    break
                time.sleep(0.25)
        finally:
            gui.stop_process(proc)

    e2e.with_retries("Ardour's plug-in discovery", attempt)


def check_install(args, work):
    home = os.path.join(work, "home")
    os.makedirs(home)
    usr_local = os.path.join(work, "usr-local")
    os.makedirs(usr_local)
    if private_usr_local(usr_local):
        # The real install path, seen only by this check's processes.
        root = "/"
        log("  /usr/local is a scratch folder in a mount namespace of the check's own")
    else:
        root = os.path.join(work, "root")
        os.makedirs(root)
        log("  not root: the install goes under %s, and Ardour's default path with it" % root)
    # Where the system-wide copy lands, as this process sees it.
    system_side = usr_local if root == "/" else root
    built = os.path.join(args.build, "KivInstrument.vst")
    install_log = os.path.join(work, "install.log")

    # Installed twice: the second run replaces the first copy whole.
    install(args, home, root, install_log)
    user = os.path.join(home, ".vst", "KivInstrument.vst")
    for bundle in find_bundles(system_side) + find_bundles(home):
        open(os.path.join(bundle, "Contents", "left-over"), "w").close()
    out = install(args, home, root, install_log)
    log("  scripts/install-kiv: " + "; ".join(out.strip().splitlines()))
    if find_bundles(os.path.join(home, ".vst")) != [user]:
        raise Failure("~/.vst holds %s, not the bundle alone" % find_bundles(os.path.join(home, ".vst")))
    installed = find_bundles(system_side)
    if root == "/":
        installed = [os.path.join("/usr/local", os.path.relpath(b, usr_local)) for b in installed]
    for bundle in [user] + installed:
        differs = same_bundle(bundle, built)
        if differs:
            raise Failure("%s is not a copy of the built bundle: %s" % (bundle, differs))

    # Ardour's default paths, asked of Ardour itself.
    probe = os.path.join(work, "probe-home")
    os.makedirs(probe)
    paths = lua(clean_env(probe), work, "paths", LUA_PATHS)
    lxvst = paths["lxvst"][0].split(":")
    vst = paths["vst"][0].split(":")
    if not any(p for p in lxvst):
        raise Failure("Ardour named no default Linux VST path: %s" % paths)
    log("  Ardour's default Linux VST path: %s" % ":".join(lxvst))

    def under_root(folders):
        return ":".join(os.path.join(root, p.lstrip("/")) for p in folders if p)

    scan_home = os.path.join(work, "scan-home")
    config = os.path.join(scan_home, ".config", "ardour7")
    os.makedirs(config)
    open(os.path.join(config, ".a7"), "w").close()
    with open(os.path.join(config, "config"), "w") as f:
        f.write(DISCOVER_CONFIG)
    env = clean_env(scan_home)
    if root != "/":
        env["LXVST_PATH"] = under_root(lxvst)
        env["VST_PATH"] = under_root(vst)
    made = lua(env, work, "session", LUA_EMPTY_SESSION,
               {"dir": os.path.join(work, SESSION), "name": SESSION, "rate": e2e.RATE})
    if made.get("saved") != ["0"]:
        raise Failure("the empty session was not saved: %s" % made)

    xvfb = gui.Xvfb()
    try:
        discover(env, os.path.join(work, SESSION), xvfb, work, args.driver)
    finally:
        xvfb.stop()

    listed = lua(env, work, "list", LUA_LIST, {"dir": os.path.join(work, "listing"), "name": "listing",
                                               "rate": e2e.RATE}).get("plugin", [])
    ours = [entry for entry in listed if entry.startswith(e2e.PLUGIN + " |")]
    if not ours:
        raise Failure("Ardour lists no \"%s\" after discovering plug-ins in its default path "
                      "(system-wide bundles installed: %s); Ardour's Linux VST plug-ins: %s"
                      % (e2e.PLUGIN, installed, listed))
    name, creator, path = [part.strip() for part in ours[0].split("|")]
    if creator != e2e.VENDOR:
        raise Failure("Ardour lists \"%s\" by %s, not by %s" % (name, creator, e2e.VENDOR))
    if not any(path.startswith(b + os.sep) for b in installed):
        raise Failure("Ardour loads \"%s\" from %s, not from an installed bundle %s" % (name, path, installed))
    log("  Ardour lists \"%s\" by %s from %s" % (name, creator, os.path.join("/", os.path.relpath(path, root))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--install", required=True, help="scripts/install-kiv")
    parser.add_argument("--build", required=True, help="the build folder holding KivInstrument.vst")
    parser.add_argument("--driver", required=True, help="the kiv_x11_driver program")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    if e2e.skip_without(("ardour", "ardour7-lua", "Xvfb")):
        return e2e.SKIP
    for option in ("install", "build", "driver"):
        setattr(args, option, os.path.abspath(getattr(args, option)))
    if not os.path.isdir(os.path.join(args.build, "KivInstrument.vst")):
        print("FAILED: %s has no KivInstrument.vst (build the target KivInstrument first)" % args.build)
        return 1
    return e2e.run_in_scratch("install", check_install, args, "kiv-e2e-install-")


if __name__ == "__main__":
    sys.exit(main())
