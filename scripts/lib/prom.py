#!/usr/bin/env python3
"""Asks a Prometheus server over its HTTP API and prints plain lines for scripts.

  prom.py URL ready                   exit 0 once the server answers /-/ready
  prom.py URL query EXPR              one line a series: value, then label=value pairs
  prom.py URL alerts [NAME]           one line an alert: state, name, then its labels
  prom.py URL scrapes                 one line a target: health, instance, last scrape in ms
"""
import json
import sys
import urllib.error
import urllib.parse
import urllib.request


def get(url):
    with urllib.request.urlopen(url, timeout=5) as reply:
        return reply.read().decode()


def api(base, path, **params):
    query = urllib.parse.urlencode(params)
    answer = json.loads(get(f"{base}/api/v1/{path}" + (f"?{query}" if query else "")))
    if answer.get("status") != "success":
        raise RuntimeError(f"{base}: {answer.get('error', 'no answer')}")
    return answer["data"]


def labels(metric, skip=()):
    return " ".join(f"{k}={v}" for k, v in sorted(metric.items()) if k not in skip)


def say_if_none(rows, text):
    # Only for a person at a terminal: scripts read an empty answer as none.
    if not rows and sys.stdout.isatty():
        print(text)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    base, what = argv[1].rstrip("/"), argv[2]
    try:
        if what == "ready":
            get(f"{base}/-/ready")
        elif what == "query" and len(argv) == 4:
            rows = api(base, "query", query=argv[3])["result"]
            for row in rows:
                print(row["value"][1], labels(row["metric"]))
            say_if_none(rows, "no series")
        elif what == "alerts":
            shown = []
            for alert in api(base, "alerts")["alerts"]:
                name = alert["labels"].get("alertname", "")
                if len(argv) < 4 or name == argv[3]:
                    print(alert["state"], name, labels(alert["labels"], ("alertname",)))
                    shown.append(name)
            say_if_none(shown, "no alert firing or pending")
        elif what == "scrapes":
            for target in api(base, "targets")["activeTargets"]:
                print(target["health"], target["labels"].get("instance", ""),
                      round(target.get("lastScrapeDuration", 0) * 1000, 1))
        else:
            print(__doc__.strip(), file=sys.stderr)
            return 2
    except (OSError, urllib.error.URLError, ValueError, RuntimeError) as error:
        print(f"prom.py: {base}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
