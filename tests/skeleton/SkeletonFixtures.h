// Tiny skeletons written by the tests themselves: an atlas of one white
// 16 x 16 page, and skeleton JSON using every attachment kind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/Animation/Animation_Skeleton.h"
#include "Files/Animation/SkeletonAnimation_Class.h"
#include "support/ImageFiles.h"

namespace skeletontest {

// Two regions side by side on one page.
inline std::string KnightAtlas(const std::string &page = "Knight.png") {
  return "\n" + page +
         "\nsize: 16,16\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
         "body\n  rotate: false\n  xy: 0, 0\n  size: 8, 16\n  orig: 8, 16\n  offset: 0, 0\n  index: -1\n"
         "arm\n  rotate: false\n  xy: 8, 0\n  size: 8, 16\n  orig: 8, 16\n  offset: 0, 0\n  index: -1\n";
}

// root; torso 10 up from it; arm 10 right of the torso. Slots in draw
// order: body (region), weapon (mesh), cape (skinned mesh), hitbox
// (bounding box 20 wide, 30 high above the root), empty (none at setup;
// "walk" shows its "flag" from 0.75 s).
// "walk" lasts 1.5 s, "run" 1 s; "gold" swaps the body region.
inline std::string KnightJson(const std::string &extraTopLevel = "") {
  return R"({
  "skeleton": {"hash": "x", "spine": "2.1"},
  "bones": [
    {"name": "root"},
    {"name": "torso", "parent": "root", "y": 10, "length": 12},
    {"name": "arm", "parent": "torso", "x": 10, "rotation": 0}
  ],
  "slots": [
    {"name": "body", "bone": "torso", "attachment": "body"},
    {"name": "weapon", "bone": "arm", "attachment": "sword"},
    {"name": "cape", "bone": "torso", "attachment": "cape"},
    {"name": "hitbox", "bone": "root", "attachment": "box"},
    {"name": "empty", "bone": "root"}
  ],
  "skins": {
    "default": {
      "body": {"body": {"x": 0, "y": 0, "width": 20, "height": 20}},
      "weapon": {"sword": {"type": "mesh", "path": "arm", "uvs": [0, 0, 1, 0, 1, 1, 0, 1],
                           "triangles": [0, 1, 2, 2, 3, 0], "vertices": [0, -2, 8, -2, 8, 2, 0, 2]}},
      "cape": {"cape": {"type": "skinnedmesh", "path": "arm", "uvs": [0, 0, 1, 0, 1, 1],
                        "triangles": [0, 1, 2],
                        "vertices": [1, 1, 0, 0, 1, 2, 1, 4, 0, 0.5, 2, 4, 0, 0.5, 1, 2, 0, 4, 1]}},
      "hitbox": {"box": {"type": "boundingbox", "vertices": [-10, 0, 10, 0, 10, 30, -10, 30]}},
      "empty": {"flag": {"path": "arm", "width": 4, "height": 4}}
    },
    "gold": {
      "body": {"body": {"path": "arm", "width": 20, "height": 20}}
    }
  },
  "animations": {
    "walk": {
      "bones": {
        "torso": {"rotate": [{"time": 0, "angle": 0}, {"time": 1.5, "angle": 90}]},
        "arm": {"translate": [{"time": 0, "x": 0, "y": 0, "curve": "stepped"}, {"time": 1.5, "x": 6, "y": 0}],
                "scale": [{"time": 0, "x": 1, "y": 1}, {"time": 1.5, "x": 2, "y": 2}],
                "shear": [{"time": 0}]}
      },
      "slots": {
        "body": {"color": [{"time": 0, "color": "ffffffff"}, {"time": 1.5, "color": "ff000080"}]},
        "empty": {"attachment": [{"time": 0, "name": null}, {"time": 0.75, "name": "flag"}]}
      },
      "events": [{"time": 0.5, "name": "step"}],
      "drawOrder": [{"time": 0}]
    },
    "run": {
      "bones": {
        "torso": {"rotate": [{"time": 0, "angle": 0, "curve": [0.25, 0, 0.75, 1]}, {"time": 1, "angle": 40}]}
      }
    }
  })" + extraTopLevel +
         "}";
}

// One white slot of 20 x 20 centred on the root; "still" does nothing for 1 s.
inline std::string BlockJson() {
  return R"({"bones": [{"name": "root"}],
  "slots": [{"name": "s", "bone": "root", "attachment": "body"}],
  "skins": {"default": {"s": {"body": {"width": 20, "height": 20}}}},
  "animations": {"still": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 0}]}}}}})";
}

inline std::string WhitePage() {
  std::vector<uint8_t> rgba(16 * 16 * 4, 255);
  std::vector<uint8_t> png = qftest::EncodePng(16, 16, rgba);
  return std::string(png.begin(), png.end());
}

// The atlas read without page textures.
inline std::unique_ptr<skel::Atlas> ReadAtlas(const std::string &text) {
  std::string error;
  auto atlas = skel::Atlas_Read(text.data(), text.size(), "", nullptr, &error);
  EXPECT_NE(atlas, nullptr) << error;
  for (auto &p : atlas->pages) {
    if (p.width == 0) p.width = p.height = 16;
  }
  return atlas;
}

inline std::unique_ptr<skel::SkeletonData> ReadData(const std::string &json, const skel::Atlas *atlas,
                                                    std::string *error) {
  return skel::SkeletonData_Read(json.data(), json.size(), atlas, error);
}

} // namespace skeletontest
