#!/usr/bin/env python3
"""./scripts/run.sh removes the temporary folder it made, however the run ends.

The script runs from a copy of the checkout's scripts folder beside stand-ins (as in
run_script_modes_test.py): an install step and a cmake that do nothing, a service that writes
the settings file, and an app. TMPDIR points at an empty folder of the test, so whatever the
run leaves in it is left behind. Cases: the app ends by itself (status 0 and 3), the service
never starts, and SIGTERM, SIGINT and SIGHUP sent to the script while the app runs; a signal
reaches the app too (the real one ends through its terminate event), and the service is gone
once the script has ended.

The app stand-in says it is running on its standard output, the script's, which the test reads
line by line: the test waits on that read and on the script's end, never on a timer.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

SERVICE = """#!/usr/bin/env python3
import os, signal, sys
args = sys.argv[1:]
with open(os.environ["VEXO_TEST_SERVICE_PID"], "w") as f:
    f.write(str(os.getpid()))
if os.environ.get("VEXO_TEST_SERVICE_FAILS"):
    print("vexo-service: cannot listen", flush=True)
    sys.exit(1)
out = args[args.index("--settings-out") + 1]
port = args[args.index("--port") + 1]
print("http://127.0.0.1:" + port, flush=True)
with open(out + ".tmp", "w") as f:
    f.write("{}\\n")
os.rename(out + ".tmp", out)
signal.pause()
"""

# Exits with VEXO_TEST_APP_STATUS at once, or (without it) says it runs and waits for a
# termination signal, which it writes down before it ends.
APP = """#!/usr/bin/env python3
import os, signal, sys
status = os.environ.get("VEXO_TEST_APP_STATUS")
if status is not None:
    sys.exit(int(status))
def ended(number, frame):
    with open(os.environ["VEXO_TEST_APP_SIGNAL"], "w") as f:
        f.write(signal.Signals(number).name)
    sys.exit(0)
for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(s, ended)
print("app running", flush=True)
while True:
    signal.pause()
"""


def write(path, text, mode=0o755):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def run_case(tmp, name, app_status=None, service_fails=False, sig=None):
    """The failures of one case (empty when it passes)."""
    case = os.path.join(tmp, name)
    root = os.path.join(case, "checkout")
    os.makedirs(os.path.join(root, "scripts"))
    shutil.copy(os.path.join(ROOT, "scripts", "run.sh"), os.path.join(root, "scripts", "run.sh"))
    write(os.path.join(root, "scripts", "install-deps.sh"), "#!/usr/bin/env bash\nexit 0\n")
    write(os.path.join(root, "resources", "settings.default.json"),
          '{"mirrors": ["http://127.0.0.1:18998"], "fingerprint_salt": "0123456789"}\n', 0o644)
    build = os.path.join(case, "build")
    write(os.path.join(build, "service", "vexo-service"), SERVICE)
    write(os.path.join(build, "app", "vexo"), APP)
    bin_dir = os.path.join(case, "bin")
    write(os.path.join(bin_dir, "cmake"), "#!/usr/bin/env bash\nexit 0\n")
    temp = os.path.join(case, "temp")
    os.makedirs(temp)
    notes = {k: os.path.join(case, k) for k in ("service-pid", "app-signal")}
    env = dict(os.environ)
    env.update({
        "PATH": bin_dir + os.pathsep + env.get("PATH", ""),
        "VEXO_RUN_BUILD_DIR": build,
        "XDG_DATA_HOME": os.path.join(case, "data"),
        "TMPDIR": temp,
        "VEXO_SERVICE_PORT": "18998",
        "VEXO_TEST_SERVICE_PID": notes["service-pid"],
        "VEXO_TEST_APP_SIGNAL": notes["app-signal"],
    })
    env.pop("VEXO_CLOUD_FOLDER", None)
    env.pop("VEXO_TEST_APP_STATUS", None)
    env.pop("VEXO_TEST_SERVICE_FAILS", None)
    if app_status is not None:
        env["VEXO_TEST_APP_STATUS"] = str(app_status)
    if service_fails:
        env["VEXO_TEST_SERVICE_FAILS"] = "1"
    script = subprocess.Popen(["bash", os.path.join(root, "scripts", "run.sh")], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              start_new_session=True)
    if sig is not None:
        # Up to the app's word (or the end of the script's output, should it end before).
        for line in script.stdout:
            if line.strip() == "app running":
                os.kill(script.pid, sig)
                break
    try:
        _, err = script.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        os.killpg(script.pid, signal.SIGKILL)
        script.communicate()
        return ["%s: run.sh did not end" % name]

    failures = []
    if sig is not None:
        expected = 128 + sig
    elif service_fails:
        expected = 1
    else:
        expected = app_status
    if script.returncode != expected:
        failures.append("%s: status %s, expected %s (%s)" % (name, script.returncode, expected, err.strip()))
    left = os.listdir(temp)
    if left:
        failures.append("%s: left behind in the temporary folder: %s" % (name, left))
    if os.path.exists(notes["service-pid"]):
        with open(notes["service-pid"]) as f:
            pid = int(f.read())
        if alive(pid):
            os.kill(pid, signal.SIGKILL)
            failures.append("%s: the service still runs" % name)
    if sig is not None:
        got = open(notes["app-signal"]).read() if os.path.exists(notes["app-signal"]) else "nothing"
        if got != signal.Signals(sig).name:
            failures.append("%s: the app got %s, expected %s" % (name, got, signal.Signals(sig).name))
    if service_fails and "cannot listen" not in err:
        failures.append("%s: the service's own words were not shown: %r" % (name, err))
    return failures


def main():
    cases = [
        ("app ends", dict(app_status=0)),
        ("app fails", dict(app_status=3)),
        ("service does not start", dict(service_fails=True)),
        ("SIGTERM", dict(sig=signal.SIGTERM)),
        ("SIGINT", dict(sig=signal.SIGINT)),
        ("SIGHUP", dict(sig=signal.SIGHUP)),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, args in cases:
            failures += run_case(tmp, name.replace(" ", "-"), **args)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
