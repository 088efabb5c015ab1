#include "bike/state_frame.h"

int frame_size(int version) { return version == 4 ? FRAME_SIZE_V4 : FRAME_SIZE_V5; }
void frame_unpack(Rider *, const unsigned char *, int, int) {}
const unsigned char *snapshot_frame_at(int, int) { return nullptr; }
void bike_extrapolate(Rider *, int) {}
