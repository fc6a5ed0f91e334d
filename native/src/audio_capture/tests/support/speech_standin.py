#!/usr/bin/env python3
"""Local HTTPS stand-in for the speech-recognition service (tests only).

Answers each POST from a script of steps, in arrival order (the last step
repeats), and appends one JSON line per request to a record file: what was
asked, how many samples came, a digest of the PCM and which test tone it held.
Prints "PORT <n>" once it listens on 127.0.0.1.
"""
import argparse
import array
import base64
import hashlib
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()
STOP = threading.Event()
STATE = {"next": 0}


def tone_of(pcm: bytes) -> str:
    samples = array.array("h")
    samples.frombytes(pcm[: len(pcm) - len(pcm) % 2])
    if sys.byteorder == "big":
        samples.byteswap()
    left = samples[0::2]
    loud = sum(1 for v in left if v > 500 or v < -500)
    if loud < 4800:
        return "silence"
    crossings = sum(1 for a, b in zip(left, left[1:]) if a < 0 <= b)
    freq = crossings * 48000.0 / loud
    return "low" if freq < 700 else "high"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_POST(self):
        with LOCK:
            index = STATE["next"]
            STATE["next"] += 1
        steps = self.server.steps
        step = steps[min(index, len(steps) - 1)]
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        entry = {
            "index": index,
            "path": url.path,
            "raw_query": url.query,
            "key": query.get("key", [None])[0],
            "content_type": self.headers.get("Content-Type"),
            "authorization": self.headers.get("Authorization"),
            "received_at": time.time(),
        }
        try:
            body = json.loads(raw)
            pcm = base64.b64decode(body["audio"]["content"], validate=True)
            entry["config"] = body.get("config")
            entry["keys"] = list(body.keys())
            entry["samples"] = len(pcm) // 2
            entry["sha256"] = hashlib.sha256(pcm).hexdigest()
            entry["tone"] = tone_of(pcm)
        except Exception as exc:  # recorded, answered by the step all the same
            entry["error"] = repr(exc)
        with LOCK:
            with open(self.server.record, "a") as f:
                f.write(json.dumps(entry) + "\n")

        delay = float(step.get("delay", 0))
        if STOP.wait(delay):
            return
        mode = step.get("mode", "classify")
        if mode == "hang":
            STOP.wait(float(step.get("hang", 120)))
            self.close_connection = True
            return
        if mode == "classify":
            tone = entry.get("tone", "silence")
            text = step.get("texts", {}).get(tone, tone + " tone")
            payload = json.dumps({"results": [{"alternatives": [{"transcript": text, "confidence": 0.9}]}]})
        else:
            payload = step.get("body", "")
        data = payload.encode("utf-8") if isinstance(payload, str) else bytes(payload)
        self.send_response(int(step.get("status", 200)))
        self.send_header("Content-Type", step.get("content_type", "application/json; charset=utf-8"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--script", required=True)
    ap.add_argument("--record", required=True)
    args = ap.parse_args()
    with open(args.script) as f:
        steps = json.load(f)["steps"]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.steps = steps
    server.record = args.record
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    parent = os.getppid()

    def orphan_watch():
        # A test that died without stopping us must not leave a server behind.
        while not STOP.wait(0.5):
            if os.getppid() != parent:
                os._exit(0)

    threading.Thread(target=orphan_watch, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        STOP.set()


if __name__ == "__main__":
    import signal

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    main()
