/*
 * Turns annotation files and folder listings into face records and picture lists, and supplies the
 * hash, path and file helpers that caches build on. The loaders read text through small parsers
 * that skip unusable entries instead of failing, so a missing data set gives an empty result. They
 * order eyes and mouth corners by x and derive the box and the yaw from the points. The splits
 * depend only on file names or listed packages, which keeps them the same from run to run.
 */
#include "training/common/datasets.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>

namespace lynface_train {

namespace {

// Strips trailing carriage returns and spaces and drops lines left empty, so callers may look at
// the first character of a line without a check. A file that cannot be opened gives no lines.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    out.push_back(n);
  }
  closedir(d);
  // readdir gives no defined order; sorting keeps the picture lists, and cache keys made from
  // them, stable.
  std::sort(out.begin(), out.end());
  return out;
}

bool IsPicture(const std::string& n) {
  auto dot = n.rfind('.');
  if (dot == std::string::npos) return false;
  std::string e = n.substr(dot + 1);
  for (auto& c : e) c = (char)std::tolower((unsigned char)c);
  return e == "jpg" || e == "jpeg" || e == "png" || e == "bmp" || e == "pgm";
}

// Skips the header up to the opening brace, then reads pairs until the closing brace stops the
// number parsing. Points are appended, so pts must come in empty for the count of 68 to hold.
bool ReadPts(const std::string& path, std::vector<PointF>* pts) {
  std::ifstream f(path);
  if (!f) return false;
  std::string tok;
  while (f >> tok && tok != "{") {
  }
  PointF p;
  while (f >> p.x >> p.y) pts->push_back(p);
  return pts->size() == 68;
}

}  // namespace

// Eyes at (100, 50) and (140, 50) give d = 40 and the centre (120, 50), hence the box x = 80, y =
// 34, w = h = 80.
void EyeBox(const PointF& l, const PointF& r, double* x, double* y, double* w, double* h) {
  double d = std::hypot(r.x - l.x, r.y - l.y);
  double cx = (l.x + r.x) / 2, cy = (l.y + r.y) / 2;
  *x = cx - d;
  *y = cy - 0.4 * d;
  *w = 2 * d;
  *h = 2 * d;
}

std::vector<PictureFaces> LoadHelen(const std::string& ds, const std::string& split) {
  std::vector<PictureFaces> out;
  for (const std::string& name : ReadLines(ds + "/helen/" + split + "set.txt")) {
    std::vector<PointF> pts;
    if (!ReadPts(ds + "/helen/landmarks/" + name + ".pts", &pts)) continue;
    FaceRecord r;
    r.path = ds + "/helen/images/" + name + ".jpg";
    r.set = "helen";
    PointF a, b, m;
    for (int i = 36; i < 42; ++i) a.x += pts[i].x / 6, a.y += pts[i].y / 6;
    for (int i = 42; i < 48; ++i) b.x += pts[i].x / 6, b.y += pts[i].y / 6;
    for (int i = 48; i < 68; ++i) m.x += pts[i].x / 20, m.y += pts[i].y / 20;
    // Swapping by x keeps the rule that left is the image's left side, whatever order the points
    // come in.
    if (a.x > b.x) std::swap(a, b);
    r.has_eyes = true;
    r.left = a;
    r.right = b;
    r.has_mouth = true;
    r.mouth = m;
    r.has_corners = true;
    r.mouth_left = pts[48];
    r.mouth_right = pts[54];
    if (r.mouth_left.x > r.mouth_right.x) std::swap(r.mouth_left, r.mouth_right);
    {
      double a = std::hypot(pts[30].x - pts[0].x, pts[30].y - pts[0].y);
      double b = std::hypot(pts[30].x - pts[16].x, pts[30].y - pts[16].y);
      // Distances of 60 and 40 give 20 / 100 = 0.2. Both being zero would divide by zero, so that
      // case is marked unknown with -1.
      r.yaw = a + b > 0 ? std::fabs(a - b) / (a + b) : -1;
      r.yaw_from_jaw = true;
    }
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const PointF& p : pts) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
    double hgt = y1 - y0;
    r.has_box = true;
    r.bx = x0;
    // Only the top moves: points spanning y = 100..200 give by = 80 and bh = 120, so the bottom
    // stays at 200.
    r.by = y0 - hgt / 5;
    r.bw = x1 - x0;
    r.bh = hgt + hgt / 5;
    out.push_back({r.path, {r}});
  }
  return out;
}

// Only the part after the last slash is hashed, extension included, so a picture stays on the same
// side of the split when its folder moves. Renaming it or changing the hash may move it across.
bool IsValidationPicture(const std::string& path) {
  size_t slash = path.find_last_of('/');
  uint32_t h = 2166136261u;  // FNV-1a of the base name
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < path.size(); ++i)
    h = (h ^ (unsigned char)path[i]) * 16777619u;
  return h % 5 == 0;
}

bool WebFacesIsDev(const std::string& name) {
  // picNNNNN.jpg
  size_t i = 0;
  while (i < name.size() && !std::isdigit((unsigned char)name[i])) ++i;
  // atol reads decimal in spite of leading zeros: pic00012.jpg gives 12 and is in the development
  // split, pic00013.jpg gives 13 and is not. A name without digits counts as 0, so as development.
  long n = std::atol(name.c_str() + i);
  return n % 3 == 0;
}

std::vector<PictureFaces> LoadWebFaces(const std::string& ds, const std::string& split) {
  std::vector<PictureFaces> out;
  std::ifstream f(ds + "/webfaces/points.txt");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    std::string name;
    FaceRecord r;
    double lx, ly, rx, ry, nx, ny, mx, my;
    // Lines lacking any of the eight coordinates are skipped.
    if (!(is >> name >> lx >> ly >> rx >> ry >> nx >> ny >> mx >> my)) continue;
    bool dev = WebFacesIsDev(name);
    if ((split == "dev" && !dev) || (split == "train" && dev)) continue;
    r.path = ds + "/webfaces/pictures/" + name;
    r.set = "webfaces";
    r.has_eyes = true;
    r.left = {lx, ly};
    r.right = {rx, ry};
    if (r.left.x > r.right.x) std::swap(r.left, r.right);
    r.has_mouth = true;
    r.mouth = {mx, my};
    {
      double a = std::hypot(nx - r.left.x, ny - r.left.y), b = std::hypot(nx - r.right.x, ny - r.right.y);
      r.yaw = a + b > 0 ? std::fabs(a - b) / (a + b) : -1;
    }
    r.has_box = true;
    EyeBox(r.left, r.right, &r.bx, &r.by, &r.bw, &r.bh);
    // Each line is one face, and only the last picture is compared, so the faces of a picture are
    // grouped only if their lines follow each other without another picture's kept line between
    // them.
    if (out.empty() || out.back().path != r.path) out.push_back({r.path, {}});
    out.back().faces.push_back(r);
  }
  return out;
}

std::vector<std::string> ListLfw(const std::string& ds) {
  std::vector<std::string> out;
  std::string root = ds + "/lfw/faces";
  for (const std::string& person : ListDir(root))
    for (const std::string& f : ListDir(root + "/" + person))
      if (IsPicture(f)) out.push_back(root + "/" + person + "/" + f);
  return out;
}

std::vector<std::string> ListGenki(const std::string& ds) {
  std::vector<std::string> out;
  for (const std::string& f : ListDir(ds + "/genki4k/files"))
    if (IsPicture(f)) out.push_back(ds + "/genki4k/files/" + f);
  return out;
}

std::vector<std::string> ListEyesOpen(const std::string& ds) {
  std::vector<std::string> out;
  for (const std::string& f : ListDir(ds + "/eyes/open"))
    if (IsPicture(f)) out.push_back(ds + "/eyes/open/" + f);
  return out;
}

std::vector<std::string> ListNegatives(const std::string& ds, const std::string& neg_dir,
                                       const std::string& split_file, const std::string& split) {
  // The first word of each line that is not a comment names a development package; whatever
  // follows it is ignored.
  std::set<std::string> dev;
  for (const std::string& l : ReadLines(split_file))
    if (l[0] != '#') dev.insert(l.substr(0, l.find_first_of(" \t")));
  std::vector<std::string> out;
  std::ifstream f(ds + "/negatives/MANIFEST.tsv");
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string set, file, pkg;
    std::getline(is, set, '\t');
    std::getline(is, file, '\t');
    std::getline(is, pkg, '\t');
    bool is_dev = dev.count(pkg) > 0;
    // Any split other than "dev" selects the packages that are not listed.
    if ((split == "dev") != is_dev) continue;
    std::string p = neg_dir + "/" + file;
    // The manifest may name pictures that were not extracted into neg_dir; those are left out.
    if (FileExists(p)) out.push_back(p);
  }
  return out;
}

// Gives 16 hex digits, padded with zeros, plus the terminator in buf. Cache file names contain
// this value, so changing the hash orphans existing caches.
std::string HexHash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a 64
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", (unsigned long long)h);
  return buf;
}

// The order of the paths and their full text count, so moving the data gives another key. A file
// that cannot be queried adds only its path, and the key changes once it appears.
std::string FilesKey(const std::vector<std::string>& paths, const std::string& salt) {
  std::string acc = salt;
  for (const std::string& p : paths) {
    struct stat st;
    acc += p;
    if (stat(p.c_str(), &st) == 0)
      acc += ":" + std::to_string((long long)st.st_size) + ":" + std::to_string((long long)st.st_mtime);
    acc += "\n";
  }
  return HexHash(acc);
}

bool FileExists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// Creates one level after the other: "/a/b" makes "/a/" and then "/a/b/". The results of mkdir are
// ignored because it also fails for folders that exist; the check at the end decides.
bool MakeDirs(const std::string& path) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  if (!path.empty() && path[0] == '/') cur = "/";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += part + "/";
    mkdir(cur.c_str(), 0755);
  }
  return FileExists(path);
}

std::string ExpandHome(const std::string& p) {
  if (!p.empty() && p[0] == '~') {
    const char* h = std::getenv("HOME");
    // With HOME unset the tilde is just dropped, so "~/x" becomes "/x".
    return std::string(h ? h : "") + p.substr(1);
  }
  return p;
}

}  // namespace lynface_train
