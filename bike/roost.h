// Roost: the dirt a spinning rear wheel throws and the clods that fly from
// it. Until the particles exist no clod is thrown.
#pragma once

struct Rider;

// Throws this tick's roost of one rider; simulated 0 for a replayed one.
void roost_emit_bike(Rider *rider, int simulated);
// Moves the flying clods one tick.
void roost_step(void);
// No clod flies: every clod back on the free list, billboards untextured.
void roost_reset(void);
