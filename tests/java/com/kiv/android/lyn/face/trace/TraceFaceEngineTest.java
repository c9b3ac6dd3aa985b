package com.kiv.android.lyn.face.trace;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.ImageIO;
import org.junit.After;
import org.junit.Assume;
import org.junit.Before;
import org.junit.Test;

public class TraceFaceEngineTest {
  private static final int W = 640;
  private static final int H = 480;
  private traceFaceEngine engine;

  /** NV21 preview frame: a smooth luminance texture, grey chroma. */
  private static byte[] frame(int w, int h, int shift) {
    byte[] f = new byte[w * h * 3 / 2];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double v = 100 + 40 * Math.sin((x + shift) / 9.0 + y / 13.0) + 30 * Math.cos(y / 7.0 - x / 17.0);
        f[y * w + x] = (byte) (int) v;
      }
    }
    for (int i = w * h; i < f.length; ++i) {
      f[i] = (byte) 128;
    }
    return f;
  }

  @Before
  public void setUp() {
    engine = new traceFaceEngine();
    assertEquals(1, engine.Init(2, 5));
  }

  @After
  public void tearDown() {
    assertEquals(1, engine.Release());
    assertEquals(0, engine.getFaceNum());
  }

  private void checkFaces(int n) {
    assertEquals(n, engine.getFaceNum());
    for (int i = 0; i < n; ++i) {
      traceFaceEngine.FaceROI r = engine.getFaceROI(i);
      traceFaceEngine.EyeROI e = engine.getEyeROI(i);
      assertNotNull(r);
      assertNotNull(e);
      assertTrue(r.Right > r.Left && r.Bottom > r.Top);
    }
  }

  @Test
  public void runsASequenceOfPreviewFrames() {
    for (int t = 0; t < 12; ++t) {
      int n = engine.Run(frame(W, H, 2 * t), W, H, 0, 1);
      assertTrue(n >= 0);
      if (t < 2) {
        assertEquals("faces are confirmed at the end of the first cycle", 0, n);
      }
      checkFaces(n);
    }
  }

  @Test
  public void orientationAndCameraChanges() {
    byte[] f = frame(W, H, 0);
    int[][] steps = {{0, 1}, {1, 1}, {1, 2}, {0, 3}, {0, 4}, {1, 0}};
    for (int[] s : steps) {
      for (int t = 0; t < 4; ++t) {
        int n = engine.Run(f, W, H, s[0], s[1]);
        assertTrue(n >= 0);
        checkFaces(n);
      }
    }
    // A new orientation restarts tracking: nothing is published on its first frame.
    assertEquals(0, engine.Run(f, W, H, 1, 3));
    // Portrait previews and a new size work too.
    byte[] p = frame(H, W, 0);
    assertTrue(engine.Run(p, H, W, 1, 2) >= 0);
  }

  @Test
  public void nullAndShortArraysAreRefused() {
    assertEquals(-1, engine.Run(null, W, H, 0, 1));
    assertEquals(-1, engine.Run(new byte[W * H - 1], W, H, 0, 1));
    assertEquals(-1, engine.Run(new byte[16], 0, H, 0, 1));
    assertEquals(-1, engine.Run(new byte[16], -4, -4, 0, 1));
    assertEquals(-1, engine.Run(new byte[16], 65536, 65536, 0, 1));
    // The luminance plane alone is enough.
    assertTrue(engine.Run(new byte[W * H], W, H, 0, 1) >= 0);
    traceFaceEngine.FaceROI r = engine.getFaceROI(99);
    assertNotNull(r);
    assertEquals(0, r.Left + r.Top + r.Right + r.Bottom);
    traceFaceEngine.EyeROI e = engine.getEyeROI(-1);
    assertNotNull(e);
    assertEquals(0, e.leftX + e.rightX);
  }

  @Test
  public void followsAFacePictureWhenTheDetectorFindsIt() throws Exception {
    String shared = System.getProperty("lynface.shared.dir", "");
    File pic = new File(shared, "datasets/lfw/faces/George_W_Bush/George_W_Bush_0001.jpg");
    Assume.assumeTrue("dataset pictures not available", pic.isFile());
    BufferedImage img = ImageIO.read(pic);
    assertNotNull(img);
    int s = 2;  // 140 x 140 face picture shown at 280 x 280
    int found = 0;
    for (int t = 0; t < 20; ++t) {
      byte[] f = frame(W, H, 0);
      int ox = 120 + 4 * t;
      int oy = 100;
      for (int y = 0; y < img.getHeight() * s; ++y) {
        for (int x = 0; x < img.getWidth() * s; ++x) {
          int rgb = img.getRGB(x / s, y / s);
          f[(oy + y) * W + ox + x] = (byte) ((((rgb >> 16) & 255) + ((rgb >> 8) & 255) + (rgb & 255)) / 3);
        }
      }
      int n = engine.Run(f, W, H, 0, 1);
      checkFaces(n);
      if (n > 0) {
        ++found;
        traceFaceEngine.FaceROI r = engine.getFaceROI(0);
        int cx = (r.Left + r.Right) / 2;
        int cy = (r.Top + r.Bottom) / 2;
        assertTrue("box centre on the picture at frame " + t,
            cx >= ox && cx < ox + 280 && cy >= oy && cy < oy + 280);
      }
    }
    System.out.println("frames with the face found: " + found + " of 20");
    assertTrue("face held on most frames after the first cycle: " + found, found >= 12);
  }

  @Test
  public void twoTrackersOnTwoThreadsRunClean() throws Exception {
    // Each thread starts, runs and releases its own tracker over and over; the
    // native state is shared, so without the library's lock one thread's
    // release frees the frame buffers the other's rotation reads.
    final Throwable[] failure = new Throwable[1];
    Thread[] threads = new Thread[2];
    for (int k = 0; k < 2; ++k) {
      final int id = k;
      threads[k] = new Thread(() -> {
        try {
          traceFaceEngine own = new traceFaceEngine();
          byte[] f = frame(W, H, 5 * id);
          for (int round = 0; round < 8; ++round) {
            assertEquals(1, own.Init(2, 2));
            for (int t = 0; t < 6; ++t) {
              int n = own.Run(f, W, H, id, 1 + (t + id) % 4);
              assertTrue(n >= 0);
              own.getFaceNum();
              assertNotNull(own.getFaceROI(0));
              assertNotNull(own.getEyeROI(0));
            }
            assertEquals(1, own.Release());
          }
        } catch (Throwable e) {
          synchronized (failure) {
            failure[0] = e;
          }
        }
      });
      threads[k].start();
    }
    for (Thread t : threads) {
      t.join();
    }
    if (failure[0] != null) {
      throw new AssertionError("tracker thread failed", failure[0]);
    }
  }
}
