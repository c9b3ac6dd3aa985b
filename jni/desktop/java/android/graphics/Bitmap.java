package android.graphics;

/**
 * Desktop stand-in of Android's {@code android.graphics.Bitmap}, enough for
 * the best-photo binding and its tests: pixels are ARGB ints
 * ({@code 0xAARRGGBB}) in an int array, read by the native stand-in of the
 * Android bitmap calls. Not part of the Android build.
 */
public final class Bitmap {
  /** Pixel formats; nativeInt is the Android bitmap format code. */
  public enum Config {
    ALPHA_8(8),
    RGB_565(4),
    ARGB_8888(1);

    final int nativeInt;

    Config(int nativeInt) {
      this.nativeInt = nativeInt;
    }
  }

  private final int mWidth;
  private final int mHeight;
  private final Config mConfig;
  private int[] mPixels;
  private boolean mRecycled;

  private Bitmap(int width, int height, Config config) {
    if (width <= 0 || height <= 0) {
      throw new IllegalArgumentException("width and height must be > 0");
    }
    mWidth = width;
    mHeight = height;
    mConfig = config;
    mPixels = new int[Math.multiplyExact(width, height)];
  }

  public static Bitmap createBitmap(int width, int height, Config config) {
    return new Bitmap(width, height, config);
  }

  public static Bitmap createBitmap(int[] colors, int width, int height, Config config) {
    Bitmap b = new Bitmap(width, height, config);
    b.setPixels(colors, 0, width, 0, 0, width, height);
    return b;
  }

  public int getWidth() {
    return mWidth;
  }

  public int getHeight() {
    return mHeight;
  }

  public Config getConfig() {
    return mConfig;
  }

  public int getPixel(int x, int y) {
    check(x, y, 1, 1);
    return mPixels[y * mWidth + x];
  }

  public void setPixel(int x, int y, int color) {
    check(x, y, 1, 1);
    mPixels[y * mWidth + x] = color;
  }

  /** Copies width x height colours from pixels (row stride) to (x, y). */
  public void setPixels(int[] pixels, int offset, int stride, int x, int y, int width, int height) {
    check(x, y, width, height);
    for (int j = 0; j < height; ++j) {
      System.arraycopy(pixels, offset + j * stride, mPixels, (y + j) * mWidth + x, width);
    }
  }

  public void getPixels(int[] pixels, int offset, int stride, int x, int y, int width, int height) {
    check(x, y, width, height);
    for (int j = 0; j < height; ++j) {
      System.arraycopy(mPixels, (y + j) * mWidth + x, pixels, offset + j * stride, width);
    }
  }

  /** Frees the pixels; locking them fails afterwards. */
  public void recycle() {
    mRecycled = true;
    mPixels = null;
  }

  public boolean isRecycled() {
    return mRecycled;
  }

  private void check(int x, int y, int width, int height) {
    if (mRecycled) {
      throw new IllegalStateException("bitmap recycled");
    }
    if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > mWidth || y + height > mHeight) {
      throw new IllegalArgumentException("outside the bitmap");
    }
  }
}
