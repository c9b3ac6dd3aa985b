package com.kiv.android.lyn.face.bestphoto;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;

import android.graphics.Bitmap;
import java.awt.image.BufferedImage;
import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.imageio.ImageIO;
import org.junit.After;
import org.junit.Assume;
import org.junit.Before;
import org.junit.Test;

public class BestphotoEngineTest {
  private bestphotoEngine engine;

  @Before
  public void setUp() {
    engine = new bestphotoEngine();
    engine.Release();  // a fresh burst for every test
  }

  @After
  public void tearDown() {
    engine.Release();
    engine.Release();  // twice: nothing left to free
  }

  /** Stripes of the given period blurred by a box of radius r: ARGB pixels. */
  private static int[] stripes(int w, int h, int period, int r, int tint) {
    int[] row = new int[w];
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int k = -r; k <= r; ++k) {
        int xx = Math.min(w - 1, Math.max(0, x + k));
        sum += (xx / period) % 2 == 0 ? 30 : 220;
      }
      row[x] = sum / (2 * r + 1);
    }
    int[] p = new int[w * h];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int v = row[x];
        int g = Math.min(255, v + tint);
        p[y * w + x] = 0xFF000000 | (v << 16) | (g << 8) | (255 - v);
      }
    }
    return p;
  }

  private static Bitmap bitmap(int[] argb, int w, int h) {
    return Bitmap.createBitmap(argb, w, h, Bitmap.Config.ARGB_8888);
  }

  private static int[] argbOf(BufferedImage img) {
    int w = img.getWidth();
    int h = img.getHeight();
    return img.getRGB(0, 0, w, h, null, 0, w);
  }

  private static int[] runTool(List<Path> files) throws Exception {
    String tool = System.getProperty("lynface.tool");
    Assume.assumeTrue("lynface tool not built", tool != null);
    assertEquals("lynface tool " + tool, true, new File(tool).canExecute());
    List<String> cmd = new ArrayList<>();
    cmd.add(tool);
    cmd.add("bestphoto");
    cmd.add("--json");
    for (Path f : files) {
      cmd.add(f.toString());
    }
    ProcessBuilder pb = new ProcessBuilder(cmd);
    pb.redirectErrorStream(false);
    pb.redirectError(ProcessBuilder.Redirect.DISCARD);
    Process p = pb.start();
    StringBuilder out = new StringBuilder();
    try (BufferedReader r =
        new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
      String line;
      while ((line = r.readLine()) != null) {
        out.append(line);
      }
    }
    assertEquals(0, p.waitFor());
    Matcher m = Pattern.compile("\"order\": \\[([0-9, ]*)\\]").matcher(out);
    assertEquals(true, m.find());
    return Arrays.stream(m.group(1).split(", ")).mapToInt(Integer::parseInt).toArray();
  }

  @Test
  public void burstRanksAsTheCommandLine() throws Exception {
    // Drawn pictures at several sharpness levels, and the sample photographs
    // when the shared data is there; each is written as PNG so that the tool
    // reads exactly the pixels the bitmaps hold.
    List<int[]> pixels = new ArrayList<>();
    List<int[]> sizes = new ArrayList<>();
    int[][] drawn = {{600, 400, 8, 0}, {600, 400, 8, 2}, {400, 600, 8, 5}, {640, 480, 16, 1}};
    for (int[] d : drawn) {
      pixels.add(stripes(d[0], d[1], d[2], d[3], 10));
      sizes.add(new int[] {d[0], d[1]});
    }
    String shared = System.getProperty("lynface.shared.dir");
    if (shared != null) {
      File[] samples = new File(shared, "datasets/samples/pictures").listFiles();
      if (samples != null) {
        Arrays.sort(samples);
        for (File f : samples) {
          BufferedImage img = ImageIO.read(f);
          if (img != null && pixels.size() < 10) {
            pixels.add(argbOf(img));
            sizes.add(new int[] {img.getWidth(), img.getHeight()});
          }
        }
      }
    }
    Path dir = Files.createTempDirectory("bestphoto");
    List<Path> files = new ArrayList<>();
    int n = pixels.size();
    engine.Init(n);
    for (int i = 0; i < n; ++i) {
      int w = sizes.get(i)[0];
      int h = sizes.get(i)[1];
      BufferedImage img = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
      img.setRGB(0, 0, w, h, pixels.get(i), 0, w);
      Path f = dir.resolve(String.format("p%02d.png", i));
      ImageIO.write(img, "png", f.toFile());
      files.add(f);
      Bitmap b = bitmap(pixels.get(i), w, h);
      engine.Run(b, w, h, i);
      assertEquals("the pixels are handed back unchanged", pixels.get(i)[w + 1], b.getPixel(1, 1));
    }
    int[] order = engine.getBestphotoOrder();
    assertNotNull(order);
    assertEquals(n, order.length);
    assertEquals("the sharp stripes beat their blurred copies", true,
        indexOf(order, 0) < indexOf(order, 1) && indexOf(order, 1) < indexOf(order, 2));
    int[] expected = runTool(files);
    assertArrayEquals(expected, order);
    for (Path f : files) {
      Files.delete(f);
    }
    Files.delete(dir);
  }

  private static int indexOf(int[] a, int v) {
    for (int i = 0; i < a.length; ++i) {
      if (a[i] == v) {
        return i;
      }
    }
    return -1;
  }

  @Test
  public void refusedBitmapsLeaveNoScore() {
    // Picture 0 is always the sharper one, but each variant is refused; the
    // weaker picture 1 then ranks first (picture 0 keeps sharpness 0).
    int w = 320;
    int h = 240;
    int[] sharp = stripes(w, h, 4, 0, 0);
    int[] soft = stripes(w, h, 32, 0, 0);  // fewer edges
    Bitmap rgb565 = Bitmap.createBitmap(w, h, Bitmap.Config.RGB_565);
    rgb565.setPixels(sharp, 0, w, 0, 0, w, h);
    Bitmap recycled = bitmap(sharp, w, h);
    recycled.recycle();
    Bitmap small = bitmap(stripes(w - 1, h, 4, 0, 0), w - 1, h);
    Object[][] cases = {
      {"RGB_565", rgb565, w, h},
      {"cannot be locked", recycled, w, h},
      {"narrower than the width passed", small, w, h},
      {"null bitmap", null, w, h},
      {"no pixels", bitmap(sharp, w, h), 0, h},
    };
    for (Object[] c : cases) {
      engine.Release();
      engine.Init(2);
      engine.Run(bitmap(soft, w, h), w, h, 1);
      engine.Run((Bitmap) c[1], (Integer) c[2], (Integer) c[3], 0);
      assertArrayEquals((String) c[0], new int[] {1, 0}, engine.getBestphotoOrder());
    }
    // Accepted, picture 0 wins.
    engine.Run(bitmap(sharp, w, h), w, h, 0);
    assertArrayEquals(new int[] {0, 1}, engine.getBestphotoOrder());
  }

  @Test
  public void burstSizeMisuse() {
    int w = 64;
    int h = 48;
    assertEquals(0, engine.getBestphotoOrder().length);  // no burst yet
    engine.Init(3);
    for (int pic : new int[] {-1, 3, 99}) {
      engine.Run(bitmap(stripes(w, h, 4, 0, 0), w, h), w, h, pic);  // outside: ignored
    }
    engine.Run(bitmap(stripes(w, h, 4, 0, 0), w, h), w, h, 2);
    assertArrayEquals(new int[] {2, 0, 1}, engine.getBestphotoOrder());
    // A second Init keeps the first burst: the order covers its three pictures.
    engine.Init(5);
    assertEquals(3, engine.getBestphotoOrder().length);
    engine.Init(2);
    assertArrayEquals(new int[] {2, 0}, engine.getBestphotoOrder());
    engine.Release();
    engine.Init(0);  // no burst: nothing to rank
    assertEquals(0, engine.getBestphotoOrder().length);
  }
}
