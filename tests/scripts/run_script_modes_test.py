#!/usr/bin/env python3
"""./scripts/run.sh makes its folders and the settings file private to the user.

The script runs from a copy of the checkout's scripts folder beside stand-ins: an install step
and a cmake that do nothing, a service that writes the settings file as the real one does (an
ordinary file creation, so its mode comes from the umask it inherits) and an app that exits.
The caller's umask is the wide 022; the data folder exists already with mode 0755 from an
earlier run.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

SERVICE = """#!/usr/bin/env python3
import sys
args = sys.argv[1:]
out = args[args.index("--settings-out") + 1]
port = args[args.index("--port") + 1]
print("http://127.0.0.1:" + port, flush=True)
with open(out + ".tmp", "w") as f:
    f.write("{}\\n")
import os, time
os.rename(out + ".tmp", out)
time.sleep(30)
"""

# The run's settings file and its folder go when the run ends: the app notes their modes.
APP = """#!/usr/bin/env bash
stat -c '%a' "$VEXO_SETTINGS" "$(dirname "$VEXO_SETTINGS")" > "$VEXO_TEST_SETTINGS_NOTE"
"""


def write(path, text, mode=0o755):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "checkout")
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(ROOT, "scripts", "run.sh"), os.path.join(root, "scripts", "run.sh"))
        write(os.path.join(root, "scripts", "install-deps.sh"), "#!/usr/bin/env bash\nexit 0\n")
        write(os.path.join(root, "resources", "settings.default.json"),
              '{"mirrors": ["http://127.0.0.1:18999"], "fingerprint_salt": "0123456789"}\n', 0o644)
        build = os.path.join(tmp, "build")
        write(os.path.join(build, "service", "vexo-service"), SERVICE)
        write(os.path.join(build, "app", "vexo"), APP)
        bin_dir = os.path.join(tmp, "bin")
        write(os.path.join(bin_dir, "cmake"), "#!/usr/bin/env bash\nexit 0\n")
        data_home = os.path.join(tmp, "data")
        os.makedirs(os.path.join(data_home, "vexo"), mode=0o755)
        os.chmod(os.path.join(data_home, "vexo"), 0o755)
        note = os.path.join(tmp, "settings-path")
        env = dict(os.environ)
        env.update({
            "PATH": bin_dir + os.pathsep + env.get("PATH", ""),
            "VEXO_RUN_BUILD_DIR": build,
            "XDG_DATA_HOME": data_home,
            "VEXO_TEST_SETTINGS_NOTE": note,
            "VEXO_SERVICE_PORT": "18999",
        })
        env.pop("VEXO_CLOUD_FOLDER", None)
        result = subprocess.run(["bash", os.path.join(root, "scripts", "run.sh")], env=env,
                                preexec_fn=lambda: os.umask(0o022), capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            print("run.sh failed:", result.stdout, result.stderr, file=sys.stderr)
            return 1
        failures = []

        def expect_mode(path, mode):
            got = stat.S_IMODE(os.stat(path).st_mode)
            if got != mode:
                failures.append("%s: mode %o, expected %o" % (path, got, mode))

        data = os.path.join(data_home, "vexo")
        for folder in (data, os.path.join(data, "cloud"), os.path.join(data, "service")):
            expect_mode(folder, 0o700)
        with open(note) as f:
            modes = f.read().split()
        if modes != ["600", "700"]:
            failures.append("settings file and its folder: modes %s, expected 600 and 700" % modes)
        for failure in failures:
            print(failure, file=sys.stderr)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
