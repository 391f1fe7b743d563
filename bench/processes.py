"""The processes and clients the benchmark scripts share: free ports, the
backend started on a folder of its own, one-shot HTTP calls and just enough
of a WebSocket client."""

import base64
import http.client
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.environ.get("ZORV_BACKEND_BIN",
                     os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "bin", "zorv-backend"))
NATS = "/usr/sbin/nats-server"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(proc):
    if proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_for(check, what, timeout=30, proc=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        if proc is not None and proc.poll() is not None:
            sys.exit(f"{what} exited with code {proc.returncode} during start-up")
        time.sleep(0.01)
    sys.exit(f"{what} not ready within {timeout} s")


def call(port, path, method="GET", body=None, timeout=30):
    """Status and body of one request on a connection of its own; status 0
    when nothing answered."""
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        conn.request(method, path, body=None if body is None else json.dumps(body),
                     headers={} if body is None else {"Content-Type": "application/json"})
        response = conn.getresponse()
        data = response.read()
        conn.close()
        return response.status, data
    except (OSError, http.client.HTTPException):
        return 0, b""


def backend_args(folder, port):
    return [BIN, "--port", str(port),
            "--app-data-dir", os.path.join(folder, "data"),
            "--app-log-dir", os.path.join(folder, "log"),
            "--app-config-dir", os.path.join(folder, "config"),
            "--log-mode", "file"]


def backend_env(folder, token=None):
    env = dict(os.environ, HOME=folder)
    env.pop("ZORV_API_TOKEN", None)
    if token:
        env["ZORV_API_TOKEN"] = token
    return env


def start_backend(folder, token=None):
    """zorv-backend on a free port with its folders in folder, once /health
    answers; (process, port)."""
    if not os.access(BIN, os.X_OK):
        sys.exit(f"{BIN} not found: build first (make build)")
    port = free_port()
    proc = subprocess.Popen(backend_args(folder, port), env=backend_env(folder, token),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: call(port, "/health", timeout=1)[0] == 200, "zorv-backend", proc=proc)
    return proc, port


def user_side(url, user, password):
    return {"url": url, "authentication_type": "username_password",
            "username_password": {"username": user, "password": password}}


def add_connection(port, url, sys_user=None):
    """Stores a connection to url that signs in as "app" (and, given
    sys_user as (user, password), a system side too); its id."""
    body = {"name": "bench", "work_connection": user_side(url, "app", "app-secret")}
    if sys_user:
        body["sys_connection"] = user_side(url, *sys_user)
    status, answer = call(port, "/api/connections", "POST", body)
    if status != 200:
        sys.exit(f"cannot create the connection: {status} {answer!r}")
    return json.loads(answer)["id"]


class KeptAlive:
    """Requests over one HTTP/1.1 connection kept open between them."""

    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)

    def call(self, method, path, body=None):
        headers = {"Content-Type": "application/json"} if body is not None else {}
        self.conn.request(method, path, body=json.dumps(body) if body is not None else None, headers=headers)
        response = self.conn.getresponse()
        data = response.read()
        if response.status >= 300:
            sys.exit(f"{method} {path} answered {response.status}: {data[:200]!r}")
        return data


class WebSocket:
    """Just enough of a client: text frames in, pongs out."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            sys.exit("socket upgrade refused: " + head.decode(errors="replace"))
        self.lock = threading.Lock()

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("socket closed")
            data += chunk
        return data

    def send(self, opcode, payload=b""):
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        with self.lock:
            self.sock.sendall(bytes([0x80 | opcode, 0x80 | len(payload)]) + mask + masked)

    def next_text(self):
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x9:
                self.send(0xA, payload)
            elif opcode == 0x8:
                raise ConnectionError("socket closed by the backend")
            elif opcode == 0x1:
                return payload


def proc_status_kib(pid, field):
    """A field of /proc/<pid>/status in KiB (VmRSS, VmHWM)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0
