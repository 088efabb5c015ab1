// Screenshots, recorded video frames and replay seeking.
#pragma once

// Asks for a screenshot of the frame being shown: it is read from the next
// frame drawn, before that frame is swapped (after a swap the back buffer
// holds nothing defined).
void screenshot_save(void);
// Called once a frame is drawn and before it is swapped: writes the asked
// screenshot as "@screenshot%03d.png". 1 when one was written.
int screenshot_take_pending(void);
// The number the next screenshot gets (0 until the first one looks at the
// existing files).
extern int screenshot_counter;

// "--record-video": standard output becomes the frames' own. A private copy
// of descriptor 1 carries them and descriptor 1 is pointed at standard
// error, so nothing else any library prints can land between frames. 0 when
// that could not be done (recording is then off).
int video_record_begin(void);
// Writes the frame just drawn to the video stream as one raw P6 image.
void video_frame_write(void);
// Stops recording and closes the stream.
void video_record_end(void);
// 1 while frames go out.
int video_recording(void);

// Moves a playing replay by that many seconds (negative rewinds).
void game_replay_seek(double seconds);
