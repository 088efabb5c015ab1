// Every skin the computer riders' roster names must be a member the jobs
// wrote: a roster row whose skin is missing would ride in the model's own
// colours without a word, so the build stops instead.
#include <filesystem>
#include <string>

#include "race/roster.h"
#include "tools/databuild/databuild.h"

void roster_skins_check(const std::string &out_dir) {
  roster_build();
  for (const RobotRider &row : robot_roster) {
    for (const char *name : {row.rider_texture, row.head_texture, row.bike_texture, row.wheel_texture}) {
      if (!name) continue;
      std::string member = name[0] == '@' ? name + 1 : name;
      std::error_code error;
      if (!std::filesystem::is_regular_file(out_dir + "/" + member, error)) {
        databuild_fail(std::string("the roster's rider ") + row.number + " wears " + name +
                       ", which no job makes");
      }
    }
  }
}
