// The sky box's face layout, shared by the sky drawing and the data-set
// builder that paints the faces, so the two can never disagree about which
// way an image lies on the cube.
//
// Faces in the order of the track's sky textures: north (z = -1), east
// (x = +1), south (z = +1), west (x = -1), up (y = +1). Each face image is
// seen from inside the box, upright and not mirrored:
//   - the four side faces as a viewer standing in the box and facing them
//     sees them: image top toward +y;
//   - the up face as that viewer sees it after facing north and tipping the
//     head back: its bottom edge joins the top edge of the north face, image
//     right is +x.
// Face coordinates (u, v) run from -1 to +1, u to the image's right and v
// toward the image's bottom row. `sky_face_direction` turns them into the
// (unnormalised) direction from the box's centre.
//
// The drawing insets its texture coordinates by SKY_FACE_INSET on every
// side, so a face's corners sit SKY_FACE_INSET inside the image; the builder
// paints the outermost texels with the directions just beyond the face, and
// neighbouring faces meet without a seam either way.
#pragma once

enum {
  SKY_FACE_NORTH = 0,
  SKY_FACE_EAST = 1,
  SKY_FACE_SOUTH = 2,
  SKY_FACE_WEST = 3,
  SKY_FACE_UP = 4,
  SKY_FACE_COUNT = 5,
};

#define SKY_FACE_INSET (1.0f / 128.0f)

// Direction through face coordinates (u, v) of a face.
inline void sky_face_direction(int face, float u, float v, float out[3]) {
  switch (face) {
    case SKY_FACE_NORTH: out[0] = u; out[1] = -v; out[2] = -1.0f; break;
    case SKY_FACE_EAST: out[0] = 1.0f; out[1] = -v; out[2] = u; break;
    case SKY_FACE_SOUTH: out[0] = -u; out[1] = -v; out[2] = 1.0f; break;
    case SKY_FACE_WEST: out[0] = -1.0f; out[1] = -v; out[2] = -u; break;
    default: out[0] = u; out[1] = 1.0f; out[2] = -v; break;
  }
}

// Texture coordinate (s along u, t along v, t = 0 the image's top row) of a
// face coordinate, with the inset of the drawing.
inline float sky_face_texcoord(float face_coordinate) {
  return SKY_FACE_INSET + (face_coordinate + 1.0f) * 0.5f * (1.0f - 2.0f * SKY_FACE_INSET);
}

// The inverse: the face coordinate a texture coordinate shows (beyond -1..1
// in the inset margin).
inline float sky_face_coordinate(float texcoord) {
  return (texcoord - SKY_FACE_INSET) / (1.0f - 2.0f * SKY_FACE_INSET) * 2.0f - 1.0f;
}

// Corner k (0..3) of a face as the sky box draws it: the unit-cube vertex
// (scale it by the box's half-size) and its inset texture coordinates. The
// four corners run counter-clockwise as seen from inside the box, so the
// faces are front faces for a viewer at the centre.
inline void sky_face_corner(int face, int k, float vertex[3], float texcoord[2]) {
  static const float corners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};
  sky_face_direction(face, corners[k][0], corners[k][1], vertex);
  texcoord[0] = sky_face_texcoord(corners[k][0]);
  texcoord[1] = sky_face_texcoord(corners[k][1]);
}
