// The exhaust pipes. Each "pipe" line sets comb taps: length and spread of
// the pipe (ft), the gain shared by the taps, first and last tap. The
// engine sound looks for a pipe by the bike texture's name ("vx125.pipeinfo"
// for "vx125-alt2.png"), then falls back on its engine kind's default.
//
// A four-stroke's long header and silencer return their echoes late and
// round off the bark; a two-stroke's short chamber rings back at once and
// gives the high, raspy note. Within a kind the makes differ in their
// pipes, so a field of one kind does not sound like one bike: three pipes
// a kind, shared out over the bikes. The taps' gains add up to the same
// total in every pipe, so they all sound about as loud.
#include "tools/databuild/databuild.h"

namespace {

struct PipeDesign {
  const char *text;
  const char *bikes[3];  // texture names that ride it
};

const PipeDesign PIPES[] = {
    {"# Four-stroke 250: long header into a silencer\n"
     "pipe 5.2 0.9 -0.8 0 11   # the header's echoes, spread over its taper\n"
     "pipe 2.6 0.4 0.1 12 15   # the silencer chamber\n",
     {"default250f", "tr250", "wz250f_se"}},
    {"# Four-stroke 250: short header, a harder bark\n"
     "pipe 3.0 0.3 -0.5 0 7    # a stubby header, little taper\n"
     "pipe 1.4 0.2 0.4 8 15    # a straight-through silencer rings in phase\n",
     {"vx250f", "sz250", nullptr}},
    {"# Four-stroke 250: long header and a big can, deep and boomy\n"
     "pipe 6.6 0.2 -0.85 0 12  # a long header of even bore\n"
     "pipe 3.3 0.2 0.05 13 15  # the can\n",
     {"wz250f", nullptr, nullptr}},
    {"# Two-stroke 125: short expansion chamber\n"
     "pipe 1.75 0.3 -0.75 0 9  # the chamber's cone\n"
     "pipe 0.9 0.2 0.15 10 15  # the stinger\n",
     {"default125", "t125", "125rx"}},
    {"# Two-stroke 125: a longer chamber tuned low, fuller note\n"
     "pipe 3.2 0.8 -0.55 0 8   # the long diffuser\n"
     "pipe 1.6 0.4 0.35 9 15   # the baffle cone rings in phase\n",
     {"vx125", "s125", nullptr}},
    {"# Two-stroke 125: tight chamber tuned high, a thin scream\n"
     "pipe 1.2 0.12 -0.8 0 11  # a short, fat belly\n"
     "pipe 0.55 0.08 0.1 12 15 # the stinger\n",
     {"wz125", nullptr, nullptr}},
};

}  // namespace

void pipe_descriptions_build(const std::string &out_dir, std::string *) {
  for (const PipeDesign &p : PIPES) {
    for (const char *bike : p.bikes) {
      if (bike) databuild_write_text(out_dir + "/" + bike + ".pipeinfo", p.text);
    }
  }
}
