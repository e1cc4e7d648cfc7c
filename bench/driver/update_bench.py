"""Update benchmarks: download + signature verification of a large package from the local
HTTPS origin against `curl -o /dev/null` plus `minisign -V` on the same file, peak memory
during it against the package size, and installation against `tar -xzf` of the same archive
into the same file system, with and without a `sync` after it. Interleaved rounds, reference and ours alternating first."""
import base64
import json
import os
import resource
import shutil
import subprocess
import time

import harness
from stats import ratio_summary, summary

IDENTIFIER = "com.oskelvarin.zenak-terminal"
PACKAGE_PATH = "/oskelvarin/zenak-terminal/package.tar.gz"
PACKAGE_VERSION = "9.9.9"

INFO_PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>{identifier}</string>
  <key>CFBundleExecutable</key><string>zenak-terminal</string>
  <key>CFBundleShortVersionString</key><string>{version}</string>
</dict>
</plist>
"""


def write_bundle(directory, version, payload_files=0, random_mib=3, text_mib=1, small_files=0):
    """A flat-layout bundle: Info.plist, an executable, and resource files each holding
    `random_mib` MiB of random bytes (like compressed media) and `text_mib` MiB of text-like
    bytes (like scripts and tables), plus small files."""
    os.makedirs(os.path.join(directory, "resources", "small"), exist_ok=True)
    with open(os.path.join(directory, "Info.plist"), "w") as f:
        f.write(INFO_PLIST.format(identifier=IDENTIFIER, version=version))
    # An installation takes only a bundle whose executable is built for this platform.
    executable = os.path.join(directory, "zenak-terminal")
    shutil.copyfile("/bin/true", executable)
    os.chmod(executable, 0o755)
    words = [b"terminal", b"session", b"window", b"update", b"channel", b"invoke", b"notify", b"render"]
    for i in range(payload_files):
        with open(os.path.join(directory, "resources", f"data{i:03d}.bin"), "wb") as f:
            f.write(os.urandom(random_mib << 20))
            line_count = (text_mib << 20) // 64
            f.write(b"".join(b"%-63s\n" % (b" ".join(words[(i + j + k) % 8] for k in range(6)) + b" %d" % j)
                             for j in range(line_count)))
    for i in range(small_files):
        with open(os.path.join(directory, "resources", "small", f"s{i:04d}.txt"), "wb") as f:
            f.write((b"small resource %d\n" % i) * 100)


def make_package(directory, mib, secret_key, log):
    """A signed gzip tar of about `mib` MiB (kept when present). Returns (package, signature)."""
    package = os.path.join(directory, f"package-{mib}-v{PACKAGE_VERSION}.tar.gz")
    signature = package + ".minisig"
    if os.path.exists(package) and os.path.exists(signature):
        return package, signature
    log(f"  making a {mib} MiB package (once per build directory)")
    stage = os.path.join(directory, "stage")
    shutil.rmtree(stage, ignore_errors=True)
    bundle = os.path.join(stage, "Zenak Terminal")
    # About 3.15 MiB of gzip per resource file of 3 MiB random + 1 MiB text.
    write_bundle(bundle, PACKAGE_VERSION, payload_files=max(1, int(mib / 3.15) - 1), small_files=2000)
    tar = lambda: subprocess.run(["tar", "-C", stage, "-czf", package, "Zenak Terminal"], check=True)
    tar()
    # Close the gap to the target size with incompressible bytes, then pack again.
    missing = (mib << 20) - os.path.getsize(package)
    if missing > 0:
        with open(os.path.join(bundle, "resources", "pad.bin"), "wb") as f:
            f.write(os.urandom(missing))
        tar()
    shutil.rmtree(stage, ignore_errors=True)
    subprocess.run(["minisign", "-S", "-s", secret_key, "-m", package, "-x", signature,
                    "-t", "zenak bench package"], check=True, stdout=subprocess.DEVNULL)
    return package, signature


def timed(argv, **kwargs):
    start = time.perf_counter()
    completed = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    return time.perf_counter() - start, completed


def timed_tool(argv, **kwargs):
    """Runs zenak-bench-update: (wall seconds, its JSON figures with "error" on failure, exit status)."""
    seconds, done = timed(argv, **kwargs)
    try:
        figures = json.loads(done.stdout.decode() or "{}")
    except json.JSONDecodeError:
        figures = {"error": done.stdout.decode()[:200]}
    if done.returncode != 0:
        figures.setdefault("error", done.stderr.decode()[:300])
    return seconds, figures, done.returncode


def manifest_for(url, signature):
    with open(signature, "rb") as f:
        encoded = base64.b64encode(f.read()).decode()
    entry = {"url": url, "signature": encoded}
    return json.dumps({"version": "9.9.9", "notes": "bench", "pub_date": "2026-01-01T00:00:00Z",
                       "platforms": {"linux-x86_64": entry, "linux-x86_64-app": entry}}).encode()


def shell_download(origin, launch, timeout):
    """One check + download through the page of a running shell. Peak memory: the shell's
    VmHWM, reset when the page marks the start of the download."""
    memory = {}
    cpu = {}

    def on_mark(name):
        pid = memory.get("pid")
        if not pid:
            return
        # The driver's own CPU is the bench origin's: its request threads end, so the process's
        # clock, which keeps the time of ended threads, and not the threads' sum.
        cpu[name] = dict(harness.cpu_of_tree(pid), origin_ns=time.process_time_ns())
        if name == "download:begin":
            memory["rss_before_kb"] = harness.status_kb(pid, "VmRSS")
            try:
                with open(f"/proc/{pid}/clear_refs", "w") as f:
                    f.write("5")  # resets the peak RSS figure
                memory["hwm_reset"] = True
            except OSError:
                memory["hwm_reset"] = False
        elif name == "download:end":
            memory["hwm_kb"] = harness.status_kb(pid, "VmHWM")

    origin.start_session({"kind": "update"})
    origin.mark_hook = on_mark
    run = launch()
    memory["pid"] = run.pid
    deadline = time.monotonic() + timeout
    result = None
    while time.monotonic() < deadline and result is None and run.process.poll() is None:
        result = origin.wait_result(0.5)
    origin.mark_hook = None
    run.stop()
    record = dict(memory)
    record.pop("pid", None)
    if "download:begin" in cpu and "download:end" in cpu:
        begin, end = cpu["download:begin"], cpu["download:end"]
        record["cpu_s"] = {"shell": (end["program_ns"] - begin["program_ns"]) / 1e9,
                           "web": (end["web_ns"] - begin["web_ns"]) / 1e9,
                           "origin": (end["origin_ns"] - begin["origin_ns"]) / 1e9}
    if result is None:
        record["error"] = "no result from the page"
    elif "fatal" in result or not result.get("ok"):
        record["error"] = result.get("fatal") or json.dumps(result.get("reply"))[:300]
    else:
        record["seconds"] = result["elapsed_ms"] / 1000.0
        record["progress_events"] = result["progress_events"]
        record["progress_bytes"] = result["progress_bytes"]
    return record


def install_round(tool, package, install_root, round_index):
    """One round of installation figures, in an order that alternates from round to round:
    ours (install_package over a bundle, which syncs the new tree before the swap and the
    bundle's folder after it), `tar -xzf` of the same archive, and `tar -xzf` followed by
    `sync`, the least an extraction that must survive a power cut costs. All into the same file
    system, where the working directories go (TMPDIR)."""
    env = dict(os.environ, TMPDIR=install_root)
    record = {"round": round_index}
    sides = ["ours", "reference", "reference_sync"]
    sides = sides[round_index % len(sides):] + sides[:round_index % len(sides)]
    for side in sides:
        shutil.rmtree(install_root, ignore_errors=True)
        os.makedirs(install_root)
        # Write back what the previous side left dirty, so neither side pays for the other's
        # writes; then read the package, so that both start from warm caches.
        os.sync()
        with open(package, "rb") as f:
            while f.read(16 << 20):
                pass
        if side == "ours":
            bundle = os.path.join(install_root, "installed", "Zenak Terminal")
            write_bundle(bundle, "0.1.4")
            os.sync()
            seconds, figures, status = timed_tool([tool, "install", package, bundle, IDENTIFIER, PACKAGE_VERSION],
                                                  env=env)
            # The shell installs from bytes it already holds: the time of the installation
            # itself, without reading the file or starting the program. tar's figure
            # includes both, which favours ours by a few tens of milliseconds.
            record["ours_process_s"] = seconds
            record["ours_s"] = figures.get("install_s", seconds)
            record["ours"] = figures
            record["ours_ok"] = status == 0 and os.path.exists(os.path.join(bundle, "resources", "pad.bin"))
        else:
            target = os.path.join(install_root, "extracted")
            os.makedirs(target)
            start = time.perf_counter()
            done = subprocess.run(["tar", "-xzf", package, "-C", target], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
            if side == "reference_sync":
                subprocess.run(["sync"], check=True)
            record[side + "_s"] = time.perf_counter() - start
            record[side + "_ok"] = done.returncode == 0
    shutil.rmtree(install_root, ignore_errors=True)
    return record


def install_summary(records):
    ok = [r for r in records if r["ours_ok"]]
    return {
        "ours_s": summary([r["ours_s"] for r in ok]),
        "reference_s": summary([r["reference_s"] for r in records]),
        "ratio": ratio_summary([(r["ours_s"], r["reference_s"]) for r in ok]),
        "reference_sync_s": summary([r["reference_sync_s"] for r in records]),
        "ratio_sync": ratio_summary([(r["ours_s"], r["reference_sync_s"]) for r in ok]),
    }


def run(args, origin, workdir, log, launch_shell=None):
    keys = args.certs
    tool = os.path.join(args.build, "bench", "zenak-bench-update")
    if not os.path.exists(tool):
        return {"error": "zenak-bench-update was not built"}
    data_dir = os.path.join(args.build, "bench-data")
    os.makedirs(data_dir, exist_ok=True)
    package, signature = make_package(data_dir, args.package_mib, os.path.join(keys, "update.key"), log)
    size = os.path.getsize(package)
    origin.files[PACKAGE_PATH] = ("application/octet-stream", package)
    url = f"https://localhost:{args.port}{PACKAGE_PATH}"
    ca = os.path.join(keys, "ca.pem")
    pub = os.path.join(keys, "update.pub")
    # Installation and extraction both go where the working directories go: the temporary
    # directory, on the bundle's file system.
    install_root = os.path.join(workdir, "install")
    raw = {"download": [], "install": []}
    engines = {}

    origin.files["/oskelvarin/zenak-terminal/latest.json"] = ("application/json", manifest_for(url, signature))

    # Warm the page cache and the server once; not counted.
    subprocess.run(["curl", "-sS", "--cacert", ca, "-o", "/dev/null", url], check=True)

    for round_index in range(args.update_rounds):
        # ---- download + verify
        record = {"round": round_index}
        sides = ["ours", "reference"] + (["shell"] if launch_shell else [])
        # Rotate the order from round to round.
        sides = sides[round_index % len(sides):] + sides[:round_index % len(sides)]
        for side in sides:
            if side == "shell":
                record["shell"] = shell_download(origin, launch_shell, args.session_timeout)
            elif side == "ours":
                before = (resource.getrusage(resource.RUSAGE_CHILDREN), time.process_time_ns())
                seconds, figures, _ = timed_tool([tool, "download", url, signature, pub, ca])
                after = (resource.getrusage(resource.RUSAGE_CHILDREN), time.process_time_ns())
                record["ours_cpu_s"] = {
                    "engine": (after[0].ru_utime + after[0].ru_stime) - (before[0].ru_utime + before[0].ru_stime),
                    "origin": (after[1] - before[1]) / 1e9}
                engines["download"] = figures.get("engine")
                record["ours_s"] = seconds
                record["ours"] = figures
            else:
                curl_s, curl = timed(["curl", "-sS", "--cacert", ca, "-o", "/dev/null", url])
                minisign_s, check = timed(["minisign", "-V", "-q", "-p", pub, "-m", package, "-x", signature])
                record["curl_s"], record["minisign_s"] = curl_s, minisign_s
                record["reference_s"] = curl_s + minisign_s
                record["reference_ok"] = curl.returncode == 0 and check.returncode == 0
                # Context, not a reference: holding the package in memory at all costs this.
                _, touched = timed([tool, "touch", str(size)])
                record["touch_s"] = json.loads(touched.stdout.decode()).get("touch_s")
        raw["download"].append(record)
        if "shell" in record:
            shell = record["shell"]
            log(f"  shell page download round {round_index}: " + (shell["error"] if "error" in shell else
                f"{shell['seconds']:.2f} s, peak {shell.get('hwm_kb', 0) / 1024:.0f} MiB over "
                f"{shell.get('rss_before_kb', 0) / 1024:.0f} MiB before, {shell['progress_events']} progress events"))
        log(f"  download+verify round {round_index}: ours {record['ours_s']:.2f} s "
            f"(peak {record['ours'].get('hwm_kb', 0) / 1024:.0f} MiB{', ' + record['ours']['error'] if 'error' in record['ours'] else ''}), "
            f"curl {record['curl_s']:.2f} s + minisign {record['minisign_s']:.2f} s")

        # ---- installation
        record = install_round(tool, package, install_root, round_index)
        raw["install"].append(record)
        engines["install"] = record["ours"].get("engine")
        log(f"  install round {round_index}: ours {record['ours_s']:.2f} s "
            f"({'ok' if record['ours_ok'] else record['ours'].get('error', 'failed')}), "
            f"tar -xzf {record['reference_s']:.2f} s, tar -xzf + sync {record['reference_sync_s']:.2f} s")

    mib = size / (1 << 20)
    ok_download = [r for r in raw["download"] if "error" not in r["ours"]]
    ok_install = [r for r in raw["install"] if r["ours_ok"]]
    s = {}
    if ok_download:
        s["download_verify"] = {
            "ours_s": summary([r["ours_s"] for r in ok_download]),
            "reference_s": summary([r["reference_s"] for r in raw["download"]]),
            "ratio": ratio_summary([(r["ours_s"], r["reference_s"]) for r in ok_download]),
            "download_s": summary([r["ours"].get("download_s") for r in ok_download]),
            "verify_s": summary([r["ours"].get("verify_s") for r in ok_download]),
            "curl_s": summary([r["curl_s"] for r in raw["download"]]),
            "minisign_s": summary([r["minisign_s"] for r in raw["download"]]),
            "touch_s": summary([r.get("touch_s") for r in raw["download"]]),
            "cpu_engine_s": summary([r.get("ours_cpu_s", {}).get("engine") for r in ok_download]),
            "cpu_origin_s": summary([r.get("ours_cpu_s", {}).get("origin") for r in ok_download]),
            # Against a reference that also pays for holding the package in memory.
            "ratio_with_memory": ratio_summary([(r["ours_s"], r["reference_s"] + r["touch_s"])
                                                for r in ok_download if r.get("touch_s")]),
        }
        s["peak"] = {
            "hwm_mib": summary([r["ours"]["hwm_kb"] / 1024 for r in ok_download]),
            "ratio": summary([r["ours"]["hwm_kb"] / 1024 / mib for r in ok_download]),
            "growth_mib": summary([(r["ours"]["hwm_kb"] - r["ours"]["rss_before_kb"]) / 1024 for r in ok_download]),
            "growth_ratio": summary([(r["ours"]["hwm_kb"] - r["ours"]["rss_before_kb"]) / 1024 / mib for r in ok_download]),
        }
    ok_shell = [r for r in raw["download"] if "shell" in r and "error" not in r["shell"]]
    if ok_shell:
        s["shell_download"] = {
            "ours_s": summary([r["shell"]["seconds"] for r in ok_shell]),
            "reference_s": summary([r["reference_s"] for r in ok_shell]),
            "ratio": ratio_summary([(r["shell"]["seconds"], r["reference_s"]) for r in ok_shell]),
            "hwm_mib": summary([r["shell"]["hwm_kb"] / 1024 for r in ok_shell]),
            "hwm_ratio": summary([r["shell"]["hwm_kb"] / 1024 / mib for r in ok_shell]),
            "growth_ratio": summary([(r["shell"]["hwm_kb"] - r["shell"]["rss_before_kb"]) / 1024 / mib
                                     for r in ok_shell]),
            "cpu_shell_s": summary([r["shell"].get("cpu_s", {}).get("shell") for r in ok_shell]),
            "cpu_web_s": summary([r["shell"].get("cpu_s", {}).get("web") for r in ok_shell]),
            "cpu_origin_s": summary([r["shell"].get("cpu_s", {}).get("origin") for r in ok_shell]),
        }
    if ok_install:
        s["install"] = install_summary(raw["install"])
    errors = sorted({r["ours"].get("error", "") for r in raw["download"] + raw["install"] if r["ours"].get("error")}
                    | {r["shell"]["error"] for r in raw["download"] if "error" in r.get("shell", {})})
    return {"package_mib": round(mib, 1), "engine": engines, "raw": raw, "summary": s, "errors": errors}
