// The start values are what the start-up derives from the default option
// records, so a run without a configuration file sees the same numbers.
#include "base/settings.h"

int fugly = 0;
int no_vertex_arrays = 0;
int debug_level = 0;
int practice = 0;
int learn_lines = 1;
int editor_enabled = 0;
int accurate_skip = 0;
int rotate_lineup = 0;

int model_texture_level = 1;
int ground_texture_level = 1;
int ground_texture_size = 128;
float ground_detail_factor = 0.0025f;
float lod_scale = 1;
float lod_bias = 0;
int roost_frequency = 250;
float erode = 0;


int draw_fps = 0;
int draw_time = 0;
int draw_ping = 1;
int draw_render_stats = 0;

const char *track_dir = nullptr;
const char *demo_play_path = nullptr;

int xres = 640;
int yres = 480;

void settings_reset(void) {
  fugly = 0;
  no_vertex_arrays = 0;
  debug_level = 0;
  practice = 0;
  learn_lines = 1;
  editor_enabled = 0;
  accurate_skip = 0;
  rotate_lineup = 0;
  model_texture_level = 1;
  ground_texture_level = 1;
  ground_texture_size = 128;
  ground_detail_factor = 0.0025f;
  lod_scale = 1;
  lod_bias = 0;
  roost_frequency = 250;
  erode = 0;
  draw_fps = 0;
  draw_time = 0;
  draw_ping = 1;
  draw_render_stats = 0;
  track_dir = nullptr;
  demo_play_path = nullptr;
  xres = 640;
  yres = 480;
}
