// Billboards: upright pictures that turn to the camera (trees, crowd,
// banners), the roost clods' pool in front of them and the flaggers' pictures.
// The track file "billboards" holds the ones the editor places.
#pragma once

#include "base/grow_array.h"

struct Stream;

enum {
  // Billboards 0..1999 belong to the roost clods; the track load reserves them.
  ROOST_CLOD_COUNT = 2000,
  // "#rrggbb#" in front of a texture name tints the picture.
  BILLBOARD_TINT_PREFIX = 8,
};

struct Billboard {
  float x;
  float y;  // ground height at x, z plus the height offset
  float z;
  float height;
  float height_offset;
  float aspect;    // width / height
  float sort_key;  // the renderer's depth key of this frame
  int texture;
  unsigned char red, green, blue;
  unsigned char alpha;  // 255 shown, 0 hidden
  // The texture name as read (without the tint prefix), kept so a billboard
  // whose picture did not load is still saved as the file had it.
  const char *texture_name;
};

extern GrowArray billboards;             // Billboard
extern GrowArray billboard_sort_index;   // two ints per billboard
extern int first_user_billboard;         // the editor's billboards start here

// Index of the new billboard; `texture_name` may carry the tint prefix or be
// nullptr for an untextured one (roost clods).
int billboard_add(float x, float height_offset, float z, float height, float aspect,
                  const char *texture_name);
// The same for a name read from the track file `file`: a name that may not
// be used is kept for saving, but nothing is loaded by it.
int billboard_add_from(float x, float height_offset, float z, float height, float aspect,
                       const char *texture_name, const char *file);
// Reads "billboards" records until one does not scan completely; `file`
// names the file in messages.
void billboards_read(Stream *stream, const char *file);
// Writes "billboards" into the track folder; 1, or 0 after the message.
int billboards_save(void);
// Frees both arrays; counts 0.
void billboards_free(void);
