// Bike assembly: a ready rider record from a bike model name, a slot, a
// number and four texture choices: the rig of seven bodies and six joints
// on the rigid-body engine, its collision shapes, part models, textures and
// number plate, the default set-up and the reference pose.
#pragma once

#include "bike/bike_model.h"
#include "bike/rider.h"

struct Mesh;

enum {
  BIKE_NUMBER_TEXTURE_SIZE = 128,
};

// Never NULL. An unknown name falls back (with a message) to the first
// model whose key holds "125" (when the name does) or "250f". Texture
// arguments are "@" skin names or NULL for the model's own; a name that is
// not one of ours is not used. Makes physics_world when there is none yet.
Rider *bike_create(const char *name, int slot, const char *number, const char *rider_texture,
                   const char *head_texture, const char *bike_texture,
                   const char *wheel_texture);
// Destroys the rig, shapes, number plate and lists, then the record.
void bike_free(Rider *rider);
void bike_setup_defaults(Rider *rider);
void bike_wheel_mass(dBodyID body, const WheelGeometry *geometry);

// The wheel, fork and swingarm mass records that bike_create composes,
// centred on their body's origin.
void bike_compose_wheel_mass(dMass *mass, const WheelGeometry *geometry);
void bike_compose_fork_mass(dMass *mass, const BikeModel *model);
void bike_compose_swingarm_mass(dMass *mass, const BikeModel *model);

// base path without its extension + the texture's variant ("-red" of
// "tr250-red-custom.png") + suffix; NULL without an extension or a variant.
// The caller frees it.
char *bike_variant_path(const char *base_path, const char *texture_name, const char *suffix);
// A part model, or its variant for the texture when the texture names one.
Mesh *bike_load_model(const char *path, const char *texture_name, int warn);
int bike_find_normal_map(const char *texture_name, const char *fallback_name);
int bike_find_specular_map(const char *texture_name, const char *fallback_name);
// text without the suffix + replacement when text ends with suffix, else
// NULL; the caller frees it.
char *bike_replace_suffix(const char *text, const char *suffix, const char *replacement);
// 1 when the name can only be a skin image of ours: an "@" name without
// ".." segments, ending in ".png", whose file name begins with the prefix.
int bike_skin_name_ok(const char *name, const char *prefix);
