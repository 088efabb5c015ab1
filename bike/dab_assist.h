// At walking pace a bike cannot be balanced by steering: the rider puts a
// foot down. The dab assist turns the dab input into forces: it moves the
// foot out, rights a leaning bike with a push and a lift above the frame,
// and turns a stopped, leaning bike on the spot toward its line.
#pragma once

struct Rider;

void bike_dab_assist(Rider *rider);
