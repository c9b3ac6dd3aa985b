package com.kiv.android.lyn.face;

import java.io.File;

/**
 * Loads the native lynFaceEngine library once per process.
 *
 * <p>Order: the file named by the system property {@code lynface.library.path}
 * (or the environment variable {@code LYNFACE_LIBRARY}); then
 * {@code liblynFaceEngine.so} next to this jar; then the system library path
 * ({@code System.loadLibrary("lynFaceEngine")}).
 */
public final class NativeLibrary {
  private static boolean loaded;

  private NativeLibrary() {}

  public static synchronized void load() {
    if (loaded) {
      return;
    }
    String path = System.getProperty("lynface.library.path");
    if (path == null || path.isEmpty()) {
      path = System.getenv("LYNFACE_LIBRARY");
    }
    if (path != null && !path.isEmpty()) {
      System.load(new File(path).getAbsolutePath());
      loaded = true;
      return;
    }
    try {
      File jar = new File(NativeLibrary.class.getProtectionDomain().getCodeSource().getLocation().toURI());
      File beside = new File(jar.getParentFile(), System.mapLibraryName("lynFaceEngine"));
      if (beside.isFile()) {
        System.load(beside.getAbsolutePath());
        loaded = true;
        return;
      }
    } catch (Exception | LinkageError ignored) {
      // fall through to the system library path
    }
    System.loadLibrary("lynFaceEngine");
    loaded = true;
  }
}
