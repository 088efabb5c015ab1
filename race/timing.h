// Timing: gate crossings and lap lists, the down check, the finish rules,
// the live and final classification with cut-track penalties, and the
// results file.
#pragma once

struct Rider;
struct RaceOrderEntry;

// Per tick per simulated rider, from the race step.
void race_rider_progress(Rider *rider);
// Rebuilds race_order; may make the race final and write "@results.txt".
void race_classify(void);
// Ticks the classified riders typically take from one lap-list entry to a
// later one (7680 when none gives a sample).
int race_section_time(int start, int end);
// For array_sort: negative when a ranks ahead.
int results_compare(const void *a, const void *b);
// The lap-list entry's checkpoint index, or -1 when the lists cannot give
// one (no lap data, or an index outside the checkpoints).
int timing_entry_checkpoint(int entry);
// 1 when the lap-list entry closes a lap.
int timing_entry_closes_lap(int entry);
// Ticks of cut-track penalty the rider's lap list earns: where gates were
// missed, the time short of what the section takes plus one second.
int timing_cut_track_penalty(const Rider *rider);
// Writes "@results.txt" from race_results; 1 when it was written.
int results_write(void);
