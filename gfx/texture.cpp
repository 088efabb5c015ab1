// Texture upload, the texture cache and number-plate textures.
#include "gfx/texture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/stream.h"
#include "gfx/anim.h"
#include "gfx/font.h"
#include "gfx/image.h"
#include "platform/grix.h"

// Turns decoded images into mip-mapped GL textures and hands them out by data name. texture_load
// answers from the cache when it can; otherwise it picks a decoder by the file's first token,
// tries PNG if that yields nothing, and sends the pixels through texture_create_scaled and
// texture_create to texture_upload_chain. texture_memory_used runs through all of this, and an
// entry's size is the difference a load made to it. For a track change, raise texture_generation,
// load the wanted names, then call texture_purge, which drops entries still stamped with an older
// generation.
GrowArray texture_cache;
int texture_lists_ready;
int64_t texture_memory_used;
// Entries loaded while this is 0 are stamped 0, which makes them permanent: texture_purge skips
// them.
int texture_generation;
float texture_border_default[4] = {0, 0, 0, 0};

// n & (n - 1) clears the lowest set bit: 64 & 63 is 0, but 96 & 95 leaves 64. Zero would pass that
// test, hence n > 0.
static int is_power_of_two(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

// A power of two comes back unchanged; 300 gives 512.
static int next_power_of_two(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Creates both lists on the first load. Lookups and the purge test the flag and return early,
// because the arrays do not exist before then.
static void texture_lists_init(void) {
  if (texture_lists_ready) return;
  grow_array_create(&texture_cache, sizeof(TextureEntry *));
  grow_array_create(&anim_list, sizeof(AnimSequence *));
  texture_lists_ready = 1;
}

static TextureEntry *cache_at(int i) {
  return *(TextureEntry **)grow_array_at(&texture_cache, i);
}

// ---------------------------------------------------------------------------
// Creating textures
// ---------------------------------------------------------------------------

int texture_chain_bytes(int width, int height, int channels) {
  if (!image_size_ok(width, height)) return 0;
  size_t bytes = image_chain_bytes(width, height, channels);
  // Clamps to the largest int, since a chain of 2 GiB or more would not fit the return type.
  return bytes > (size_t)0x7FFFFFFF ? 0x7FFFFFFF : (int)bytes;
}

int texture_upload_chain(const unsigned char *pixels, int width, int height, int channels,
                         int replace) {
  GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  int bytes = 0;
  // Without a context the loop still runs, to count the bytes.
  int live = grix_gl_current();
  GLint alignment = 4;
  if (live) {
    // Levels are packed without row padding; RGB rows of odd width would
    // otherwise be read at the wrong offsets.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  // Every level is at least one texel on each side, exactly as the chain is
  // laid out; the pointer and the memory count advance by the same size.
  for (int level = 0; (width >> level) > 0 || (height >> level) > 0; level++) {
    // An 8 x 2 RGB chain goes 8 x 2, 4 x 1, 2 x 1, 1 x 1, which is 48 + 12 + 6 + 3 = 69 bytes.
    int w = width >> level > 0 ? width >> level : 1;
    int h = height >> level > 0 ? height >> level : 1;
    if (live) {
      // Replacing writes into existing storage, so the bound texture must already have levels of
      // these sizes. When creating, channels doubles as the internal format, where legacy GL reads
      // 3 and 4 as component counts.
      if (replace)
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels);
      else
        glTexImage2D(GL_TEXTURE_2D, level, channels, w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
    }
    int level_bytes = w * h * channels;
    bytes += level_bytes;
    pixels += level_bytes;
  }
  if (live) glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  return bytes;
}

void texture_border_colour(const unsigned char *pixels, int width, int height, float out[4]) {
  int bins[512] = {};
  auto count = [&](int x, int y) {
    const unsigned char *p = pixels + ((size_t)y * width + x) * 3;
    // Scales 0..255 to 0..7 rounding down, so 255 alone reaches 7.
    int r = p[0] * 7 / 255, g = p[1] * 7 / 255, b = p[2] * 7 / 255;
    // Red is the lowest digit in base 8, blue the highest. The pixel (255, 128, 0) becomes 7, 3, 0
    // and lands in bin 31, which is unpacked below as 1.0, 3/7 and 0.
    bins[(b * 8 + g) * 8 + r]++;
  };
  // Corner pixels fall in both loops and so count twice.
  for (int x = 0; x < width; x++) {
    count(x, 0);
    count(x, height - 1);
  }
  for (int y = 0; y < height; y++) {
    count(0, y);
    count(width - 1, y);
  }
  int best = 0;
  // On a tie the lowest bin wins.
  for (int i = 1; i < 512; i++)
    if (bins[i] > bins[best]) best = i;
  out[0] = (float)(best % 8) / 7.0f;
  out[1] = (float)(best / 8 % 8) / 7.0f;
  out[2] = (float)(best / 64) / 7.0f;
  out[3] = 0;
}

// Empties GL's error flags, so that the glGetError check after the clamp-to-edge calls sees their
// errors alone.
static void drain_gl_errors(void) {
  // Bounded: a lost context can report errors for ever.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
}

int texture_create(const unsigned char *pixels, int width, int height, int channels,
                   int repeat_s, int repeat_t) {
  // Tested before the context, so headless runs refuse the same input.
  if (!pixels || !image_size_ok(width, height) || (channels != 3 && channels != 4)) return 0;
  if (!grix_gl_current()) {
    // Headless: nothing to upload, but the memory a window would use is
    // still accounted so that the reports agree.
    texture_memory_used += texture_upload_chain(pixels, width, height, channels, 0);
    return 0;
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // GL_CLAMP goes in first as the fallback: a rejected clamp-to-edge call leaves the earlier mode
  // in place.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
  drain_gl_errors();
  // Clamp-to-edge is not in every old driver; where it is missing the error
  // left behind selects the cheaper nearest filter.
  if (!repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  if (!repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLint min_filter = glGetError() != GL_NO_ERROR ? GL_NEAREST_MIPMAP_NEAREST
                                                   : GL_LINEAR_MIPMAP_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  float border[4];
  // Under plain GL_CLAMP, linear filtering blends the border colour in at the edges, so an opaque
  // image gets a colour close to its own rim.
  if (channels == 4)
    memcpy(border, texture_border_default, sizeof border);
  else
    texture_border_colour(pixels, width, height, border);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  texture_memory_used += texture_upload_chain(pixels, width, height, channels, 0);
  // Leaves no texture bound; a caller that had one bound must bind it again.
  glBindTexture(GL_TEXTURE_2D, 0);
  return (int)id;
}

int texture_create_image(const unsigned char *pixels, int width, int height, int channels) {
  // The flag is bit 16, so it can share an int with a side below 65536: 256 with repeat arrives as
  // 65792.
  return texture_create(pixels, width & ~TEXTURE_REPEAT, height & ~TEXTURE_REPEAT, channels,
                        (width & TEXTURE_REPEAT) != 0, (height & TEXTURE_REPEAT) != 0);
}

int texture_create_scaled(const unsigned char *pixels, int width, int height, int channels,
                          int skip) {
  int repeat_s = (width & TEXTURE_REPEAT) != 0;
  int repeat_t = (height & TEXTURE_REPEAT) != 0;
  width &= ~TEXTURE_REPEAT;
  height &= ~TEXTURE_REPEAT;
  if (!pixels || !image_size_ok(width, height) || (channels != 3 && channels != 4)) return 0;
  // On this path pixels must hold the whole mip chain, because skipping a level means starting
  // further into it.
  if (is_power_of_two(width) && is_power_of_two(height)) {
    // Both sides must exceed the floor: 512 x 256 with skip 2 drops to 256 x 128 and stops there,
    // one skip unused.
    while (skip > 0 && width > TEXTURE_SKIP_FLOOR && height > TEXTURE_SKIP_FLOOR) {
      pixels += (size_t)width * height * channels;
      width /= 2;
      height /= 2;
      skip--;
    }
    return texture_create(pixels, width, height, channels, repeat_s, repeat_t);
  }
  int new_width = next_power_of_two(width);
  int new_height = next_power_of_two(height);
  if (!image_size_ok(new_width, new_height)) return 0;
  // Room for the full chain, though the loops fill level 0 and image_mip_chain adds the rest.
  unsigned char *scaled = (unsigned char *)mem_alloc(image_chain_bytes(new_width, new_height,
                                                                      channels));
  for (int i = 0; i < new_height; i++) {
    // Nearest-neighbour pick, rounding down, so the index stays inside the source: from 300 to 512
    // rows, row 511 reads row 299. The product is 64-bit to avoid overflow.
    const unsigned char *row = pixels + (size_t)((int64_t)i * height / new_height) * width *
                                            channels;
    unsigned char *out = scaled + (size_t)i * new_width * channels;
    for (int j = 0; j < new_width; j++) {
      const unsigned char *p = row + (size_t)((int64_t)j * width / new_width) * channels;
      memcpy(out + (size_t)j * channels, p, (size_t)channels);
    }
  }
  image_mip_chain(scaled, new_width, new_height, channels, 0);
  // Recurses once: both sides are now powers of two, so the call takes the branch above, which
  // applies the skip. The repeat flags are packed back in for it.
  int id = texture_create_scaled(scaled, new_width | (repeat_s ? TEXTURE_REPEAT : 0),
                                 new_height | (repeat_t ? TEXTURE_REPEAT : 0), channels, skip);
  free(scaled);
  return id;
}

int texture_create_text(const char *text, int width, int height) {
  if (!is_power_of_two(width) || !is_power_of_two(height) || !image_size_ok(width, height))
    return 0;
  size_t bytes = image_chain_bytes(width, height, 4);
  unsigned char *pixels = (unsigned char *)mem_alloc(bytes);
  size_t level0 = (size_t)width * height * 4;
  for (size_t i = 0; i < level0; i += 4) {
    // Clear texels are white rather than black, so filtering across a digit's edge brings in no
    // dark fringe.
    pixels[i] = pixels[i + 1] = pixels[i + 2] = 255;
    pixels[i + 3] = 0;
  }
  // The digits come from the font module; without its digit images the
  // plate stays blank.
  text_render_image(pixels, width, height, 1, 1, 1, 1, text ? text : "");
  // Must follow the drawing, since the smaller levels are made from level 0.
  image_mip_chain(pixels, width, height, 4, 0);
  // A clear ring on every level keeps the clamped plate from smearing its
  // edge texels outwards.
  unsigned char *level = pixels;
  int w = width, h = height;
  for (;;) {
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        // Skips the interior. A level with a side of 2 or less is all ring and ends up wholly
        // clear.
        if (y != 0 && y != h - 1 && x != 0 && x != w - 1) continue;
        unsigned char *p = level + ((size_t)y * w + x) * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
      }
    }
    // Leaves after clearing the last level, before the pointer would step past the buffer.
    if (w == 1 && h == 1) break;
    level += (size_t)w * h * 4;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  int id = texture_create(pixels, width, height, 4, 0, 0);
  free(pixels);
  return id;
}

// ---------------------------------------------------------------------------
// The cache
// ---------------------------------------------------------------------------

TextureEntry *texture_find(const char *name) {
  if (!texture_lists_ready || !name) return nullptr;
  // Keys are stored without the '!'.
  if (name[0] == '!') name++;
  for (int i = 0; i < texture_cache.count; i++) {
    TextureEntry *e = cache_at(i);
    if (strcmp(e->name, name) == 0 || strcasecmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

const char *texture_name(int id) {
  // Headless entries share id 0, so it identifies none of them.
  if (!texture_lists_ready || id == 0) return nullptr;
  for (int i = 0; i < texture_cache.count; i++) {
    TextureEntry *e = cache_at(i);
    if (e->id == id) return e->name;
  }
  return nullptr;
}

static int name_has(const char *name, const char *word) {
  return strstr(name, word) != nullptr;
}

int texture_load(const char *name) {
  if (!name) return 0;
  texture_lists_init();
  int skip = model_texture_level;
  if (name[0] == '!') {
    skip = 0;
    name++;
  }
  // Taken before any loader runs, to measure what this load adds.
  int64_t memory_before = texture_memory_used;

  for (int i = 0; i < texture_cache.count; i++) {
    TextureEntry *e = cache_at(i);
    int exact = strcmp(e->name, name) == 0;
    if (!exact && strcasecmp(e->name, name) != 0) continue;
    if (!exact) console_printf("Warning: case mismatch on '%.900s'", name);
    // The first request in a new generation counts the entry's bytes again and restamps it, which
    // saves it from the purge; repeats add nothing.
    if (e->generation != 0 && e->generation != texture_generation) {
      texture_memory_used += e->bytes;
      e->generation = texture_generation;
    }
    return e->id;
  }

  Stream *stream = stream_open(name, "rb");
  if (!stream) {
    if (debug_level >= 1) console_printf("Can't open texture \"%.900s\"", name);
    // Failures are not cached, so the next request tries the file again.
    return 0;
  }
  char token[16];
  if (stream_scanf(stream, "%15s", token) != 1) {
    stream_close(stream);
    return 0;
  }
  int repeat_s = 0, repeat_t = 0;
  // The hyphen and dot keep the three marks apart: "-hrepeat." does not contain "-repeat.". A name
  // such as "dirt-repeat.png" repeats both ways.
  if (name_has(name, "-hrepeat.")) repeat_s = 1;
  if (name_has(name, "-vrepeat.")) repeat_t = 1;
  if (name_has(name, "-repeat.")) repeat_s = repeat_t = 1;
  int flags_w = repeat_s ? TEXTURE_REPEAT : 0;
  int flags_h = repeat_t ? TEXTURE_REPEAT : 0;

  int loaded = 0;  // a texture was made (its id may be 0 headless)
  int id = 0;
  int width = 0, height = 0;
  int animated = 0;
  unsigned char *pixels = nullptr;
  // The token is already consumed from the stream, so the readers are handed it as an argument.
  if (strcmp(token, "K7") == 0 || strcmp(token, "K6") == 0) {
    int channels = token[1] == '7' ? 4 : 3;
    if (image_read_k6k7(token, stream, &pixels, &width, &height, channels)) {
      id = texture_create_scaled(pixels, width | flags_w, height | flags_h, channels, skip);
      loaded = 1;
    }
  } else if (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0) {
    if (image_read_ppm(token, stream, &pixels, &width, &height)) {
      id = texture_create_scaled(pixels, width | flags_w, height | flags_h, 3, skip);
      loaded = 1;
    }
  } else if (strcmp(token, "ANIM1") == 0) {
    if (anim_read(stream, repeat_s, repeat_t, &id)) {
      loaded = 1;
      animated = 1;
    }
  }
  free(pixels);
  // The PNG path below reuses this pointer and frees it again.
  pixels = nullptr;
  stream_close(stream);

  // Reached for an unknown token and also when a recognised format failed to decode. PNG is loaded
  // by name, not from the closed stream.
  if (!loaded) {
    int channels;
    if (!image_load_png(name, &pixels, &width, &height, &channels)) return 0;
    id = texture_create_scaled(pixels, width | flags_w, height | flags_h, channels, skip);
    free(pixels);
    loaded = 1;
  }
  // Just a warning, as the image has already been resampled. Animations leave width and height at
  // 0, which would fail the test.
  if (!animated && (!is_power_of_two(width) || !is_power_of_two(height)))
    console_printf("Warning: Non power of 2 texture '%.950s'", name);

  size_t length = strlen(name);
  // The extra byte holds the name's terminator.
  TextureEntry *entry = (TextureEntry *)mem_alloc(sizeof(TextureEntry) + length + 1);
  entry->id = id;
  entry->generation = texture_generation;
  entry->bytes = texture_memory_used - memory_before;
  memcpy(entry->name, name, length + 1);
  grow_array_append(&texture_cache, &entry);
  return id;
}

void texture_purge(void) {
  if (!texture_lists_ready) return;
  int live = grix_gl_current();
  // Runs backwards so that a removal cannot disturb the indices still to be visited.
  for (int i = texture_cache.count - 1; i >= 0; i--) {
    TextureEntry *e = cache_at(i);
    if (e->generation == 0 || e->generation == texture_generation) continue;
    if (debug_level >= 1) console_printf("deleting tid %d (%.900s)", e->id, e->name);
    // Without a context the entry still goes; there is just no GL name to delete.
    if (live && e->id) {
      GLuint id = (GLuint)e->id;
      glDeleteTextures(1, &id);
    }
    free(e);
    grow_array_remove(&texture_cache, i);
  }
  anim_purge();
}
