// Counting the humps of the ground met along a way: a hump is a top a foot
// or more above the hollows either side of it. The riders of the tools feed
// it the heights they sample ahead and slow down over a row of them.
#pragma once

struct HumpCount {
  int humps = 0;
  float low = 1e30f, top = -1e30f;
  bool rising = true;
};

inline void hump_count_add(HumpCount *c, float h) {
  if (c->rising) {
    if (h > c->top) c->top = h;
    if (c->top - h >= 1.0f && c->top - c->low >= 1.0f) {
      c->humps++;
      c->rising = false;
      c->low = h;
    }
    if (h < c->low) c->low = h;
  } else {
    if (h < c->low) c->low = h;
    if (h - c->low >= 1.0f) {
      c->rising = true;
      c->top = h;
    }
  }
}
