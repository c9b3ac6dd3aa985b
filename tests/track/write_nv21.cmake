# Writes OUT: three 4 x 4 NV21 frames (72 bytes) for the lynface track smoke test.
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPEAT "abcdefghijklmnopqrstuvwx" 3 _frames)
  file(WRITE ${OUT} "${_frames}")
endif()
