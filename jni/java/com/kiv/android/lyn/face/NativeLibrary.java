package com.kiv.android.lyn.face;

import java.io.File;

/**
 * Loads the native lynFaceEngine library once per process.
 *
 * <p>Order: the file named by the system property {@code lynface.library.path}
 * (or the environment variable {@code LYNFACE_LIBRARY}), when set; else the
 * library by name from {@code java.library.path}
 * ({@code System.loadLibrary("lynFaceEngine")}, as on Android and for an
 * installed library); else {@code liblynFaceEngine.so} next to this jar (the
 * build tree). When none is found, an {@link UnsatisfiedLinkError} names the
 * library and the places searched.
 */
public final class NativeLibrary {
  public static final String NAME = "lynFaceEngine";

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
      File file = new File(path).getAbsoluteFile();
      if (!file.isFile()) {
        throw new UnsatisfiedLinkError(
            "lynFaceEngine: native library " + file + " (lynface.library.path or LYNFACE_LIBRARY) does not exist");
      }
      System.load(file.getPath());
      loaded = true;
      return;
    }
    UnsatisfiedLinkError byName;
    try {
      System.loadLibrary(NAME);
      loaded = true;
      return;
    } catch (UnsatisfiedLinkError e) {
      byName = e;
    }
    File beside = besideJar();
    if (beside != null && beside.isFile()) {
      System.load(beside.getAbsolutePath());
      loaded = true;
      return;
    }
    UnsatisfiedLinkError missing = new UnsatisfiedLinkError(
        "lynFaceEngine: native library " + System.mapLibraryName(NAME)
            + " not found on java.library.path (" + System.getProperty("java.library.path") + ")"
            + (beside != null ? " nor next to the jar (" + beside.getParent() + ")" : "")
            + "; add its folder to -Djava.library.path or name the file with -Dlynface.library.path");
    missing.initCause(byName);
    throw missing;
  }

  private static File besideJar() {
    try {
      File jar = new File(NativeLibrary.class.getProtectionDomain().getCodeSource().getLocation().toURI());
      return new File(jar.getParentFile(), System.mapLibraryName(NAME));
    } catch (Exception | LinkageError e) {
      return null;
    }
  }
}
