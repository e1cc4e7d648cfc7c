"""Percentiles, medians and spreads for the bench report."""
import statistics


def percentile(values, p):
    """Nearest-rank percentile of a non-empty list."""
    ordered = sorted(values)
    rank = max(1, min(len(ordered), int(round(p / 100.0 * len(ordered) + 0.5))))
    return ordered[rank - 1]


def summary(values):
    """Median and spread of repeated measurements (one value per round)."""
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {
        "median": statistics.median(values),
        "min": min(values),
        "max": max(values),
        "n": len(values),
    }


def ratio_summary(pairs):
    """Per-round ratios shell/floor of interleaved runs, summarised."""
    return summary([a / b for a, b in pairs if a is not None and b])


def fmt(value, digits=3):
    if value is None:
        return "-"
    if isinstance(value, float):
        return f"{value:.{digits}g}" if abs(value) < 1000 else f"{value:.0f}"
    return str(value)


def fmt_summary(s, scale=1.0, digits=3):
    if not s:
        return "-"
    return f"{fmt(s['median'] * scale, digits)} [{fmt(s['min'] * scale, digits)}-{fmt(s['max'] * scale, digits)}]"
