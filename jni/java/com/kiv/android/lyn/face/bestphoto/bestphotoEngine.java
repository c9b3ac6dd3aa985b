package com.kiv.android.lyn.face.bestphoto;

import android.graphics.Bitmap;
import com.kiv.android.lyn.face.NativeLibrary;

/**
 * Best photo of a burst of bitmaps.
 *
 * <p>Call {@link #Init} with the number of pictures, {@link #Run} once per
 * picture (ARGB_8888 bitmaps), {@link #getBestphotoOrder} for the picture
 * numbers best first, and {@link #Release} at the end. The native state is
 * process-wide: use one instance from one thread.
 */
public class bestphotoEngine {
  static {
    NativeLibrary.load();
  }

  /**
   * Starts a burst of n pictures. The records are made on the first call after a
   * {@link #Release}; a later Init keeps them (and the first burst size).
   */
  public native void Init(int n);

  /**
   * Scores picture pic (0 .. n - 1) of the burst: width and height are the bitmap's size.
   * A bitmap of another format than ARGB_8888, one that cannot be locked, one smaller
   * than width x height or a picture number outside the burst leaves the scores as they were.
   */
  public native void Run(Bitmap bitmap, int width, int height, int pic);

  /** Picture numbers, best first (sharpest, then open eyes and smiles). */
  public native int[] getBestphotoOrder();

  /** Frees the records; a second Release does nothing. */
  public native void Release();
}
