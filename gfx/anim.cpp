// Animated ".seq" textures, switched on the race clock.
#include "gfx/anim.h"

#include <GL/gl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/stream.h"
#include "gfx/texture.h"
#include "platform/grix.h"

GrowArray anim_list;

static AnimSequence *anim_at(int i) {
  return *(AnimSequence **)grow_array_at(&anim_list, i);
}

// The last free releases the header and both tables together, since anim_read puts them in one
// block; only the pixels are separate. image_count has to match the images read so far, because
// the failure paths of anim_read come through here.
void anim_free(AnimSequence *anim) {
  if (!anim) return;
  for (int i = 0; i < anim->image_count; i++) free(anim->images[i].pixels);
  free(anim);
}

// Reads image i of a sequence into `image`; 1 on success. Problems are
// reported here; running out of tokens fails silently.
static int read_image(Stream *stream, int index, Image *image) {
  char token[16];
  if (stream_scanf(stream, "%15s", token) != 1) return 0;
  if (strcmp(token, "K7") == 0) {
    if (image_read_k6k7(token, stream, &image->pixels, &image->width, &image->height, 4)) {
      image->channels = 4;
      return 1;
    }
  } else if (strcmp(token, "PNG") == 0) {
    char line[1024];
    // Takes the rest of the line after "PNG", so a data name may contain spaces; the trimming
    // below removes those around it and the line end.
    if (!stream_gets(stream, line, sizeof line)) {
      console_print("EOF while reading .seq");
      return 0;
    }
    char *start = line;
    while (*start && isspace((unsigned char)*start)) start++;
    size_t length = strlen(start);
    while (length > 0 && isspace((unsigned char)start[length - 1])) start[--length] = 0;
    if (image_load_png(start, &image->pixels, &image->width, &image->height, &image->channels))
      return 1;
    console_printf("Can't read %.900s", start);
    return 0;
  }
  console_printf("Error reading .seq frame %d", index);
  return 0;
}

int anim_read(Stream *stream, int repeat_s, int repeat_t, int *texture) {
  *texture = 0;
  int steps = 0, images = 0, period = 0, loop = 0;
  if (stream_scanf(stream, "%d %d %d %d", &steps, &images, &period, &loop) != 4) return 0;
  // A period below one tick would divide by zero on playback, and the
  // bounds keep a damaged count from asking for a huge table.
  if (steps <= 0 || images <= 0 || period < 1 || steps > ANIM_MAX_STEPS ||
      images > ANIM_MAX_IMAGES)
    return 0;
  size_t bytes = sizeof(AnimSequence) + sizeof(Image) * (size_t)images +
                 sizeof(int) * (size_t)steps;
  AnimSequence *anim = (AnimSequence *)mem_alloc(bytes);
  memset(anim, 0, bytes);
  // The tables lie directly behind the header: with 3 images, steps begins right after images[2].
  // The image table holds pointers and so goes before the ints, which need less alignment.
  anim->images = (Image *)(anim + 1);
  anim->steps = (int *)(anim->images + images);
  anim->step_count = steps;
  anim->period = period;
  anim->loop = loop;
  for (int i = 0; i < steps; i++) {
    // A step naming a missing image would read outside the table later.
    if (stream_scanf(stream, "%d ", &anim->steps[i]) != 1 || anim->steps[i] < 0 ||
        anim->steps[i] >= images) {
      anim_free(anim);
      return 0;
    }
  }
  for (int i = 0; i < images; i++) {
    if (!read_image(stream, i, &anim->images[i])) {
      anim_free(anim);
      return 0;
    }
    // Raised one image at a time, so a failure on a later image frees exactly the pixels already
    // read.
    anim->image_count = i + 1;
  }
  const Image *first = &anim->images[0];
  for (int i = 1; i < images; i++) {
    const Image *image = &anim->images[i];
    // anim_update puts every image into the same texture, so all must share the first one's size
    // and channels.
    if (image->width != first->width || image->height != first->height) {
      console_print("Width/height mismatch reading .seq");
      anim_free(anim);
      return 0;
    }
    if (image->channels != first->channels) {
      console_print("Depth mismatch reading .seq");
      anim_free(anim);
      return 0;
    }
  }
  anim->current_image = anim->steps[0];
  const Image *shown = &anim->images[anim->current_image];
  anim->texture = texture_create(shown->pixels, shown->width, shown->height, shown->channels,
                                 repeat_s, repeat_t);
  if (!anim->texture) {
    // Headless: nothing will ever be shown, so nothing is kept; the caller
    // still caches the name (with id 0).
    anim_free(anim);
    return 1;
  }
  // element_size is zero until the first sequence is kept, so the list is set up just once.
  if (!anim_list.element_size) grow_array_create(&anim_list, sizeof(AnimSequence *));
  grow_array_append(&anim_list, &anim);
  *texture = anim->texture;
  return 1;
}

// A tick before the start counts as step 0. With period 10 and start 100, tick 145 gives step 4;
// in a table of 3 steps a looping sequence shows step 1 and the other kind stays on step 2.
int anim_step_image(const AnimSequence *anim, int now) {
  int elapsed = now - anim->start_time;
  int step = (elapsed > 0 ? elapsed : 0) / anim->period;
  if (anim->loop)
    step %= anim->step_count;
  else if (step > anim->step_count - 1)
    step = anim->step_count - 1;
  return anim->steps[step];
}

void anim_update(int now) {
  if (now < 0) return;
  int live = grix_gl_current();
  for (int i = 0; i < anim_list.count; i++) {
    AnimSequence *anim = anim_at(i);
    if (anim->stopped) continue;
    int image = anim_step_image(anim, now);
    // Uploads happen only on a change, so a step lasting several frames, or two neighbouring steps
    // with the same image, cost no upload.
    if (image == anim->current_image) continue;
    const Image *shown = &anim->images[image];
    if (live) {
      glBindTexture(GL_TEXTURE_2D, (GLuint)anim->texture);
      texture_upload_chain(shown->pixels, shown->width, shown->height, shown->channels, 1);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    anim->current_image = image;
  }
}

// Id 0 stands for no texture, so it never matches a sequence.
AnimSequence *anim_find(int texture) {
  if (texture == 0) return nullptr;
  for (int i = 0; i < anim_list.count; i++)
    if (anim_at(i)->texture == texture) return anim_at(i);
  return nullptr;
}

// Only the clock and the flag are set here; the first step's image comes back with the next
// anim_update.
void anim_start(int texture, int now) {
  AnimSequence *anim = anim_find(texture);
  if (!anim) return;
  anim->start_time = now;
  anim->stopped = 0;
}

// The texture keeps the image uploaded last until anim_start clears the flag.
void anim_stop(int texture) {
  AnimSequence *anim = anim_find(texture);
  if (anim) anim->stopped = 1;
}

void anim_purge(void) {
  // Runs backwards, because removing entry i then disturbs only entries already visited.
  for (int i = anim_list.count - 1; i >= 0; i--) {
    AnimSequence *anim = anim_at(i);
    // A sequence must go when its texture leaves the cache, otherwise anim_update would keep
    // uploading into an id that OpenGL may hand out again.
    if (texture_name(anim->texture)) continue;
    if (debug_level >= 1) console_printf("deleting anim %d for tid %d", i, anim->texture);
    anim_free(anim);
    grow_array_remove(&anim_list, i);
  }
}
