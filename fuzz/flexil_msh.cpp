// flexil's mesh reader (File > Open), with the model's own stand-ins for the
// menus and the board. A mesh that opens must also save and open again with
// the same picture names, points and triangles.
#include <plat/bmpkit.h>

#include <vector>

#include "common.h"
#include "fakes.h"
#include "flexil.h"

namespace {

// A small 24-bit picture, for the names the sample meshes use.
void write_picture(const std::string& name, int w, int h) {
  namespace tk = plat::testkit;
  tk::BmpLayout s;
  s.width = w, s.height = h;
  s.size_image = false, s.pels_per_metre = 0;
  // Every pixel is the same grey, as the round trip compares names, points and triangles but no
  // pixels.
  s.pixels = tk::bmp_rows24(w, h, [](int, int) { return tk::Bgr{0x80, 0x80, 0x80}; });
  const std::vector<uint8_t> b = tk::bmp_file(s);
  fuzz::put(name, b.data(), b.size());
}

// Holds copies of the global model, because resetting and loading again overwrites the original.
struct Snapshot {
  int numpics = 0, numpoints = 0, numtriangles = 0;
  std::vector<std::string> names;
  std::vector<v_xy> points;
  std::vector<triangle> triangles;
  bool clamped = false;  // a point held at the 32-bit limits cannot come back
};

// Points are stored picture by picture: point p of picture j lands at j * numpoints + p, so two
// snapshots line up only when their counts agree.
Snapshot snap() {
  Snapshot s;
  s.numpics = numpics, s.numpoints = numpoints, s.numtriangles = numtriangles;
  for (int j = 0; j < numpics; ++j) {
    s.names.push_back(bmp_file[j]);
    for (int p = 0; p < numpoints; ++p) {
      s.points.push_back(pt[j][p]);
      for (int32_t v : {pt[j][p].x, pt[j][p].y})
        if (v == INT32_MAX || v == INT32_MIN) s.clamped = true;
    }
  }
  for (int t = 0; t < numtriangles; ++t) s.triangles.push_back(tr[t]);
  return s;
}

}  // namespace

// Written once, into the same private folder that later receives in.msh.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  write_picture("face1.bmp", 16, 12);
  write_picture("face2.bmp", 16, 12);
  write_picture("face3.bmp", 8, 8);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::put("in.msh", data, size);
  // Messages left by an earlier input would make this mesh look refused and skip the round trip.
  fake::reset();
  reset_model();
  load_mesh_file(path.c_str());
  // A mesh that raised a message or left no pictures ends here; only a clean load has to survive
  // saving.
  if (fake::messages.empty() && numpics > 0) {
    Snapshot first = snap();
    const std::string copy = fuzz::dir() + "/copy.msh";
    FUZZ_CHECK(save_mesh_file(copy.c_str()));
    fake::reset();
    // Without an empty model, leftovers of the first load could hide something the saved file
    // lacks.
    reset_model();
    load_mesh_file(copy.c_str());
    // The failed check prints only its condition, so the message text is reported first.
    if (!fake::messages.empty())
      __sanitizer_report_error_summary(("reopening the saved mesh: " + fake::messages[0]).c_str());
    FUZZ_CHECK(fake::messages.empty());
    Snapshot again = snap();
    // Equal counts must be established first, since the loops below index the second snapshot by
    // the first one's sizes.
    FUZZ_CHECK(again.numpics == first.numpics && again.numpoints == first.numpoints &&
               again.numtriangles == first.numtriangles);
    for (size_t j = 0; j < first.names.size() && j < again.names.size(); ++j)
      if (first.names[j] != again.names[j]) {
        // Names the differing pictures before the check below stops the run.
        std::string note = "picture " + std::to_string(j) + " \"" + first.names[j] + "\" came back as \"" +
                           again.names[j] + "\"";
        __sanitizer_report_error_summary(note.c_str());
      }
    FUZZ_CHECK(again.names == first.names);
    for (size_t i = 0; i < first.triangles.size(); ++i)
      for (int k = 0; k < 3; ++k) FUZZ_CHECK(again.triangles[i].v[k] == first.triangles[i].v[k]);
    // Clamping excuses only the coordinates; counts, names and triangles have already been
    // compared.
    if (!first.clamped)
      for (size_t i = 0; i < first.points.size(); ++i)
        FUZZ_CHECK(again.points[i].x == first.points[i].x && again.points[i].y == first.points[i].y);
  }
  reset_model();
  return 0;
}
