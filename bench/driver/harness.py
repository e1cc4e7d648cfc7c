"""Pieces the bench driver runs on: a test CA, the local HTTPS origin, Xvfb, programs under
test and their process trees. Python standard library only."""
import json
import mmap
import os
import signal
import ssl
import struct
import subprocess
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_DIR = os.path.join(os.path.dirname(HERE), "page")


def now_ns():
    # CLOCK_MONOTONIC, the clock of the native arrival stamps.
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


# ---- certificates -------------------------------------------------------------------------

def make_ca(directory):
    """A CA and a certificate for localhost / 127.0.0.1 signed by it; kept when present, so a
    build configured with this CA stays valid across runs. Returns (ca_pem, cert_pem, key_pem)."""
    os.makedirs(directory, exist_ok=True)
    ca_key, ca_pem = os.path.join(directory, "ca.key"), os.path.join(directory, "ca.pem")
    key, csr, cert = (os.path.join(directory, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(directory, "server.ext")
    if not (os.path.exists(ca_pem) and os.path.exists(cert) and os.path.exists(key)):
        run = lambda *a: subprocess.run(a, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650", "-keyout", ca_key,
            "-out", ca_pem, "-subj", "/CN=Zenak bench CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n"
                    "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment\n")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
        run("openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
            "-days", "3650", "-out", cert, "-extfile", ext)
    return ca_pem, cert, key


# ---- the local origin ---------------------------------------------------------------------

class Origin:
    """The web terminal origin of the bench: serves the bench page configured for the current
    session, stamps the page's phase marks, collects its result, and serves files (update
    feed and packages) from a table of routes."""

    def __init__(self, port, cert, key):
        self.lock = threading.Lock()
        self.config = None
        self.csp = None
        self.marks = []
        self.result = None
        self.result_event = threading.Event()
        self.files = {}  # path -> (content type, bytes or a file path)
        self.requests = []
        # Called with the mark's name before the page's /mark request is answered, so that
        # the driver can act at a precise point of the page's run.
        self.mark_hook = None
        # Called with each stall report of the page (a batch of calls not settled in time).
        self.stall_hook = None
        self.stalls = []
        origin = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *unused):
                pass

            def reply(self, status, body=b"", content_type="text/plain", extra=()):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in extra:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(body)

            def read_body(self):
                length = int(self.headers.get("Content-Length") or 0)
                return self.rfile.read(length) if length else b""

            def do_GET(self):
                path = self.path.split("?")[0]
                with origin.lock:
                    origin.requests.append((path, now_ns()))
                    config, csp, served = origin.config, origin.csp, origin.files.get(path)
                if path in ("/", "/index.html") and config is not None:
                    with open(os.path.join(PAGE_DIR, "index.html")) as f:
                        page = f.read().replace("__BENCH_CONFIG__", json.dumps(config))
                    extra = [("Content-Security-Policy", csp)] if csp else []
                    self.reply(200, page.encode(), "text/html; charset=utf-8", extra)
                elif path == "/bench.js":
                    with open(os.path.join(PAGE_DIR, "bench.js"), "rb") as f:
                        self.reply(200, f.read(), "text/javascript")
                elif served is not None:
                    self.send_file(*served)
                else:
                    self.reply(404, b"not found")

            def send_file(self, content_type, source):
                if isinstance(source, bytes):
                    self.reply(200, source, content_type)
                    return
                size = os.path.getsize(source)
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                with open(source, "rb") as f:
                    while True:
                        chunk = f.read(1 << 20)
                        if not chunk:
                            break
                        self.wfile.write(chunk)

            def do_POST(self):
                body = self.read_body()
                stamp = now_ns()
                if self.path == "/mark":
                    with origin.lock:
                        origin.marks.append((body.decode(), stamp))
                    if origin.mark_hook:
                        origin.mark_hook(body.decode())
                    self.reply(204)
                elif self.path == "/stall":
                    with origin.lock:
                        origin.stalls.append(json.loads(body))
                    if origin.stall_hook:
                        origin.stall_hook(origin.stalls[-1])
                    self.reply(204)
                elif self.path == "/result":
                    with origin.lock:
                        origin.result = json.loads(body)
                    origin.result_event.set()
                    self.reply(204)
                else:
                    self.reply(404, b"not found")

        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def start_session(self, config, csp=None):
        with self.lock:
            self.config, self.csp = config, csp
            self.marks, self.result, self.requests, self.stalls = [], None, [], []
            self.result_event.clear()

    def wait_result(self, timeout):
        if not self.result_event.wait(timeout):
            return None
        with self.lock:
            return self.result

    def take_marks(self):
        with self.lock:
            return list(self.marks)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


# ---- display ------------------------------------------------------------------------------

class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


# ---- processes ----------------------------------------------------------------------------

def children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def descendants(pid):
    children, found, stack = children_map(), [], [pid]
    while stack:
        for child in children.get(stack.pop(), []):
            found.append(child)
            stack.append(child)
    return found


def status_kb(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def rollup_kb(pid, field):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kb(pid):
    return rollup_kb(pid, "Pss")


def cpu_ns(pid):
    """CPU time (ns) the process's threads have run, from the scheduler's own accounting."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def cpu_of_tree(pid):
    """CPU time (ns) of the program and of its web content processes."""
    web = [p for p in descendants(pid) if comm(p).startswith("WebKitWebProces")]
    return {"program_ns": cpu_ns(pid), "web_ns": sum(cpu_ns(p) for p in web)}


def memory_of_tree(pid):
    """RSS and PSS (KiB) of the program, of its web content processes, and of its network
    process."""
    web = [p for p in descendants(pid) if comm(p).startswith("WebKitWebProces")]
    network = [p for p in descendants(pid) if comm(p).startswith("WebKitNetworkPr")]
    return {
        "program_rss_kb": status_kb(pid, "VmRSS"),
        "program_pss_kb": pss_kb(pid),
        # Heap and stacks apart from the libraries' pages, and the threads (each worker has an
        # allocator arena of its own): what tells a leak from the allocator keeping memory.
        "program_anon_kb": rollup_kb(pid, "Anonymous"),
        "program_threads": status_kb(pid, "Threads"),
        "web_rss_kb": sum(status_kb(p, "VmRSS") for p in web),
        "web_pss_kb": sum(pss_kb(p) for p in web),
        "web_processes": len(web),
        "network_rss_kb": sum(status_kb(p, "VmRSS") for p in network),
    }


class Program:
    """One run of a program under test, in a process group of its own, with arrival stamps."""

    def __init__(self, argv, env, stamps_path, log_path):
        if os.path.exists(stamps_path):
            os.unlink(stamps_path)
        self.stamps_path = stamps_path
        self.log = open(log_path, "ab")
        self.exec_ns = now_ns()
        self.process = subprocess.Popen(argv, env=env, stdout=self.log, stderr=self.log, start_new_session=True)

    @property
    def pid(self):
        return self.process.pid

    def stamps(self):
        """[(ns, road)] read from the shared stamp file."""
        try:
            with open(self.stamps_path, "rb") as f:
                data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        except (OSError, ValueError):
            return []
        try:
            count = struct.unpack_from("<Q", data, 0)[0]
            return [struct.unpack_from("<QQ", data, 16 + 16 * i) for i in range(count)]
        finally:
            data.close()

    def wait_first_stamp(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            stamps = self.stamps()
            if stamps:
                return stamps[0][0]
            if self.process.poll() is not None:
                return None
            time.sleep(0.002)
        return None

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        # Helpers of the group that outlived the program.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self.log.close()
        return self.process.returncode
