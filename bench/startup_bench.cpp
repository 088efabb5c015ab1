// From launch to the first drawn race frame of "--track rabbithill", and
// where the time goes. Each run is a fresh process (this program started
// again with "--child"): the start-up runs as the game's own, then one pass
// of the main loop draws and shows the first frame, and the run ends there.
// The parts come from the log's timestamps (hundredths since the machine
// started, the same clock as ours); the parent prints the median of each over
// the runs, and the figures as a ratio against a baseline measured in the
// same run: a process that opens a window and shows one cleared frame.
// Run it under Xvfb (software GL) when there is no display. With
// "--shot DIR" it makes one run into DIR and keeps a screenshot of the
// first frame there instead.
#include <GL/gl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "game/main_loop.h"
#include "game/screenshot.h"
#include "game/startup.h"
#include "game_data_digest.h"
#include "menu/menu.h"
#include "platform/grix.h"

namespace {

constexpr int RUNS = 5;
// What launch to the first race frame should take on a shared machine under
// Xvfb with software GL.
constexpr double GOAL_SECONDS = 2.0;

double monotonic(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// The launch: when this process was started, so that the figures include
// loading the program itself.
double launch_time;
double first_frame_time;

double frame_now(void) {
  // The main loop reads the clock after the first frame has been shown.
  if (first_frame_time == 0) first_frame_time = monotonic();
  quit_requested = 1;
  return monotonic();
}
void frame_sleep(double) {}
int no_event_until(double, int *, int *) { return 0; }
int no_event(int *, int *) { return 0; }
const MainLoopClock first_frame_clock = {frame_now, frame_sleep, no_event_until, no_event,
                                         nullptr};

// A log line "[h:mm:ss.hh] text": its time in seconds, or -1.
double log_line_time(const char *line, const char **text) {
  int h, m, s, c, n = 0;
  if (sscanf(line, "[%d:%d:%d.%d] %n", &h, &m, &s, &c, &n) != 4 || n == 0) return -1;
  *text = line + n;
  return h * 3600.0 + m * 60.0 + s + c * 0.01;
}

// The marks the parts run between, in the order the start-up logs them: the
// first line that holds each text. The part named is the one that ends there.
struct Mark {
  const char *label;
  const char *text;
};
const Mark marks[] = {
    {"settings, lists (and the launch)", "Creating window"},
    {"window and GL context", "GL_VERSION"},
    {"shaders, fonts, HUD, loading screen", "Resetting..."},
    {"the race set-up to the track", "Loading track..."},
    {"terrain, objects, digest", "Analyzing lines..."},
    {"lines", "Loading bikes..."},
    {"bikes", " MB texture memory used"},
    {"first frame: ground block textures", " ground block textures rendered"},
};
constexpr int MARK_COUNT = sizeof marks / sizeof marks[0];
// After the marks: the rest of the first frame, and the whole.
constexpr int PART_COUNT = MARK_COUNT + 2;

int child_run(const char *log_path, const char *out_path, int shot) {
  file_game_data_digest = GAME_DATA_DIGEST;
  char *argv[] = {(char *)"rutvale", (char *)"--track", (char *)"rabbithill",
                  (char *)"--nosound", (char *)"--debug", nullptr};
  MainLoopState loop{};
  int code = startup_run(5, argv, &loop);
  if (code != STARTUP_GO_ON) return 2;
  // The picture of the first frame, to look at; it costs a read-back and a
  // file, so the timed runs take none.
  if (shot) screenshot_save();
  main_loop_run(&loop, game_window, &first_frame_clock);
  main_loop_shutdown(&loop);

  FILE *log = fopen(log_path, "r");
  if (!log) return 3;
  double at[MARK_COUNT];
  for (double &a : at) a = -1;
  char line[4096];
  while (fgets(line, sizeof line, log)) {
    const char *text;
    double t = log_line_time(line, &text);
    if (t < 0) continue;
    for (int i = 0; i < MARK_COUNT; i++)
      if (at[i] < 0 && strstr(text, marks[i].text)) at[i] = t;
  }
  fclose(log);
  FILE *out = fopen(out_path, "w");
  if (!out) return 3;
  double previous = launch_time;
  for (int i = 0; i < MARK_COUNT; i++) {
    double t = at[i] < 0 ? previous : at[i];
    fprintf(out, "%.4f\n", t - previous);
    previous = t;
  }
  fprintf(out, "%.4f\n", first_frame_time - previous);
  fprintf(out, "%.4f\n", first_frame_time - launch_time);
  fclose(out);
  return 0;
}

// The floor under any start-up: a window, one cleared frame shown.
int baseline_run(const char *out_path) {
  // As the game opens it with the default settings: full screen at the
  // desktop's size.
  GrixWindow *window = grix_gl_open("Rutvale", 0, 0, 16 | GRIX_OPEN_FULLSCREEN, 0, 16, 0, 0);
  if (!window) return 2;
  GrixFrame *frame = nullptr;
  for (int tries = 0; tries < STARTUP_WAIT_TRIES && !frame; tries++) {
    frame = grix_frame_begin(window);
    if (!frame) grix_sleep(0, 1000000 / 16);
  }
  if (!frame) return 2;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  grix_frame_end(window);
  double shown = monotonic();
  grix_gl_close(window);
  FILE *out = fopen(out_path, "w");
  if (!out) return 3;
  fprintf(out, "%.4f\n", shown - launch_time);
  fclose(out);
  return 0;
}

// The start time of this process, from /proc (clock ticks since boot).
double process_start_time(void) {
  FILE *f = fopen("/proc/self/stat", "r");
  if (!f) return monotonic();
  char buffer[2048];
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  buffer[n] = 0;
  // Field 22 (starttime) counts from the closing parenthesis of the name.
  const char *p = strrchr(buffer, ')');
  if (!p) return monotonic();
  unsigned long long ticks = 0;
  int field = 2;
  for (const char *q = p + 1; *q; q++)
    if (*q == ' ' && ++field == 22) {
      ticks = strtoull(q + 1, nullptr, 10);
      break;
    }
  // CLOCK_MONOTONIC and the boot-time stamp agree while the machine has not
  // been suspended.
  return ticks ? (double)ticks / (double)sysconf(_SC_CLK_TCK) : monotonic();
}

std::vector<double> read_figures(const std::string &path) {
  std::vector<double> figures;
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return figures;
  double v;
  while (fscanf(f, "%lf", &v) == 1) figures.push_back(v);
  fclose(f);
  return figures;
}

int spawn(const char *self, const char *mode, const std::string &dir) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl(self, self, mode, dir.c_str(), (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char **argv) {
  launch_time = process_start_time();
  int shot = argc == 3 && !strcmp(argv[1], "--shot");
  if (argc == 3 && (shot || !strcmp(argv[1], "--child") || !strcmp(argv[1], "--baseline"))) {
    std::string dir = argv[2];
    // A home of its own: the default settings, no configuration written
    // into the user's.
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    std::string log = dir + "/log.txt";
    setenv("GRIX_LOGFILE", log.c_str(), 1);
    if (!getenv("ZK_HOME")) setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    std::string out = dir + "/figures.txt";
    if (!strcmp(argv[1], "--baseline")) return baseline_run(out.c_str());
    int code = child_run(log.c_str(), out.c_str(), shot);
    if (shot && code == 0) printf("the first frame's screenshot is in %s/Rutvale\n", dir.c_str());
    return code;
  }
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "startup_bench: needs a display (run under Xvfb)\n");
    return 1;
  }
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = 0;
  char dir_template[] = "/tmp/startup_bench.XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  std::string dir = dir_template;

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::vector<std::vector<double>> parts(PART_COUNT);
  std::vector<double> baseline;
  for (int run = 0; run < RUNS; run++) {
    std::string run_dir = dir + "/run" + std::to_string(run);
    std::string base_dir = dir + "/base" + std::to_string(run);
    mkdir(run_dir.c_str(), 0700);
    mkdir(base_dir.c_str(), 0700);
    if (spawn(self, "--baseline", base_dir) == 0) {
      std::vector<double> f = read_figures(base_dir + "/figures.txt");
      if (!f.empty()) baseline.push_back(f[0]);
    }
    int code = spawn(self, "--child", run_dir);
    std::vector<double> f = read_figures(run_dir + "/figures.txt");
    if (code != 0 || (int)f.size() != PART_COUNT) {
      fprintf(stderr, "startup_bench: run %d failed (code %d); log in %s\n", run, code,
              run_dir.c_str());
      return 1;
    }
    for (int i = 0; i < PART_COUNT; i++) parts[i].push_back(f[i]);
  }
  double base = median(baseline);
  if (!(base > 0)) base = 1e-3;
  printf("start-up of --track rabbithill, median of %d runs (load %.1f %.1f %.1f)\n", RUNS,
         load[0], load[1], load[2]);
  printf("  baseline (window + one cleared frame)  %7.3f s\n", base);
  for (int i = 0; i < MARK_COUNT; i++)
    printf("  %-38s %7.3f s\n", marks[i].label, median(parts[i]));
  printf("  %-38s %7.3f s\n", "rest of the first frame", median(parts[MARK_COUNT]));
  double whole = median(parts[MARK_COUNT + 1]);
  std::vector<double> &all = parts[MARK_COUNT + 1];
  printf("  launch to first race frame              %7.3f s (%.1fx baseline; runs", whole,
         whole / base);
  for (double v : all) printf(" %.2f", v);
  printf(")\n");
  double after[3] = {0, 0, 0};
  getloadavg(after, 3);
  printf("  goal at most %.1f s: %s (load at the end %.1f)\n", GOAL_SECONDS,
         whole <= GOAL_SECONDS ? "met" : "NOT met", after[0]);
  // The runs' homes and logs are kept only when a run failed.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
