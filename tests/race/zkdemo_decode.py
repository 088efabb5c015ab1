#!/usr/bin/env python3
"""A replay reader of the tests' own, written from the file layout alone:
a text header ("ZK<version> R duration laps start"), the track line, two
lines per rider (bike|rider|bike texture|wheels|helmet, then the number),
then R frames per tick of 39 bytes (26 in version 4).

    zkdemo_decode.py FILE EXTENT FLOOR

prints one JSON object: the header values, the roster, the header size, the
whole ticks, the bytes left over, and every rider's frame position (x, y, z)
at the first and the last tick, plus the frame bytes' gear of the last tick.
"""
import json
import sys


def read_line(data, at):
    end = data.index(b"\n", at)  # a line without its line feed is no header
    return data[at:end].decode("latin-1"), end + 1


def unsigned(b):
    return int.from_bytes(b, "little")


def position(frame, extent, floor):
    scale = float(2 ** 24 - 1)
    x = unsigned(frame[0:3]) / scale * extent
    y = floor + unsigned(frame[3:6]) / scale * extent
    z = unsigned(frame[6:9]) / scale * extent
    return [x, y, z]


def main():
    path, extent, floor = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    data = open(path, "rb").read()
    line, at = read_line(data, 0)
    assert line.startswith("ZK"), line
    values = [int(v) for v in line[2:].split()]
    version, riders, duration = values[0], values[1], values[2]
    laps = values[3] if len(values) > 3 else None
    start = values[4] if len(values) > 4 else 1792
    track, at = read_line(data, at)
    roster = []
    for _ in range(riders):
        look, at = read_line(data, at)
        number, at = read_line(data, at)
        fields = look.split("|") + [""] * 5
        roster.append({"bike": fields[0], "rider": fields[1], "bike_texture": fields[2],
                       "wheels": fields[3], "helmet": fields[4], "number": number[:3]})
    size = 39 if version == 5 else 26
    body = data[at:]
    per_tick = riders * size
    ticks = len(body) // per_tick if per_tick else 0
    out = {"version": version, "riders": riders, "duration": duration, "laps": laps,
           "start": start, "track": track, "roster": roster, "header_size": at,
           "ticks": ticks, "left_over": len(body) - ticks * per_tick, "first": [], "last": [],
           "last_gear": []}
    if ticks:
        for k in range(riders):
            first = body[k * size:(k + 1) * size]
            last = body[(ticks - 1) * per_tick + k * size:][:size]
            out["first"].append(position(first, extent, floor))
            out["last"].append(position(last, extent, floor))
            state = last[36] if size == 39 else last[23]
            out["last_gear"].append(state & 7)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
