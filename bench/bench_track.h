// Loading of the built data set's track for the benchmarks that ride it
// headless: points the archive search at the data built in this tree, picks
// the track by folder name and creates the physics world.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "base/file.h"
#include "bike/physics.h"
#include "game/track_list.h"
#include "menu/option.h"

// Returns 0 (after saying so under the benchmark's name) when the data set
// has no such track.
inline int bench_open_track(const char *bench, const char *track)
{
  setenv("ZK_HOME", RUTVALE_DATAGEN_DIR, 1);
  file_reset_for_tests();
  track_list_build();
  int choice = track_list_find(track);
  if (choice < 0) {
    fprintf(stderr, "%s: no %s in %s\n", bench, track, RUTVALE_DATAGEN_DIR);
    return 0;
  }
  track_choice.value = choice;
  physics_create_world();
  return 1;
}
