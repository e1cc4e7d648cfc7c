"""Keeps score of the unattended tour from the page's reports.

The tour succeeds when the page reported download progress and an installed update, and
then, after the restart, a running version equal to the version that was published. Any error reported on the way
fails it. Asked to restart after the update, the updated version's page restarts the shell at once
and the tour succeeds only when the version after that restart is still the published one. With an expected rollback (a published version that cannot come up) it succeeds instead
when, after the restart, the page of the version put back reports the rollback with that reason. Either way the
page that comes up must find what the page wrote to local storage right before the update's restart. The outcome is
written as JSON to a file that scripts/demo waits for.
"""
import json
import os
import threading


class TourReferee:
    def __init__(self, expected_version, result_path, expected_rollback=None, restart_after_update=False):
        self.expected_version = expected_version
        self.expected_rollback = expected_rollback
        self.restart_after_update = restart_after_update
        self.result_path = result_path
        self.installed_version = None
        self.updated_from = None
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
                self.updated_from = report.get("version")
            if step in ("restarting", "rolled-back", "restarted") and self.installed_version is not None \
                    and report.get("updateNote") != self.update_note():
                self.finish(False, "after the update's restart the page's local storage holds %r, not %r: website "
                                   "data was lost" % (report.get("updateNote"), self.update_note()))
            elif step == "loaded" and self.installed_version is not None \
                    and report.get("version") != self.expected_version:
                self.finish(False, "after the restart the shell runs %s, not %s" % (report.get("version"), self.expected_version))
            elif step == "restarting":
                # The updated version restarts at once: it must be the new one, and ask before
                # its watcher would have confirmed it by time, or the case proves nothing.
                if self.installed_version is None or report.get("version") != self.expected_version:
                    self.finish(False, "the page restarted the shell on %s before the update" % report.get("version"))
                elif not isinstance(report.get("sinceStart"), (int, float)) or report["sinceStart"] > 8000:
                    self.finish(False, "the updated page asked for its restart only %r ms after it started"
                                % report.get("sinceStart"))
            elif step == "error":
                self.finish(False, "the page reported an error: %s" % report.get("error"))
            elif step == "rolled-back":
                rollback = report.get("rollback") or {}
                if self.expected_rollback is None:
                    self.finish(False, "the update was rolled back: %s" % rollback.get("message"))
                elif self.installed_version is None:
                    self.finish(False, "the page reported a rollback without having installed an update")
                elif rollback.get("reason") != self.expected_rollback:
                    self.finish(False, "rolled back for %r, not %r: %s" % (rollback.get("reason"), self.expected_rollback,
                                                                           rollback.get("message")))
                elif report.get("version") != self.expected_version or rollback.get("restoredVersion") != self.expected_version:
                    self.finish(False, "after the rollback the shell runs %s, not %s" % (report.get("version"), self.expected_version))
                elif rollback.get("failedVersion") != self.installed_version:
                    self.finish(False, "the rollback names %s, not the installed %s" % (rollback.get("failedVersion"), self.installed_version))
                else:
                    self.finish(True, "rolled back to %s: %s" % (report.get("version"), rollback.get("message")))
            elif step == "restarted" and self.expected_rollback is not None:
                self.finish(False, "the shell kept a version that was expected to fail (%s)" % report.get("version"))
            elif step == "restarted":
                version = report.get("version")
                if self.installed_version is None:
                    self.finish(False, "the page restarted without having installed an update")
                elif "download-progress" not in self.steps:
                    self.finish(False, "the download reported no progress on its channel")
                elif self.restart_after_update and "restarting" not in self.steps:
                    self.finish(False, "the updated page did not restart the shell as asked")
                elif version != self.expected_version:
                    self.finish(False, "after the restart the shell runs %s, not %s" % (version, self.expected_version))
                else:
                    self.finish(True, "the restarted shell runs %s" % version)

    def update_note(self):
        # REQUIRES: self.lock held. What the page wrote to local storage before the restart (update.js).
        return "written by %s before installing %s" % (self.updated_from, self.installed_version)

    def finish(self, ok, summary):
        # REQUIRES: self.lock held. The first outcome stands.
        if os.path.exists(self.result_path):
            return
        temporary = self.result_path + ".tmp"
        with open(temporary, "w") as f:
            json.dump({"ok": ok, "summary": summary, "steps": self.steps}, f)
        os.replace(temporary, self.result_path)
