// The sample models are closed and consistently wound, so outlines show
// only along silhouettes.
#include "toon_mesh.h"

#include <gtest/gtest.h>
#include <plat/testkit.h>

#include <string>

TEST(SampleModels, ClosedAndConsistentlyWound) {
  std::string dir = plat::testkit::temp_dir("toonview_models");
  ASSERT_TRUE(plat::testkit::make_sample_data("toonview", dir));
  for (const char* name : {"cowloss.obj", "space2.obj", "fish.obj", "deer.obj", "tricerat.obj"}) {
    ToonMesh m;
    ASSERT_TRUE(m.load_obj((dir + "/" + name).c_str())) << name;
    EXPECT_GT(m.face_count, 300) << name;
    EXPECT_LT(m.face_count, 6000) << name;
    int open = 0, same_direction = 0;
    for (int i = 0; i < m.edge_count; ++i) {
      const ToonEdge& e = m.edges[i];
      if (e.second_face < 0) { ++open; continue; }
      // Each face must run along the edge in the opposite direction to the other.
      auto runs_forward = [&](int f) {
        const int32_t* v = m.faces[f].vertex;
        for (int k = 0; k < 3; ++k)
          if (v[k] == e.vertex_a && v[(k + 1) % 3] == e.vertex_b) return true;
        return false;
      };
      if (runs_forward(e.first_face) == runs_forward(e.second_face)) ++same_direction;
    }
    EXPECT_EQ(open, 0) << name;
    EXPECT_EQ(same_direction, 0) << name;
  }
}
