/* Desktop stand-in of the NDK's bitmap calls over the Java stand-in class
 * android.graphics.Bitmap (jni/desktop/java): the bitmap's ARGB ints are
 * handed out as the bytes an Android bitmap of that format holds (R, G, B, A
 * per pixel for RGBA_8888; 16-bit words for RGB_565; one byte for A_8) and
 * written back on unlock. Compiled into desktop builds only, so that the
 * best-photo binding runs unchanged in a desktop JVM. */
#include <android/bitmap.h>

#include <stdlib.h>
#include <string.h>

/* One node per locked bitmap. Size and format are copied at lock time, so unlock can compare them
   with the bitmap's current fields before it writes pixels back. */
typedef struct Lock {
  jobject bitmap; /* global reference */
  unsigned char* bytes;
  uint32_t width, height, stride;
  int32_t format;
  struct Lock* next;
} Lock;

/* Newest lock first: lockPixels pushes a node at the head and unlockPixels unlinks and frees it. */
static Lock* g_locks = NULL;

static int Fields(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info, jintArray* pixels,
                  jboolean* recycled) {
  jclass cls = (*env)->GetObjectClass(env, bitmap);
  if (!cls) goto fail;
  /* Most JNI calls must not be made while an exception is pending. Each lookup therefore runs only
     if the one before it succeeded, and the single test of fc covers the whole chain. */
  jfieldID fw = (*env)->GetFieldID(env, cls, "mWidth", "I");
  jfieldID fh = fw ? (*env)->GetFieldID(env, cls, "mHeight", "I") : NULL;
  jfieldID fp = fh ? (*env)->GetFieldID(env, cls, "mPixels", "[I") : NULL;
  jfieldID fr = fp ? (*env)->GetFieldID(env, cls, "mRecycled", "Z") : NULL;
  jfieldID fc = fr ? (*env)->GetFieldID(env, cls, "mConfig", "Landroid/graphics/Bitmap$Config;")
                   : NULL;
  if (!fc) goto fail;
  jobject config = (*env)->GetObjectField(env, bitmap, fc);
  int32_t format = ANDROID_BITMAP_FORMAT_NONE;
  if (config) {
    jclass ccls = (*env)->GetObjectClass(env, config);
    jfieldID fn = ccls ? (*env)->GetFieldID(env, ccls, "nativeInt", "I") : NULL;
    if (!fn) goto fail;
    format = (*env)->GetIntField(env, config, fn);
  }
  const jint w = (*env)->GetIntField(env, bitmap, fw);
  const jint h = (*env)->GetIntField(env, bitmap, fh);
  if (w < 0 || h < 0) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  /* RGBA_8888 takes 4 bytes, A_8 takes 1, and anything else, a null config included, takes 2. Rows
     have no padding: an RGBA_8888 bitmap 100 pixels wide gets a stride of 400. */
  const uint32_t bpp = format == ANDROID_BITMAP_FORMAT_RGBA_8888 ? 4
                       : format == ANDROID_BITMAP_FORMAT_A_8     ? 1
                                                                 : 2;
  info->width = (uint32_t)w;
  info->height = (uint32_t)h;
  info->stride = (uint32_t)w * bpp;
  info->format = format;
  info->flags = 0;
  if (pixels) *pixels = (jintArray)(*env)->GetObjectField(env, bitmap, fp);
  if (recycled) *recycled = (*env)->GetBooleanField(env, bitmap, fr);
  return ANDROID_BITMAP_RESULT_SUCCESS;
fail:
  (*env)->ExceptionClear(env);
  return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
}

/* Compares with IsSameObject because the node holds a global reference while the caller passes its
   own, so the raw handles can differ. link receives the address of the pointer that leads to the
   match, which lets the caller unlink the head and a middle node in the same way. */
static Lock* Find(JNIEnv* env, jobject bitmap, Lock*** link) {
  Lock** l = &g_locks;
  for (; *l; l = &(*l)->next) {
    if ((*env)->IsSameObject(env, (*l)->bitmap, bitmap)) break;
  }
  if (link) *link = l;
  return *l;
}

int AndroidBitmap_getInfo(JNIEnv* env, jobject bitmap, AndroidBitmapInfo* info) {
  if (!env || !bitmap || !info) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  return Fields(env, bitmap, info, NULL, NULL);
}

int AndroidBitmap_lockPixels(JNIEnv* env, jobject bitmap, void** addrPtr) {
  if (!env || !bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  AndroidBitmapInfo info;
  jintArray pixels = NULL;
  jboolean recycled = JNI_FALSE;
  int r = Fields(env, bitmap, &info, &pixels, &recycled);
  if (r < 0) return r;
  /* A recycled bitmap has no pixels; one lock at a time per bitmap. */
  if (recycled || !pixels || Find(env, bitmap, NULL)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  const size_t n = (size_t)info.width * info.height;
  if ((size_t)(*env)->GetArrayLength(env, pixels) < n) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  Lock* lock = (Lock*)calloc(1, sizeof(Lock));
  /* stride / width gives back the bytes per pixel, with a zero width replaced by 1 to avoid
     dividing by zero. The extra byte keeps an empty bitmap from asking malloc for 0 bytes, which
     may return NULL and would look like a failed allocation. */
  unsigned char* bytes = (unsigned char*)malloc(n * (info.stride / (info.width ? info.width : 1)) + 1);
  jint* argb = (jint*)malloc(n * sizeof(jint) + 1);
  if (!lock || !bytes || !argb) {
    free(lock);
    free(bytes);
    free(argb);
    return ANDROID_BITMAP_RESULT_ALLOCATION_FAILED;
  }
  (*env)->GetIntArrayRegion(env, pixels, 0, (jsize)n, argb);
  for (size_t i = 0; i < n; ++i) {
    /* Worked through as unsigned: 0x80FF4020 splits into a = 0x80, red = 0xFF, g = 0x40, b = 0x20,
       and is stored for RGBA_8888 as FF 40 20 80. */
    const uint32_t c = (uint32_t)argb[i];
    const unsigned char a = (unsigned char)(c >> 24), red = (unsigned char)(c >> 16),
                        g = (unsigned char)(c >> 8), b = (unsigned char)c;
    if (info.format == ANDROID_BITMAP_FORMAT_RGBA_8888) {
      bytes[4 * i] = red;
      bytes[4 * i + 1] = g;
      bytes[4 * i + 2] = b;
      bytes[4 * i + 3] = a;
    } else if (info.format == ANDROID_BITMAP_FORMAT_A_8) {
      bytes[i] = a;
    } else {
      /* Keeps the top 5, 6 and 5 bits: red 255, g 128, b 64 gives 31 << 11 | 32 << 5 | 8 = 0xFC08. */
      const uint16_t v = (uint16_t)(((red >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      memcpy(bytes + 2 * i, &v, 2);
    }
  }
  free(argb);
  /* A local reference would end with the native call that made it; the node must still identify
     the bitmap at unlock. */
  lock->bitmap = (*env)->NewGlobalRef(env, bitmap);
  lock->bytes = bytes;
  lock->width = info.width;
  lock->height = info.height;
  lock->stride = info.stride;
  lock->format = info.format;
  lock->next = g_locks;
  g_locks = lock;
  if (addrPtr) *addrPtr = bytes;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_unlockPixels(JNIEnv* env, jobject bitmap) {
  if (!env || !bitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  Lock** link = NULL;
  Lock* lock = Find(env, bitmap, &link);
  if (!lock) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  *link = lock->next;
  /* RGBA_8888 pixels go back into the Java ints (the only format written). */
  AndroidBitmapInfo info;
  jintArray pixels = NULL;
  if (lock->format == ANDROID_BITMAP_FORMAT_RGBA_8888 &&
      Fields(env, bitmap, &info, &pixels, NULL) == 0 && pixels &&
      info.width == lock->width && info.height == lock->height) {
    const size_t n = (size_t)lock->width * lock->height;
    jint* argb = (jint*)malloc(n * sizeof(jint) + 1);
    if (argb) {
      for (size_t i = 0; i < n; ++i) {
        const unsigned char* p = lock->bytes + 4 * i;
        /* Reverses the split done at lock time. The casts to uint32_t come before the shifts
           because an alpha of 128 or more shifted left by 24 does not fit a signed int. */
        argb[i] = (jint)(((uint32_t)p[3] << 24) | ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) |
                         p[2]);
      }
      (*env)->SetIntArrayRegion(env, pixels, 0, (jsize)n, argb);
      free(argb);
    }
  }
  (*env)->DeleteGlobalRef(env, lock->bitmap);
  free(lock->bytes);
  free(lock);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}
