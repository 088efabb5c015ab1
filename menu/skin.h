// Skin lists: the texture variants of the riding gear, the helmet, the chosen
// bike and the wheels, found among the data names, as the choices of the four
// graphics records with the data names that race set-up loads.
#pragma once

#include "base/grow_array.h"

// Entry i of a names list is the text of choice i, entry i of the paths list
// the "@" data name of its image. Entry 0 is "default" with no path: the
// model's own texture. Elements are const char *, interned.
extern GrowArray skin_body_names, skin_body_paths;
extern GrowArray skin_head_names, skin_head_paths;
extern GrowArray skin_bike_names, skin_bike_paths;
extern GrowArray skin_wheel_names, skin_wheel_paths;

// Rebuilds one pair from every data name "<folders>/<prefix><skin>.png",
// in data-name order; normal and specular maps are not skins.
void skin_list_build(GrowArray *paths, GrowArray *names, const char *prefix);

// Rebuilds the bike pair for the current bike choice and hands it to the
// "Bike Graphics" record, whose value goes back to "default".
void skin_bike_rebuild(void);
// Builds all four pairs and gives each its record, at start-up.
void skin_lists_build_all(void);
