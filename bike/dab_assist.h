// At walking pace a bike cannot be balanced by steering: the rider puts a
// foot down. The dab assist turns the dab input into forces: it moves the
// foot out, rights a leaning bike with a push and a lift above the frame,
// and turns a stopped, leaning bike on the spot toward its line.
#pragma once

struct Rider;

// Where the rider's line heads (the computer riders' lines_target_point,
// depth 0 from outside): 1 with the point, 0 when there is none. The race
// set-up puts the lines' answer in; unset, no rider has a line to turn to.
extern int (*dab_assist_line_target)(const Rider *rider, int depth, float out[3]);

void bike_dab_assist(Rider *rider);
