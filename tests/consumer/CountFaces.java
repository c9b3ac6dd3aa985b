import com.kiv.android.lyn.face.trace.traceFaceEngine;
import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.ImageIO;

/**
 * A consumer of the installed jar and JNI library: tracks a picture shown as
 * a still preview for a few frames and prints the faces of the last one.
 *   java -Djava.library.path=LIBDIR -cp lynFaceEngine.jar:. CountFaces picture.png [expected]
 */
public class CountFaces {
  public static void main(String[] args) throws Exception {
    BufferedImage picture = ImageIO.read(new File(args[0]));
    int w = picture.getWidth() & ~1;
    int h = picture.getHeight() & ~1;
    byte[] nv21 = new byte[w * h * 3 / 2];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int rgb = picture.getRGB(x, y);
        int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
        nv21[y * w + x] = (byte) ((77 * r + 150 * g + 29 * b + 128) >> 8);
      }
    }
    java.util.Arrays.fill(nv21, w * h, nv21.length, (byte) 128);
    traceFaceEngine tracker = new traceFaceEngine();
    tracker.Init(4, 3);
    int faces = 0;
    for (int frame = 0; frame < 9; ++frame) {
      faces = tracker.Run(nv21, w, h, 0, 1);
    }
    System.out.println(args[0] + ": " + faces + " faces");
    for (int i = 0; i < faces; ++i) {
      traceFaceEngine.FaceROI f = tracker.getFaceROI(i);
      System.out.println("  face " + i + ": " + f.Left + " " + f.Top + " " + f.Right + " " + f.Bottom);
    }
    tracker.Release();
    if (args.length > 1 && faces != Integer.parseInt(args[1])) {
      System.exit(1);
    }
  }
}
