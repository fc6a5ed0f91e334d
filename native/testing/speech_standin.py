#!/usr/bin/env python3
"""Local HTTPS stand-in for the speech-recognition service (tests only).

Answers each POST from a script of steps, in arrival order (the last step
repeats), and appends one JSON line per request to a record file: what was
asked, how many samples came, a digest of the PCM, which test tone it held and,
for reference recordings given with --reference NAME=WAV (the files a test
plays), where in which of them the upload's audio lies, sample for sample.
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
import struct
import sys
import wave
import threading
import time
import urllib.parse

LOCK = threading.Lock()
STOP = threading.Event()
STATE = {"next": 0, "in_flight": 0}
REFERENCES = {}  # name -> the played samples as the capture delivers them, 16-bit LE bytes


def captured_form_table():
    """The program reads each 16-bit sample as v / 32767 in a float and sends
    it back as float * 32767 truncated: a few values come back one lower."""
    f32 = struct.Struct("f")

    def to_f32(x):
        return f32.unpack(f32.pack(x))[0]

    table = array.array("h")
    for v in range(-32768, 32768):
        c = max(-1.0, min(1.0, to_f32(v / 32767.0)))
        table.append(int(to_f32(c * 32767.0)))  # int() truncates toward zero
    return table


def load_reference(path: str) -> bytes:
    with wave.open(path, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (2, 2, 48000):
            raise SystemExit("reference %s is not 48 kHz 16-bit stereo" % path)
        played = array.array("h")
        played.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        played.byteswap()
    table = captured_form_table()
    out = array.array("h", [table[v + 32768] for v in played])
    if sys.byteorder == "big":
        out.byteswap()
    return out.tobytes()


def locate(pcm: bytes):
    """Where the upload's audio lies in a reference: the frame of the reference
    that the upload's first frame stands for, where its first sound is in the
    reference, and whether every sample from that sound on is the
    reference's, with silence past the reference's end."""
    frame = 4
    lead = (len(pcm) - len(pcm.lstrip(b"\0"))) // frame * frame
    probe = pcm[lead : lead + 64]
    if len(probe) < 64:
        return {"silent": True}
    for name, ref in REFERENCES.items():
        pos = ref.find(probe)
        while pos >= 0 and pos % frame:
            pos = ref.find(probe, pos + 1)
        if pos < 0:
            continue
        n = min(len(pcm) - lead, len(ref) - pos)
        tail = pcm[lead + n :]
        return {
            "ref": name,
            "first_frame": (pos - lead) // frame,  # negative: the upload began before the playing
            "lead_silence_frames": lead // frame,
            # Above 0: the reference's first frames are not in the upload.
            "sound_starts_at": pos // frame,
            "sounding_frames": n // frame,
            "exact": pcm[lead : lead + n] == ref[pos : pos + n] and tail.count(0) == len(tail),
        }
    return {"ref": None}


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
            STATE["in_flight"] += 1
            in_flight = STATE["in_flight"]
        try:
            self.answer(index, in_flight)
        finally:
            with LOCK:
                STATE["in_flight"] -= 1

    def answer(self, index, in_flight):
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
            "in_flight": in_flight,  # this request included
        }
        try:
            body = json.loads(raw)
            pcm = base64.b64decode(body["audio"]["content"], validate=True)
            entry["config"] = body.get("config")
            entry["keys"] = list(body.keys())
            entry["samples"] = len(pcm) // 2
            entry["sha256"] = hashlib.sha256(pcm).hexdigest()
            entry["tone"] = tone_of(pcm)
            if REFERENCES:
                entry["match"] = locate(pcm)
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
            heard = entry.get("match", {}).get("ref")
            if heard:
                text = step.get("texts", {}).get(heard, heard + " audio")
            else:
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
    ap.add_argument("--reference", action="append", default=[], metavar="NAME=WAV")
    args = ap.parse_args()
    for ref in args.reference:
        name, _, path = ref.partition("=")
        REFERENCES[name] = load_reference(path)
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
