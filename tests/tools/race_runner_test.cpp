// The headless race runner as outside checks drive it: bad options, a
// scripted human race on the default track from the grid to the results
// (the summary judged by Python's JSON reader), two runs alike, computer
// riders racing on lines a human taught them, and three laps of them on
// the lines the data set ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tests/support/test_files.h"

namespace {

std::string runner(const std::string &home, const std::string &args, const char *binary = RUTVALE_RACE_RUNNER) {
  return "XDG_DATA_HOME='" + home + "' ZK_HOME='" RUTVALE_GAME_DIR "' ASAN_OPTIONS=detect_leaks=0 '" + binary + "' " + args;
}

// Whole races of computer riders run on the runner built on the optimised
// engine where the tree is sanitized (the same races, bit for bit, in a
// minute instead of many).
#ifdef RUTVALE_RACE_FAST
const char *const FAST_RUNNER = RUTVALE_RACE_FAST;
#else
const char *const FAST_RUNNER = RUTVALE_RACE_RUNNER;
#endif

TEST(RaceRunner, BadOptionsSayWhyAndExit2) {
  std::string home = test_case_dir("race_runner").string();
  const char *bad[] = {"--bogus",          "--lineup hx",     "--lineup ''",  "--seed -1",
                       "--ticks abc",      "--laps 0",        "--drive circles", "--throttle 1.5",
                       "--track",          "--track nowhere"};
  for (const char *args : bad) {
    SCOPED_TRACE(args);
    std::string out;
    std::string err = home + "/stderr.txt";
    EXPECT_EQ(test_run(runner(home, args) + " 2>'" + err + "'", &out), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(test_read_file(err).find("rutvale_race: "), std::string::npos);
  }
}

// Python reads the summary and states what it found, one fact a line.
const char *const CHECK_SUMMARY = R"PY(
import json, sys
d = json.load(sys.stdin)
r = d['riders']
print('riders', len(r), r[0]['kind'], r[0]['slot'])
t = r[0]['gate_ticks']
print('ticks rise', all(a < b for a, b in zip(t, t[1:])), t[0] > d['gate_drop_tick'])
print('laps', r[0]['laps'], 'finished', r[0]['finished'])
print('classification', d['classification'])
lines = d['results'].split('\r\n')
print('bare newlines', d['results'].replace('\r\n', '').count('\n'))
print('rider line', any(l.startswith(' 999 |') and '|    1 |' in l for l in lines))
print('gate lines', sum(1 for l in lines if l.strip() == str(len(t))))
open(sys.argv[1], 'w', newline='').write(d['results'])
)PY";

TEST(RaceRunner, ScriptedHumanRaceGoesFromGridToResults) {
  std::string home = test_case_dir("race_runner").string();
  std::string py = home + "/check.py", copy = home + "/results_from_json.txt";
  ASSERT_TRUE(test_write_file(py, std::string(CHECK_SUMMARY)));
  std::string out;
  ASSERT_EQ(test_run(runner(home, "--drive gates --laps 1 --ticks 60000 | python3 '" + py + "' '" + copy + "'"), &out), 0);
  EXPECT_EQ(out,
            "riders 1 human 0\n"
            "ticks rise True True\n"
            "laps 1 finished True\n"
            "classification [0]\n"
            "bare newlines 0\n"
            "rider line True\n"
            "gate lines 1\n");
  // The summary carries exactly the file the race wrote.
  std::string written = test_read_file(home + "/Rutvale/results.txt");
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(test_read_file(copy), written);
}

TEST(RaceRunner, TwoRunsGiveTheSameSummary) {
  std::string home = test_case_dir("race_runner").string();
  std::string a, b;
  std::string args = "--lineup h2-c --seed 9 --ticks 2600 --drive gates --throttle 0.6";
  ASSERT_EQ(test_run(runner(home, args), &a), 0);
  ASSERT_EQ(test_run(runner(home, args), &b), 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(a.find("\"ticks\":2600"), std::string::npos) << a;
  EXPECT_NE(a.find("\"classification\":["), std::string::npos) << a;
}

// Python judges a race of computer riders from the summary, one fact a
// line; the figures behind each fact follow it on the same line.
const char *const CHECK_COMPUTER_RACE = R"PY(
import json, sys
d = json.load(sys.stdin)
comp = [r for r in d['riders'] if r['kind'] == 'computer']
print('computer riders', len(comp), sorted(set(r['personality'] for r in comp)) != [''])
# Every one leaves the grid and rides the course to a timing gate.
gates = sorted(len(r['gate_ticks']) for r in comp)
print('all rode through gates', gates[0] >= 1, gates)
# Nobody stands still for 20 s after the drop.
still = max(r['longest_still'] for r in d['riders']) / 128.0
print('never still 20 s', still < 20, round(still, 1))
)PY";

// Lines for the computer riders to race on: what a human on the gate
// controller teaches at two paces, saved in the home folder beside any the
// data set ships.
void learn_lines(const std::string &home) {
  for (const char *throttle : {"0.7", "0.55"}) {
    std::string out;
    ASSERT_EQ(test_run(runner(home, std::string("--drive gates --laps 1 --ticks 40000 --save-lines --throttle ") +
                                        throttle + " >/dev/null"),
                       &out),
              0);
  }
  ASSERT_FALSE(test_read_file(home + "/Rutvale/rabbithill/lines_novice").empty());
}

TEST(RaceRunner, ComputerRidersRaceTheDefaultTrackAndTwoRunsAreAlike) {
  std::string home = test_case_dir("race_runner_computer").string();
  learn_lines(home);
  std::string py = home + "/check.py";
  ASSERT_TRUE(test_write_file(py, std::string(CHECK_COMPUTER_RACE)));
  // One human on the gate controller and 19 computer riders, 40 s past the
  // drop (the gate drops 13 to 15 s in).
  std::string args = "--lineup hccccccccccccccccccc --drive gates --laps 3 --ticks 7000";
  std::string a = home + "/a.frames", b = home + "/b.frames", out;
  ASSERT_EQ(test_run(runner(home, args + " --frames '" + a + "' | python3 '" + py + "'"), &out), 0);
  EXPECT_NE(out.find("computer riders 19 True\n"), std::string::npos) << out;
  EXPECT_NE(out.find("all rode through gates True"), std::string::npos) << out;
  EXPECT_NE(out.find("never still 20 s True"), std::string::npos) << out;
  std::string trace = home + "/trace.csv";
  ASSERT_EQ(test_run(runner(home, args + " --frames '" + b + "' --trace '" + trace + "' >/dev/null"), &out), 0);
  std::string fa = test_read_file(a), fb = test_read_file(b);
  EXPECT_EQ(fa.size(), (size_t)7001 * 20 * 39);
  EXPECT_TRUE(fa == fb) << "the same race twice gives the same frames (the trace changes nothing)";
  // The trace: a header, then a line per rider every quarter second.
  std::string csv = test_read_file(trace);
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "tick,slot,x,y,z,speed,crashed,gates,sample,count,countdown,progress,line_speed,advance_tick,"
            "contact_tick,finished,lx,lz,throttle,brake,steer,roll,gear");
  long rows = (long)std::count(csv.begin(), csv.end(), '\n') - 1;
  EXPECT_EQ(rows % 20, 0);
  EXPECT_NEAR(rows, 7000 / 32 * 20, 40);
}

// Python judges three laps of the default track by 19 computer riders and
// one human on the gate controller, on the lines the data set ships, from
// the summaries of three races (seeds 0, 1 and 2: other grids, other
// personalities and bikes); one fact a line, the figures behind it after
// it. A rider's lap times are the ticks from the drop to its first line
// crossing and between crossings; its mean lap is their mean.
const char *const CHECK_THREE_LAPS = R"PY(
import json, sys
pooled = {}
for seed, path in enumerate(sys.argv[1:]):
    d = json.load(open(path))
    riders = d['riders']
    comp = [r for r in riders if r['kind'] == 'computer']
    print('seed', seed, 'computer riders', len(comp))
    # A computer rider finished when it crossed the line after the winner
    # did (one put out of the race for standing has no such lap).
    won = min(r['lap_ticks'][2] for r in riders if len(r['lap_ticks']) >= 3)
    done = [r for r in comp if r['finished'] and r['lap_ticks'] and r['lap_ticks'][-1] >= won]
    print('seed', seed, 'most finish', len(done) >= 17, len(done))
    still = max(r['longest_still'] for r in riders) / 128.0
    print('seed', seed, 'never still 20 s', still < 20, round(still, 1))
    print('seed', seed, 'results final', all(r['finished'] for r in riders), d['results'].count('\r\n') > len(riders))
    laps = {}
    for r in done:
        t = [b - a for a, b in zip([d['gate_drop_tick']] + r['lap_ticks'], r['lap_ticks'])]
        laps.setdefault(r['personality'], []).append(sum(t) / len(t) / 128.0)
        pooled.setdefault(r['personality'], []).append(laps[r['personality']][-1])
    mean = {k: sum(v) / len(v) for k, v in laps.items()}
    # Lap times within 25 % of each other per skill: of the finishers of
    # one personality, the slowest mean lap no more than 1.25 times the
    # fastest.
    spread = {k: max(v) / min(v) for k, v in laps.items()}
    print('seed', seed, 'laps alike per skill', max(spread.values()) <= 1.25,
          {k: round(v, 2) for k, v in sorted(spread.items())})
    print('seed', seed, 'experts faster', mean.get('korrin', 1e9) < mean.get('dovel', 0))
    print('seed', seed, 'figures: falls', sum(r['falls'] for r in comp),
          'mean lap by personality', {k: round(v, 1) for k, v in sorted(mean.items())})
# The expert riders (korrin) faster than the novices (dovel) on average,
# over the finishers of the three races.
mean = {k: sum(v) / len(v) for k, v in pooled.items()}
print('experts faster', mean.get('korrin', 1e9) < mean.get('dovel', 0),
      {k: round(v, 1) for k, v in sorted(mean.items())})
)PY";

TEST(RaceRunner, ComputerRidersRaceThreeLapsOfTheDefaultTrackToTheResults) {
  std::string home = test_case_dir("race_runner_three_laps").string();
  std::string py = home + "/check.py", out;
  ASSERT_TRUE(test_write_file(py, std::string(CHECK_THREE_LAPS)));
  std::string args = "--lineup hccccccccccccccccccc --drive gates --laps 3 --ticks 80000";
  // The three races side by side, each in a home folder of its own.
  std::string races = "(", summaries;
  for (int seed = 0; seed < 3; seed++) {
    std::string h = home + "/seed" + std::to_string(seed);
    ASSERT_EQ(test_run("mkdir -p '" + h + "'"), 0);
    races += runner(h, args + " --seed " + std::to_string(seed), FAST_RUNNER) + " >'" + h + "/summary.json' & ";
    summaries += " '" + h + "/summary.json'";
  }
  races += "wait)";
  ASSERT_EQ(test_run(races), 0);
  ASSERT_EQ(test_run("python3 '" + py + "'" + summaries, &out), 0) << out;
  for (int seed = 0; seed < 3; seed++) {
    std::string s = "seed " + std::to_string(seed) + " ";
    EXPECT_NE(out.find(s + "computer riders 19\n"), std::string::npos) << out;
    EXPECT_NE(out.find(s + "most finish True"), std::string::npos) << out;
    EXPECT_NE(out.find(s + "never still 20 s True"), std::string::npos) << out;
    EXPECT_NE(out.find(s + "results final True True\n"), std::string::npos) << out;
    EXPECT_NE(out.find(s + "laps alike per skill True"), std::string::npos) << out;
    EXPECT_FALSE(test_read_file(home + "/seed" + std::to_string(seed) + "/Rutvale/results.txt").empty());
  }
  // Over the three races, and on seed 0's grid alone (on some grids a few
  // falls on one expert's laps put the experts behind in that race).
  EXPECT_NE(out.find("seed 0 experts faster True"), std::string::npos) << out;
  EXPECT_NE(out.find("\nexperts faster True"), std::string::npos) << out;
  std::printf("%s", out.c_str());
}

}  // namespace
