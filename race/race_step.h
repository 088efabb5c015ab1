// The race clock, stepped once per tick by the race step.
#pragma once

// Ticks since the race was set up.
extern int race_tick;
