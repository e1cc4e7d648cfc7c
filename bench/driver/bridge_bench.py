"""Bridge benchmarks: invoke round trips on both roads, large replies, 1,000 concurrent calls,
channel throughput, start-up and idle memory; each program measured in interleaved rounds
against the floor program in the same run."""
import os
import time

import harness
import report
from stats import percentile, ratio_summary, summary

SEQUENTIAL = ("routing", "async", "async_hop", "reply_json", "reply_bytes")
CONCURRENT = ("concurrent_routing", "concurrent_async")
CHANNELS = ("channel_small", "channel_large")


def session_config(args, road):
    return {
        "kind": "invoke",
        "road": road,
        "warmup": args.warmup,
        "count": args.count,
        "concurrent_repeats": args.concurrent_repeats,
        "large_size": 1 << 20,
        "large_warmup": 3,
        "large_count": args.large_count,
        "small_message": 100,
        "small_count": args.small_messages,
        "large_message": 16 << 10,
        "large_message_count": args.large_messages,
        "channel_repeats": 3,
    }


# A page policy that forbids the page's requests to the ipc scheme: the first custom-scheme
# call fails and every later one takes the message handler.
HANDLER_CSP = "connect-src 'self'"


def phase_stamps(stamps, marks, name):
    begin = next((ns for mark, ns in marks if mark == name + ":begin"), None)
    end = next((ns for mark, ns in marks if mark == name + ":end"), None)
    if begin is None or end is None:
        return None
    return [(ns, road) for ns, road in stamps if begin < ns < end]


def phase_cpu(cpu_marks, name, calls):
    """CPU µs per call of the program and of its web process over every begin/end pair of the
    phase's marks (a concurrent phase has one pair per repeat)."""
    totals, begin, pairs = {"program_ns": 0, "web_ns": 0}, None, 0
    for mark, cpu in cpu_marks:
        if mark == name + ":begin":
            begin = cpu
        elif mark == name + ":end" and begin is not None:
            for key in totals:
                totals[key] += cpu[key] - begin[key]
            begin, pairs = None, pairs + 1
    if not pairs or not calls:
        return None
    return {"program_us": totals["program_ns"] / 1000.0 / (calls * pairs),
            "web_us": totals["web_ns"] / 1000.0 / (calls * pairs)}


def analyse_invoke(result, stamps, marks, road, cpu_marks=()):
    expected_road = 0 if road == "scheme" else 1
    out = {"phases": {}}
    for phase in result.get("phases", []):
        name = phase.get("name")
        entry = {"page": phase}
        if "failed" in phase:
            out["phases"][name] = entry
            continue
        if name in SEQUENTIAL or name in CONCURRENT:
            entry["cpu_per_call"] = phase_cpu(cpu_marks, name, phase.get("count"))
        if name in SEQUENTIAL:
            inside = phase_stamps(stamps, marks, name) or []
            times = [ns for ns, _ in inside]
            intervals = [(b - a) / 1000.0 for a, b in zip(times, times[1:])]
            entry["stamps"] = len(times)
            entry["wrong_road"] = sum(1 for _, r in inside if r != expected_road)
            if intervals:
                entry["p50_us"] = percentile(intervals, 50)
                entry["p90_us"] = percentile(intervals, 90)
                entry["p99_us"] = percentile(intervals, 99)
                entry["mean_us"] = sum(intervals) / len(intervals)
        elif name in CONCURRENT:
            rounds = phase.get("rounds", [])
            entry["total_ms"] = [r["elapsed_ms"] for r in rounds]
            entry["all_settled"] = all(r["settled"] == phase["count"] for r in rounds)
            entry["median_total_ms"] = sorted(entry["total_ms"])[len(rounds) // 2] if rounds else None
        elif name in CHANNELS:
            rounds = phase.get("rounds", [])
            rates = [r["received"] / (r["elapsed_ms"] / 1000.0) for r in rounds if r.get("elapsed_ms")]
            entry["messages_per_s"] = rates
            entry["median_messages_per_s"] = sorted(rates)[len(rates) // 2] if rates else None
            entry["ordering_intact"] = all(r["complete"] and r["bad_payload"] == 0 for r in rounds)
            entry["arrival_in_index_order"] = all(r["arrival_in_index_order"] for r in rounds)
        out["phases"][name] = entry
    return out


class Runner:
    def __init__(self, args, origin, programs, workdir, log):
        self.args, self.origin, self.programs, self.workdir, self.log = args, origin, programs, workdir, log
        self.raw = {"invoke": [], "startup": []}

    def env_for(self, program):
        home = os.path.join(self.workdir, "home-" + program["name"])
        env = dict(program["env"])
        for name, sub in (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_RUNTIME_DIR", "runtime")):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
            env[name] = os.path.join(home, sub)
        env["HOME"] = home
        return env

    def launch(self, program, tag, stamped=True):
        stamps = os.path.join(self.workdir, f"stamps-{program['name']}")
        log = os.path.join(self.workdir, f"{program['name']}.log")
        env = self.env_for(program)
        if stamped:
            env["ZENAK_BENCH_STAMPS"] = stamps
        return harness.Program(program["argv"], env, stamps, log)

    def wait_result(self, run):
        """The page's result, or None when the program ends, no call reaches it in time, or the
        session's time runs out first."""
        start = time.monotonic()
        while time.monotonic() < start + self.args.session_timeout:
            result = self.origin.wait_result(0.2)
            if result is not None:
                return result
            if run.process.poll() is not None:
                return self.origin.wait_result(0.5)
            if time.monotonic() > start + self.args.first_call_timeout and not run.stamps():
                return None
        return None

    def invoke_session(self, program, road, round_index):
        config = session_config(self.args, road)
        self.origin.start_session(config, HANDLER_CSP if road == "handler" else None)
        cpu_marks = []
        run = None

        def on_mark(name):
            if run is not None:
                cpu_marks.append((name, harness.cpu_of_tree(run.pid)))

        self.origin.mark_hook = on_mark
        run = self.launch(program, f"invoke-{road}")
        result = self.wait_result(run)
        self.origin.mark_hook = None
        stamps = run.stamps()
        marks = self.origin.take_marks()
        status = run.stop()
        record = {"program": program["name"], "road": road, "round": round_index, "exit": status}
        if result is None:
            record["error"] = ("no call reached the program" if not stamps
                               else "no result within %ss" % self.args.session_timeout)
        elif "fatal" in result:
            record["error"] = result["fatal"]
        else:
            record.update(analyse_invoke(result, stamps, marks, road, cpu_marks))
        self.raw["invoke"].append(record)
        self.log(f"  invoke {road:7s} {program['name']:6s} round {round_index}: " + brief(record))

    def startup_session(self, program, round_index):
        self.origin.start_session({"kind": "startup", "road": "scheme", "idle_ms": self.args.idle_ms})
        run = self.launch(program, "startup")
        first = run.wait_first_stamp(self.args.first_call_timeout)
        result = self.wait_result(run) if first is not None else None
        record = {"program": program["name"], "round": round_index}
        if first is None or result is None:
            record["error"] = "no first call" if first is None else "no result"
        else:
            record["first_call_ms"] = (first - run.exec_ns) / 1e6
            record["memory"] = harness.memory_of_tree(run.pid)
            record["first_reply"] = result.get("first")
        record["exit"] = run.stop()
        self.raw["startup"].append(record)
        self.log(f"  startup {program['name']:6s} round {round_index}: "
                 + (f"{record['first_call_ms']:.0f} ms, "
                    f"{(record['memory']['program_rss_kb'] + record['memory']['web_rss_kb']) / 1024:.0f} MiB"
                    if "error" not in record else record["error"]))

    def soak_session(self, program, road):
        """One long run of one program on one road: its memory (and its web process's) after
        the page loaded, after a warm-up, and after the measured calls and messages. Without
        arrival stamps: their file would count in the program's memory."""
        config = {"kind": "soak", "road": road, "batch": 500, "idle_ms": self.args.soak_idle_ms,
                  "warmup_invokes": self.args.soak_warmup_invokes, "warmup_messages": self.args.soak_messages // 10,
                  "invokes": self.args.soak_invokes, "messages": self.args.soak_messages, "message_size": 100,
                  "stall_ms": 30000}
        self.origin.start_session(config, HANDLER_CSP if road == "handler" else None)
        memory = {}
        run = None

        def on_mark(name):
            if run is not None and name.startswith("soak:"):
                memory[name[len("soak:"):]] = harness.memory_of_tree(run.pid)

        def on_stall(stall):
            self.log(f"  soak {road:7s} {program['name']:6s}: {report.stall_text(stall, named=5)}")

        self.origin.mark_hook = on_mark
        self.origin.stall_hook = on_stall
        run = self.launch(program, f"soak-{road}", stamped=False)
        result = None
        deadline = time.monotonic() + self.args.soak_timeout
        while result is None and time.monotonic() < deadline and run.process.poll() is None:
            result = self.origin.wait_result(0.5)
        self.origin.mark_hook = None
        self.origin.stall_hook = None
        record = {"program": program["name"], "road": road, "memory": memory, "exit": run.stop(),
                  "stalls": list(self.origin.stalls)}
        if result is None:
            record["error"] = "no result within %ss" % self.args.soak_timeout
        elif "fatal" in result:
            record["error"] = result["fatal"]
        elif set(memory) != {"begin", "warm", "end"}:
            record["error"] = "memory not read at every mark"
        else:
            record.update({k: result[k] for k in ("invokes", "messages", "failed", "elapsed_ms")})
            for key, field in (("program", "program_rss_kb"), ("web", "web_rss_kb")):
                record[key + "_growth_mib"] = (memory["end"][field] - memory["warm"][field]) / 1024.0
        self.log(f"  soak {road:7s} {program['name']:6s}: " + (record["error"] if "error" in record else
                 f"{record['invokes']} invokes + {record['messages']} messages in {record['elapsed_ms'] / 1000:.0f} s, "
                 f"{record['failed']} failed; RSS MiB program " +
                 "/".join(f"{memory[m]['program_rss_kb'] / 1024:.1f}" for m in ("begin", "warm", "end")) +
                 ", web process " + "/".join(f"{memory[m]['web_rss_kb'] / 1024:.1f}" for m in ("begin", "warm", "end"))))
        return record

    def run_soak(self, programs):
        """Each road with each program; the floor's growth under the same load is the reference
        that tells the engine's own growth from the shell's."""
        return [self.soak_session(program, road) for road in ("scheme", "handler") for program in programs]

    def run(self):
        for round_index in range(self.args.rounds):
            # ABBA: the order of the programs alternates from round to round.
            order = self.programs if round_index % 2 == 0 else list(reversed(self.programs))
            for road in ("scheme", "handler"):
                for program in order:
                    self.invoke_session(program, road, round_index)
            for _ in range(self.args.startups):
                for program in order:
                    self.startup_session(program, round_index)
        return self.raw


def brief(record):
    if "error" in record:
        return "ERROR " + record["error"][:200]
    parts = []
    for name, entry in record["phases"].items():
        if "failed" in entry["page"]:
            parts.append(f"{name}=n/a")
        elif "p50_us" in entry:
            parts.append(f"{name}={entry['p50_us']:.0f}us")
        elif "median_total_ms" in entry:
            parts.append(f"{name}={entry['median_total_ms']:.0f}ms")
        elif entry.get("median_messages_per_s"):
            parts.append(f"{name}={entry['median_messages_per_s']:.0f}/s")
    return " ".join(parts)


# ---- summary ------------------------------------------------------------------------------

def by_round(records, program, road=None):
    return {r["round"]: r for r in records
            if r["program"] == program and (road is None or r.get("road") == road) and "error" not in r}


def phase_value(record, phase, key):
    if record is None:
        return None
    entry = record.get("phases", {}).get(phase)
    if not entry or "failed" in entry["page"]:
        return None
    return entry.get(key)


def summarise(raw, programs, floor_name="floor"):
    """Medians and spreads across rounds, and per-round ratios against the floor."""
    out = {"invoke": {}, "startup": {}}
    names = [p["name"] for p in programs]
    for road in ("scheme", "handler"):
        floor = by_round(raw["invoke"], floor_name, road)
        for name in names:
            mine = by_round(raw["invoke"], name, road)
            for phase in SEQUENTIAL:
                for key in ("p50_us", "p90_us", "p99_us"):
                    values = [phase_value(r, phase, key) for r in mine.values()]
                    pairs = [(phase_value(mine[i], phase, key), phase_value(floor.get(i), phase, key)) for i in mine]
                    out["invoke"].setdefault(road, {}).setdefault(phase, {}).setdefault(name, {})[key] = {
                        "value": summary(values),
                        "ratio": ratio_summary(pairs) if name != floor_name else None,
                    }
            for phase, key in (("concurrent_routing", "median_total_ms"), ("concurrent_async", "median_total_ms"),
                               ("channel_small", "median_messages_per_s"), ("channel_large", "median_messages_per_s")):
                values = [phase_value(r, phase, key) for r in mine.values()]
                pairs = [(phase_value(mine[i], phase, key), phase_value(floor.get(i), phase, key)) for i in mine]
                flags = {}
                for r in mine.values():
                    entry = r.get("phases", {}).get(phase, {})
                    for flag in ("all_settled", "ordering_intact", "arrival_in_index_order"):
                        if flag in entry:
                            flags[flag] = flags.get(flag, True) and entry[flag]
                    if "failed" in entry.get("page", {}):
                        flags["failed"] = entry["page"]["failed"]
                out["invoke"].setdefault(road, {}).setdefault(phase, {})[name] = {
                    key: {"value": summary(values), "ratio": ratio_summary(pairs) if name != floor_name else None},
                    "flags": flags,
                }
    for road in ("scheme", "handler"):
        for name in names:
            mine = by_round(raw["invoke"], name, road)
            for phase in SEQUENTIAL + CONCURRENT:
                cpu = [phase_value(r, phase, "cpu_per_call") for r in mine.values()]
                cpu = [c for c in cpu if c]
                if cpu:
                    out.setdefault("cpu", {}).setdefault(road, {}).setdefault(phase, {})[name] = {
                        key: summary([c[key] for c in cpu]) for key in ("program_us", "web_us")}
    floor = [r for r in raw["startup"] if r["program"] == floor_name and "error" not in r]
    for name in names:
        mine = [r for r in raw["startup"] if r["program"] == name and "error" not in r]
        mem = lambda r: (r["memory"]["program_rss_kb"] + r["memory"]["web_rss_kb"]) / 1024.0
        out["startup"][name] = {
            "first_call_ms": summary([r["first_call_ms"] for r in mine]),
            "idle_rss_mib": summary([mem(r) for r in mine]),
            "program_rss_mib": summary([r["memory"]["program_rss_kb"] / 1024.0 for r in mine]),
            "web_rss_mib": summary([r["memory"]["web_rss_kb"] / 1024.0 for r in mine]),
            "network_rss_mib": summary([r["memory"]["network_rss_kb"] / 1024.0 for r in mine]),
            "errors": sum(1 for r in raw["startup"] if r["program"] == name and "error" in r),
        }
        if name != floor_name and mine and floor:
            # Start-ups run in the same interleaved rounds; pair them in launch order.
            pairs_start = list(zip([r["first_call_ms"] for r in mine], [r["first_call_ms"] for r in floor]))
            pairs_mem = list(zip([mem(r) for r in mine], [mem(r) for r in floor]))
            out["startup"][name]["first_call_ratio"] = ratio_summary(pairs_start)
            out["startup"][name]["idle_rss_ratio"] = ratio_summary(pairs_mem)
    return out


def summarise_soak(records):
    """Growth of each process's RSS from after the warm-up to the end, per road: the shell's
    (the goal's) and the floor's."""
    def growth(name):
        return {r["road"]: {"program": r.get("program_growth_mib"), "web": r.get("web_growth_mib")}
                for r in records if "error" not in r and r["program"] == name}
    return {"raw": records, "growth_mib": growth("shell"), "floor_growth_mib": growth("floor")}
