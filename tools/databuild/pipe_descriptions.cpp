// The exhaust-pipe descriptions of the two engine kinds, read by the engine
// sound for every bike without a pipe file of its own. Each "pipe" line sets
// comb taps: length and spread of the pipe (ft), the gain shared by the taps,
// first and last tap. The four-stroke's long header and silencer return
// their echoes late and round off the bark; the two-stroke's short chamber
// rings back at once and gives the high, raspy note.
#include "tools/databuild/databuild.h"

void pipe_descriptions_build(const std::string &out_dir, std::string *) {
  databuild_write_text(out_dir + "/default250f.pipeinfo",
                       "# Four-stroke 250: long header into a silencer\n"
                       "pipe 5.2 0.9 -0.8 0 11   # the header's echoes, spread over its taper\n"
                       "pipe 2.6 0.4 0.1 12 15   # the silencer chamber\n");
  databuild_write_text(out_dir + "/default125.pipeinfo",
                       "# Two-stroke 125: short expansion chamber\n"
                       "pipe 1.75 0.3 -0.75 0 9  # the chamber's cone\n"
                       "pipe 0.9 0.2 0.15 10 15  # the stinger\n");
}
