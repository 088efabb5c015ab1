// The program's entry point: start-up, the main loop, the shutdown.
#include "base/mem.h"
#include "game/main_loop.h"
#include "game/sound.h"
#include "game/startup.h"
#include "game_data_digest.h"
#include "base/file.h"

int main(int argc, char **argv) {
  static MainLoopState loop;

  mem_add_abort_hook(game_sound_abort);
  mem_add_abort_hook(startup_close_window);
  // Only the archive this build made is the game's data.
  file_game_data_digest = GAME_DATA_DIGEST;

  int code = startup_run(argc, argv, &loop);
  if (code != STARTUP_GO_ON) return code;
  main_loop_run(&loop, game_window, main_loop_clock_real(game_window));
  return main_loop_shutdown(&loop);
}
