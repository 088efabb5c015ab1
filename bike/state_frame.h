// State frames: a rider's state packed for replays and the network, and the
// per-slot rings of received frames. The packing comes with the replay and
// network work; until then no frame is applied.
#pragma once

struct Rider;

enum {
  FRAME_SIZE_V4 = 26,
  FRAME_SIZE_V5 = 39,
};

// Bytes of one frame of a format version.
int frame_size(int version);
// Puts the rider into the packed state; steps of extrapolation.
void frame_unpack(Rider *rider, const unsigned char *frame, int version, int steps);
// The slot's received frame for a tick, or nullptr.
const unsigned char *snapshot_frame_at(int slot, int tick);
// Dead-reckons a remote bike forward by that many ticks.
void bike_extrapolate(Rider *rider, int ticks);
