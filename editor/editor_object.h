// Object editing: moving and turning timing gates; selecting, placing and
// deleting billboards; moving, turning, duplicating and deleting statues
// (the starting gates among them); placing, moving, turning and deleting
// ground decals. Each mode has a press action, a per-step action while the
// button is held and its keys.
#pragma once

// Statues and billboards standing in the rectangle (world units) set back
// on the ground after it was reshaped.
void editor_objects_reseat(float x0, float z0, float x1, float z1);

void editor_gate_press(void);
void editor_gate_step(void);

void editor_billboard_press(void);
void editor_billboard_step(void);
void editor_delete_billboard(void);
// The selected billboard's height above the ground, re-seated on it.
void editor_billboard_adjust_height(float delta);

void editor_pick_statue(void);
void editor_statue_step(void);
void editor_delete_statue(void);
void editor_duplicate_statue(void);

void editor_press_decal(void);
// A decal made from the selected one: at the pointer, or with `spaced` one
// spacing from the selected one toward the pointer.
void editor_add_decal(int spaced);
void editor_drag_decal(void);
// Every decal within the radius of the pointer; 0 means the pick radius.
void editor_delete_decals(float radius);
