/*
 * Turns a model name and four texture names into a complete Rider: textures, meshes, default
 * settings and a rig of ODE bodies and joints. bike_create copies the model into the Rider, checks
 * and loads the skins, and reloads a group with the model's own texture when its skin fails.
 * build_rig then composes the masses, places the bodies by the centres found, and only then
 * attaches the joints. The path helpers return new strings, or null when a name does not fit, and
 * the caller frees them. bike_free releases what belongs to the one Rider.
 */
#include "bike/bike.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/intern.h"
#include "base/mem.h"
#include "bike/bike_pose.h"
#include "bike/physics.h"
#include "gfx/gl_ext.h"
#include "gfx/model.h"
#include "gfx/texture.h"

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

static const BikeModel *find_or_fallback(const char *name) {
  const BikeModel *model = bike_model_find(name);
  if (model) return model;
  // An unknown name with "125" in it gets the first model whose name holds "125"; all others, null
  // included, look for "250f". If nothing matches, the first model of the null-ended list stays,
  // so that list must not be empty.
  const char *pattern = name && strstr(name, "125") ? "125" : "250f";
  model = bike_models[0];
  for (int i = 0; bike_models[i]; i++) {
    if (strstr(bike_models[i]->name, pattern)) {
      model = bike_models[i];
      break;
    }
  }
  console_printf("bike info for '%.20s' not found using '%.20s' instead", name ? name : "",
                 model->name);
  return model;
}

// Puts the texture's variant, from its first hyphen up to the second, between the stem of the base
// path and the suffix. Base "@frame.km", texture "@skins/cr125-factory-1.png" and suffix ".km"
// give "@frame-factory.km". A texture file name with fewer than two hyphens has no variant and
// gives null. The caller frees the result.
char *bike_variant_path(const char *base_path, const char *texture_name, const char *suffix) {
  if (!base_path || !texture_name || !suffix) return nullptr;
  const char *dot = strrchr(base_path, '.');
  // A dot followed by a slash belongs to a folder's name, so the path has no ending to replace.
  if (!dot || strchr(dot, '/')) return nullptr;
  const char *file = strrchr(texture_name, '/');
  file = file ? file + 1 : texture_name;
  const char *first = strchr(file, '-');
  if (!first) return nullptr;
  const char *second = strchr(first + 1, '-');
  if (!second) return nullptr;
  size_t stem = (size_t)(dot - base_path), variant = (size_t)(second - first),
         tail = strlen(suffix);
  char *out = (char *)mem_alloc(stem + variant + tail + 1);
  memcpy(out, base_path, stem);
  memcpy(out + stem, first, variant);
  // The extra byte copies the suffix's terminating zero along with it.
  memcpy(out + stem + variant, suffix, tail + 1);
  return out;
}

// Works only when the text ends in the suffix, otherwise null: "a/b.png" with ".png" and ".km"
// gives "a/b.km". The caller frees the result.
char *bike_replace_suffix(const char *text, const char *suffix, const char *replacement) {
  if (!text || !suffix || !replacement) return nullptr;
  size_t n = strlen(text), s = strlen(suffix), r = strlen(replacement);
  if (s > n || strcmp(text + n - s, suffix) != 0) return nullptr;
  char *out = (char *)mem_alloc(n - s + r + 1);
  memcpy(out, text, n - s);
  memcpy(out + n - s, replacement, r + 1);
  return out;
}

// Accepts a relative "@" name ending in ".png" whose file part begins with the prefix. With
// "wheels-", "@skins/wheels-red.png" passes, while "@/wheels-red.png" and "@../wheels-red.png" do
// not. A null name or a null prefix is refused.
int bike_skin_name_ok(const char *name, const char *prefix) {
  if (!name || name[0] != '@' || name[1] == '/' || name[1] == 0) return 0;
  if (strchr(name, '\\')) return 0;
  size_t n = strlen(name);
  if (n < 5 || strcmp(name + n - 4, ".png") != 0) return 0;
  for (const char *p = name + 1; *p;) {
    const char *end = strchr(p, '/');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    // Only a whole path part of two dots is refused; dots inside a longer name, as in "a..b.png",
    // are allowed.
    if (len == 2 && p[0] == '.' && p[1] == '.') return 0;
    if (!end) break;
    p = end + 1;
  }
  const char *file = strrchr(name, '/');
  file = file ? file + 1 : name + 1;
  return prefix && strncmp(file, prefix, strlen(prefix)) == 0;
}

// The prefix of a model's bike skins: its texture's stem and a hyphen.
static void bike_skin_prefix(const BikeModel *model, char *out, size_t size) {
  // "@cr125.png" gives "cr125-": the marker is skipped and the stem ends at the first dot.
  const char *path = model->bike_texture_path;
  if (path[0] == '@') path++;
  size_t n = strcspn(path, ".");
  // Leaves room for the hyphen and the terminating zero, so a 64-byte buffer holds at most 62
  // characters of stem.
  if (n + 2 > size) n = size - 2;
  memcpy(out, path, n);
  out[n] = '-';
  out[n + 1] = 0;
}

// A texture choice from outside the program is only ever one of our skin
// images; anything else gives the model's own texture.
static const char *checked_skin(const char *name, const char *prefix, const char *fallback) {
  // The model's own texture need not follow the skin naming, so it is let through by comparison. A
  // null name passes as null and a refused one becomes null; bike_create treats both as a texture
  // that was not found.
  if (!name || strcmp(name, fallback) == 0 || bike_skin_name_ok(name, prefix)) return name;
  console_printf("Warning: not a skin: '%.900s'", name);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------

// Loads a texture; 1 when it was found, whether or not a GL name was made.
static int load_texture(const char *name, int32_t *id) {
  *id = 0;
  // A null name is how a refused skin arrives; the zero returned makes bike_create take the
  // model's own texture.
  if (!name) return 0;
  *id = texture_load(name);
  return *id != 0 || texture_find(name) != nullptr;
}

// Loads the mesh that goes with a skin, trying the variant beside the base path and then the same
// file in the skin's folder. A skin without a variant uses the base path itself. When both variant
// files are missing the result is null, not the base mesh: falling back is left to the caller,
// which must change the texture as well.
Mesh *bike_load_model(const char *path, const char *texture_name, int warn) {
  if (!path) return nullptr;
  char *variant = texture_name ? bike_variant_path(path, texture_name, ".km") : nullptr;
  if (!variant) {
    Mesh *model = model_load(path);
    if (!model && warn) console_printf("Warning: Can't load %.900s", path);
    return model;
  }
  Mesh *model = model_load(variant);
  if (!model) {
    // For texture "@skins/cr125-factory-1.png" and variant "@frame-factory.km" the second try is
    // "@skins/frame-factory.km": the folder comes from the texture, the file name from the variant
    // without its marker.
    const char *slash = strrchr(texture_name, '/');
    if (slash) {
      const char *file = strrchr(variant, '/');
      if (file)
        file++;
      else
        file = variant[0] == '@' ? variant + 1 : variant;
      size_t folder = (size_t)(slash + 1 - texture_name), length = strlen(file);
      char *beside = (char *)mem_alloc(folder + length + 1);
      memcpy(beside, texture_name, folder);
      memcpy(beside + folder, file, length + 1);
      model = model_load(beside);
      if (!model && warn) console_printf("Warning: Can't load %.450s or %.450s", variant, beside);
      free(beside);
    } else if (warn) {
      console_printf("Warning: Can't load %.900s", variant);
    }
  }
  free(variant);
  return model;
}

static int find_map(const char *texture_name, const char *fallback_name, const char *kind,
                    int units) {
  // With fragment shaders in use, a map that would need more texture units than there are is not
  // even loaded.
  if (gl_has_fragment_shader && gl_texture_units < units) return 0;
  static const char *const endings[3] = {".seq", ".png", ".ppm"};
  const char *names[2] = {texture_name, fallback_name};
  for (const char *name : names) {
    if (!name) continue;
    const char *dot = strrchr(name, '.');
    if (!dot) continue;
    // The kind goes between stem and ending: "@cr125.png" with "_norm" tries "@cr125_norm.seq",
    // then ".png", then ".ppm". All three are tried for the texture's own name before the
    // fallback's.
    size_t stem = (size_t)(dot - name);
    for (const char *ending : endings) {
      size_t kl = strlen(kind), el = strlen(ending);
      char *candidate = (char *)mem_alloc(stem + kl + el + 1);
      memcpy(candidate, name, stem);
      memcpy(candidate + stem, kind, kl);
      memcpy(candidate + stem + kl, ending, el + 1);
      int32_t id;
      int found = load_texture(candidate, &id);
      free(candidate);
      // A texture that is found ends the search even if its id is 0, as load_texture reports the
      // two separately.
      if (found) return id;
    }
  }
  return 0;
}

// Asks for two texture units where the specular map asks for three, so with shaders and just two
// units a bike can have the first map but not the second.
int bike_find_normal_map(const char *texture_name, const char *fallback_name) {
  return find_map(texture_name, fallback_name, "_norm", 2);
}

int bike_find_specular_map(const char *texture_name, const char *fallback_name) {
  return find_map(texture_name, fallback_name, "_spec", 3);
}

static void find_maps(const char *name, const char *default_path, int32_t *normal,
                      int32_t *specular) {
  // The ".foo" ending never reaches a file name, because find_map cuts the fallback at its last
  // dot. Default "@cr125.png" and skin "@cr125-factory-1.png" make "@cr125-factory.foo", which is
  // searched as "@cr125-factory_norm.seq" and so on.
  char *variant = bike_variant_path(default_path, name, ".foo");
  if (variant) {
    *normal = bike_find_normal_map(name, variant);
    *specular = bike_find_specular_map(name, variant);
    free(variant);
  } else {
    *normal = bike_find_normal_map(name, default_path);
    *specular = bike_find_specular_map(name, default_path);
  }
}

// ---------------------------------------------------------------------------
// Masses
// ---------------------------------------------------------------------------

void bike_compose_wheel_mass(dMass *mass, const WheelGeometry *geometry) {
  // The wheel is a hub sphere with sixteen small spheres set around it in a ring, which puts the
  // tyre's mass out at the torus radius, where it counts most for the spin. Sixteen steps of pi /
  // 8 make one full circle.
  dMass tyre;
  dMatrix3 turn;
  dRFromAxisAndAngle(turn, 1, 0, 0, M_PI / 8);
  dMassSetSphereTotal(mass, geometry->hub_mass, geometry->hub_radius);
  // Each sphere carries a sixteenth, so the whole comes to hub_mass + tyre_mass.
  dMassSetSphereTotal(&tyre, geometry->tyre_mass / 16.0, geometry->tyre_radius);
  dMassTranslate(&tyre, 0, geometry->torus_radius, 0);
  for (int i = 0; i < 16; i++) {
    // Added before it is turned, so the first sphere sits straight above the hub and each later
    // one a step further about the x axis, the axle.
    dMassAdd(mass, &tyre);
    dMassRotate(&tyre, turn);
  }
}

void bike_compose_fork_mass(dMass *mass, const BikeModel *m) {
  dMass leg;
  // Two upright cylinders (direction 2 is y), half the mass each, stand either side of the centre
  // line and are tilted together at the end.
  double radius = m->fork_leg_spacing / 8.0, length = 2.0 / 3.0 * m->fork_length;
  dMassSetCylinderTotal(mass, m->fork_mass / 2.0, 2, radius, length);
  dMassTranslate(mass, m->fork_leg_spacing / 2.0, 0, 0);
  dMassSetCylinderTotal(&leg, m->fork_mass / 2.0, 2, radius, length);
  dMassTranslate(&leg, -m->fork_leg_spacing / 2.0, 0, 0);
  dMassAdd(mass, &leg);
  double dy = (double)m->fork_lower_pos[1] - m->fork_upper_pos[1];
  double dz = (double)m->fork_lower_pos[2] - m->fork_upper_pos[2];
  dMatrix3 rake;
  // Turning about x by an angle takes the y axis to a line of slope dz / dy equal to its tangent.
  // With dy = -2 and dz = 0.5 the angle is atan(-0.25), about -14 degrees. The two fork positions
  // must differ in height, or the division fails.
  dRFromAxisAndAngle(rake, 1, 0, 0, atan(dz / dy));
  dMassRotate(mass, rake);
}

void bike_compose_swingarm_mass(dMass *mass, const BikeModel *m) {
  const float *rear = m->rear_wheel_geometry.pos, *pivot = m->swingarm_pivot;
  double d[3] = {(double)rear[0] - pivot[0], (double)rear[1] - pivot[1],
                 (double)rear[2] - pivot[2]};
  // The boxes are as long as the distance from pivot to rear wheel and lie along z until the final
  // turn.
  double length = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  double side = m->frame_box[0] / 4.0;
  dMass box;
  dMassSetBoxTotal(mass, m->swingarm_mass, side, side, length);
  dMassTranslate(mass, m->frame_box[0] / 2.0, 0, 0);
  dMassSetBoxTotal(&box, m->swingarm_mass, side, side, length);
  dMassTranslate(&box, -m->frame_box[0] / 2.0, 0, 0);
  dMassAdd(mass, &box);
  dMatrix3 slope;
  // A positive turn about x takes the z axis downwards, hence the minus sign: a wheel below and
  // behind the pivot, d[1] = -0.5 and d[2] = -2, needs -atan(0.25), about -14 degrees.
  dRFromAxisAndAngle(slope, 1, 0, 0, -atan(d[1] / d[2]));
  dMassRotate(mass, slope);
}

// The engine takes a mass only about the body's origin: the composed mass
// moves to its own centre, and that offset is where the body is placed.
static void set_centred_mass(Rider *rider, int body, dMass *mass) {
  // The centre has to be saved before the translation, which brings mass->c to zero.
  for (int k = 0; k < 3; k++) rider->mass_offset[body][k] = mass->c[k];
  dMassTranslate(mass, -mass->c[0], -mass->c[1], -mass->c[2]);
  dBodySetMass(rider->bodies[body], mass);
}

// Gives a wheel body new mass figures without touching a Rider's stored offset. The ring is
// symmetric about the hub, so the centre is already at the origin but for rounding, and the shift
// removes that.
void bike_wheel_mass(dBodyID body, const WheelGeometry *geometry) {
  dMass mass;
  bike_compose_wheel_mass(&mass, geometry);
  dMassTranslate(&mass, -mass.c[0], -mass.c[1], -mass.c[2]);
  dBodySetMass(body, &mass);
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

static float midpoint(const float range[2]) { return range[0] + 0.5f * (range[1] - range[0]); }

// Fills the adjustable settings from the Rider's own copy of the model, so that copy must be in
// place first.
void bike_setup_defaults(Rider *rider) {
  const BikeModel *m = &rider->model;
  // Fewer than three teeth counts as three, which also keeps the division from meeting zero.
  // Sprockets of 13 and 49 give a final drive of about 3.77.
  float front = m->front_sprocket < 3 ? 3 : m->front_sprocket;
  float rear = m->rear_sprocket < 3 ? 3 : m->rear_sprocket;
  rider->final_drive = rear / front;
  rider->fork_compression = m->fork_compression_base;
  rider->fork_rebound = m->fork_rebound_base;
  // Spring rates and preloads start halfway along their ranges, so 40 to 60 gives 50; the oil
  // level starts at the first value of its range.
  rider->fork_spring_rate = midpoint(m->fork_spring_range);
  rider->fork_preload = midpoint(m->fork_preload_range);
  rider->fork_oil_level = m->fork_oil_level_range[0];
  rider->shock_compression = m->shock_compression_base;
  rider->shock_rebound = m->shock_rebound_base;
  rider->shock_spring_rate = midpoint(m->shock_spring_range);
  rider->shock_preload = midpoint(m->shock_preload_range);
  rider->rider_yspring = 0.5f;
  rider->rider_ydamping = 0.5f;
  rider->rider_zspring = 0.5f;
  rider->rider_zdamping = 0.5f;
  rider->roll_damping = 60;
  rider->leveling = 20;
  rider->roll_limit_factor = 10;
  rider->roll_limit_angle = (float)(M_PI / 4);
  rider->steering_damping = 45;
  rider->steering_strength = 75;
  rider->max_steering_force = 400;
  rider->direct_steering = 1;
  rider->slow_damping_speed = 0;
  rider->slow_damping_factor = 1;
  rider->land_damping_falloff = 0.25f;
  rider->land_damping_factor = 2;
  rider->auto_clutch_rpms = 5000;
  rider->brake_torque = 250;
  rider->rear_brake_torque = 250;
  float b = DAB_SPEED_BASE;
  // Takes 30, held between b + 1 and b + 15: a base of 10 gives 25, 20 gives 30 and 35 gives 36.
  rider->max_dab_speed = b + 1 > 30 ? b + 1 : (b + 15 < 30 ? b + 15 : 30);
  rider->flags = RIDER_FLAGS_DEFAULT;
}

// ---------------------------------------------------------------------------
// Assembly
// ---------------------------------------------------------------------------

static void wheel_contact_init(WheelContact *wheel, dBodyID body, const WheelGeometry *geometry) {
  // Clears the contact state first, so only the fields set below start non-zero; the axis begins
  // along x, like the axle hinges.
  memset(wheel, 0, sizeof *wheel);
  wheel->body = body;
  wheel->axis[0] = 1;
  wheel->torus_radius = geometry->torus_radius;
  wheel->tyre_radius = geometry->tyre_radius;
}

// The suspension stops sit a hair beyond the reference pose, so a rig fresh
// from a reset is inside its travel rather than exactly on a stop: the
// solver fails on a stop row that is exactly met with nothing moving, and
// then drops the rest of the step's constraints (a bike dropped onto the
// gate with the rider pushing down fell through the ground).
static const double SUSPENSION_STOP_SLACK = 1.0 / 1048576.0;

// Builds in a fixed order: bodies, masses, placing, joints. The masses yield the offsets that the
// placing depends on, and a joint takes the pose of its bodies when it is anchored as its zero, so
// anchoring before placing would shift all the stops.
static void build_rig(Rider *rider) {
  const BikeModel *m = &rider->model;
  for (int i = 0; i < RIDER_BODIES; i++) rider->bodies[i] = dBodyCreate(physics_world);
  // Wheels turn far within one step; the finite mode integrates such rotation more accurately than
  // ODE's default small-angle update.
  dBodySetFiniteRotationMode(rider->bodies[BODY_FRONT_WHEEL], 1);
  dBodySetFiniteRotationMode(rider->bodies[BODY_REAR_WHEEL], 1);

  dMass mass;
  // Two thirds of the rider's weight ride on the frame and one third on the rider body: 75 becomes
  // 50 and 25, and the sum is unchanged.
  dMassSetBoxTotal(&mass, m->frame_mass + 2.0 / 3.0 * m->rider_mass, m->frame_box[0],
                   m->frame_box[1], m->frame_box[2]);
  set_centred_mass(rider, BODY_FRAME, &mass);
  dMassSetSphereTotal(&mass, m->rider_mass / 3.0, 1.0);
  set_centred_mass(rider, BODY_RIDER, &mass);
  bike_compose_wheel_mass(&mass, &m->front_wheel_geometry);
  set_centred_mass(rider, BODY_FRONT_WHEEL, &mass);
  bike_compose_wheel_mass(&mass, &m->rear_wheel_geometry);
  set_centred_mass(rider, BODY_REAR_WHEEL, &mass);
  bike_compose_fork_mass(&mass, m);
  // Copied before the first call, which moves the mass to its own centre; reusing it for the lower
  // fork would record an offset of zero.
  dMass fork = mass;
  set_centred_mass(rider, BODY_FORK_UPPER, &mass);
  set_centred_mass(rider, BODY_FORK_LOWER, &fork);
  bike_compose_swingarm_mass(&mass, m);
  set_centred_mass(rider, BODY_SWINGARM, &mass);

  // Joints are set up in the reference pose, with the bodies where their
  // masses put them.
  bike_place_reference(rider);

  dBodyID *b = rider->bodies;
  dJointID *j = rider->joints;
  const float *front = m->front_wheel_geometry.pos, *rear = m->rear_wheel_geometry.pos;
  // The steering axis points up the fork, from lower to upper. It need not have unit length, as
  // ODE normalises joint axes.
  double steer[3] = {(double)m->fork_upper_pos[0] - m->fork_lower_pos[0],
                     (double)m->fork_upper_pos[1] - m->fork_lower_pos[1],
                     (double)m->fork_upper_pos[2] - m->fork_lower_pos[2]};

  // The axle hinges are anchored at the wheel centres and turn about x, with no stops, so the
  // wheels spin freely.
  j[JOINT_FRONT_AXLE] = dJointCreateHinge(physics_world, nullptr);
  dJointAttach(j[JOINT_FRONT_AXLE], b[BODY_FORK_LOWER], b[BODY_FRONT_WHEEL]);
  dJointSetHingeAnchor(j[JOINT_FRONT_AXLE], front[0], front[1], front[2]);
  dJointSetHingeAxis(j[JOINT_FRONT_AXLE], 1, 0, 0);

  j[JOINT_REAR_AXLE] = dJointCreateHinge(physics_world, nullptr);
  dJointAttach(j[JOINT_REAR_AXLE], b[BODY_SWINGARM], b[BODY_REAR_WHEEL]);
  dJointSetHingeAnchor(j[JOINT_REAR_AXLE], rear[0], rear[1], rear[2]);
  dJointSetHingeAxis(j[JOINT_REAR_AXLE], 1, 0, 0);

  j[JOINT_STEERING] = dJointCreateHinge(physics_world, nullptr);
  dJointAttach(j[JOINT_STEERING], b[BODY_FORK_UPPER], b[BODY_FRAME]);
  dJointSetHingeAnchor(j[JOINT_STEERING], m->fork_upper_pos[0], m->fork_upper_pos[1],
                       m->fork_upper_pos[2]);
  dJointSetHingeAxis(j[JOINT_STEERING], steer[0], steer[1], steer[2]);
  // Limits the steering to 45 degrees either way of straight ahead.
  dJointSetHingeParam(j[JOINT_STEERING], dParamLoStop, -M_PI / 4);
  dJointSetHingeParam(j[JOINT_STEERING], dParamHiStop, M_PI / 4);

  j[JOINT_FORK_SLIDER] = dJointCreateSlider(physics_world, nullptr);
  // With the upper body first and the axis pointing up, closing the fork reads as a negative
  // position. That is why the travel is the low stop and the reference pose, at zero, is the fully
  // extended end.
  dJointAttach(j[JOINT_FORK_SLIDER], b[BODY_FORK_UPPER], b[BODY_FORK_LOWER]);
  dJointSetSliderAxis(j[JOINT_FORK_SLIDER], steer[0], steer[1], steer[2]);
  dJointSetSliderParam(j[JOINT_FORK_SLIDER], dParamBounce, 0);
  dJointSetSliderParam(j[JOINT_FORK_SLIDER], dParamLoStop, -m->fork_travel);
  dJointSetSliderParam(j[JOINT_FORK_SLIDER], dParamHiStop, SUSPENSION_STOP_SLACK);

  j[JOINT_SWINGARM] = dJointCreateHinge(physics_world, nullptr);
  dJointAttach(j[JOINT_SWINGARM], b[BODY_SWINGARM], b[BODY_FRAME]);
  dJointSetHingeAnchor(j[JOINT_SWINGARM], m->swingarm_pivot[0], m->swingarm_pivot[1],
                       m->swingarm_pivot[2]);
  dJointSetHingeParam(j[JOINT_SWINGARM], dParamBounce, 0);
  dJointSetHingeAxis(j[JOINT_SWINGARM], 1, 0, 0);
  // Hinge stops are angles in radians, so swingarm_travel is an angle here, where fork_travel is a
  // length.
  dJointSetHingeParam(j[JOINT_SWINGARM], dParamLoStop, -m->swingarm_travel);
  dJointSetHingeParam(j[JOINT_SWINGARM], dParamHiStop, SUSPENSION_STOP_SLACK);

  j[JOINT_RIDER] = dJointCreateHinge2(physics_world, nullptr);
  dJointAttach(j[JOINT_RIDER], b[BODY_RIDER], b[BODY_FRAME]);
  // The anchor lies far off at z = -50, so a rider near z = 0 turning about x moves almost
  // straight up and down: one unit of height is only about 1.1 degrees.
  dJointSetHinge2Anchor(j[JOINT_RIDER], 0, m->rider_pos[1], -50);
  // The axes are given together: one at a time, the first could meet the
  // default second axis.
  dVector3 axis1 = {0, 1, 1, 0}, axis2 = {1, 0, 0, 0};
  dJointSetHinge2Axes(j[JOINT_RIDER], axis1, axis2);
  // Equal stops at zero lock the turn about the first axis and leave the one about x free.
  dJointSetHinge2Param(j[JOINT_RIDER], dParamLoStop, 0);
  dJointSetHinge2Param(j[JOINT_RIDER], dParamHiStop, 0);

  // ODE keeps these pointers and writes the joint forces through them at each step, so the Rider
  // must not be moved or freed while its joints exist.
  for (int i = 0; i < RIDER_JOINTS; i++) dJointSetFeedback(j[i], &rider->joint_feedback[i]);
}

Rider *bike_create(const char *name, int slot, const char *number, const char *rider_texture,
                   const char *head_texture, const char *bike_texture,
                   const char *wheel_texture) {
  const BikeModel *model = find_or_fallback(name);
  // The world is made on first use; the bodies created later need it.
  if (!physics_world) physics_create_world();
  Rider *rider = (Rider *)mem_alloc(sizeof(Rider));
  // Starts from zero so that an unset number is an empty string and unset ids and pointers read as
  // none.
  memset(rider, 0, sizeof *rider);
  rider->model = *model;
  const BikeModel *m = &rider->model;

  char bike_prefix[64];
  bike_skin_prefix(m, bike_prefix, sizeof bike_prefix);
  // All four names are checked before any file is opened, each against the prefix of its own kind.
  // From here on a name may be null.
  bike_texture = checked_skin(bike_texture, bike_prefix, m->bike_texture_path);
  wheel_texture = checked_skin(wheel_texture, "wheels-", m->wheel_texture_path);
  rider_texture = checked_skin(rider_texture, "rider_body-", m->rider_texture_path);
  head_texture = checked_skin(head_texture, "rider_head-", m->head_texture_path);

  rider->frame_shape = shape_new(m->frame_shape_path);
  rider->fork_upper_shape = shape_new(m->fork_upper_shape_path);
  rider->fork_lower_shape = shape_new(m->fork_lower_shape_path);
  rider->swingarm_shape = shape_new(m->swingarm_shape_path);
  rider->rider_shape = shape_new(m->rider_shape_path);
  rider->front_wheel_shape = shape_new(m->front_wheel_shape_path);
  rider->rear_wheel_shape = shape_new(m->rear_wheel_shape_path);

  int bike_found = load_texture(bike_texture, &rider->bike_texture);
  int wheel_found = load_texture(wheel_texture, &rider->wheel_texture);
  int rider_found = load_texture(rider_texture, &rider->rider_texture);
  int head_found = load_texture(head_texture, &rider->head_texture);

  // Meshes are loaded in groups that share a texture, so a fallback can replace the texture and
  // its whole group together and no part keeps the shape of a skin that was dropped.
  auto load_bike_group = [&](const char *texture) {
    rider->frame_model = bike_load_model(m->frame_model_path, texture, 1);
    rider->side_plates_model = bike_load_model(m->side_plates_model_path, texture, 1);
    rider->fork_upper_model = bike_load_model(m->fork_upper_model_path, texture, 1);
    rider->front_plate_model = bike_load_model(m->front_plate_model_path, texture, 1);
    rider->fork_lower_model = bike_load_model(m->fork_lower_model_path, texture, 1);
    rider->swingarm_model = bike_load_model(m->swingarm_model_path, texture, 1);
  };
  auto load_wheel_group = [&](const char *texture) {
    rider->front_wheel_model = bike_load_model(m->front_wheel_model_path, texture, 1);
    rider->rear_wheel_model = bike_load_model(m->rear_wheel_model_path, texture, 1);
  };
  auto load_rider_group = [&](const char *texture) {
    // The number plate and the fp mesh may be missing without a warning, and the fallback test
    // below does not look at them.
    rider->rider_plate_model = bike_load_model(m->rider_plate_model_path, texture, 0);
    rider->rider_body_model = bike_load_model(m->rider_body_model_path, texture, 1);
    rider->rider_body_fp_model = bike_load_model(m->rider_body_fp_model_path, texture, 0);
  };
  auto load_head_group = [&](const char *texture) {
    rider->head_model = bike_load_model(m->head_model_path, texture, 1);
  };
  load_bike_group(bike_texture);
  load_wheel_group(wheel_texture);
  load_rider_group(rider_texture);
  load_head_group(head_texture);

  // Only the frame mesh decides for this group: other missing bike parts leave their pointers null
  // and the skin stays.
  if (!bike_found || !rider->frame_model) {
    bike_texture = m->bike_texture_path;
    load_texture(bike_texture, &rider->bike_texture);
    load_bike_group(bike_texture);
  }
  // Either wheel mesh missing sends both wheels back to the model's own texture, so front and rear
  // still match.
  if (!wheel_found || !rider->front_wheel_model || !rider->rear_wheel_model) {
    wheel_texture = m->wheel_texture_path;
    load_texture(wheel_texture, &rider->wheel_texture);
    load_wheel_group(wheel_texture);
  }
  if (!rider_found || !rider->rider_body_model) {
    rider_texture = m->rider_texture_path;
    load_texture(rider_texture, &rider->rider_texture);
    load_rider_group(rider_texture);
  }
  if (!head_found || !rider->head_model) {
    head_texture = m->head_texture_path;
    load_texture(head_texture, &rider->head_texture);
    load_head_group(head_texture);
  }
  // Recorded after the fallbacks, so the names tell what is really in use and not what was asked
  // for.
  rider->bike_texture_name = string_intern(bike_texture);
  rider->wheel_texture_name = string_intern(wheel_texture);
  rider->rider_texture_name = string_intern(rider_texture);
  rider->head_texture_name = string_intern(head_texture);

  if (number) {
    strncpy(rider->number, number, RIDER_NUMBER_SIZE - 1);
    // strncpy leaves no terminator when the number fills the field, so a long one is cut and
    // closed here.
    rider->number[RIDER_NUMBER_SIZE - 1] = 0;
  }
  // The counter's growth across the call is the cost of this one texture; bike_free subtracts the
  // same figure, which keeps the total balanced.
  int memory_before = texture_memory_used;
  rider->number_texture =
      texture_create_text(rider->number, BIKE_NUMBER_TEXTURE_SIZE, BIKE_NUMBER_TEXTURE_SIZE);
  rider->number_texture_bytes = texture_memory_used - memory_before;

  // Looked up from the final names, so a skin that was dropped does not leave its surface maps on
  // the model's own texture.
  find_maps(bike_texture, m->bike_texture_path, &rider->bike_normal_map,
            &rider->bike_specular_map);
  find_maps(wheel_texture, m->wheel_texture_path, &rider->wheel_normal_map,
            &rider->wheel_specular_map);
  find_maps(rider_texture, m->rider_texture_path, &rider->rider_normal_map,
            &rider->rider_specular_map);
  find_maps(head_texture, m->head_texture_path, &rider->head_normal_map,
            &rider->head_specular_map);

  rider->engine_inertia = m->engine_inertia;
  // The wheel contacts below store body handles, so the rig has to exist before them.
  build_rig(rider);
  wheel_contact_init(&rider->front_wheel, rider->bodies[BODY_FRONT_WHEEL], &m->front_wheel_geometry);
  wheel_contact_init(&rider->rear_wheel, rider->bodies[BODY_REAR_WHEEL], &m->rear_wheel_geometry);

  grow_array_create(&rider->lap_ticks, sizeof(int32_t));
  grow_array_create(&rider->recording[0], LINE_SAMPLE_SIZE);
  grow_array_create(&rider->recording[1], LINE_SAMPLE_SIZE);
  grow_array_create(&rider->autopilot_line, LINE_SAMPLE_SIZE);

  bike_setup_defaults(rider);
  dMass mass;
  double total = 0;
  for (int i = 0; i < RIDER_BODIES; i++) {
    // Summed from the bodies themselves, so the total is the mass the simulation moves, not a
    // figure worked out again from the model.
    dBodyGetMass(rider->bodies[i], &mass);
    total += mass.mass;
  }
  rider->total_mass = (float)total;
  bike_reset(rider);
  rider->slot = slot;
  return rider;
}

// Releases what this Rider alone holds; the meshes and the skin textures are not touched here.
// Null is accepted.
void bike_free(Rider *rider) {
  if (!rider) return;
  for (int i = 0; i < RIDER_BODIES; i++)
    if (rider->bodies[i]) dBodyDestroy(rider->bodies[i]);
  // Destroying a body only detaches its joints in ODE, so they still have to be destroyed one by
  // one. Both must go before the Rider, which holds the joints' feedback storage.
  for (int i = 0; i < RIDER_JOINTS; i++)
    if (rider->joints[i]) dJointDestroy(rider->joints[i]);
  grow_array_free(&rider->lap_ticks);
  grow_array_free(&rider->recording[0]);
  grow_array_free(&rider->recording[1]);
  grow_array_free(&rider->autopilot_line);
  // Without a GL name there is nothing to delete and no GL call is made; the byte count is still
  // taken back below.
  if (rider->number_texture) {
    GLuint id = (GLuint)rider->number_texture;
    glDeleteTextures(1, &id);
  }
  texture_memory_used -= rider->number_texture_bytes;
  // Each Rider got its own shapes from shape_new; free accepts a null one.
  free(rider->frame_shape);
  free(rider->fork_upper_shape);
  free(rider->fork_lower_shape);
  free(rider->swingarm_shape);
  free(rider->rider_shape);
  free(rider->front_wheel_shape);
  free(rider->rear_wheel_shape);
  free(rider);
}
