// Run-wide settings: read all over the program, written from above by the
// command line and the configuration file (and the start-up, which derives
// the detail levels from the option records before the parse overrides
// them). They stand here, below everything that reads them.
#pragma once

extern int fugly;
extern int no_vertex_arrays;  // "--novertexarrays": send triangles in immediate mode
extern int debug_level;       // 1 with "--debug", 2 with "--super-debug"
extern int practice;
extern int learn_lines;
extern int editor_enabled;
extern int accurate_skip;
extern int rotate_lineup;  // 0..39

extern int model_texture_level;
extern int ground_texture_level;  // the finest ground ring level in use (6: block textures only)
extern int ground_texture_size;
extern float ground_detail_factor;
extern float lod_scale;
extern float lod_bias;
extern int roost_frequency;
extern float erode;  // 0..1


extern int draw_fps;
extern int draw_time;
extern int draw_ping;
extern int draw_render_stats;

extern const char *track_dir;       // folder of the track to load, or NULL
extern const char *demo_play_path;  // the file argument, or NULL

// Window size in windowed mode; the configuration file keeps them.
extern int xres;
extern int yres;

// Every setting back to its start value, so one process can run many parses.
void settings_reset(void);
