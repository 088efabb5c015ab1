#!/usr/bin/env python3
"""A scripted race server for the client's tests.

Plays the server's side of the race protocol on 127.0.0.1 at a free port,
reacting to what the client sends the way a real server would (so a lost
datagram is simply answered again when the client resends), with its own
128 Hz clock. It replies only to the address the first connect came from,
never sends more than 1023 bytes, and checks every client datagram's size
and fields. The first line on standard output is the port; the last is a JSON
report: {"ok": bool, "failures": [...], "sizes": {type: [sizes]}, ...}.

  race_server.py --scenario NAME --track FOLDER --digest HEX --bike NAME
                 [--password TEXT] [--seconds N]
"""
import argparse
import hashlib
import json
import select
import socket
import struct
import subprocess
import sys
import time

TICK = 1.0 / 128
NAMES = {0: "connect", 3: "rider_info", 5: "track_ack", 7: "roster_ack", 9: "entry_ack",
         11: "state", 13: "restart_request", 14: "restart", 15: "disconnect", 17: "reliable",
         18: "ack"}
SIZES = {0: 13, 5: 13, 7: 17, 9: 13, 11: 60, 13: 13, 14: 13, 15: 9, 18: 13}
COOKIE = 0xC0FFEE11
CLIENT_SLOT = 3
OTHER_SLOT = 5


def ripemd160(data):
    try:
        return hashlib.new("ripemd160", data).digest()
    except ValueError:
        out = subprocess.run(["openssl", "dgst", "-rmd160", "-binary"], input=data,
                             capture_output=True, check=True)
        return out.stdout


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def get(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


class Server:
    def __init__(self, args):
        self.args = args
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        # A second socket of this machine: its datagrams come from another
        # port and must be ignored by the client.
        self.stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.stranger.bind(("127.0.0.1", 0))
        self.client = None
        self.start = time.monotonic()
        self.failures = []
        self.sizes = {}
        self.race_id = 7
        self.entered = False
        self.entered_at = None
        self.roster_acked = -1
        self.client_frame = None
        self.client_state_ticks = []
        self.reliable_seen = {}
        self.reliable_in = []
        self.acks_in = []
        self.acks_by_seq = {}
        self.out_seq = 0
        self.out_queue = []  # [seq, packet, next send]
        self.done = False
        self.restarted = False
        self.disconnects = []
        self.gate_drop = 0
        self.states_sent = 0
        self.ahead_sent_at = None
        self.notes = {}
        self.welcomed = False

    def now(self):
        return time.monotonic() - self.start

    def tick(self):
        return 1000 + int(self.now() / TICK)

    def fail(self, text):
        if text not in self.failures:
            self.failures.append(text)

    def send(self, data):
        assert len(data) <= 1023
        if self.client:
            self.sock.sendto(data, self.client)

    # -- what the server sends --------------------------------------------

    def welcome(self):
        version = 5 if self.args.scenario in ("version", "silent_leave") else 4
        slot = 40 if self.args.scenario == "bad_slot" else CLIENT_SLOT
        self.welcomed = slot == CLIENT_SLOT
        self.send(bytes([2]) + u32(slot) + u32(COOKIE) + u32(version))

    def track(self):
        folder = "no_such_track" if self.args.scenario == "unknown_track" else self.args.track
        digest = bytes.fromhex(self.args.digest)
        if self.args.scenario == "modified":
            digest = bytes(b ^ 0x55 for b in digest)
        self.gate_drop = self.tick() + 3 * 128
        self.send(bytes([4]) + u32(self.race_id) + u32(0) + u32(2) + u32(self.gate_drop) +
                  digest + folder.encode())

    def roster(self, index):
        text = "%s||||\n55\nScripted\x07Rider" % self.args.bike
        self.send(bytes([6]) + u32(self.race_id) + u32(index) + text.encode())

    def entry(self):
        text = "%s||||\n7\nYou" % self.args.bike
        self.send(bytes([8]) + u32(self.race_id) + u32(CLIENT_SLOT) + text.encode())

    def reliable(self, subtype, payload, seq=None):
        if seq is None:
            seq = self.out_seq
            self.out_seq += 1
        packet = bytes([17]) + u32(seq) + bytes([subtype]) + payload
        self.out_queue.append([seq, packet, 0.0])
        return seq

    def other_rider_state(self):
        """NET_STATE with one record: the client's own last frame moved 12 ft
        to the side and on along x with time, as rider OTHER_SLOT."""
        if self.client_frame is None:
            return
        frame = bytearray(self.client_frame)
        x = frame[0] | frame[1] << 8 | frame[2] << 16
        x = min(0xFFFFFF, x + 400000 + self.states_sent * 6000)
        frame[0:3] = bytes([x & 255, (x >> 8) & 255, (x >> 16) & 255])
        self.states_sent += 1
        tick = self.tick()
        echo = self.client_state_ticks[-1] if self.client_state_ticks else 0
        record = u32(OTHER_SLOT | (6 << 6)) + u32(tick) + bytes(frame)
        self.send(bytes([11]) + u32(self.race_id) + u32(tick) + u32(echo) + u32(1) + record)

    # -- what the client sends ------------------------------------------------

    def check_header(self, data, name):
        if not self.welcomed:
            return
        if len(data) >= 9 and (get(data, 1) != CLIENT_SLOT or get(data, 5) != COOKIE):
            self.fail("%s without the welcome's slot and cookie" % name)

    def on_packet(self, data):
        kind = data[0]
        name = NAMES.get(kind, "type%d" % kind)
        self.sizes.setdefault(name, []).append(len(data))
        if kind in SIZES and len(data) != SIZES[kind]:
            self.fail("%s of %d bytes" % (name, len(data)))
        if kind == 0:
            if get(data, 9) != 5:
                self.fail("connect version %d" % get(data, 9))
            want_flag = 1 if self.args.password is not None else 0
            if get(data, 1) != want_flag:
                self.fail("connect password flag %d" % get(data, 1))
            if self.args.scenario == "full":
                self.send(bytes([1]))
            else:
                # A stranger's disconnect first: the client must not hear it.
                self.stranger.sendto(bytes([15]), self.client)
                self.welcome()
            return
        self.check_header(data, name)
        if kind == 3:
            text = data[41:]
            if len(data) != 41 + len(text) or len(text) > 981 or not text:
                self.fail("rider info of %d bytes" % len(data))
            if self.args.password is not None:
                digest = ripemd160(self.args.password.encode() + u32(COOKIE))
                want = bytes([digest[3], digest[2], digest[1], digest[0]])
            else:
                want = bytes(4)
            if data[9:13] != want:
                self.fail("password proof %s, wanted %s" % (data[9:13].hex(), want.hex()))
            self.notes["rider_info"] = text.decode(errors="replace")
            self.track()
        elif kind == 5:
            if get(data, 9) != self.race_id:
                self.fail("track ack for race %d" % get(data, 9))
            if self.args.scenario in ("unknown_track",):
                return
            self.roster(OTHER_SLOT)
        elif kind == 7:
            highest = get(data, 13)
            self.notes.setdefault("roster_acks", []).append(highest)
            if highest == OTHER_SLOT:
                if self.roster_acked < 0:
                    # A repeat and a row outside the table: both ignored.
                    self.roster(OTHER_SLOT)
                    self.roster(45)
                self.roster_acked = highest
                self.entry()
            else:
                self.roster(OTHER_SLOT)
        elif kind == 9:
            if get(data, 9) != self.race_id:
                self.fail("entry ack for race %d" % get(data, 9))
            if not self.entered:
                self.entered = True
                self.entered_at = self.now()
                self.send(bytes([10]) + u32(self.race_id) + u32(self.tick()) + u32(0))
        elif kind == 11:
            client_tick = get(data, 17)
            if client_tick % 4 != 0:
                self.fail("state upload on tick %d" % client_tick)
            self.client_state_ticks.append(client_tick)
            self.client_frame = data[21:60]
        elif kind == 17:
            seq = get(data, 9)
            subtype = data[13]
            self.reliable_in.append((seq, subtype, len(data), data[14:].decode(errors="replace")))
            seen = self.reliable_seen.get(seq, 0)
            self.reliable_seen[seq] = seen + 1
            if seen == 0 and self.args.scenario == "race" and subtype == 19:
                # The first copy of the chat goes unanswered: it must come again.
                return
            self.send(bytes([18]) + u32(seq))
        elif kind == 18:
            seq = get(data, 9)
            self.acks_in.append(seq)
            self.acks_by_seq[seq] = self.acks_by_seq.get(seq, 0) + 1
            ahead = self.notes.get("ahead_seq")
            if ahead is not None and seq == ahead and self.acks_by_seq.get(ahead - 1, 0) == 0:
                self.fail("the message sent ahead of its turn was acknowledged early")
            self.out_queue = [m for m in self.out_queue if m[0] != seq]
        elif kind == 14:
            if get(data, 9) != self.race_id:
                self.fail("restart for race %d" % get(data, 9))
            self.track()
        elif kind == 15:
            self.disconnects.append(self.now())
            if self.args.scenario != "silent_leave":
                self.send(bytes([15]))
                self.done = True

    # -- the script ---------------------------------------------------------

    def script(self):
        """Server-side events that follow the race once the client entered."""
        if not self.entered:
            return
        t = self.now() - self.entered_at
        s = self.args.scenario
        if s in ("race", "lag", "program") and "chat" not in self.notes and t > 0.5:
            self.notes["chat"] = True
            self.reliable(19, b"hello\x07there")      # seq 0
            self.reliable(24, b"no_arcade")          # seq 1
            payload = u32(self.race_id) + u32(1) + u32(OTHER_SLOT) + u32(0) + u32(self.gate_drop + 200)
            self.reliable(21, payload)               # seq 2
        if s == "race" and "dup" not in self.notes and 0 in self.acks_by_seq:
            # The chat once more (a duplicate), then a message one ahead of
            # the expected one, which must wait until the one before it came.
            self.notes["dup"] = True
            self.send(self.out_queue_packet(0, 19, b"hello\x07there"))
            ahead = self.out_seq + 1
            self.notes["ahead_seq"] = ahead
            self.send(self.out_queue_packet(ahead, 19, b"ahead"))
            self.reliable(19, b"between")
            self.reliable(19, b"ahead")
        if s == "restart" and not self.restarted and t > 1.0:
            self.restarted = True
            self.race_id = 8
            self.send(bytes([14]) + u32(self.race_id))
            self.entered = False

    def out_queue_packet(self, seq, subtype, payload):
        return bytes([17]) + u32(seq) + bytes([subtype]) + payload

    def pump(self):
        now = self.now()
        for m in self.out_queue[:1]:
            if now >= m[2]:
                m[2] = now + 0.5
                self.send(m[1])

    def run(self):
        print(self.sock.getsockname()[1], flush=True)
        last_tick = self.tick()
        deadline = self.args.seconds
        while not self.done and self.now() < deadline:
            ready, _, _ = select.select([self.sock], [], [], TICK / 2)
            if ready:
                data, address = self.sock.recvfrom(2048)
                if self.client is None:
                    if data[:1] != b"\x00":
                        continue
                    self.client = address
                if address != self.client:
                    continue
                self.on_packet(data)
            t = self.tick()
            while last_tick < t:
                last_tick += 1
                if self.entered and last_tick % 4 == 0:
                    self.other_rider_state()
                if self.entered and last_tick % 32 == 0:
                    echo = self.client_state_ticks[-1] if self.client_state_ticks else 0
                    self.send(bytes([10]) + u32(self.race_id) + u32(t) + u32(echo))
            self.script()
            self.pump()
        if self.args.scenario == "race" and self.acks_by_seq.get(0, 0) < 2:
            self.fail("the duplicate chat was not acknowledged again")
        if self.args.scenario == "race" and "ahead_seq" not in self.notes:
            self.fail("the client never acknowledged the first chat")
        if not self.done and self.args.scenario not in ("silent_leave",):
            self.fail("the client never left (timed out after %g s)" % deadline)
        report = {
            "ok": not self.failures,
            "failures": self.failures,
            "sizes": self.sizes,
            "reliable_in": self.reliable_in,
            "acks_in": self.acks_in,
            "disconnects": self.disconnects,
            "states_sent": self.states_sent,
            "notes": self.notes,
        }
        print(json.dumps(report), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", default="race")
    parser.add_argument("--track", required=True)
    parser.add_argument("--digest", required=True)
    parser.add_argument("--bike", required=True)
    parser.add_argument("--password")
    parser.add_argument("--seconds", type=float, default=30)
    Server(parser.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
