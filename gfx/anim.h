// Animated textures: ".seq" files of several images of one size that the
// scene renderer switches between on the race clock.
//
// File layout (text, white-space separated): "ANIM1"; steps, images,
// period (race ticks per step) and loop (0/1); one image index per step;
// then each image as "K7" followed by an inline K7 image, or "PNG" followed
// by a data name on the rest of the line.
#pragma once

#include "base/grow_array.h"
#include "gfx/image.h"

struct Stream;

enum {
  // Bounds that keep a damaged header from asking for a huge table.
  ANIM_MAX_STEPS = 65536,
  ANIM_MAX_IMAGES = 4096,
};

// One allocation: the header, the image table and the step table.
struct AnimSequence {
  int texture;        // GL name shown by the sequence (also cached)
  int step_count;     // S
  int image_count;    // N
  int current_image;  // index of the image now uploaded
  int period;         // race ticks per step, at least 1
  int loop;           // nonzero: repeats; zero: holds its last step
  int start_time;     // race tick of the last (re)start
  int stopped;        // nonzero: frozen
  Image *images;      // N images with their chains, owned by the sequence
  int *steps;         // S image indices, each in 0..N-1
};

extern GrowArray anim_list;  // AnimSequence *

// Reads a sequence after its "ANIM1" token (reporting problems on the
// message line) and uploads its first step's image with the given wrap.
// 1 with the texture in *texture, or 0 on failure. A sequence read headless
// gives texture 0 and is not kept in anim_list.
int anim_read(Stream *stream, int repeat_s, int repeat_t, int *texture);
void anim_free(AnimSequence *anim);

// Once per frame with race_tick; nothing when now < 0.
void anim_update(int now);
// (Re)starts the sequence shown by a texture at tick `now` and unfreezes it.
void anim_start(int texture, int now);
void anim_stop(int texture);
// The sequence shown by a texture, or nullptr.
AnimSequence *anim_find(int texture);
// Frees every sequence whose texture is no longer cached.
void anim_purge(void);
// The image index a sequence shows at tick `now`.
int anim_step_image(const AnimSequence *anim, int now);
