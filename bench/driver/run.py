#!/usr/bin/env python3
"""Runs the benchmarks of bench/ against the floors measured in the same run and writes
results/<stamp>/report.md (a table) and results.json (every raw number).

Normally started by scripts/bench, which builds the programs, inside a private D-Bus session:
    run.py --build BUILD --certs DIR --port PORT --out RESULTS [--quick]
"""
import argparse
import datetime
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import threading

import bridge_bench
import harness
import report


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="build directory of scripts/bench")
    parser.add_argument("--certs", required=True, help="directory of the bench CA (made when missing)")
    parser.add_argument("--port", type=int, required=True, help="port of the origin the shell was built for")
    parser.add_argument("--out", required=True, help="results folder (created)")
    parser.add_argument("--quick", action="store_true", help="few rounds and calls, to try the driver out")
    parser.add_argument("--only", default="bridge,update,soak", help="comma-separated sections: bridge, update, soak")
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--package-mib", type=int)
    parser.add_argument("--soak-invokes", type=int, help="measured invokes per road in the soak")
    args = parser.parse_args()
    quick = args.quick
    defaults = {
        "rounds": 2 if quick else 5,
        "warmup": 100 if quick else 500,
        "count": 500 if quick else 3000,
        "large_count": 5 if quick else 15,
        "concurrent_repeats": 2 if quick else 5,
        "small_messages": 500 if quick else 5000,
        "large_messages": 100 if quick else 500,
        "startups": 1 if quick else 3,
        "idle_ms": 1500 if quick else 3000,
        "session_timeout": 300,
        "first_call_timeout": 90,
        "package_mib": 32 if quick else 256,
        "update_rounds": 2 if quick else 5,
        "soak_invokes": 20000 if quick else 1000000,
        "soak_warmup_invokes": 5000 if quick else 50000,
        "soak_messages": 1000 if quick else 10000,
        "soak_timeout": 1800,
        # Longer than the task pool's linger (10 s), so that a reading finds only the core
        # workers: a worker that is still lingering holds its stack and allocator cache.
        "soak_idle_ms": 12000,
    }
    for key, value in defaults.items():
        if getattr(args, key, None) is None:
            setattr(args, key, value)
    return args


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    log_file = open(os.path.join(args.out, "driver.log"), "a")

    log_lock = threading.Lock()

    # Also called from the origin's request threads (a stall report), hence the lock.
    def log(line):
        with log_lock:
            print(line, flush=True)
            log_file.write(line + "\n")
            log_file.flush()

    ca_pem, cert, key = harness.make_ca(args.certs)
    workdir = tempfile.mkdtemp(prefix="zenak-bench-")
    origin_url = f"https://localhost:{args.port}/"
    sections = set(args.only.split(","))
    results = {
        "started": datetime.datetime.now().isoformat(timespec="seconds"),
        "machine": {"cpus": os.cpu_count(), "kernel": platform.release(),
                    "load_at_start": os.getloadavg()},
        "settings": {k: v for k, v in vars(args).items()},
    }

    xvfb = harness.Xvfb()
    origin = harness.Origin(args.port, cert, key)
    try:
        base_env = dict(os.environ)
        base_env.update({
            "DISPLAY": xvfb.display,
            # No accessibility bus for either program: its activation costs start-up time.
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            "LD_PRELOAD": os.path.join(args.build, "bench", "libzenak_bench_stamp.so"),
        })
        programs = [{
            "name": "floor",
            "argv": [os.path.join(args.build, "bench", "zenak-bench-floor"), "--url", origin_url, "--ca", ca_pem],
            "env": base_env,
        }]
        shell = os.path.join(args.build, "bench", "zenak-bench-shell")
        if not os.path.exists(shell):
            shell = os.path.join(args.build, "src", "zenak-terminal")
        if os.path.exists(shell):
            programs.append({"name": "shell", "argv": [shell], "env": base_env})
        else:
            log(f"no shell executable in {args.build}: floor only")
        results["programs"] = {p["name"]: p["argv"] for p in programs}

        if "bridge" in sections:
            log(f"== bridge: {args.rounds} interleaved rounds, floor and shell, origin {origin_url}")
            runner = bridge_bench.Runner(args, origin, programs, workdir, log)
            raw = runner.run()
            results["bridge"] = {"raw": raw, "summary": bridge_bench.summarise(raw, programs)}
        shell_program = next((p for p in programs if p["name"] == "shell"), None)
        if "soak" in sections and shell_program:
            log(f"== soak: {args.soak_invokes} invokes and {args.soak_messages} channel messages per road, "
                "floor and shell")
            runner = bridge_bench.Runner(args, origin, programs, workdir, log)
            results["soak"] = bridge_bench.summarise_soak(runner.run_soak(programs))
        if "update" in sections:
            import update_bench
            log(f"== update: {args.package_mib} MiB package, {args.update_rounds} interleaved rounds")
            launcher = bridge_bench.Runner(args, origin, programs, workdir, log)
            launch_shell = (lambda: launcher.launch(shell_program, "update")) if shell_program else None
            results["update"] = update_bench.run(args, origin, workdir, log, launch_shell)
    finally:
        origin.close()
        xvfb.close()
        results["finished"] = datetime.datetime.now().isoformat(timespec="seconds")
        results["machine"]["load_at_end"] = os.getloadavg()
        with open(os.path.join(args.out, "results.json"), "w") as f:
            json.dump(results, f, indent=1)
        with open(os.path.join(args.out, "report.md"), "w") as f:
            f.write(report.render(results))
        for name in os.listdir(workdir):
            if name.endswith(".log"):
                shutil.copy(os.path.join(workdir, name), args.out)
        shutil.rmtree(workdir, ignore_errors=True)
    log(f"report: {os.path.join(args.out, 'report.md')}")


if __name__ == "__main__":
    sys.exit(main())
