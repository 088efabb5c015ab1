// The program's entry point: finds the game data, reads the command line
// and runs the game.
#include "base/file.h"
#include "game/command_line.h"
#include "game_data_digest.h"
#include "platform/grix.h"

int main(int argc, char **argv) {
  static MainLoopState loop;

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
