// The layout shared by every bike skin ("<stem>.png", its alternates and
// its normal and specular maps) and the parts that map it.
#pragma once

#include "tools/databuild/solid.h"

namespace bike_atlas {

const int SIZE = 512;
const AtlasRect PLASTIC_SIDE = {0, 0, 256, 128};  // tank and shrouds, seen from the side
const AtlasRect PLASTIC = {256, 0, 512, 128};     // fenders, fork guards
const AtlasRect SEAT = {0, 128, 128, 256};
const AtlasRect FRAME = {128, 128, 256, 256};
const AtlasRect ENGINE = {256, 128, 384, 256};
const AtlasRect EXHAUST = {384, 128, 512, 256};
const AtlasRect PLATE = {0, 256, 128, 384};  // number plate backgrounds
const AtlasRect RADIATOR = {128, 256, 256, 384};
const AtlasRect BLACK = {256, 256, 384, 384};
const AtlasRect ALLOY = {384, 256, 512, 384};
const AtlasRect FORK_TUBE = {0, 384, 128, 512};
const AtlasRect CHROME = {128, 384, 256, 512};
const AtlasRect SILENCER = {256, 384, 384, 512};
const AtlasRect SPRING = {384, 384, 512, 512};

// The side view that PLASTIC_SIDE covers (world z and y of the reference
// pose).
const float SIDE_Z0 = 2.0f, SIDE_Z1 = 4.0f, SIDE_Y0 = 1.9f, SIDE_Y1 = 3.5f;

}  // namespace bike_atlas
