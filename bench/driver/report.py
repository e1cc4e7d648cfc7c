"""The markdown report: one table per section, each figure as median [min-max] over the
interleaved rounds, each ratio taken per round against the floor of that round."""
from stats import fmt, fmt_summary


def verdict(ratio, goal):
    if not ratio:
        return "not measured"
    return "met" if ratio["median"] <= goal else "MISSED"


def render(results):
    lines = ["# Zenak Terminal benchmarks", ""]
    machine = results.get("machine", {})
    lines.append(f"Run {results.get('started')} to {results.get('finished')}, {machine.get('cpus')} CPUs, "
                 f"load {fmt_load(machine.get('load_at_start'))} at start, {fmt_load(machine.get('load_at_end'))} at end.")
    lines.append("Figures: median [min-max] over interleaved rounds; a ratio is taken per round against the floor "
                 "measured in that round, then summarised the same way.")
    lines.append("")
    lines += render_goals(results)
    if "bridge" in results:
        lines += render_bridge(results["bridge"]["summary"])
    if "soak" in results:
        lines += render_soak(results["soak"])
    if "update" in results:
        lines += render_update(results["update"])
    return "\n".join(lines) + "\n"


# Goals of the shell against its floors and references: invoke round trips at the floor on
# either road, the update faster than curl + minisign run one after the other.
INVOKE_GOAL = 1.15
LARGE_REPLY_GOALS = {("reply_json", "scheme"): 1.2, ("reply_json", "handler"): 1.5,
                     ("reply_bytes", "scheme"): 1.5, ("reply_bytes", "handler"): 1.5}
CONCURRENT_GOAL = 1.15
ENGINE_DOWNLOAD_GOAL = 0.8
PAGE_DOWNLOAD_GOAL = 1.1
SHELL_GROWTH_GOAL = 1.05
INSTALL_SYNCED_GOAL = 1.1
SOAK_GROWTH_GOAL_MIB = 2


def invoke_goal(phase, road):
    return LARGE_REPLY_GOALS.get((phase, road), INVOKE_GOAL)


def goal_rows(results):
    """(figure, summary, goal, unit) for every goal of the benchmarks, in one place; the unit
    is "x" for a ratio."""
    rows = []
    if "bridge" in results:
        summary = results["bridge"]["summary"]
        labels = (("routing", "invoke p50, get_pending (routing only)"),
                  ("async", "invoke p50, is_permission_granted"),
                  ("async_hop", "invoke p50, an asynchronous command (worker hop and post back)"),
                  ("reply_json", "1 MiB JSON reply"), ("reply_bytes", "1 MiB bytes reply"))
        for phase, label in labels:
            for road in ("scheme", "handler"):
                entry = summary["invoke"].get(road, {}).get(phase, {}).get("shell")
                rows.append((f"{label}, {road} road / floor", entry["p50_us"]["ratio"] if entry else None,
                             invoke_goal(phase, road), "x"))
        for phase, label in (("concurrent_routing", "get_pending"), ("concurrent_async", "is_permission_granted")):
            for road in ("scheme", "handler"):
                entry = summary["invoke"].get(road, {}).get(phase, {}).get("shell")
                rows.append((f"1,000 invokes at once, {label}, {road} road / floor",
                             entry["median_total_ms"]["ratio"] if entry else None, CONCURRENT_GOAL, "x"))
        startup = summary["startup"].get("shell", {})
        rows.append(("start-up, exec to first call / floor", startup.get("first_call_ratio"), 1.25, "x"))
        rows.append(("idle memory, program + web process / floor", startup.get("idle_rss_ratio"), 1.2, "x"))
    if "soak" in results:
        growth = results["soak"]["growth_mib"]
        for road in ("scheme", "handler"):
            for process, label in (("program", "shell"), ("web", "web process")):
                value = growth.get(road, {}).get(process)
                rows.append((f"RSS growth after warm-up, {label}, soak on the {road} road, MiB",
                             summary_of_one(value), SOAK_GROWTH_GOAL_MIB, " MiB"))
    if "update" in results and "summary" in results["update"]:
        s = results["update"]["summary"]
        mib = results["update"]["package_mib"]
        rows.append((f"download + verify {mib:.0f} MiB (updater engine) / curl + minisign",
                     s.get("download_verify", {}).get("ratio"), ENGINE_DOWNLOAD_GOAL, "x"))
        rows.append((f"download + verify {mib:.0f} MiB through the shell's page / curl + minisign",
                     s.get("shell_download", {}).get("ratio"), PAGE_DOWNLOAD_GOAL, "x"))
        rows.append(("peak RSS of the updater engine / package size", s.get("peak", {}).get("ratio"), 1.3, "x"))
        rows.append(("peak RSS growth of the shell during the download / package size",
                     s.get("shell_download", {}).get("growth_ratio"), SHELL_GROWTH_GOAL, "x"))
        rows.append(("installation, synced / tar -xzf + sync (warm caches)", s.get("install", {}).get("ratio_sync"),
                     INSTALL_SYNCED_GOAL, "x"))
    return rows


def summary_of_one(value):
    return None if value is None else {"median": value, "min": value, "max": value, "n": 1}


def render_goals(results):
    rows = goal_rows(results)
    if not rows:
        return []
    out = ["## Goals", "", "| figure | median [min-max] | goal | verdict |", "|---|---|---|---|"]
    for label, value, goal, unit in rows:
        out.append(f"| {label} | {fmt_summary(value)} | ≤ {goal}{unit} | {verdict(value, goal)} |")
    out.append("")
    return out


def goal_text(value, goal, unit="x"):
    return f"≤ {goal}{unit}: {verdict(value, goal)}"


def fmt_load(load):
    return "-" if not load else "/".join(f"{x:.1f}" for x in load)


def render_bridge(summary):
    out = []
    inv = summary["invoke"]
    out += ["## Invoke round trip (native arrival to next arrival, sequential calls, µs)", "",
            "| road | command | program | p50 | p90 | p99 | p50 / floor | goal |",
            "|---|---|---|---|---|---|---|---|"]
    labels = {"routing": "get_pending (routing only)", "async": "is_permission_granted",
              "async_hop": "bench async_null (worker hop)",
              "reply_json": "1 MiB JSON reply", "reply_bytes": "1 MiB bytes reply"}
    for phase in ("routing", "async", "async_hop", "reply_json", "reply_bytes"):
        for road in ("scheme", "handler"):
            for program, entry in inv.get(road, {}).get(phase, {}).items():
                ratio = entry["p50_us"]["ratio"]
                out.append(f"| {road} | {labels[phase]} | {program} | {fmt_summary(entry['p50_us']['value'])} | "
                           f"{fmt_summary(entry['p90_us']['value'])} | {fmt_summary(entry['p99_us']['value'])} | "
                           f"{fmt_summary(ratio) if ratio else ''} | "
                           f"{goal_text(ratio, invoke_goal(phase, road)) if program != 'floor' else ''} |")
    out += ["", "## 1,000 invokes issued at once (page clock, ms to all settled)", "",
            "| road | command | program | total ms | / floor | goal | all settled |", "|---|---|---|---|---|---|---|"]
    for phase, label in (("concurrent_routing", "get_pending"), ("concurrent_async", "is_permission_granted")):
        for road in ("scheme", "handler"):
            for program, entry in inv.get(road, {}).get(phase, {}).items():
                value = entry["median_total_ms"]
                out.append(f"| {road} | {label} | {program} | {fmt_summary(value['value'])} | "
                           f"{fmt_summary(value['ratio']) if value['ratio'] else ''} | "
                           f"{goal_text(value['ratio'], CONCURRENT_GOAL) if program != 'floor' else ''} | "
                           f"{entry['flags'].get('all_settled', entry['flags'].get('failed', '-'))} |")
    out += ["", "## Channels (messages per second, page clock)", "",
            "| road | message | program | messages/s | / floor | ordering intact | arrived in index order |",
            "|---|---|---|---|---|---|---|"]
    for phase, label in (("channel_small", "100 B, in the script"), ("channel_large", "16 KiB, through fetch")):
        for road in ("scheme", "handler"):
            for program, entry in inv.get(road, {}).get(phase, {}).items():
                value = entry["median_messages_per_s"]
                flags = entry["flags"]
                if "failed" in flags:
                    out.append(f"| {road} | {label} | {program} | not available: {flags['failed'][:80]} | | | |")
                    continue
                out.append(f"| {road} | {label} | {program} | {fmt_summary(value['value'])} | "
                           f"{fmt_summary(value['ratio']) if value['ratio'] else ''} | "
                           f"{flags.get('ordering_intact', '-')} | {flags.get('arrival_in_index_order', '-')} |")
    if summary.get("cpu"):
        out += ["", "## CPU per call (µs of the program's and of its web process's threads, from the scheduler)", "",
                "Where a round trip's time goes: work in either process, or waiting (wall time beyond both).", "",
                "| road | phase | program | program µs | web process µs |", "|---|---|---|---|---|"]
        phase_labels = dict(labels, concurrent_routing="1,000 at once, get_pending",
                            concurrent_async="1,000 at once, is_permission_granted")
        for phase in ("routing", "async", "async_hop", "reply_json", "reply_bytes", "concurrent_routing",
                      "concurrent_async"):
            for road in ("scheme", "handler"):
                for program, entry in summary["cpu"].get(road, {}).get(phase, {}).items():
                    out.append(f"| {road} | {phase_labels[phase]} | {program} | {fmt_summary(entry['program_us'])} | "
                               f"{fmt_summary(entry['web_us'])} |")
    st = summary["startup"]
    out += ["", "## Start-up and idle memory", "",
            "| program | exec to first call, ms | / floor | idle RSS program + web process, MiB | / floor | "
            "program | web process | network process |",
            "|---|---|---|---|---|---|---|---|"]
    for program, entry in st.items():
        out.append(f"| {program} | {fmt_summary(entry['first_call_ms'])} | "
                   f"{fmt_summary(entry.get('first_call_ratio')) + ' (≤ 1.25x: ' + verdict(entry.get('first_call_ratio'), 1.25) + ')' if program != 'floor' else ''} | "
                   f"{fmt_summary(entry['idle_rss_mib'])} | "
                   f"{fmt_summary(entry.get('idle_rss_ratio')) + ' (≤ 1.2x: ' + verdict(entry.get('idle_rss_ratio'), 1.2) + ')' if program != 'floor' else ''} | "
                   f"{fmt_summary(entry['program_rss_mib'])} | {fmt_summary(entry['web_rss_mib'])} | "
                   f"{fmt_summary(entry['network_rss_mib'])} |")
    out.append("")
    return out


def stall_text(stall, named=None):
    """One stall report of the soak: the batch, how long it waited, and its first unanswered calls."""
    calls = ", ".join(f"#{c['index']} {c['cmd']}" for c in stall["unanswered"][:named])
    return (f"the batch from call {stall['first_call']} still had {stall['unanswered_count']} unanswered after "
            f"{stall['waited_ms'] / 1000:.0f} s: {calls}")


def render_soak(soak):
    out = ["## Soak (memory over a long run; RSS in MiB)", "",
           "Per road, one run of the floor and one of the shell: a warm-up, then the measured invokes (in batches of "
           "500, a third each get_pending, is_permission_granted and the bench's async_null) and a channel stream of "
           "100-byte messages. RSS is read after the page loaded, after the warm-up and at the end, each after the page "
           "was idle for 12 s (longer than an extra pool worker lingers). The goal is the shell's; the floor's growth "
           "under the same load is what the engine grows by itself.", "",
           "| road | program | invokes + messages | s | failed | program: loaded / warm / end | growth | "
           "web process: loaded / warm / end | growth |", "|---|---|---|---|---|---|---|---|---|"]
    for r in soak["raw"]:
        program = r.get("program", "shell")
        if "error" in r:
            out.append(f"| {r['road']} | {program} | not measured: {r['error'][:120]} | | | | | | |")
            continue
        m = r["memory"]
        rss = lambda field: " / ".join(f"{m[k][field] / 1024:.1f}" for k in ("begin", "warm", "end"))
        out.append(f"| {r['road']} | {program} | {r['invokes']} + {r['messages']} | {r['elapsed_ms'] / 1000:.0f} | {r['failed']} | "
                   f"{rss('program_rss_kb')} | {r['program_growth_mib']:+.2f} "
                   f"({goal_text(summary_of_one(r['program_growth_mib']), SOAK_GROWTH_GOAL_MIB, ' MiB')}) | "
                   f"{rss('web_rss_kb')} | {r['web_growth_mib']:+.2f} "
                   f"({goal_text(summary_of_one(r['web_growth_mib']), SOAK_GROWTH_GOAL_MIB, ' MiB')}) |")
    out.append("")
    for r in soak["raw"]:
        for stall in r.get("stalls", []):
            out.append(f"- {r['road']} road, {r.get('program', 'shell')}: {stall_text(stall)}")
    if any(r.get("stalls") for r in soak["raw"]):
        out.append("")
    return out


def render_update(update):
    out = ["## Update package", ""]
    if "error" in update:
        out += [f"Not measured: {update['error']}", ""]
        return out
    s = update["summary"]
    engine = update.get("engine", {})
    out += [f"Package: {update['package_mib']} MiB gzip tar, signed with minisign (prehashed).",
            f"Driven by bench/update (zenak-bench-update): download through {engine.get('download', '-')}; "
            f"installation through {engine.get('install', '-')}.", ""]
    for error in update.get("errors", []):
        out.append(f"- error: {error}")
    out += ["",
            "| step | ours, s | reference, s | ratio | goal |", "|---|---|---|---|---|"]
    for key, label, ref_label, goal in (("download_verify", "download + verify", "curl -o /dev/null + minisign -V",
                                         ENGINE_DOWNLOAD_GOAL), ("install", "installation", "tar -xzf", None)):
        if key not in s:
            continue
        e = s[key]
        out.append(f"| {label} | {fmt_summary(e['ours_s'])} | {fmt_summary(e['reference_s'])} ({ref_label}) | "
                   f"{fmt_summary(e['ratio'])} | {goal_text(e['ratio'], goal) if goal else 'context'} |")
        if "ratio_sync" in e:
            out.append(f"| {label} | {fmt_summary(e['ours_s'])} | {fmt_summary(e['reference_sync_s'])} "
                       f"({ref_label} + sync) | {fmt_summary(e['ratio_sync'])} | "
                       f"{goal_text(e['ratio_sync'], INSTALL_SYNCED_GOAL)} |")
    if "shell_download" in s:
        e = s["shell_download"]
        out += ["", "Through the shell (the page calls check, then download with a progress channel; page clock):", "",
                "| step | shell, s | curl + minisign, s | ratio | peak RSS of the shell, MiB | / package | "
                "growth / package |", "|---|---|---|---|---|---|---|",
                f"| download + verify | {fmt_summary(e['ours_s'])} | {fmt_summary(e['reference_s'])} | "
                f"{fmt_summary(e['ratio'])} ({goal_text(e['ratio'], PAGE_DOWNLOAD_GOAL)}) | {fmt_summary(e['hwm_mib'])} | "
                f"{fmt_summary(e['hwm_ratio'])} (context) | "
                f"{fmt_summary(e['growth_ratio'])} ({goal_text(e['growth_ratio'], SHELL_GROWTH_GOAL)}) |",
                "", "The shell's goal is its growth: its whole peak includes the window and web view it holds at "
                "idle, which are not the download's."]
        if e.get("cpu_shell_s"):
            engine = s.get("download_verify", {})
            out += ["", f"CPU during the download, s: through the page, shell {fmt_summary(e['cpu_shell_s'])}, "
                    f"its web process {fmt_summary(e.get('cpu_web_s'))}, the bench origin {fmt_summary(e.get('cpu_origin_s'))}; "
                    f"the updater engine alone {fmt_summary(engine.get('cpu_engine_s'))}, the bench origin "
                    f"{fmt_summary(engine.get('cpu_origin_s'))}."]
    if "download_verify" in s:
        e = s["download_verify"]
        out += ["", f"Parts, s: ours download {fmt_summary(e['download_s'])}, verify {fmt_summary(e['verify_s'])}; "
                f"curl {fmt_summary(e['curl_s'])}, minisign -V {fmt_summary(e['minisign_s'])}. "
                f"Allocating and writing package-size memory alone takes {fmt_summary(e['touch_s'])} here "
                "(curl writes to /dev/null through a small buffer; the updater must hold the whole package). "
                f"Ratio against curl + minisign + that allocation: {fmt_summary(e.get('ratio_with_memory'))}."]
    if "peak" in s:
        e = s["peak"]
        out += ["", "| peak memory during download + verify | MiB | / package size | goal |", "|---|---|---|---|",
                f"| peak RSS (VmHWM) | {fmt_summary(e['hwm_mib'])} | {fmt_summary(e['ratio'])} | "
                f"≤ 1.3x: {verdict(e['ratio'], 1.3)} |",
                f"| growth over the RSS before the download | {fmt_summary(e['growth_mib'])} | "
                f"{fmt_summary(e['growth_ratio'])} | |"]
    out.append("")
    return out


if __name__ == "__main__":
    # Renders the report again from a results folder's results.json.
    import json
    import sys
    with open(sys.argv[1]) as f:
        print(render(json.load(f)), end="")
