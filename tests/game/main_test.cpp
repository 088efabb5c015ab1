// The program as a whole: started from its game folder it finds the archive
// this build made, writes its log into the home folder, shows the title
// screen until it is asked to end, and ends the ordinary way.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/stream.h"
#include "bike/bike_model.h"
#include "bike/physics.h"
#include "game/command_line.h"
#include "terrain/track.h"
#include "tests/platform/x11_tools.h"
#include "tests/support/race_server.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int code;  // exit code, or -1 when the program did not exit normally
  std::string error;
};

// Runs the program with the given arguments; `zk_home` null leaves ZK_HOME
// unset so the program's own folder is the second data folder.
RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const std::string &home, const char *zk_home) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {-1, "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("GRIX_OPTIONS", "[message-box:off]", 1);
    unsetenv("GRIX_LOGFILE");
    if (zk_home)
      setenv("ZK_HOME", zk_home, 1);
    else
      unsetenv("ZK_HOME");
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string error;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) error.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, error};
}

class Program : public testing::Test {
 protected:
  void SetUp() override {
    root = test_case_dir("main");
    home = root / "home";
    fs::create_directories(home);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root, home;
};

// A running program: started in the background, its standard error kept.
struct Running {
  pid_t pid = -1;
  int error_fd = -1;
  std::string error;
};

// Standard output goes to `out_fd` when given, else nowhere.
Running start_program(const std::vector<std::string> &args, const std::string &home,
                      int out_fd = -1) {
  Running run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  run.pid = fork();
  if (run.pid == 0) {
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int out = out_fd >= 0 ? out_fd : open("/dev/null", O_WRONLY);
    if (out >= 0) dup2(out, 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("GRIX_OPTIONS", "[message-box:off]", 1);
    unsetenv("GRIX_LOGFILE");
    unsetenv("ZK_HOME");
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(RUTVALE_PROGRAM));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(RUTVALE_PROGRAM, argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  run.error_fd = pipe_fds[0];
  return run;
}

// The exit code once the program has ended, -1 when it did not exit
// normally or was still running after the timeout (it is then killed).
int finish_program(Running &run, int timeout_ms = 20000) {
  int status = 0;
  pid_t done = 0;
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    done = waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid) break;
    usleep(20000);
  }
  if (done != run.pid) {
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &status, 0);
    status = -1;
  }
  char buffer[4096];
  ssize_t got;
  while ((got = read(run.error_fd, buffer, sizeof buffer)) > 0) run.error.append(buffer, got);
  close(run.error_fd);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the log holds the text; false after the timeout.
bool wait_for_log(const fs::path &log, const std::string &text, int timeout_ms = 15000) {
  for (int waited = 0; waited < timeout_ms; waited += 50) {
    if (test_read_file(log).find(text) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

// Offsets of each text in order, failing the test at the first one missing
// or out of order.
void expect_in_order(const std::string &text, const std::vector<std::string> &parts) {
  size_t at = 0;
  for (const std::string &part : parts) {
    size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "'" << part << "' missing or out of order in\n"
                                        << text;
    at = found + part.size();
  }
}

class Running_Program : public Program {
 protected:
  fs::path data, log;
  void SetUp() override {
    Program::SetUp();
    data = home / "Rutvale";
    log = data / "lastlog.txt";
    // A track of the test's own: the start-up lists tracks by their height
    // field and names them from "desc".
    test_write_file(data / "testhill" / "terrain.hf", "x");
    test_write_file(data / "testhill" / "desc", "Test Hill\r\nsecond line\n");
    test_write_file(data / "config", "video_mode=Windowed\nxres=320\nyres=240\n");
  }
};

// The configuration of the fixture with a lineup of one rider of the kind
// given ("Human", "Robot") in the first gate and every other gate empty.
void write_lineup_config(const fs::path &config, const char *first) {
  std::string text = "video_mode=Windowed\nxres=320\nyres=240\n";
  for (int i = 0; i < 40; i++)
    text += "slot" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=" +
            (i == 0 ? first : "Empty") + "\n";
  test_write_file(config, text);
}

struct Position {
  double x, y, z, vx, vz;
  int tick;
  double steer, throttle, roll;
};

// The last "--debug" position line of the local rider in the log.
bool last_position(const std::string &text, int slot, Position *out) {
  std::string mark = "Rider " + std::to_string(slot) + " at ";
  size_t at = text.rfind(mark);
  if (at == std::string::npos) return false;
  double vy;
  return sscanf(text.c_str() + at + mark.size(),
                "%lf %lf %lf moving %lf %lf %lf on tick %d steer %lf throttle %lf roll %lf", &out->x,
                &out->y, &out->z, &out->vx, &vy, &out->vz, &out->tick, &out->steer,
                &out->throttle, &out->roll) == 10;
}

// Waits until the local rider's last logged line satisfies the condition.
template <typename Condition>
bool wait_for_position(const fs::path &log, Position *out, int timeout_ms, Condition condition) {
  for (int waited = 0; waited < timeout_ms; waited += 100) {
    if (last_position(test_read_file(log), 0, out) && condition(*out)) return true;
    usleep(100000);
  }
  return false;
}

TEST_F(Running_Program, TitleScreenRunsUntilASignalAndSavesTheConfiguration) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    fs::remove(log);
    fs::remove(data / "config.tmp");
    Running run = start_program({"--debug", "--nosound"}, home);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(wait_for_log(log, "GL_EXTENSIONS: "));
    // The window is up and drawing the title screen.
    std::string windows;
    for (int i = 0; i < 100 && windows.empty(); i++) {
      test_run("xdotool search --pid " + std::to_string(run.pid) + " 2>/dev/null", &windows);
      if (windows.empty()) usleep(50000);
    }
    EXPECT_FALSE(windows.empty());
    usleep(300000);
    kill(run.pid, signal_number);
    EXPECT_EQ(finish_program(run), 0) << run.error;
    EXPECT_EQ(run.error, "");

    std::string text = test_read_file(log);
    expect_in_order(text, {"testhill -> Test Hill\n", "Creating window", "GL_VENDOR: ",
                           "GL_RENDERER: ", "GL_VERSION: ", "GL_EXTENSIONS: ",
                           "Deallocating bikes\n", "Finished deallocating bikes\n",
                           "Window shutdown complete"});
    EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;

    std::string config = test_read_file(data / "config");
    EXPECT_NE(config.find("\nvideo_mode=Windowed\n"), std::string::npos) << config;
    EXPECT_EQ(config.rfind("xres=320\nyres=240\n", 0), 0u) << config;
    EXPECT_NE(config.find("\nscreenshot_key=(k)s\n"), std::string::npos) << config;
    EXPECT_FALSE(fs::exists(data / "config.tmp"));
  }
}

// Closing the window opens the exit screen, as Quit does; closing it again
// there ends the program the ordinary way.
TEST_F(Running_Program, ClosingTheWindowAsksOnTheExitScreenThenEnds) {
  Running run = start_program({"--nosound"}, home);
  ASSERT_TRUE(wait_for_log(log, "GL_EXTENSIONS: "));
  std::string windows;
  for (int i = 0; i < 100 && windows.empty(); i++) {
    test_run("xdotool search --pid " + std::to_string(run.pid) + " 2>/dev/null", &windows);
    if (windows.empty()) usleep(50000);
  }
  ASSERT_FALSE(windows.empty());
  auto close_all = [&] {
    bool sent = false;
    size_t at = 0;
    while (at < windows.size()) {
      size_t end = windows.find('\n', at);
      if (end == std::string::npos) end = windows.size();
      if (end > at)
        sent = x11_tools::x_send_close_request(std::stoul(windows.substr(at, end - at))) || sent;
      at = end + 1;
    }
    return sent;
  };
  EXPECT_TRUE(close_all());
  usleep(1000000);
  int status = 0;
  EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the first close only asks";
  EXPECT_TRUE(close_all());
  EXPECT_EQ(finish_program(run), 0) << run.error;
  EXPECT_TRUE(wait_for_log(log, "Window shutdown complete", 100));
  EXPECT_TRUE(fs::exists(data / "config"));
}

// A race started from "--track" and recorded with "--record-audio": whole
// blocks of 690 stereo frames, and
// sox finds the engines' harmonics: the strongest lines of the spectrum sit
// on multiples of one firing rate.
TEST_F(Running_Program, RecordedStartShowsTheEnginesHarmonics) {
  if (test_run("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
  fs::path raw = root / "start.raw";
  write_lineup_config(data / "config", "Robot");
  Running run = start_program({"--track", "rabbithill", "--record-audio", raw.string()}, home);
  ASSERT_GT(run.pid, 0);
  const uintmax_t want = 3 * 128 * 1380;  // three seconds of game time
  // A loaded machine draws slowly, and a frame stands for at most an eighth
  // of a second of game time: allow for slow frames.
  for (int waited = 0; waited < 90000; waited += 100) {
    std::error_code ec;
    if (fs::exists(raw) && fs::file_size(raw, ec) >= want) break;
    usleep(100000);
  }
  kill(run.pid, SIGTERM);
  EXPECT_EQ(finish_program(run), 0) << run.error;
  uintmax_t size = fs::file_size(raw);
  ASSERT_GE(size, want);
  EXPECT_EQ(size % 1380, 0u);
  EXPECT_NE(test_read_file(log).find("Opening readback audio...\n"), std::string::npos);

  std::string input = "sox -t u8 -r 88320 -c 2 '" + raw.string() + "'";
  std::string stat;
  test_run(input + " -n trim 1 2 stat 2>&1", &stat);
  size_t rms = stat.find("RMS     amplitude:");
  ASSERT_NE(rms, std::string::npos) << stat;
  EXPECT_GT(atof(stat.c_str() + rms + 18), 0.0) << stat;

  std::string text;
  test_run(input + " -n trim 1 2 remix 1 rate 2048 stat -freq 2>&1", &text);
  std::map<double, double> power;
  for (const char *p = text.c_str(); *p;) {
    double f, w;
    if (sscanf(p, "%lf %lf", &f, &w) == 2 && f >= 10 && f <= 1000) power[f] += w;
    const char *nl = strchr(p, '\n');
    if (!nl) break;
    p = nl + 1;
  }
  // The fundamental: of 15..200 Hz, the one whose first eight harmonics hold
  // the most power.
  auto near = [&](double f) {
    double best = 0;
    for (auto it = power.lower_bound(f - 0.75); it != power.end() && it->first <= f + 0.75; ++it)
      best = std::max(best, it->second);
    return best;
  };
  double f0 = 0, best = -1;
  for (double f = 15; f <= 200; f += 0.25) {
    double sum = 0;
    for (int k = 1; k <= 8; k++) sum += near(k * f);
    if (sum > best) best = sum, f0 = f;
  }
  std::vector<std::pair<double, double>> lines(power.begin(), power.end());
  std::sort(lines.begin(), lines.end(),
            [](auto &a, auto &b) { return a.second > b.second; });
  int on_harmonics = 0;
  for (int i = 0; i < 5 && i < (int)lines.size(); i++) {
    double k = std::round(lines[i].first / f0);
    if (k >= 1 && std::fabs(lines[i].first - k * f0) <= 0.03 * lines[i].first + 0.5) on_harmonics++;
  }
  EXPECT_GE(on_harmonics, 4) << "fundamental " << f0;
}

// "--record-video" and "--record-audio" at a locked 30 frames a second: the
// standard output is nothing but whole, equal raw PPM frames that ffprobe
// and ffmpeg read, and the sound is one block per step of the same game
// time. The stream is ended by SIGTERM at any point.
TEST_F(Running_Program, RecordedVideoAndSoundShareTheGameTime) {
  if (test_run("ffprobe -version >/dev/null 2>&1 && sox --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no ffprobe or sox";
  fs::path video = root / "v.ppm", audio = root / "a.raw";
  int out = open(video.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(out, 0);
  Running run = start_program({"--track", "rabbithill", "--lock-fps", "30", "--record-video",
                               "--record-audio", audio.string()},
                              home, out);
  close(out);
  ASSERT_GT(run.pid, 0);
  const uintmax_t want = 3 * 128 * 1380;  // three seconds of game time
  for (int waited = 0; waited < 40000; waited += 100) {
    std::error_code ec;
    if (fs::exists(audio) && fs::file_size(audio, ec) >= want) break;
    usleep(100000);
  }
  kill(run.pid, SIGTERM);
  EXPECT_EQ(finish_program(run), 0) << run.error;

  // Our own reading: one header after another, each frame the same size.
  std::string bytes = test_read_file(video);
  int width = 0, height = 0, at = 0;
  ASSERT_EQ(sscanf(bytes.c_str(), "P6\n%d %d\n255\n%n", &width, &height, &at), 2);
  ASSERT_GT(at, 0);
  char header[64];
  snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
  size_t frame = strlen(header) + (size_t)width * height * 3;
  ASSERT_GT(bytes.size(), 0u);
  EXPECT_EQ(bytes.size() % frame, 0u) << "only whole frames on standard output";
  size_t frames = bytes.size() / frame;
  for (size_t i = 0; i < frames; i++)
    ASSERT_EQ(bytes.compare(i * frame, strlen(header), header), 0) << "frame " << i;
  EXPECT_GE(frames, 80u);

  std::string probe;
  ASSERT_EQ(test_run("ffprobe -v error -f ppm_pipe -count_frames -show_entries "
                     "stream=width,height,nb_read_frames -of csv=p=0 '" + video.string() + "'",
                     &probe), 0) << probe;
  EXPECT_EQ(probe, std::to_string(width) + "," + std::to_string(height) + "," +
                       std::to_string(frames) + "\n");
  std::string converted;
  EXPECT_EQ(test_run("ffmpeg -nostdin -v error -y -f ppm_pipe -framerate 30 -i '" + video.string() +
                         "' -f u8 -ar 88320 -ac 2 -i '" + audio.string() +
                         "' -c:v mpeg4 -c:a mp2 '" + (root / "v.mkv").string() + "' 2>&1",
                     &converted), 0);
  EXPECT_EQ(converted, "") << "ffmpeg complained";

  // The sound: whole blocks, as many steps as the frames stand for, within
  // one frame's steps.
  uintmax_t size = fs::file_size(audio);
  EXPECT_EQ(size % 1380, 0u);
  double steps = (double)(size / 1380), expected = frames * 128.0 / 30;
  EXPECT_NEAR(steps, expected, 128.0 / 30 + 1) << frames << " frames";
  std::string stat;
  EXPECT_EQ(test_run("sox -t u8 -r 88320 -c 2 '" + audio.string() + "' -n stat 2>&1", &stat), 0)
      << stat;
  EXPECT_NE(stat.find("Samples read:"), std::string::npos) << stat;
}

// A reader that goes away ends the recording with a line in the log; the
// game goes on and ends the ordinary way. A sound file that cannot be made
// is said on standard error and the game goes on without it.
TEST_F(Running_Program, ClosedVideoReaderAndUnwritableSoundFileEndOnlyTheRecording) {
  int fds[2];
  // The read end must not live on in the program, or the pipe never breaks.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  test_write_file(root / "plain", "x");
  fs::path audio = root / "plain" / "a.raw";  // under a file: cannot be made
  Running run = start_program({"--track", "rabbithill", "--record-video", "--record-audio",
                               audio.string()},
                              home, fds[1]);
  close(fds[1]);
  ASSERT_GT(run.pid, 0);
  char buffer[4096];
  ASSERT_GT(read(fds[0], buffer, sizeof buffer), 0) << "frames came";
  close(fds[0]);
  EXPECT_TRUE(wait_for_log(log, "Video recording ended: ", 30000)) << test_read_file(log);
  usleep(300000);
  kill(run.pid, SIGTERM);
  EXPECT_EQ(finish_program(run), 0) << run.error;
  EXPECT_NE(run.error.find("Can't create '" + audio.string() + "'; no sound is recorded\n"),
            std::string::npos)
      << run.error;
  EXPECT_FALSE(fs::exists(audio));
}

// A race named on the command line starts with a computer rider under the
// main menu; New Race and Start there race the configured lineup. The
// player holds the bike up with a foot on the gate, and once the gate has
// dropped the throttle key rides it away and the steering key steers it.
TEST_F(Running_Program, KeyboardRidesTheLocalBikeOffTheGate) {
  write_lineup_config(data / "config", "Human");
  Running run = start_program({"--track", "rabbithill", "--debug", "--nosound"}, home);
  ASSERT_GT(run.pid, 0);
  Position gate{}, before_steer{}, after{};
  bool first_race = wait_for_log(log, "MB texture memory used", 30000);
  std::string windows;
  for (int i = 0; first_race && i < 100 && windows.empty(); i++) {
    test_run("xdotool search --pid " + std::to_string(run.pid) + " 2>/dev/null", &windows);
    if (windows.empty()) usleep(50000);
  }
  // Keys go to the program's window itself: other tests' windows on the same
  // display may hold the focus.
  std::string window = windows.substr(0, windows.find('\n'));
  auto keys = [&](const char *action, const char *key) {
    test_run(std::string("xdotool ") + action + " --window " + window + " " + key);
  };
  // No local rider rides before the menu starts one. A key that opens a
  // screen is followed by the next once the screen is up.
  EXPECT_EQ(test_read_file(log).find("Rider 0 at "), std::string::npos);
  bool menus = first_race && wait_for_log(log, "Menu screen 0\n");
  keys("key", "Return");
  menus = menus && wait_for_log(log, "Menu screen 1\n");
  keys("key", "Down");
  keys("key", "Return");
  bool started = menus && wait_for_log(log, "Rider 0 at ", 30000);
  // The gate drops within the first 15 seconds of the race. A busy machine
  // may deliver a key late, so each phase starts once the rider has it; the
  // phases are short, as a bike held flat out in first gear soon loops out.
  keys("keydown", "Control_R");
  bool dropped = started && wait_for_position(log, &gate, 25000, [](const Position &p) {
    return p.tick >= 15 * 128;
  });
  keys("keydown", "x");
  Position opened{};
  bool rode = dropped &&
              wait_for_position(log, &opened, 8000, [](const Position &p) { return p.throttle > 0; });
  keys("keyup", "Control_R");
  rode = rode && wait_for_position(log, &before_steer, 8000, [&](const Position &p) {
                return p.tick >= opened.tick + 128;
              });
  keys("keydown", "Left");
  Position turning{};
  bool steered =
      rode &&
      wait_for_position(log, &turning, 8000, [](const Position &p) { return p.steer != 0; }) &&
      wait_for_position(log, &after, 8000, [&](const Position &p) {
        return p.tick >= turning.tick + 128;
      });
  keys("keyup", "Left");
  keys("keyup", "x");
  kill(run.pid, SIGTERM);
  EXPECT_EQ(finish_program(run), 0) << run.error;
  std::string text = test_read_file(log);
  ASSERT_TRUE(started && dropped && rode && steered) << text;

  expect_in_order(text, {"Creating window", "GL_VERSION: ", "Resetting...\n", "Loading track...\n",
                         "Loading '@rabbithill'\n", "Loading bikes...\n",
                         "MB texture memory used\n", "Rider 0 at ", "Deallocating bikes\n",
                         "Window shutdown complete"});
  for (const char *bad : {"Warning", "Error", "Race not started", "Can't load"})
    EXPECT_EQ(text.find(bad), std::string::npos) << bad << " in\n" << text;

  // The keys reached the rider: the throttle open once pressed, steering left
  // while the left key was held.
  EXPECT_EQ(gate.throttle, 0.0);
  EXPECT_EQ(before_steer.throttle, 1.0);
  EXPECT_EQ(before_steer.steer, 0.0);
  // Read where the rider first had the key: a second later a busy machine
  // may already have looped the bike out flat in first, and a fallen rider's
  // controls are let go.
  EXPECT_EQ(turning.steer, -1.0);
  // Off the gate the open throttle covered ground along the track.
  double ridden = std::hypot(before_steer.x - gate.x, before_steer.z - gate.z);
  EXPECT_GT(ridden, 5.0) << "from " << gate.x << "," << gate.z;
  EXPECT_NEAR(gate.y, before_steer.y, 5.0);
  // Steering held, the bike kept going (it did not stop or go back).
  EXPECT_GT(std::hypot(after.x - before_steer.x, after.z - before_steer.z), 5.0);
}

// A new player's first race: the configuration's own set-up (only the
// lineup and the window are written), a race started from the menus, and
// no key touched. The bike waits on the gate and, after the drop, still
// stands 20 seconds into the race.
TEST_F(Running_Program, UntouchedBikeStaysUprightOnTheDefaultSetUp) {
  write_lineup_config(data / "config", "Human");
  Running run = start_program({"--track", "rabbithill", "--debug", "--nosound"}, home);
  ASSERT_GT(run.pid, 0);
  bool first_race = wait_for_log(log, "MB texture memory used", 30000);
  std::string windows;
  for (int i = 0; first_race && i < 100 && windows.empty(); i++) {
    test_run("xdotool search --pid " + std::to_string(run.pid) + " 2>/dev/null", &windows);
    if (windows.empty()) usleep(50000);
  }
  std::string window = windows.substr(0, windows.find('\n'));
  auto key = [&](const char *name) {
    test_run(std::string("xdotool key --window ") + window + " " + name);
  };
  bool menus = first_race && wait_for_log(log, "Menu screen 0\n");
  key("Return");
  menus = menus && wait_for_log(log, "Menu screen 1\n");
  key("Down");
  key("Return");
  Position first{}, later{};
  bool started = menus && wait_for_position(log, &first, 30000, [](const Position &) { return true; });
  // Game time, not wall time: a loaded machine may run the race slowly.
  bool waited = started && wait_for_position(log, &later, 240000, [&](const Position &p) {
    return p.tick >= first.tick + 20 * 128;
  });
  kill(run.pid, SIGTERM);
  EXPECT_EQ(finish_program(run), 0) << run.error;
  ASSERT_TRUE(started && waited) << test_read_file(log);
  EXPECT_EQ(later.throttle, 0.0);
  EXPECT_EQ(later.steer, 0.0);
  EXPECT_LT(std::fabs(later.roll), 0.1) << "tick " << later.tick;
  EXPECT_NEAR(later.y, first.y, 1.0);  // still on its wheels where it stood
}

TEST_F(Running_Program, AReplayNamedOnTheCommandLinePlaysFromTheStart) {
  // One rider standing mid-field for a few ticks; the header names the
  // default track of the game data.
  std::string frames;
  for (int t = 0; t < 64; t++) frames += std::string(39, '\x80');
  fs::path good = root / "stand.zkdemo", bad = root / "escape.zkdemo";
  fs::path garbage = root / "garbage.zkdemo", cut = root / "cut.zkdemo";
  test_write_file(good, "ZK05 1 0 1 1792\nrabbithill\ntr250(2009)||||\n7\n" + frames);
  test_write_file(bad, "ZK05 1 0 1 1792\n../rabbithill\ntr250(2009)||||\n7\n" + frames);
  test_write_file(garbage, "this is no replay\n" + frames);
  test_write_file(cut, "ZK05 3 0 1 1792\nrabbithill\ntr250(2009)||||\n7\n");
  struct Case {
    fs::path file;
    std::string expect;
  } cases[] = {
      {good, "Loading '@rabbithill'\n"},
      {bad, "Replay names a track that is not installed: '../rabbithill'"},
      // A replay that does not play says why, on the terminal and the
      // message line.
      {garbage, "Can't play replay '" + garbage.string() + "': not a replay"},
      {cut, "Can't play replay '" + cut.string() + "': the header ends before its 3 riders"},
      {bad, "Can't play replay '" + bad.string() + "': the track '../rabbithill' is not installed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file.string());
    fs::remove(log);
    Running run = start_program({"--debug", "--nosound", c.file.string()}, home);
    ASSERT_GT(run.pid, 0);
    bool seen = wait_for_log(log, c.expect, 60000);
    // The race (or the title screen) is up and drawing.
    bool drawing = seen && wait_for_log(log, "GL_EXTENSIONS: ");
    usleep(300000);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(finish_program(run), 0) << run.error;
    EXPECT_TRUE(seen) << test_read_file(log);
    EXPECT_TRUE(drawing);
    if (c.expect.rfind("Can't play", 0) == 0) {
      EXPECT_NE(run.error.find(c.expect), std::string::npos) << run.error;
    } else if (c.file == good) {
      EXPECT_EQ(run.error, "");
    }
    if (c.file == good) {
      std::string text = test_read_file(log);
      EXPECT_NE(text.find("MB texture memory used"), std::string::npos) << "the race started";
      EXPECT_EQ(text.find("Can't load track"), std::string::npos) << text;
    }
  }
}

// The digest of an installed track as the program computes it.
std::string installed_track_digest(const char *folder) {
  setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_reset_for_tests();
  physics_create_world();
  track_dir = folder;
  std::string hex;
  if (track_load()) {
    char two[3];
    for (unsigned char byte : track_digest) {
      snprintf(two, sizeof two, "%02x", byte);
      hex += two;
    }
    track_unload();
  }
  track_dir = nullptr;
  physics_destroy_world();
  unsetenv("ZK_HOME");
  file_reset_for_tests();
  return hex;
}

// Online: "--connect" joins a scripted race server, the race it sends
// starts with the server's second rider beside ours, our states go up
// every fourth tick, and a signal leaves with one disconnect datagram.
TEST_F(Running_Program, ConnectsToARaceServerRacesAndLeaves) {
  std::string digest = installed_track_digest("rabbithill");
  ASSERT_EQ(digest.size(), 40u);
  RaceServer server =
      race_server_start("program", "rabbithill", digest, bike_models[0]->name, nullptr, 90);
  ASSERT_GT(server.port, 0);
  Running run = start_program(
      {"--debug", "--nosound", "--connect", "127.0.0.1:" + std::to_string(server.port)}, home);
  ASSERT_GT(run.pid, 0);
  bool racing = wait_for_log(log, "2 laps", 60000);
  // Long enough for the client to upload its rider even on a loaded machine.
  if (racing) usleep(5000000);
  kill(run.pid, SIGTERM);
  EXPECT_EQ(finish_program(run), 0) << run.error;
  std::string report = race_server_finish(server);
  EXPECT_TRUE(racing) << test_read_file(log);
  EXPECT_NE(report.find("\"ok\": true"), std::string::npos) << report;
  EXPECT_NE(report.find("\"disconnect\": [9]"), std::string::npos) << report;
  size_t states = report.find("\"state\": [60");
  EXPECT_NE(states, std::string::npos) << "the client uploads its rider's state" << report;
  std::string text = test_read_file(log);
  expect_in_order(text, {"Contacting server", "Sending client info",
                         "Sending track acknowledgment", "2 laps"});
  EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
}

TEST_F(Running_Program, NoWindowEndsWithCodeOneAndSaysSo) {
  const char *display = getenv("DISPLAY");
  std::string saved = display ? display : "";
  setenv("DISPLAY", ":1999", 1);  // no server there
  Running run = start_program({"--nosound"}, home);
  int code = finish_program(run);
  if (display) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(code, 1);
  EXPECT_NE(run.error.find("Can't open a window\n"), std::string::npos) << run.error;
  EXPECT_FALSE(fs::exists(data / "config.tmp"));
}

// Options the command line gives hold for this run only; "--width" and
// "--height" are kept. A window size no desktop can show (too small, too
// large) is held to 64 .. the desktop size before the window opens and
// before the file keeps it, and the log says so.
TEST_F(Running_Program, TheConfigurationKeepsItsOwnValuesAndSaneWindowSizes) {
  struct Case {
    const char *config;
    std::vector<std::string> args;
    const char *saved;  // the start of the saved file
    bool clamped;
  } cases[] = {
      {"xres=320\nyres=240\ndraw_fps=0\ndraw_time=1\ndraw_ping=1\n",
       {"--draw-fps", "1", "--draw-time", "0", "--draw-ping", "0", "--width", "336"},
       "xres=336\nyres=240\ndraw_fps=0\ndraw_time=1\ndraw_ping=1\n", false},
      {"xres=-5\nyres=0\n", {}, "xres=64\nyres=64\n", true},
      {"xres=100000\nyres=240\n", {}, "xres=1280\nyres=240\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.config);
    fs::remove(log);
    test_write_file(data / "config", std::string("video_mode=Windowed\n") + c.config);
    std::vector<std::string> args = {"--nosound"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Running run = start_program(args, home);
    ASSERT_GT(run.pid, 0);
    EXPECT_TRUE(wait_for_log(log, "GL_EXTENSIONS: ", 30000)) << test_read_file(log);
    usleep(500000);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(finish_program(run), 0) << run.error;
    EXPECT_EQ(run.error, "");
    std::string config = test_read_file(data / "config");
    EXPECT_EQ(config.rfind(c.saved, 0), 0u) << config.substr(0, 80);
    bool logged = test_read_file(log).find("Window size ") != std::string::npos;
    EXPECT_EQ(logged, c.clamped) << test_read_file(log);
  }
}

// "./run.sh ... --record-video | ffmpeg" gets the frames alone on standard
// output: the set-up's progress goes to standard error. Run here with a
// set-up and a program of the test's own beside a copy of the script.
TEST_F(Program, RunScriptLeavesStandardOutputToTheProgram) {
  fs::path checkout = root / "checkout";
  fs::create_directories(checkout / "scripts");
  fs::create_directories(checkout / "build/release/game");
  fs::copy_file(RUTVALE_SOURCE_DIR "/run.sh", checkout / "run.sh");
  test_write_file(checkout / "scripts/setup.sh",
                  "#!/bin/sh\necho '[1/2] Building CXX object'\necho 'ninja: no work to do.'\n");
  test_write_file(checkout / "build/release/game/rutvale", "#!/bin/sh\nprintf 'P6 %s' \"$*\"\n");
  for (const char *f : {"run.sh", "scripts/setup.sh", "build/release/game/rutvale"})
    fs::permissions(checkout / f, fs::perms::owner_all, fs::perm_options::add);
  std::string out;
  int code = test_run("bash '" + (checkout / "run.sh").string() +
                          "' --track rabbithill --record-video 2>/dev/null",
                      &out);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "P6 --track rabbithill --record-video");
}

TEST_F(Program, HelpListsTheOptionsAndEndsWithCodeZero) {
  RunResult r = run_program(RUTVALE_PROGRAM, {"--help"}, home, nullptr);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.error, "");
}

TEST_F(Program, CommandLineErrorsEndWithCodeOne) {
  RunResult r = run_program(RUTVALE_PROGRAM, {"--no-such-option"}, home, nullptr);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.error, "bad option '--no-such-option'\n");
  r = run_program(RUTVALE_PROGRAM, {"--lod-bias"}, home, nullptr);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.error, "Bad arg for --lod-bias\n");
}

TEST_F(Program, RefusesMissingOrForeignGameData) {
  // No archive in any data folder.
  fs::path empty = root / "empty";
  fs::create_directories(empty);
  RunResult r = run_program(RUTVALE_PROGRAM, {}, home, empty.c_str());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.error.find("Can't find game data"), std::string::npos) << r.error;

  // An archive of the right name whose first megabyte differs by one byte.
  fs::path game = root / "game";
  fs::create_directories(game);
  fs::copy_file(RUTVALE_PROGRAM, game / "rutvale");
  std::string archive = test_read_file(fs::path(RUTVALE_GAME_DIR) / "zzzz.wox");
  ASSERT_FALSE(archive.empty());
  archive[std::min<size_t>(archive.size(), 1048576) - 1] ^= 1;
  test_write_file(game / "zzzz.wox", archive);
  r = run_program((game / "rutvale").string(), {}, home, nullptr);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.error.find("Can't find game data"), std::string::npos) << r.error;
}

}  // namespace

// ---------------------------------------------------------------------------
// The menus, played as a player would: keys to the window, screenshots of
// every screen for a person to look at.
// ---------------------------------------------------------------------------

namespace {

// The track folder of the game data copied into the home folder under a new
// name and display name: a second real track for the menus to choose.
bool copy_game_track(const char *from, const fs::path &to, const std::string &display) {
  setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_reset_for_tests();
  int copied = 0;
  std::string prefix = std::string(from) + "/";
  for (char **name = file_list(); name && *name; name++) {
    if (strncmp(*name, prefix.c_str(), prefix.size()) != 0) continue;
    Stream *s = stream_open(("@" + std::string(*name)).c_str(), "rb");
    if (!s) return false;
    std::string bytes;
    char buffer[65536];
    int got;
    while ((got = stream_read(s, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
    stream_close(s);
    if (!test_write_file(to / (*name + prefix.size()), bytes)) return false;
    copied++;
  }
  unsetenv("ZK_HOME");
  file_reset_for_tests();
  return copied > 0 && test_write_file(to / "desc", display + "\n");
}

class Playing : public Running_Program {
 protected:
  Running run;
  std::string window;
  fs::path shots = fs::path(RUTVALE_BINARY_DIR) / "menu-shots";
  void SetUp() override {
    Running_Program::SetUp();
    fs::remove_all(data / "testhill");
    fs::create_directories(shots);
    // Big enough to read the screenshots.
    test_write_file(data / "config", "video_mode=Windowed\nxres=640\nyres=480\n");
  }
  void TearDown() override {
    if (run.pid > 0 && waitpid(run.pid, nullptr, WNOHANG) == 0) {
      kill(run.pid, SIGKILL);
      waitpid(run.pid, nullptr, 0);
    }
    Running_Program::TearDown();
  }
  // Starts the program and waits for its window to draw.
  bool start(const std::vector<std::string> &args) {
    run = start_program(args, home);
    if (run.pid <= 0 || !wait_for_log(log, "GL_EXTENSIONS: ", 30000)) return false;
    std::string windows;
    for (int i = 0; i < 100 && windows.empty(); i++) {
      test_run("xdotool search --pid " + std::to_string(run.pid) + " 2>/dev/null", &windows);
      if (windows.empty()) usleep(50000);
    }
    window = windows.substr(0, windows.find('\n'));
    return !window.empty() && wait_for_log(log, "Menu screen 0\n", 30000);
  }
  // The keys, then a wait until the screen they lead to is up: a key that
  // came in the step a screen opened in would not reach it.
  bool to_screen(const std::vector<const char *> &names, int screen) {
    size_t at = test_read_file(log).size();
    keys(names);
    std::string mark = "Menu screen " + std::to_string(screen) + "\n";
    for (int waited = 0; waited < 30000; waited += 50) {
      if (test_read_file(log).find(mark, at) != std::string::npos) return true;
      usleep(50000);
    }
    ADD_FAILURE() << "screen " << screen << " did not come up";
    return false;
  }
  // Keys go to the program's own window, a pause after each so that every
  // key lands in a step of its own.
  void keys(const std::vector<const char *> &names) {
    for (const char *name : names) {
      test_run("xdotool key --window " + window + " " + name);
      usleep(250000);
    }
  }
  void shot(const std::string &name) {
    usleep(400000);
    test_run("import -window " + window + " '" + (shots / (name + ".png")).string() + "'");
  }
};

// Title, main menu, New Race: the second track and two laps, Start; the race
// runs the configured lineup; Esc, Quit, the exit screen, a key: the program
// ends with exit code 0 and the settings written.
TEST_F(Playing, ANewRaceFromTheMenusAndOutThroughTheExitScreen) {
  ASSERT_TRUE(copy_game_track("rabbithill", data / "secondhill", "Second Hill"));
  std::string config = "video_mode=Windowed\nxres=640\nyres=480\n";
  for (int i = 0; i < 40; i++)
    config += "slot" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=" +
              (i == 0 ? "Human" : i == 1 ? "Robot" : "Empty") + "\n";
  test_write_file(data / "config", config);
  ASSERT_TRUE(start({"--debug", "--nosound"}));
  shot("main_menu");
  ASSERT_TRUE(to_screen({"Return"}, 1));
  shot("new_race");
  ASSERT_TRUE(to_screen({"Down", "Down", "Return"}, 2));
  shot("choose_track");
  // From Cancel past Prev Page and the data set's three tracks (the list
  // goes by display name) to Second Hill.
  ASSERT_TRUE(to_screen({"Down", "Down", "Down", "Down", "Down", "Return"}, 1));
  keys({"Down", "Down", "Down", "Down", "Down", "Down", "Left", "Left", "Left"});
  shot("new_race_changed");
  EXPECT_TRUE(to_screen({"Up", "Up", "Up", "Up", "Up", "Return"}, -1));
  bool raced = wait_for_log(log, "Loading '@secondhill'", 30000) &&
               wait_for_log(log, "Rider 0 at ", 30000);
  shot("race");
  EXPECT_TRUE(to_screen({"Escape"}, 0));
  shot("main_menu_over_race");
  EXPECT_TRUE(to_screen({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}, 17));
  shot("exit_screen");
  int status = 0;
  EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the key that chose Quit does not exit";
  keys({"q"});
  EXPECT_EQ(finish_program(run), 0) << run.error;
  run.pid = -1;
  std::string text = test_read_file(log);
  ASSERT_TRUE(raced) << text;
  // The lineup raced: the player in the first gate gives the position lines.
  expect_in_order(text, {"Creating window", "Resetting...\n", "Loading '@secondhill'\n",
                         "Loading bikes...\n", "Rider 0 at ", "Deallocating bikes\n",
                         "Window shutdown complete"});
  std::string written = test_read_file(data / "config");
  expect_in_order(written, {"xres=640\n", "laps=2.000000\n", "slot00=Human\n", "slot01=Robot\n",
                            "slot02=Empty\n", "screenshot_key=(k)s\n"});
  EXPECT_FALSE(fs::exists(data / "config.tmp"));
}

// A series of one computer rider over two events. Entering the first event
// and leaving the race before its finish records it with the player last;
// the next start shows the points and Reset Points clears screen and file.
TEST_F(Playing, ASeriesEventIsRecordedShownAndReset) {
  std::string points_line;
  for (int i = 0; i < 40; i++) points_line += std::to_string(i < 10 ? 25 - 2 * i : 0) + " ";
  std::string series = "\"Test Cup\"\n1 Novice 42\n2\n";
  for (const char *name : {"\"Opening Moto\"", "Closer"})
    series += std::string(name) + " rabbithill 0 1\n" + points_line + "\n" + points_line + "\n";
  test_write_file(data / "cup.series", series);
  ASSERT_TRUE(start({"--debug", "--nosound"}));
  ASSERT_TRUE(to_screen({"Down", "Down", "Return"}, 4));
  shot("series_list");
  // Past the hidden Prev Page and the data set's championship to the cup.
  ASSERT_TRUE(to_screen({"Down", "Down", "Return"}, 5));
  shot("series_standings_empty");
  EXPECT_TRUE(to_screen({"Down", "Return"}, -1));  // Enter Next Event
  bool raced = wait_for_log(log, "MB texture memory used", 30000);
  usleep(1500000);
  EXPECT_TRUE(to_screen({"Escape"}, 0));
  EXPECT_TRUE(
      to_screen({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}, 17));
  keys({"q"});
  EXPECT_EQ(finish_program(run), 0) << run.error;
  ASSERT_TRUE(raced) << test_read_file(log);
  // The computer rider first, the player last.
  EXPECT_EQ(test_read_file(data / "cup.series_standings"), "1 2 \n");

  fs::remove(log);
  ASSERT_TRUE(start({"--debug", "--nosound"}));
  ASSERT_TRUE(to_screen({"Down", "Down", "Return"}, 4));
  ASSERT_TRUE(to_screen({"Down", "Down", "Return"}, 5));
  shot("series_standings_after_event");
  keys({"Down", "Down", "Down", "Return"});  // Reset Points
  for (int waited = 0; waited < 10000 && !test_read_file(data / "cup.series_standings").empty();
       waited += 100)
    usleep(100000);
  shot("series_standings_reset");
  EXPECT_EQ(test_read_file(data / "cup.series_standings"), "");
  kill(run.pid, SIGTERM);
  EXPECT_EQ(finish_program(run), 0) << run.error;
  run.pid = -1;
}

// The Playback screen lists the replays under "demos/" and plays the one
// chosen on its own track.
TEST_F(Playing, PlaybackListsTheReplaysAndPlaysOne) {
  ASSERT_TRUE(copy_game_track("rabbithill", data / "secondhill", "Second Hill"));
  std::string frames;
  for (int t = 0; t < 256; t++) frames += std::string(39, '\x80');
  test_write_file(data / "demos" / "standing start.zkdemo",
                  "ZK05 1 0 1 1792\nsecondhill\ntr250(2009)||||\n7\n" + frames);
  test_write_file(data / "demos" / "other.zkdemo",
                  "ZK05 1 0 1 1792\nrabbithill\ntr250(2009)||||\n7\n" + frames);
  ASSERT_TRUE(start({"--debug", "--nosound"}));
  ASSERT_TRUE(to_screen({"Down", "Return"}, 3));
  shot("playback");
  // Past Playback Mode, Prev Page, the data set's "millcreek", "other" and
  // the data set's "rabbithill" and "ridgeback" (the list goes by name) to
  // "standing start".
  EXPECT_TRUE(to_screen({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}, -1));
  bool played = wait_for_log(log, "Loading '@secondhill'", 30000);
  shot("playback_playing");
  kill(run.pid, SIGTERM);
  EXPECT_EQ(finish_program(run), 0) << run.error;
  run.pid = -1;
  EXPECT_TRUE(played) << test_read_file(log);
}

}  // namespace
