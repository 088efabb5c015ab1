// The stability preset: one "Stability" value (0..100) sets the twelve
// sliders of the Advanced Stability Setup screen, so a player picks an overall
// amount of riding help and can still fine-tune its parts.
#pragma once

// Values outside 0..100 act as the nearer end.
void config_apply_stability(int stability);
