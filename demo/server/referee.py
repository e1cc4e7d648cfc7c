"""Keeps score of the unattended tour from the page's reports.

The tour succeeds when the page reported download progress and an installed update, and
then, after the restart, a running version equal to the version that was published. Any error reported on the way
fails it. The outcome is written as JSON to a file that scripts/demo waits for.
"""
import json
import os
import threading


class TourReferee:
    def __init__(self, expected_version, result_path):
        self.expected_version = expected_version
        self.result_path = result_path
        self.installed_version = None
        self.steps = []
        self.lock = threading.Lock()  # guards everything above: reports arrive on server threads

    def installed(self):
        with self.lock:
            return self.installed_version

    def record(self, report):
        step = report.get("step")
        with self.lock:
            self.steps.append(step)
            if step == "installed":
                self.installed_version = report.get("installed")
            elif step == "loaded" and self.installed_version is not None \
                    and report.get("version") != self.expected_version:
                self.finish(False, "after the restart the shell runs %s, not %s" % (report.get("version"), self.expected_version))
            elif step == "error":
                self.finish(False, "the page reported an error: %s" % report.get("error"))
            elif step == "restarted":
                version = report.get("version")
                if self.installed_version is None:
                    self.finish(False, "the page restarted without having installed an update")
                elif "download-progress" not in self.steps:
                    self.finish(False, "the download reported no progress on its channel")
                elif version != self.expected_version:
                    self.finish(False, "after the restart the shell runs %s, not %s" % (version, self.expected_version))
                else:
                    self.finish(True, "the restarted shell runs %s" % version)

    def finish(self, ok, summary):
        # REQUIRES: self.lock held. The first outcome stands.
        if os.path.exists(self.result_path):
            return
        temporary = self.result_path + ".tmp"
        with open(temporary, "w") as f:
            json.dump({"ok": ok, "summary": summary, "steps": self.steps}, f)
        os.replace(temporary, self.result_path)
