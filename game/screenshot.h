// Screenshots, recorded video frames and replay seeking.
#pragma once

void screenshot_save(void);
// Writes the frame just drawn to standard output ("--record-video").
void video_frame_write(void);
// Moves a playing replay by that many seconds.
void game_replay_seek(double seconds);
