// Saving the edited track into its folder in the home folder, all files or
// none, and the export of the track as a scene for the POV-Ray ray tracer.
#pragma once

struct Stream;

// Writes the billboards, timing gates, terrain files and statues; 1 when
// every file was replaced, else 0 with every old file kept and the failed
// file named on the message line and in the status.
int editor_save(void);
// Writes "track.pov" into the track's folder in the home folder.
void pov_export(void);
// A POV-Ray identifier made from a file name ("@statues/tree1.km" gives
// "_tree1").
void pov_write_ident(Stream *stream, const char *name);
