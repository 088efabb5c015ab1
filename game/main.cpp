// The program's entry point: finds the game data, reads the command line
// and runs the game.
#include "base/file.h"
#include "game/command_line.h"
#include "game_data_digest.h"
#include "base/mem.h"
#include "platform/grix.h"

// The window the program keeps. Running out of memory closes it before the
// message box, so a full-screen mode never hides the box.
GrixWindow *game_window;

static void main_close_window(void) {
  GrixWindow *window = game_window;
  game_window = nullptr;
  if (window) grix_gl_close(window);
}

int main(int argc, char **argv) {
  static MainLoopState loop;

  mem_add_abort_hook(main_close_window);

  // Only the archive this build made is the game's data.
  file_game_data_digest = GAME_DATA_DIGEST;
  if (!file_find_game_data()) {
    grix_message_box("Problem starting Rutvale", "Can't find game data\n");
    return 1;
  }

  int code = command_line_parse(argc, argv, &loop);
  if (code != COMMAND_LINE_GO_ON) return code;
  return 0;
}
