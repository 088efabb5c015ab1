// Flaggers and the "flaggers" file.
#include "terrain/flagger.h"

#include <cstring>

#include "base/stream.h"
#include "gfx/texture.h"
#include "terrain/billboard.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

StartFlagger start_flagger;
LapFlagger lap_flagger;
GrowArray flaggers;

static int flagger_names(Stream *stream, char names[][1024], int count);
static int flagger_texture(const char *name, const char *file);
static int flagger_billboard_texture(int billboard);

// Reads the start flagger, the lap flagger and then yellow flaggers until a record fails.
// Checkpoints and terrain must be loaded before, as watched indices are clamped to the checkpoint
// count and each billboard takes its height from the ground.
void flaggers_load(const char *name) {
  start_flagger = StartFlagger{};
  // Reset before the file is opened, so a missing or cut file leaves no flagger of the previous
  // track.
  start_flagger.billboard = -1;
  start_flagger.walk_duration = 1.0f;
  lap_flagger = LapFlagger{};
  lap_flagger.billboard = -1;
  if (!flaggers.data)
    grow_array_create(&flaggers, sizeof(Flagger));
  else
    grow_array_clear(&flaggers);

  Stream *stream = stream_open(name, "rb");
  if (!stream) return;
  // Sized for the longest list; the later records reuse the front of it.
  char names[START_FLAGGER_TEXTURES][1024];
  float v[9];

  // The values are walk start, walk end, height, aspect and duration. An incomplete record ends
  // the whole load, since the position of the next one is then unknown.
  if (stream_scanf(stream, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3],
                   &v[4], &v[5], &v[6], &v[7], &v[8]) != 9 ||
      !flagger_names(stream, names, START_FLAGGER_TEXTURES)) {
    stream_close(stream);
    return;
  }
  // The names have been read by now, so refusing bad numbers loses this flagger but leaves the
  // stream at the next record.
  if (track_numbers_finite(v, 9, name)) {
    memcpy(start_flagger.walk_start, v, sizeof start_flagger.walk_start);
    memcpy(start_flagger.walk_end, v + 3, sizeof start_flagger.walk_end);
    start_flagger.walk_duration = v[8];
    // The billboard stands at the walk's start. The first name goes through billboard_add_from,
    // which also handles a tint prefix.
    start_flagger.billboard = billboard_add_from(v[0], v[1], v[2], v[6], v[7], names[0], name);
    start_flagger.textures[0] = flagger_billboard_texture(start_flagger.billboard);
    for (int i = 1; i < START_FLAGGER_TEXTURES; i++)
      start_flagger.textures[i] = flagger_texture(names[i], name);
  }

  if (stream_scanf(stream, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 ||
      !flagger_names(stream, names, LAP_FLAGGER_TEXTURES)) {
    stream_close(stream);
    return;
  }
  // v[3] and v[4] are height and aspect here, as this record has no second point.
  if (track_numbers_finite(v, 5, name)) {
    lap_flagger.billboard = billboard_add_from(v[0], v[1], v[2], v[3], v[4], names[0], name);
    lap_flagger.textures[0] = flagger_billboard_texture(lap_flagger.billboard);
    for (int i = 1; i < LAP_FLAGGER_TEXTURES; i++)
      lap_flagger.textures[i] = flagger_texture(names[i], name);
  }

  for (;;) {
    int watched[FLAGGER_WATCHED];
    if (stream_scanf(stream, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
                     &watched[0], &watched[1], &watched[2], &watched[3]) != 9 ||
        !flagger_names(stream, names, 2))
      break;
    if (!track_numbers_finite(v, 5, name)) continue;
    Flagger flagger;
    for (int i = 0; i < FLAGGER_WATCHED; i++) {
      int w = watched[i];
      // With 10 checkpoints, -7 becomes -1 and 12 becomes 9. With none, 0 becomes -1, so no index
      // points outside the list.
      if (w < -1) w = -1;
      else if (w > checkpoint_count - 1) w = checkpoint_count - 1;
      flagger.watched[i] = w;
    }
    flagger.billboard = billboard_add_from(v[0], v[1], v[2], v[3], v[4], names[0], name);
    flagger.normal_texture = flagger_billboard_texture(flagger.billboard);
    flagger.alert_texture = flagger_texture(names[1], name);
    grow_array_append(&flaggers, &flagger);
  }
  stream_close(stream);
}

// The billboards stay in their own array, which billboards_free releases; only the indices to them
// are dropped.
void flaggers_free(void) {
  grow_array_free(&flaggers);
  start_flagger.billboard = -1;
  lap_flagger.billboard = -1;
}

// Stops at the first name missing, with the earlier ones already overwritten.
static int flagger_names(Stream *stream, char names[][1024], int count) {
  for (int i = 0; i < count; i++)
    if (stream_scanf(stream, " %1023s ", names[i]) != 1) return 0;
  return 1;
}

static int flagger_texture(const char *name, const char *file) {
  // A refused name gives 0, the same value a billboard without a loaded picture has.
  return track_name_allowed(name, file) ? texture_load(name) : 0;
}

// The first picture is the billboard's own (loaded, or refused, once).
static int flagger_billboard_texture(int billboard) {
  // Looked up by index and used at once, because adding a billboard can move the array.
  const Billboard *b = (const Billboard *)grow_array_at(&billboards, billboard);
  return b ? b->texture : 0;
}
