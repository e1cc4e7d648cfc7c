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
    if "update" in results:
        lines += render_update(results["update"])
    return "\n".join(lines) + "\n"


def goal_rows(results):
    """(figure, ratio summary, goal) for every goal of the benchmarks, in one place."""
    rows = []
    if "bridge" in results:
        summary = results["bridge"]["summary"]
        labels = (("routing", "invoke p50, get_pending (routing only)"),
                  ("async", "invoke p50, is_permission_granted (async)"),
                  ("reply_json", "1 MiB JSON reply"), ("reply_bytes", "1 MiB bytes reply"))
        for phase, label in labels:
            for road in ("scheme", "handler"):
                entry = summary["invoke"].get(road, {}).get(phase, {}).get("shell")
                rows.append((f"{label}, {road} road / floor", entry["p50_us"]["ratio"] if entry else None, 1.5))
        startup = summary["startup"].get("shell", {})
        rows.append(("start-up, exec to first call / floor", startup.get("first_call_ratio"), 1.25))
        rows.append(("idle memory, program + web process / floor", startup.get("idle_rss_ratio"), 1.2))
    if "update" in results and "summary" in results["update"]:
        s = results["update"]["summary"]
        mib = results["update"]["package_mib"]
        rows.append((f"download + verify {mib:.0f} MiB (updater engine) / curl + minisign",
                     s.get("download_verify", {}).get("ratio"), 1.25))
        rows.append((f"download + verify {mib:.0f} MiB through the shell's page / curl + minisign",
                     s.get("shell_download", {}).get("ratio"), 1.25))
        rows.append(("peak RSS of the updater engine / package size", s.get("peak", {}).get("ratio"), 1.3))
        rows.append(("peak RSS growth of the shell during the download / package size",
                     s.get("shell_download", {}).get("growth_ratio"), 1.3))
        rows.append(("peak RSS of the whole shell (incl. its idle RSS) / package size",
                     s.get("shell_download", {}).get("hwm_ratio"), 1.3))
        rows.append(("installation / tar -xzf", s.get("install", {}).get("ratio"), 1.25))
        rows.append(("installation, synced / tar -xzf + sync", s.get("install", {}).get("ratio_sync"), 1.25))
    return rows


def render_goals(results):
    rows = goal_rows(results)
    if not rows:
        return []
    out = ["## Goals", "", "| figure | ratio, median [min-max] | goal | verdict |", "|---|---|---|---|"]
    for label, ratio, goal in rows:
        out.append(f"| {label} | {fmt_summary(ratio)} | ≤ {goal}x | {verdict(ratio, goal)} |")
    out.append("")
    return out


def fmt_load(load):
    return "-" if not load else "/".join(f"{x:.1f}" for x in load)


def render_bridge(summary):
    out = []
    inv = summary["invoke"]
    out += ["## Invoke round trip (native arrival to next arrival, sequential calls, µs)", "",
            "| road | command | program | p50 | p90 | p99 | p50 / floor | goal |",
            "|---|---|---|---|---|---|---|---|"]
    labels = {"routing": "get_pending (routing only)", "async": "is_permission_granted (async)",
              "reply_json": "1 MiB JSON reply", "reply_bytes": "1 MiB bytes reply"}
    for phase in ("routing", "async", "reply_json", "reply_bytes"):
        for road in ("scheme", "handler"):
            for program, entry in inv.get(road, {}).get(phase, {}).items():
                ratio = entry["p50_us"]["ratio"]
                out.append(f"| {road} | {labels[phase]} | {program} | {fmt_summary(entry['p50_us']['value'])} | "
                           f"{fmt_summary(entry['p90_us']['value'])} | {fmt_summary(entry['p99_us']['value'])} | "
                           f"{fmt_summary(ratio) if ratio else ''} | "
                           f"{'≤ 1.5x: ' + verdict(ratio, 1.5) if program != 'floor' else ''} |")
    out += ["", "## 1,000 invokes issued at once (page clock, ms to all settled)", "",
            "| road | command | program | total ms | / floor | all settled |", "|---|---|---|---|---|---|"]
    for phase, label in (("concurrent_routing", "get_pending"), ("concurrent_async", "is_permission_granted")):
        for road in ("scheme", "handler"):
            for program, entry in inv.get(road, {}).get(phase, {}).items():
                value = entry["median_total_ms"]
                out.append(f"| {road} | {label} | {program} | {fmt_summary(value['value'])} | "
                           f"{fmt_summary(value['ratio']) if value['ratio'] else ''} | "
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
    for key, label, ref_label, goal in (("download_verify", "download + verify", "curl -o /dev/null + minisign -V", 1.25),
                                        ("install", "installation", "tar -xzf", 1.25)):
        if key not in s:
            continue
        e = s[key]
        out.append(f"| {label} | {fmt_summary(e['ours_s'])} | {fmt_summary(e['reference_s'])} ({ref_label}) | "
                   f"{fmt_summary(e['ratio'])} | ≤ {goal}x: {verdict(e['ratio'], goal)} |")
        if "ratio_sync" in e:
            out.append(f"| {label} | {fmt_summary(e['ours_s'])} | {fmt_summary(e['reference_sync_s'])} "
                       f"({ref_label} + sync) | {fmt_summary(e['ratio_sync'])} | "
                       f"≤ {goal}x: {verdict(e['ratio_sync'], goal)} |")
    if "shell_download" in s:
        e = s["shell_download"]
        out += ["", "Through the shell (the page calls check, then download with a progress channel; page clock):", "",
                "| step | shell, s | curl + minisign, s | ratio | peak RSS of the shell, MiB | / package | "
                "growth / package |", "|---|---|---|---|---|---|---|",
                f"| download + verify | {fmt_summary(e['ours_s'])} | {fmt_summary(e['reference_s'])} | "
                f"{fmt_summary(e['ratio'])} (≤ 1.25x: {verdict(e['ratio'], 1.25)}) | {fmt_summary(e['hwm_mib'])} | "
                f"{fmt_summary(e['hwm_ratio'])} (≤ 1.3x: {verdict(e['hwm_ratio'], 1.3)}) | {fmt_summary(e['growth_ratio'])} |"]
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
