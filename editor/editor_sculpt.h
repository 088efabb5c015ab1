// Sculpting: the Raise, Lower, Smooth, Smudge and Snap brushes, the four
// gradient brushes that stamp a height profile along a line or around a
// point, and the placing and editing of that profile. Brushes work relative
// to the reference heights of the last undo level.
#pragma once

// One application of the brush of the current mode (Raise .. Smudge and the
// four gradient brushes) at the pointer.
void editor_brush_apply(void);
// One application of Snap at the pointer.
void editor_snap_apply(void);

// Height of the reference surface built from every `step`-th sample only (a
// power of two) at a point in sample units.
float editor_height_at_level(int step, float gx, float gz);
// Height of the reference surface at a world point.
float editor_height_bilinear(float x, float z);

// The profile's height at a distance along it.
float editor_profile_value(float t);
// The profile value for a world point by its distance along P0 -> P1, and by
// its radial distance from P0.
float editor_gradient_linear(float x, float z);
float editor_gradient_radial(float x, float z);
float editor_profile_slope(int i);
// Largest distance of the inner points of `count` points from `first` from
// their chord.
float editor_profile_deviation(int first, int count);
// Drops points that lie within the tolerance of a straight stretch.
void editor_profile_simplify(void);
// The profile sampled from the ground along P0 -> P1.
void editor_profile_sample(void);

// Gradient Placement: handle picking, dragging and the release that samples.
void editor_gradient_press(void);
void editor_gradient_step(void);
void editor_gradient_release(void);
// Gradient Edit: point picking and inserting, dragging.
void editor_profile_press(void);
void editor_profile_step(void);
// The profile flattened to its two ends at height 0.
void editor_profile_flatten(void);
// The selected point's segment between straight and curved.
void editor_profile_toggle_kind(void);
