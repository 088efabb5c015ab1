// Geometric kernels of the program's own collision detection: circles,
// planes, spheres and tori (the wheels) against triangles of the ground.
// All arithmetic is in 32-bit floats, straight-line with bounded loops.
//
// Triangles are three vertices T0, T1, T2; n = (T1 - T0) x (T2 - T0) (not
// unit) defines the outside, and a point X is outside edge j (T_j to
// T_(j+1)) when (X - T_j) . (E_j x n) > 0. Depths are positive when the
// solids overlap.
#pragma once

// Nearest point of the circle (centre, axis, radius) to p. A point on or
// near the axis gets some point of the circle.
void contact_circle_nearest(float out[3], const float centre[3], const float axis[3],
                            float radius, const float p[3]);

// Intersection of the line (p, d) with the plane (q, n): 1 with the point,
// or 0 with p itself when the line is parallel to the plane.
int contact_line_plane(float out[3], const float p[3], const float d[3], const float q[3],
                       const float n[3]);

// Sphere against a triangle: the depth, with the contact point on the
// sphere's surface and the unit normal from the triangle toward the centre.
float contact_sphere_triangle(float out_point[3], float out_normal[3], const float centre[3],
                              float radius, const float triangle[3][3]);

// Torus (centre, unit axis, radius R of the tube's centre circle, tube
// radius r) against a triangle: the depth, point and normal. A torus clear
// of the triangle's plane that cannot reach the triangle gets a cheap
// non-positive bound instead of its exact (negative) depth.
float contact_torus_triangle(float out_point[3], float out_normal[3], const float centre[3],
                             const float axis[3], float R, float r,
                             const float triangle[3][3]);

// Distance from the torus' centre circle to the triangle's boundary (its
// three edges and the vertices against the filled disc), with the boundary
// point and a normal from the boundary toward the circle (of the distance's
// length when an edge is nearest, unit otherwise).
float contact_torus_edge(float out_point[3], float out_normal[3], const float centre[3],
                         const float axis[3], float R, float r, const float triangle[3][3],
                         const float normal[3]);
