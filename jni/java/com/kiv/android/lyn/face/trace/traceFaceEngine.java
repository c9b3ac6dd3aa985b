package com.kiv.android.lyn.face.trace;

import com.kiv.android.lyn.face.NativeLibrary;

/**
 * Face tracker for camera preview frames.
 *
 * <p>Call {@link #Init} once, then {@link #Run} for every preview frame (its
 * luminance plane comes first in the byte array, as a preview callback
 * delivers NV21 frames), read {@link #getFaceNum} and, per face,
 * {@link #getFaceROI} and {@link #getEyeROI}; call {@link #Release} at the end.
 * The native state is process-wide: calls from several threads are served one
 * at a time, but all instances share one tracker, so use one per camera stream.
 */
public class traceFaceEngine {
  static {
    NativeLibrary.load();
  }

  /** One face rectangle in preview coordinates; Right and Bottom are exclusive. */
  public static class FaceROI {
    public int Left;
    public int Top;
    public int Right;
    public int Bottom;
  }

  /** The two eye centres; left is the eye with the smaller x. */
  public static class EyeROI {
    public int leftX;
    public int leftY;
    public int rightX;
    public int rightY;
  }

  /** Face limit and detection interval in frames (0 keeps the stored value, at first 1 and 10). Returns 1. */
  public native int Init(int maxFace, int interval);

  /** Frees the tracker's records. Returns 1. */
  public native int Release();

  /**
   * Tracks one frame: camera 1 mirrors it, orientation 1 none, 2 the 90 turn, 3 the 180
   * turn, other the 270 turn. Returns the number of faces, or -1 when the array is null or
   * shorter than width * height.
   */
  public native int Run(byte[] frame, int width, int height, int camera, int orientation);

  /** Face rectangle of face index of the last frame (zeros outside the faces). */
  public native FaceROI getFaceROI(int index);

  /** Eye centres of face index of the last frame (zeros outside the faces). */
  public native EyeROI getEyeROI(int index);

  /** Number of faces of the last frame. */
  public native int getFaceNum();
}
