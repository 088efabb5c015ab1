// The layouts of the riding gear ("rider_body.png" and its skins) and the
// helmet ("rider_head.png" and its skins).
#pragma once

#include "tools/databuild/solid.h"

namespace rider_atlas {

const int SIZE = 512;
const AtlasRect JERSEY = {0, 0, 256, 256};  // torso: along it (u), round it (v)
const AtlasRect SLEEVE = {256, 0, 512, 128};
const AtlasRect GLOVE = {256, 128, 384, 256};
const AtlasRect COLLAR = {384, 128, 512, 256};
const AtlasRect PANTS = {0, 256, 256, 384};
const AtlasRect BOOT = {256, 256, 512, 384};
const AtlasRect BOOT_FOOT = {256, 384, 512, 512};

const int HEAD_SIZE = 256;
const AtlasRect SHELL = {0, 0, 256, 128};
const AtlasRect CHIN = {0, 128, 128, 192};
const AtlasRect VISOR = {128, 128, 256, 192};
const AtlasRect GOGGLE_FRAME = {0, 192, 64, 256};
const AtlasRect LENS = {64, 192, 128, 256};
const AtlasRect STRAP = {128, 192, 256, 256};

}  // namespace rider_atlas
