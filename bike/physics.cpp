#include "bike/physics.h"

dWorldID physics_world = nullptr;
dJointGroupID contact_group = nullptr;

static int physics_engine_ready = 0;

void physics_create_world(void) {
  if (physics_world) return;
  if (!physics_engine_ready) {
    dInitODE2(0);
    physics_engine_ready = 1;
  }
  physics_world = dWorldCreate();
  dWorldSetGravity(physics_world, 0, PHYSICS_GRAVITY, 0);
  contact_group = dJointGroupCreate(0);
}

void physics_destroy_world(void) {
  if (contact_group) {
    dJointGroupDestroy(contact_group);
    contact_group = nullptr;
  }
  if (physics_world) {
    dWorldDestroy(physics_world);
    physics_world = nullptr;
  }
}

void physics_shutdown(void) {
  physics_destroy_world();
  if (physics_engine_ready) {
    dCloseODE();
    physics_engine_ready = 0;
  }
}
