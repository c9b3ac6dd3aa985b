// Quarter turns of the tracking paths (track_rotate.cc), internal helpers.
#ifndef LYNFACE_TRACK_TRACK_ROTATE_H
#define LYNFACE_TRACK_TRACK_ROTATE_H

// Whether HPR_rotate_flip_Y keeps the frame's width for an orientation code:
// code 1 (as it is) and 3 (the 180 turn) do; 2 and every other code (4, but
// also 0, 5, -1, ...) turn by a quarter, so the result is as wide as the
// frame is tall. The one rule for the turn and for every caller that sizes
// the turned frame.
inline bool track_TurnKeepsWidth(int orientation) { return orientation == 1 || orientation == 3; }

#endif
