// The track save and the POV-Ray scene export.
#include "editor/editor_save.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/grow_array.h"
#include "base/stream.h"
#include "editor/editor.h"
#include "gfx/mesh.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "terrain/billboard.h"
#include "terrain/statue.h"
#include "terrain/terrain.h"
#include "terrain/timing_gates.h"
#include "terrain/track.h"

// Saves the edited track as one batch and writes it out as a POV-Ray scene. editor_save runs its
// writers between the batch's begin and end calls, stops at the first failure and turns the
// batch's verdict into a status text. pov_export opens one stream and hands it to the statue,
// billboard and ground writers in turn. Both start from editor_track and do nothing to the disk
// unless the folder is savable.
enum { EDITOR_SAVE_MESSAGE_SIZE = 160 };

// Static, so the formatted text outlives the call that wrote it.
static char editor_save_message[EDITOR_SAVE_MESSAGE_SIZE];

static void pov_write_statues(Stream *s);
static void pov_write_billboards(Stream *s);
static void pov_write_ground(Stream *s, const Terrain *t);

int editor_save(void) {
  Terrain *t = editor_track;
  const char *failed = nullptr;
  // Only a plain folder name inside the data tree is written to, and the
  // writers put it in the home folder: a track from the archive is saved as
  // the home folder's copy, never over the archive.
  if (!t || !track_dir_savable()) {
    failed = "track folder";
  } else {
    track_save_batch_begin();
    struct {
      const char *file;
      // Null marks the terrain, whose writer needs the track as an argument and so can't share
      // this signature.
      int (*save)(void);
    } writers[] = {{"billboards", billboards_save},
                   {"timing_gates", timing_gates_save},
                   {"terrain", nullptr},
                   {"statues", statues_save}};
    for (const auto &w : writers) {
      int ok = w.save ? w.save() : terrain_save(t);
      if (ok) continue;
      // The terrain names its own file; the first name recorded stands.
      track_save_batch_fail(w.file);
      break;
    }
    // Runs after success and failure alike. The loop never sets `failed` itself, so this call
    // alone decides which result is reported below.
    track_save_batch_end(&failed);
  }
  if (!failed) {
    editor_status = "Saved!";
    return 1;
  }
  console_printf("Track not saved: '%s' could not be written", failed);
  snprintf(editor_save_message, sizeof editor_save_message, "Not saved: '%s' failed", failed);
  editor_status = editor_save_message;
  return 0;
}

void pov_export(void) {
  Terrain *t = editor_track;
  if (!t || !track_dir_savable()) return;
  TrackSave save;
  if (!track_save_begin(&save, "track.pov")) return;
  Stream *s = save.stream;
  // With no statues the `statues` identifier is left undeclared, while the billboards union is
  // written even when empty.
  if (statues.count > 0) pov_write_statues(s);
  pov_write_billboards(s);
  pov_write_ground(s, t);
  track_save_end(&save, 1);
}

void pov_write_ident(Stream *stream, const char *name) {
  if (name[0] == '@') name++;
  // The slash stays in and becomes the leading underscore, so "@statues/tree1.km" gives "_tree1".
  // A bare "1tree.png" gives "_1tree", as an identifier can't begin with a digit. The dot is
  // searched for from here on, so one in a folder name doesn't cut the text short.
  const char *start = strrchr(name, '/');
  if (!start) start = name;
  const char *end = strrchr(start, '.');
  if (!end) end = start + strlen(start);
  if (start < end && isdigit((unsigned char)start[0])) stream_putc(stream, '_');
  for (const char *p = start; p < end; p++)
    stream_putc(stream, isalnum((unsigned char)*p) ? *p : '_');
}

static void pov_write_statues(Stream *s) {
  for (int i = 0; i < statues.count; i++) {
    const Statue *st = (const Statue *)grow_array_at(&statues, i);
    if (!st->model) continue;
    const char *name = model_name(st->model);
    int seen = 0;
    // A model shared by several statues is declared once, by the first statue that uses it. Names
    // are compared because the identifier is built from the name.
    for (int j = 0; j < i && !seen; j++) {
      const Statue *other = (const Statue *)grow_array_at(&statues, j);
      seen = other->model && strcmp(model_name(other->model), name) == 0;
    }
    if (seen) continue;
    stream_printf(s, "#declare ");
    pov_write_ident(s, name);
    stream_printf(s, " = ");
    model_write_pov(st->model, s);
  }
  stream_printf(s, "#declare statues = union {\n");
  for (int i = 0; i < statues.count; i++) {
    const Statue *st = (const Statue *)grow_array_at(&statues, i);
    if (!st->model) continue;
    stream_printf(s, "\tobject {\n\t\t");
    pov_write_ident(s, model_name(st->model));
    stream_printf(s, "\n");
    const char *texture = texture_name(st->texture);
    if (texture) {
      // The length test keeps the suffix pointer inside the string; whatever doesn't end in ".ppm"
      // is announced as png.
      size_t length = strlen(texture);
      const char *kind = length >= 5 && strcmp(texture + length - 4, ".ppm") == 0 ? "ppm" : "png";
      stream_printf(s,
                    "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                    kind, texture[0] == '@' ? texture + 1 : texture);
    }
    const float *b = st->basis;
    // Writes the basis transposed, b[0], b[3], b[6] first. The last three numbers are the matrix's
    // own shift, left at 0 because the translate that follows places the statue.
    stream_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", b[0], b[3], b[6], b[1],
                  b[4], b[7], b[2], b[5], b[8]);
    stream_printf(s, "\t\ttranslate <%f,%f,%f>\n", st->x, st->y, st->z);
    stream_printf(s, "\t}\n");
  }
  stream_printf(s, "}\n");
}

// Each billboard calls a macro named after its picture, which the scene that
// includes the export supplies.
static void pov_write_billboards(Stream *s) {
  stream_printf(s, "#declare billboards = union {\n");
  for (int i = 0; i < billboards.count; i++) {
    const Billboard *b = (const Billboard *)grow_array_at(&billboards, i);
    const char *texture = texture_name(b->texture);
    if (!texture) continue;
    stream_printf(s, "object {\n\t");
    pov_write_ident(s, texture);
    stream_printf(s, "()\n\ttranslate <%f,%f,%f>\n", b->x, b->y, b->z);
    stream_printf(s, "}\n");
  }
  stream_printf(s, "}\n");
}

// The ground is the height image last saved with the track.
static void pov_write_ground(Stream *s, const Terrain *t) {
  stream_printf(s, "#declare ground = ");
  stream_printf(s, "height_field {\n\tpng \"terrain.png\"\n");
  // A height field fills the unit cube, so z is first mirrored to 1 - z, which keeps it within 0
  // to 1, and only then stretched. Image height 0 ends at min_height and 1 at max_height.
  stream_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->extent,
                t->max_height - t->min_height, t->extent);
  stream_printf(s, "\ttranslate <0,%f,0>\n}\n", t->min_height);
}
