// State frames: one rider's whole state at one tick packed into 39 bytes
// (26 in the older layout), for replays and the network; the per-slot rings
// of received frames with interpolation between them; and dead reckoning of
// a frame-driven rider whose next frame has not come.
#pragma once

#include <cstdint>

#include "bike/rider.h"

enum {
  FRAME_SIZE_V4 = 26,
  FRAME_SIZE_V5 = 39,
  FRAME_VERSION = 5,
  SNAPSHOT_RING_SIZE = 128,
};

// Bytes of one frame of a layout version: 26 for 4, 39 for 5, else 0.
int frame_size(int version);
// The rider's rig as a version-5 frame.
void frame_pack(const Rider *rider, unsigned char out[FRAME_SIZE_V5]);
// Poses the rig from a frame (version 4 reads the 26-byte layout, any other
// the 39-byte one). steps > 0 also gives the bodies the velocities that
// carry the last pose to this one over that many ticks.
void frame_unpack(Rider *rider, const unsigned char *frame, int version, int steps);

// Row-major rotation matrix of the unit quaternion (w, x, y, z).
void bike_quat_to_matrix(float out[9], float w, float x, float y, float z);
// The angular velocity that turns orientation `from` into `to` in one tick;
// quaternions are (w, x, y, z).
void bike_rotation_between(float out[3], const float from[4], const float to[4]);
// Inner step of bike_rotation_between: axis n scaled by the angle that
// turns v into v + d about it.
void bike_axis_angle(float out[3], const float n[3], const float v[3], const float d[3]);

// The rings: per slot the last 128 frames received, with their ticks (-1 =
// empty entry) and the index of the newest.
extern unsigned char snapshot_frames[MAX_RIDERS][SNAPSHOT_RING_SIZE][FRAME_SIZE_V5];
extern int32_t snapshot_ticks[MAX_RIDERS][SNAPSHOT_RING_SIZE];
extern int32_t snapshot_newest[MAX_RIDERS];

// Every ring empty.
void snapshot_reset(void);
// Stores the frame of a tick newer than the newest; the newest tick again
// changes nothing.
void snapshot_append(int slot, int tick, const unsigned char frame[FRAME_SIZE_V5]);
// The slot's frame at the tick, interpolated between the stored frames
// around it; the live rider's state (or zeros) when the ring has nothing
// that old, the newest frame when the tick is past it.
void snapshot_frame_at(int slot, unsigned char out[FRAME_SIZE_V5], int tick);
// The frame between version-5 frames a and b at t (0 = a, 1 = b).
void frame_interpolate(unsigned char out[FRAME_SIZE_V5], const unsigned char a[FRAME_SIZE_V5],
                       const unsigned char b[FRAME_SIZE_V5], float t);

// Moves a frame-driven rider `steps` ticks on from its last unpacked pose at
// its frame's velocity, lifted out of the ground under the rear wheel.
void bike_extrapolate(Rider *rider, int steps);
