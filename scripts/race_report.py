#!/usr/bin/env python3
"""Where and why a race's computer riders lose time.

  rutvale_race --lineup hccccccccccccccccccc --drive gates --laps 3 \\
      --ticks 80000 --trace race.csv > race.json
  scripts/race_report.py race.json [race.csv]

From the summary: each rider's lap times, falls, longest standstill and
ticks touching another bike; the finishers' mean lap per personality and
the slowest over the fastest. From the trace (if given): per timing gate
the falls (the crash timer starting) and the times a bike went down on its
side without a crash (|roll| > 1.2 rad), and the places (60 ft squares)
where bikes stood longest (under 3 ft/s for 2 s or more).
"""
import collections
import csv
import json
import sys


def laps_of(r, drop):
    return [(b - a) / 128 for a, b in zip([drop] + r['lap_ticks'], r['lap_ticks'])]


def summary(d):
    riders, drop = d['riders'], d['gate_drop_tick']
    closed = [r['lap_ticks'][-1] for r in riders if len(r['lap_ticks']) >= max(len(x['lap_ticks']) for x in riders)]
    won = min(closed) if closed else 0
    by = collections.defaultdict(list)
    for r in riders:
        t = laps_of(r, drop)
        done = r['finished'] and r['lap_ticks'] and r['lap_ticks'][-1] >= won
        if done and r['kind'] == 'computer':
            by[r['personality']].append(sum(t) / len(t))
        print('%2d %-8s %-16s laps %-24s falls %2d still %4.1f s touching %5.1f s%s' % (
            r['slot'], r['personality'] or r['kind'], r['bike'], ' '.join('%.1f' % x for x in t), r['falls'],
            r['longest_still'] / 128, r['touches'] / 128, '' if done else '  (not finished)'))
    for k, v in sorted(by.items()):
        print('%-8s finishers %2d  mean lap %.1f s  slowest/fastest %.2f' % (k, len(v), sum(v) / len(v), max(v) / min(v)))


def trace(d, path):
    kind = {r['slot']: r['kind'] for r in d['riders']}
    drop = d['gate_drop_tick']
    # Gates a lap: between two line crossings of a rider with two laps.
    gates = 1
    for r in d['riders']:
        if len(r['lap_ticks']) >= 2:
            g = r['gate_ticks']
            gates = g.index(r['lap_ticks'][1]) - g.index(r['lap_ticks'][0])
            break
    falls, sides, still = collections.Counter(), collections.Counter(), collections.Counter()
    down, side, slow = {}, {}, collections.defaultdict(list)
    for row in csv.DictReader(open(path)):
        s = int(row['slot'])
        if kind[s] != 'computer' or int(row['tick']) <= drop or int(row['finished']):
            continue
        g = int(row['gates']) % gates
        c = int(row['crashed'])
        if c and not down.get(s):
            falls[g] += 1
        down[s] = c
        l = abs(float(row['roll'])) > 1.2 and not c
        if l and not side.get(s):
            sides[g] += 1
        side[s] = l
        if float(row['speed']) < 3:
            slow[s].append(row)
        else:
            if len(slow[s]) >= 8:
                a = slow[s][0]
                still[(int(float(a['x'])) // 60 * 60, int(float(a['z'])) // 60 * 60)] += len(slow[s]) / 4
            slow[s] = []
    print('falls by gate:', ' '.join('%d:%d' % x for x in sorted(falls.items())), ' total', sum(falls.values()))
    print('down on the side by gate:', ' '.join('%d:%d' % x for x in sorted(sides.items())), ' total', sum(sides.values()))
    print('standing (s) by place:', ', '.join('(%d,%d) %.0f' % (k[0], k[1], v) for k, v in still.most_common(10)))


if __name__ == '__main__':
    d = json.load(open(sys.argv[1]))
    summary(d)
    if len(sys.argv) > 2:
        trace(d, sys.argv[2])
