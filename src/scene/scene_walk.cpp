// The display-list walk: viewport chains by priority, scene nodes, lists, level-of-detail
// tables, the matrix stack, hidden ranges, the player roots, the car shadow and kept toys.
#include "scene/scene_walk.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "plat/env.h"
#include "real3d/real3d.h"
#include "scene/build.h"
#include "scene/scene_math.h"

namespace m3 {

namespace {

// Copies the bits instead of casting the pointer, which would break the aliasing rules. The word
// 0x3F800000 comes back as 1.0.
float as_float(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

// Debug switches taken from the environment. A viewport number of -1 and a print_tree of 0 mean
// the switch is off, because 0 is a usable viewport number.
struct WalkEnv {
  std::vector<NodeRange> hide;  // M3_HIDE
  std::vector<uint32_t> skip_textures;
  uint32_t vp_light_from = 0;
  bool no_spot = false;
  bool no_cull = false, full_light = false;
  bool sun_flip = false;
  int64_t only_vp = -1;
  int64_t dump_vp = -1;
  // Traces.
  bool print_frustum = false, print_vpl = false, print_mats = false, print_shadow = false, print_toys = false;
  bool print_path = false, path_static = false, print_node_words = false;
  uint32_t path_from = 0, node_words_at = 0;
  int64_t print_tree = 0;
};

// Reads hex numbers with strtoul and steps over one character whenever nothing parses, so stray
// text is skipped and can't stall the loop. "12,zz,0x3f" gives 0x12 and 0x3F. A null string gives
// an empty list.
std::vector<uint32_t> parse_hex_list(const char* s) {
  std::vector<uint32_t> out;
  if (!s) return out;
  while (*s) {
    char* end = nullptr;
    unsigned long v = std::strtoul(s, &end, 16);
    if (end == s) {
      ++s;
      continue;
    }
    out.push_back(uint32_t(v));
    s = end;
    while (*s == ',' || *s == ' ') ++s;
  }
  return out;
}

// The static is filled once, on the first call, and that initialisation is thread-safe. Changing a
// variable later in the run has no effect, and references into the result stay valid, which
// init_walk relies on for skip_textures.
const WalkEnv& walk_env() {
  static const WalkEnv env = [] {
    WalkEnv e;
    if (const char* h = plat::env("M3_HIDE")) {
      const char* s = h;
      for (;;) {
        unsigned a = 0, b = 0;
        int used = 0;
        // %n isn't counted in the return value, so 2 means both ends were read. The first
        // malformed item ends parsing and the ranges before it are kept.
        if (std::sscanf(s, "%x-%x%n", &a, &b, &used) != 2) break;
        e.hide.push_back({a, b});
        s += used;
        if (*s == ',') ++s;
      }
    }
    e.skip_textures = parse_hex_list(plat::env("M3_SKIP_TEX"));
    if (const char* v = plat::env("M3_VP_LIGHT_FROM")) e.vp_light_from = uint32_t(std::strtoul(v, nullptr, 16));
    e.no_spot = plat::env_set("M3_NO_SPOT");
    e.no_cull = plat::env_set("M3_NO_CULL");
    e.full_light = plat::env_set("M3_FULL_LIGHT");
    e.sun_flip = plat::env_set("M3_SUN_FLIP");
    if (const char* v = plat::env("M3_ONLY_VP")) e.only_vp = std::atoi(v);
    if (const char* v = plat::env("M3_DUMP_VP")) e.dump_vp = std::atoi(v);
    e.print_frustum = plat::env_set("M3_PRINT_FRUSTUM");
    e.print_vpl = plat::env_set("M3_PRINT_VPL");
    e.print_mats = plat::env_set("M3_PRINT_MATS");
    e.print_shadow = plat::env_set("M3_PRINT_SHADOW");
    e.print_toys = plat::env_set("M3_PRINT_TOYS");
    e.path_static = plat::env_set("M3_PATH_STATIC");
    if (const char* v = plat::env("M3_PRINT_PATH")) {
      e.print_path = true;
      e.path_from = uint32_t(std::strtoul(v, nullptr, 16));
    }
    if (const char* v = plat::env("M3_PRINT_NODE_WORDS")) {
      e.print_node_words = true;
      e.node_words_at = uint32_t(std::strtoul(v, nullptr, 16));
    }
    if (const char* v = plat::env("M3_PRINT_TREE")) e.print_tree = std::atoi(v);
    return e;
  }();
  return env;
}

// The complement of the step >= 0x15 test that guards texture offsets in walk_node, so images with
// the older word layout never take an offset from a node.
bool old_step(const Real3D& image) { return image.step <= 0x14; }

// Word k of a scene node; on step 1.0 images the words from 3 on sit two lower.
inline uint32_t node_word(const uint32_t* n, bool old, int k) { return (old && k >= 3) ? n[k - 2] : n[k]; }

// Bit 24 is ignored in the zero test, so 0x01000000 counts as null too. The other two values are
// end markers and must match exactly.
bool is_null_pointer(uint32_t p) { return (p & ~0x01000000u) == 0 || p == 0x0FFFFFFF || p == 0x800800; }

// A sibling or child pointer that is a plain scene node.
bool is_node_pointer(uint32_t p) { return !is_null_pointer(p) && (p >> 24) == 0; }

bool in_ranges(const std::vector<NodeRange>& r, uint32_t a) {
  for (const auto& x : r)
    if (x.contains(a)) return true;
  return false;
}

void translation_matrix(float* m, float x, float y, float z) {
  mat4_identity(m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

// Writes local times the parent matrix into stack[top] without moving top, so the caller must have
// raised top already. A second call at the same level starts from the parent again and replaces
// the first result; the shadow redraw in walk_node depends on that.
void push_matrix(SceneWalk& w, const float* local) {
  float out[16];
  mat4_mul(out, local, w.stack[w.top - 1]);
  std::memcpy(w.stack[w.top], out, sizeof out);
}

// First counts the entries, then walks them from last to first. A zero word ends the list and
// isn't part of it, a word with bit 25 is the last entry and is included, and another non-zero top
// byte ends it unread. The words 00000100, 00000200, 02000300 are walked as 300, 200, 100.
// lists_open limits how deeply lists may nest.
void walk_list(SceneWalk& w, uint32_t address) {
  if (w.lists_open >= kMaxListsOpen) return;
  const Real3D& img = *w.image;
  uint32_t count = 0;
  while (count < kMaxListWords) {
    const uint32_t* e = node_words(img, address + count, 1);
    if (!e) break;
    const uint32_t v = *e;
    if (v == 0) break;
    if (v & 0x02000000) {
      ++count;
      break;
    }
    if (v >> 24) break;
    ++count;
  }
  ++w.lists_open;
  for (uint32_t i = count; i-- > 0;) {
    // No null test is needed here, since the counting loop has already read each of these
    // addresses successfully.
    const uint32_t e = *node_words(img, address + i, 1) & 0xFFFFFF;
    if (e == 0 || e == 0x800800) continue;
    walk_node(w, e);
  }
  --w.lists_open;
}

// With bit 24 set on the child, the first table word is a model and is decoded directly. Otherwise
// the first of words 0 to 2 with bit 24 set is chosen, falling back to word 3. For 00001000,
// 01002000, 01003000, 00004000 that is node 002000. A choice whose low 24 bits are zero draws
// nothing.
void walk_lod(SceneWalk& w, uint32_t child) {
  const uint32_t* t = node_words(*w.image, child & 0xFFFFFF, 4);
  if (!t) return;
  if (child & 0x01000000) {
    decode_model(w, t[0] & 0xFFFFFF);
    return;
  }
  uint32_t e = t[3];
  for (int i = 0; i < 3; ++i)
    if (t[i] & 0x01000000) {
      e = t[i];
      break;
    }
  if (e & 0xFFFFFF) walk_node(w, e & 0xFFFFFF);
}

// Zero marks a free slot. Returns true if the root is present or was stored, and false once all
// four slots hold other roots.
bool add_root(uint32_t* roots, uint32_t root) {
  for (int i = 0; i < 4; ++i)
    if (roots[i] == root) return true;
  for (int i = 0; i < 4; ++i)
    if (roots[i] == 0) {
      roots[i] = root;
      return true;
    }
  return false;
}

// Zero has to be refused first, or it would match any free slot.
bool has_root(const uint32_t* roots, uint32_t root) {
  if (root == 0) return false;
  for (int i = 0; i < 4; ++i)
    if (roots[i] == root) return true;
  return false;
}

// Car shadow detection on a memory-B node at depth 2 of the board image with matrix m.
void detect_shadow(SceneWalk& w, uint32_t node, uint32_t index, uint32_t child, const float* m) {
  // These are squared lengths of the three axes. The node qualifies only if its first and third
  // axes are near unit scale, equal within 5 percent and nearly at right angles, which leaves the
  // second axis to tell a shadow from a body.
  const float a = column_dot(m, 0, 0), c = column_dot(m, 1, 1), e = column_dot(m, 2, 2);
  if (!(a > 0.8f && a < 1.25f && std::fabs(e / a - 1.0f) < 0.05f && std::fabs(column_dot(m, 0, 2)) / a < 0.05f))
    return;
  const Scene& s = *w.scene;
  const bool player = s.player_path.size() == 1 && near_car_path(s.player_path[0], m + 12);
  SceneBuilder& b = *w.builder;
  const bool print = walk_env().print_shadow;
  // The ratios are of squares, so these limits mean a second axis between 0.05 and 0.2 of the
  // first. A ratio of 0.01 is stored as a shadow_flat of 0.1.
  if (c > 0.0025f * a && c < 0.04f * a && child != 0 && (child >> 24) == 0) {
    if (print)
      std::fprintf(stderr, "shadow dl %06x mat %u child %06x flat %.3f at %.1f %.1f %.1f%s\n", node, index, child,
                   double(std::sqrt(c / a)), double(m[12]), double(m[13]), double(m[14]),
                   player ? " (the player's)" : "");
    b.shadow_child = child;
    b.shadow_flat = std::sqrt(c / a);
    // The child address means something only within this image's data, so its vrom_data is kept
    // beside it and compared before the shadow is reused.
    b.shadow_vrom = w.image->vrom_data;
    b.shadow_known = true;
    if (player) w.shadow_seen = true;
  } else if (std::fabs(c / a - 1.0f) < 0.05f) {
    if (print)
      std::fprintf(stderr, "body dl %06x mat %u child %06x at %.1f %.1f %.1f%s\n", node, index, child, double(m[12]),
                   double(m[13]), double(m[14]), player ? " (the player's)" : "");
    // A player body met before any player shadow was seen, while the shadow's shape is known from
    // earlier. Only the matrix and node are noted here; walk_node does the drawing after the
    // body's own subtree.
    if (player && !w.shadow_seen && b.shadow_known && b.shadow_vrom == w.image->vrom_data) {
      std::memcpy(w.shadow_matrix, m, sizeof w.shadow_matrix);
      w.shadow_node = node;
    }
  }
}

}  // namespace

// Bit 23 selects culling_b, indexed by the low 23 bits; otherwise the whole pointer indexes
// culling_a. 0x800010 with a count of 10 covers words 16 to 25 of culling_b. The 64-bit index
// keeps the sum from wrapping, and null is returned if the run doesn't fit completely. The result
// points into the image's vector and is good only while that isn't resized.
const uint32_t* node_words(const Real3D& image, uint32_t p, uint32_t count) {
  const std::vector<uint32_t>& mem = (p & 0x800000) ? image.culling_b : image.culling_a;
  const uint64_t index = (p & 0x800000) ? (p & 0x7FFFFF) : p;
  if (index + count > mem.size()) return nullptr;
  return mem.data() + index;
}

// Entries are 12 words long, so index 2 starts 24 words past the table. The address is formed in
// 64 bits so that a large index fails instead of wrapping round. On failure out is left untouched.
bool read_table_matrix(uint32_t table, const Real3D& image, uint32_t index, float* out) {
  const uint64_t address = uint64_t(table) + 12ull * index;
  if (address > 0xFFFFFFFFull) return false;
  const uint32_t* e = node_words(image, uint32_t(address), 12);
  if (!e) return false;
  // Words 0-2 the translation, 3-11 the 3 x 3 part row by row.
  for (int j = 0; j < 3; ++j) {
    // Row r, column j of the stored 3 x 3 part goes to out[j * 4 + r]. Word 5, which is row 0
    // column 2, lands in out[8].
    out[j * 4 + 0] = as_float(e[3 + j]);
    out[j * 4 + 1] = as_float(e[6 + j]);
    out[j * 4 + 2] = as_float(e[9 + j]);
    out[j * 4 + 3] = 0.0f;
  }
  out[12] = as_float(e[0]);
  out[13] = as_float(e[1]);
  out[14] = as_float(e[2]);
  out[15] = 1.0f;
  return true;
}

// Clears the whole walk state first, so anything set on w beforehand is lost. The scene, image and
// builder are held by pointer and must outlive the walk.
void init_walk(SceneWalk& w, Scene& scene, const Real3D& image, SceneBuilder& builder) {
  w = SceneWalk{};
  const WalkEnv& env = walk_env();
  w.image = w.board_image = &image;
  w.scene = &scene;
  w.pack = scene.pack;
  w.builder = &builder;
  mat4_identity(w.view_base);
  mat4_identity(w.stack[0]);
  // The three scene switches are sampled once here, so the whole picture uses one setting even if
  // another thread changes them midway.
  w.baked_light = scene_baked_light.load(std::memory_order_relaxed) != 0;
  w.flame_light = scene_flame_light.load(std::memory_order_relaxed) != 0;
  w.car_shadow = scene_car_shadow.load(std::memory_order_relaxed) != 0;
  w.no_cull = env.no_cull;
  w.full_light = env.full_light;
  w.skip_textures = &env.skip_textures;
}

// Dispatches on the top byte: 0 is a node, 1 and 3 are models, 4 is a list, and any other kind is
// ignored. The handlers for models and lists get the address without that byte.
void walk_pointer(SceneWalk& w, uint32_t p) {
  if (is_null_pointer(p)) return;
  switch (p >> 24) {
    case 0: walk_node(w, p); break;
    case 1:
    case 3: decode_model(w, p & 0xFFFFFF); break;
    case 4: walk_list(w, p & 0xFFFFFF); break;
    default: break;
  }
}

// A node is checked against the limits and the off flag, then replaced by the pack, hidden or
// kept; after that come its matrix, its child and its sibling. From the point where depth is
// raised, each way out must lower it again, and what the node set for its subtree is restored
// before the sibling is taken.
void walk_node(SceneWalk& w, uint32_t node) {
  // Siblings are taken in this loop rather than by recursion, so a long or self-referencing
  // chain costs no stack; the node limit ends it.
  for (;;) {
    const uint32_t* n = node_words(*w.image, node, 10);
    // An unreadable address or an exceeded limit silently drops the rest of this chain.
    // nodes_walked is shared by the whole picture, so one runaway tree also uses up the allowance
    // of later viewports.
    if (!n || w.depth > kMaxNodeDepth || w.top > kMaxStackOnEntry || w.scene->nodes_walked > kMaxNodesWalked) return;
    Scene& s = *w.scene;
    const bool old = old_step(*w.image);
    const uint32_t w0 = n[0];
    // The value 6 in the low three bits means word 8 must not be followed.
    const bool no_sibling = (w0 & 7) == 6;
    const uint32_t sibling = node_word(n, old, 8);

    // Follows the sibling at the current depth; false when the walk of this chain is done.
    auto next_sibling = [&]() -> bool {
      if (no_sibling) return false;
      if (is_node_pointer(sibling)) {
        // node is captured by reference, so returning true makes the loop carry on with the
        // sibling.
        node = sibling;
        return true;
      }
      // A sibling that is a model or a list is handled once and ends the chain. A null one falls
      // through here harmlessly, as walk_pointer ignores it.
      walk_pointer(w, sibling);
      return false;
    };

    if ((w0 & 0x300) == 0x300) {  // switched off: not drawn, not counted
      // These nodes don't add to nodes_walked, so they need a counter of their own; without it a
      // ring of switched-off siblings would loop forever.
      if (++w.switched_off > kMaxNodesWalked) return;
      if (next_sibling()) continue;
      return;
    }

    s.nodes_walked += 1;
    w.depth += 1;
    // The first node counted at depth 1 names the tree for the player-root tests. walk_viewports
    // clears vp_root for each viewport.
    if (w.depth == 1 && w.vp_root == 0) w.vp_root = node;
    if (w.depth < 64) w.path[w.depth] = node;
    const WalkEnv& env = walk_env();
    if (env.print_path && !(node & 0x800000) && node >= env.path_from && node - env.path_from <= 0x1FFF &&
        (!w.range_done || env.path_static)) {
      const float* m = w.stack[w.top];
      std::fprintf(stderr, "path %06x vp %u T %.1f %.1f %.1f:", node, w.vp_priority, double(m[12]), double(m[13]),
                   double(m[14]));
      for (int d = 1; d < w.depth && d < 64; ++d) std::fprintf(stderr, " %06x", w.path[d]);
      std::fprintf(stderr, "\n");
    }
    if (env.print_node_words && node == env.node_words_at) {
      std::fprintf(stderr, "node %06x:", node);
      for (int k = 0; k < 10; ++k) std::fprintf(stderr, " %08x", n[k]);
      const uint32_t c7 = node_word(n, old, 7);
      if (c7 & 0x800000)
        if (const uint32_t* l = node_words(*w.image, c7 & 0xFFFFFF, 16)) {
          std::fprintf(stderr, " | list %06x:", c7 & 0xFFFFFF);
          for (int k = 0; k < 16; ++k) std::fprintf(stderr, " %08x", l[k]);
        }
      std::fprintf(stderr, "\n");
    }
    // range_done means that this node or an ancestor has passed the range test, so the subtree
    // isn't tested again. It is put back below so that siblings get their own test.
    const bool saved_range_done = w.range_done;
    const bool on_board = w.image == w.board_image;
    // Index 0 means the node has no table matrix; walk_viewports reads entry 0 separately for
    // view_base.
    const uint32_t matrix_index = node_word(n, old, 3) & 0xFFF;

    // Special nodes and the range test.
    bool test_range = false;
    bool object_entry = false;
    if (node == kCourseRootNode) {
      if (w.record && on_board) w.record->has_course_root = 1;
      const uint32_t root = w.pack ? pack_course_root(*w.pack) : 0;
      const Real3D* pimg = w.pack ? pack_image(*w.pack) : nullptr;
      if (root != 0 && pimg && on_board && !w.range_done) {
        // The pack's root takes the place of the board node at the same depth: depth is lowered by
        // one because the nested walk_node raises it again. Setting sibling_stop to this depth
        // keeps that walk from going on to the siblings of the pack root, while deeper nodes still
        // follow theirs.
        const int my_depth = w.depth;
        const int saved_stop = w.sibling_stop;
        w.image = pimg;
        w.sibling_stop = w.depth;
        w.depth -= 1;
        walk_node(w, root);
        // Going back to the board image is right because this branch runs only when on_board
        // holds. The board node's own sibling is then read as a board address.
        w.image = w.board_image;
        w.sibling_stop = saved_stop;
        w.depth = my_depth;
        if (no_sibling || w.sibling_stop == w.depth) {
          w.depth -= 1;
          return;
        }
        w.depth -= 1;
        if (next_sibling()) continue;
        return;
      }
      test_range = !w.range_done;
    } else if (node & 0x800000) {
      // A depth 2 object close to the player's path marks its whole depth 1 tree as a player root,
      // which exempts that tree from the pack replacement below.
      if (w.depth == 2 && w.pack && on_board && s.player_path.size() == 1 && !(w0 & 0x10) && matrix_index) {
        float m[16];
        if (read_table_matrix(w.table, *w.image, matrix_index, m) && near_car_path(s.player_path[0], m + 12))
          add_root(w.builder->player_roots, w.vp_root);
      }
    } else if (!w.range_done) {
      bool graft = false;
      if (w.pack && on_board) {
        // Nodes in this region stay on the board under a player root, and also until a node of the
        // 0x90000 region has been met; otherwise the pack replaces them. Last picture's roots are
        // consulted as well because the object that marks a root may come later in the walk than
        // the nodes tested here.
        if (node >= 0x60000 && node <= 0x7FFFF) {
          if (has_root(w.builder->player_roots, w.vp_root) || has_root(w.builder->player_roots_last, w.vp_root))
            test_range = true;
          else if (w.pack_region_seen)
            graft = true;
          else
            test_range = true;
        } else if (node >= 0x90000 && node < 0x90000 + 0x6000) {
          w.pack_region_seen = true;
          graft = true;
        } else {
          test_range = true;
        }
      } else {
        test_range = true;
      }
      if (graft) {
        w.depth -= 1;  // the board node and its subtree are replaced
        range_graft(w);
        if (next_sibling()) continue;
        return;
      }
    }
    if (test_range) {
      const bool hidden = in_ranges(walk_env().hide, node) || in_ranges(s.hidden, node);
      // Hiding drops the node with its subtree but goes on to the sibling. It applies to board
      // addresses only, so a pack node whose address falls in a hidden range is still drawn.
      if (hidden && on_board) {
        w.depth -= 1;
        if (next_sibling()) continue;
        return;
      }
      w.range_done = true;
      // Only the node is recorded here. Its position has to wait until the matrix has been pushed,
      // hence object_entry.
      if (w.recorder) object_entry = record_node(w, node);
    }

    if (w.print_budget > 0) {
      std::fprintf(stderr, "node @%06x depth %d: %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x\n", node, w.depth, n[0],
                  n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9]);
      w.print_budget -= 1;
    }

    // Texture offset for the subtree.
    const uint32_t saved_tex_x = w.tex_x, saved_tex_y = w.tex_y, saved_tex_flip = w.tex_flip;
    const float saved_probe_sun = w.probe_sun, saved_probe_sky = w.probe_sky;
    // Bit 15 enables the offset, and the new values replace the inherited ones instead of adding
    // to them. A low half of 0x8283 gives tex_x 5, tex_y 3 and no flip.
    if (w.image->step >= 0x15 && (n[2] & 0x8000)) {
      w.tex_x = (n[2] >> 7) & 0x3F;
      w.tex_y = n[2] & 0x1F;
      w.tex_flip = (n[2] >> 14) & 1;
    }

    // Matrix.
    w.top += 1;
    std::memcpy(w.stack[w.top], w.stack[w.top - 1], sizeof w.stack[0]);
    float own[16];
    bool has_own = false;
    // The translation flag wins over a table index when a node has both.
    if (w0 & 0x10) {
      translation_matrix(own, as_float(node_word(n, old, 4)), as_float(node_word(n, old, 5)),
                         as_float(node_word(n, old, 6)));
      push_matrix(w, own);
      has_own = true;
    } else if (matrix_index && read_table_matrix(w.table, *w.image, matrix_index, own)) {
      push_matrix(w, own);
      has_own = true;
      if (env.print_mats)
        std::fprintf(stderr, "mat %u node %06x static %d graft %d\n", matrix_index, node, int(w.range_done),
                     int(w.image != w.board_image));
    }
    // Replaces the three axes by their lengths on the diagonal, which removes rotation but keeps
    // scale and position. A first axis of (0, 3, 4) becomes (5, 0, 0). The length must be taken
    // before the axis is cleared.
    if (w0 & 0x80) {
      float* m = w.stack[w.top];
      for (int j = 0; j < 3; ++j) {
        const float len = std::sqrt(column_dot(m, j, j));
        m[j * 4 + 0] = m[j * 4 + 1] = m[j * 4 + 2] = 0.0f;
        m[j * 4 + j] = len;
      }
    }

    if (env.print_path && (node & 0x800000) && w.depth > 1) {
      float cam[3];
      camera_position(w.stack[w.top - 1], cam);
      const bool entry = !(w0 & 0x10) && has_own;
      std::fprintf(stderr, "dl%d %06x mat %u flags %08x child %08x own T %.1f %.1f %.1f cam %.1f %.1f %.1f\n", w.depth,
                   node, matrix_index, w0, node_word(n, old, 7), entry ? double(own[12]) : 0.0,
                   entry ? double(own[13]) : 0.0, entry ? double(own[14]) : 0.0, double(cam[0]), double(cam[1]),
                   double(cam[2]));
    }

    if (object_entry) record_position(w);

    // Node-level features of memory-B nodes at depth 2 of the board image.
    bool left_out = false;
    const uint32_t child = node_word(n, old, 7);
    // Cleared for each node that gets this far, so a match further down can only come from
    // detect_shadow having picked this very node.
    w.shadow_node = 0;
    if ((node & 0x800000) && on_board && !w.recorder) {
      if (w.depth == 2) {
        // Only a matrix read from the table counts here; has_own is also true for a plain
        // translation.
        const bool table_entry = !(w0 & 0x10) && matrix_index && has_own;
        if (w.car_shadow && table_entry) detect_shadow(w, node, matrix_index, child, own);
        if (w.vp_pack_light && w.pack) {
          // Runs once per viewport, at the first node that qualifies, using the parent's matrix
          // combined with view_base. walk_viewports resets flames_done.
          if (!w.flames_done) {
            float m[16];
            mat4_mul(m, w.stack[w.top - 1], w.view_base);
            add_flame_lights(w, m);
          }
          if (has_own) pack_node_probe_light(w, node, own + 12);
        }
      }
      // At any depth for its near-player print; it leaves nodes out only at depth 2.
      if (!s.toys.empty() && w.pack)
        left_out = toy_car_replacement(w, node, n, has_own, own + 12, has_own ? own : nullptr);
    }

    if (!left_out) {
      const size_t opaque_before = s.opaque.size(), see_before = s.see_through.size();
      const uint32_t models_before = s.models_walked;
      // Local copies are needed because walking the child runs this same code, which clears
      // shadow_node and may overwrite the matrix.
      const uint32_t shadow_node = w.shadow_node;
      float shadow_matrix[16];
      if (shadow_node) std::memcpy(shadow_matrix, w.shadow_matrix, sizeof shadow_matrix);
      const uint32_t saved_node = w.node;
      w.node = node;
      // While recording, the walk stops at nodes that have passed the range test and doesn't go
      // into their children.
      if (!(w.recorder && w.range_done)) {
        if (w0 & 0x08)
          walk_lod(w, child);
        else
          walk_pointer(w, child);
      }
      if (env.print_tree > 0 && int64_t(s.models_walked - models_before) >= env.print_tree) {
        const float* m = w.stack[w.top];
        std::fprintf(stderr, "tree vp %u depth %d node %06x models %d flags %08x child %08x next %08x pos %.1f %.1f %.1f\n",
                     w.vp_priority, w.depth, node, int(s.models_walked - models_before), w0, child, sibling,
                     double(m[12]), double(m[13]), double(m[14]));
      }
      // The player's car shadow, drawn once more under a body that drew itself.
      if (shadow_node == node && (s.opaque.size() - opaque_before) + (s.see_through.size() - see_before) > 599) {
        SceneBuilder& b = *w.builder;
        w.shadow_seen = true;
        // Flattens the body's second axis by the remembered ratio, then pushes the result at the
        // same level, where it replaces the body's matrix. With shadow_flat at 0.1 the height
        // shrinks to a tenth.
        for (int r = 0; r < 3; ++r) shadow_matrix[4 + r] *= b.shadow_flat;
        push_matrix(w, shadow_matrix);
        w.node = node;
        walk_pointer(w, b.shadow_child);
      }
      w.node = saved_node;
    }
    w.top -= 1;
    w.probe_sun = saved_probe_sun;
    w.probe_sky = saved_probe_sky;
    w.tex_x = saved_tex_x;
    w.tex_y = saved_tex_y;
    w.tex_flip = saved_tex_flip;
    w.range_done = saved_range_done;

    // Sibling.
    if (no_sibling || w.sibling_stop == w.depth) {
      w.depth -= 1;
      return;
    }
    w.depth -= 1;
    if (next_sibling()) continue;
    return;
  }
}

// Recurses into the next viewport of the chain before handling this one, so a chain A, B, C is
// drawn C, B, A. Every viewport is visited for each priority but drawn only when bits 3 and 4 of
// word 0 match; a word 0 of 0x10 is priority 2. The chain_depth limit ends a chain that loops back
// on itself.
void walk_viewports(SceneWalk& w, uint32_t priority, uint32_t node, int chain_depth) {
  const Real3D& img = *w.image;
  const uint32_t* n = node_words(img, node, 48);
  if (!n || chain_depth > kMaxChainDepth) return;
  if (n[1] & ~0x01000000u) walk_viewports(w, priority, n[1], chain_depth + 1);
  if (((n[0] >> 3) & 3) != priority) return;
  Scene& s = *w.scene;
  const WalkEnv& env = walk_env();

  w.toys_drawn = 0;
  w.vp_pack_light = false;
  w.vp_sky = 1.0f;
  w.vp_priority = priority;  // the pack's viewport light depends on it
  if (w.pack) pack_viewport_light(w);

  SceneViewport r{};
  r.priority = int32_t(priority);
  // Position is packed in sixteenths and size in quarters, the horizontal value in the low half. A
  // size word of 0x060007C0 is 496 by 384.
  r.x = float(n[26] & 0xFFFF) / 16.0f;
  r.y = float(n[26] >> 16) / 16.0f;
  r.width = float(n[20] & 0xFFFF) / 4.0f;
  r.height = float(n[20] >> 16) / 4.0f;
  const float l = as_float(n[12]) / as_float(n[13]), rt = -as_float(n[16]) / as_float(n[17]);
  const float t = as_float(n[14]) / as_float(n[15]), b = -as_float(n[18]) / as_float(n[19]);
  // The four ratios are the tangents of the view's edges. Left 1 and right 1 give scale 2 and
  // offset 0; left 1 and right 0.6 give scale 2.5 and offset 0.25. A zero divisor yields infinity
  // or NaN, which fails this test and falls back to the symmetric values.
  if (l + rt > 1e-6f && std::isfinite(l + rt)) {
    r.scale_x = 4.0f / (l + rt);
    r.offset_x = (l - rt) / (l + rt);
  } else {
    r.scale_x = 2.0f;
    r.offset_x = 0.0f;
  }
  r.scale_y = (t + b > 1e-6f && std::isfinite(t + b)) ? 4.0f / (t + b) : 2.0f;
  if (env.print_frustum)
    std::fprintf(stderr, "frustum pri %d %gx%g at %g,%g: tangents l %g r %g t %g b %g; w8-11 %g %g %g %g\n",
                 int(priority), double(r.width), double(r.height), double(r.x), double(r.y), double(l), double(rt),
                 double(t), double(b), double(as_float(n[8])), double(as_float(n[9])), double(as_float(n[10])),
                 double(as_float(n[11])));
  // Must be set before the tree is walked, since walk_node looks up matrix indices in this table.
  w.table = n[22];

  // The light words can be borrowed from another viewport block for debugging; if that address
  // can't be read, the viewport's own are used.
  const uint32_t* light = n;
  if (env.vp_light_from)
    if (const uint32_t* ln = node_words(img, env.vp_light_from, 48)) light = ln;
  // Takes the components in the order 5, 6, minus 4, the same change of axes that view_base makes
  // below.
  w.sun_dir[0] = as_float(light[5]);
  w.sun_dir[1] = as_float(light[6]);
  w.sun_dir[2] = env.sun_flip ? as_float(light[4]) : -as_float(light[4]);
  const float sun = as_float(light[7]);
  // Limits the strength to 0 to 1. Negative, infinite and NaN values all become 0.
  w.sun = (std::isfinite(sun) && sun > 0.0f) ? (sun > 1.0f ? 1.0f : sun) : 0.0f;
  w.ambient = float((light[36] >> 8) & 0xFF) / 255.0f;
  r.sun_x = w.sun_dir[0];
  r.sun_y = w.sun_dir[1];
  r.sun_z = w.sun_dir[2];
  r.sun = w.sun;
  r.ambient = w.ambient;

  r.fog_r = float((n[34] >> 16) & 0xFF) / 255.0f;
  r.fog_g = float((n[34] >> 8) & 0xFF) / 255.0f;
  r.fog_b = float(n[34] & 0xFF) / 255.0f;
  const float fd = std::fabs(as_float(n[35]));
  // A NaN fails the comparison too, so both it and very large values come out as 0.
  r.fog_d = fd < 99999.0f ? fd : 0.0f;
  r.fog_s = float(int16_t(n[37] & 0xFFFF)) / 255.0f;
  r.fog_a = float((n[37] >> 16) & 0xFF) / 255.0f;

  // The cast to int16_t keeps the sign: 0xFFF8 is -8 and becomes -1.0.
  r.spot_x = float(int16_t(n[30] & 0xFFFF)) / 8.0f;
  r.spot_y = float(int16_t(n[29] & 0xFFFF)) / 8.0f;
  const uint32_t sx = n[30] >> 16, sy = n[29] >> 16;
  // The stored size is a reciprocal, so 8 gives 256 after rounding. 0 and 1 both give the full
  // 2047, which also avoids dividing by zero.
  r.spot_size_x = sx > 1 ? std::round(2047.0f / float(sx)) : 2047.0f;
  r.spot_size_y = sy > 1 ? std::round(2047.0f / float(sy)) : 2047.0f;
  if (!env.no_spot) {
    r.spot_on_a = (n[32] >> 13) & 1 ? 1.0f : 0.0f;
    r.spot_on_b = (n[32] >> 12) & 1 ? 1.0f : 0.0f;
    r.spot_on_c = (n[32] >> 11) & 1 ? 1.0f : 0.0f;
  }
  const float range = as_float(n[33]), start = as_float(n[31]);
  const float inv = 1.0f / range;
  r.spot_range_scale = (range == 0.0f || !std::isfinite(range)) ? 0.0f : inv;
  r.spot_range_start = start;
  // A zero or NaN range, or a start that isn't finite, turns all three spot switches off. An
  // infinite range has a finite inverse of 0, so it leaves them as they are.
  if (!std::isfinite(inv) || !std::isfinite(start)) r.spot_on_a = r.spot_on_b = r.spot_on_c = 0.0f;
  if (env.print_vpl)
    std::fprintf(stderr,
                 "vpl %06x pri %d %gx%g sun %.3f %.3f %.3f x%.3f amb %.3f fog %.3f %.3f %.3f d %g s %.3f a %.3f "
                 "spot %08x %08x %08x %08x %08x\n",
                 node, int(priority), double(r.width), double(r.height), double(r.sun_x), double(r.sun_y),
                 double(r.sun_z), double(r.sun), double(r.ambient), double(r.fog_r), double(r.fog_g), double(r.fog_b),
                 double(r.fog_d), double(r.fog_s), double(r.fog_a), n[29], n[30], n[31], n[32], n[33]);

  // The record stays a working copy during the walk, so nodes can still mark it through w.record,
  // and it joins the scene only at the end if the viewport is kept.
  w.record_copy = r;
  w.record = &w.record_copy;

  float m0[16];
  if (env.print_frustum)
    if (const uint32_t* e = node_words(img, w.table, 12))
      std::fprintf(stderr, "  matrix 0: %g %g %g / %g %g %g / %g %g %g / %g %g %g\n", double(as_float(e[0])),
                   double(as_float(e[1])), double(as_float(e[2])), double(as_float(e[3])), double(as_float(e[4])),
                   double(as_float(e[5])), double(as_float(e[6])), double(as_float(e[7])), double(as_float(e[8])),
                   double(as_float(e[9])), double(as_float(e[10])), double(as_float(e[11])));
  // Picks just three elements of entry 0, so view_base exchanges axes and carries no translation.
  // If the entry can't be read, everything except the last element stays zero.
  if (read_table_matrix(w.table, img, 0, m0)) {
    std::memset(w.view_base, 0, sizeof w.view_base);
    w.view_base[0] = m0[0 * 4 + 1];   // M[1][0]
    w.view_base[5] = m0[1 * 4 + 2];   // M[2][1]
    w.view_base[10] = -m0[2 * 4 + 0]; // -M[0][2]
    w.view_base[15] = 1.0f;
  } else {
    std::memset(w.view_base, 0, sizeof w.view_base);
    w.view_base[15] = 1.0f;
  }
  if (priority <= 2 && s.player_toy_kind >= 0 && w.pack) player_camera_shift(w);

  // These sizes give the record its ranges and let the viewport be undone if it isn't kept.
  const size_t opaque_start = s.opaque.size(), see_start = s.see_through.size();
  const size_t instances_start = s.instances.size();
  mat4_identity(w.stack[0]);
  w.top = 0;
  w.depth = 0;
  w.lists_open = 0;
  w.flames_done = false;
  w.light_first = w.light_count = 0;
  w.vp_node = node;
  w.vp_priority = priority;
  w.node = 0;
  w.vp_root = 0;
  // dump_vp counts only viewports that drew something, so it's compared with the number of those
  // finished so far.
  w.print_budget = (env.dump_vp >= 0 && uint64_t(env.dump_vp) == w.nonempty_viewports) ? 100000 : 0;

  w.toys_asked = false;
  walk_pointer(w, n[2]);

  // Cars the board stopped drawing this picture keep their toy for a few pictures.
  if (w.toys_asked && w.top <= 57) {
    float camera[3];
    camera_position(w.toys_camera, camera);
    // The limit of 64 matches the bits of toys_drawn. Car 0 is skipped by the loop, so fewer than
    // two cars leave nothing to do.
    size_t count = s.toys.size() < 64 ? s.toys.size() : 64;
    if (count < 2) count = 0;
    SceneBuilder& bld = *w.builder;
    for (size_t i = 1; i < count; ++i) {
      const KeptToy& k = bld.kept_toys[i];
      const ToyCar& car = s.toys[i];
      // Skips cars with no saved matrix, cars already drawn in this viewport, and matrices saved
      // this very picture. One saved in picture 100 is used up to 108 and dropped from 109.
      if (!k.valid || (w.toys_drawn >> i) & 1 || k.picture == bld.picture || bld.picture - k.picture > 8) continue;
      const float dx = car.x - camera[0], dy = car.y - camera[1], dz = car.z - camera[2];
      // Compares squared distance, so the limit is 40 units from the camera.
      if (dx * dx + dy * dy + dz * dz > 1600.0f) continue;
      if (env.print_toys) std::fprintf(stderr, "toy kept: car %zu, %u pictures\n", i, bld.picture - k.picture);
      float m[16];
      // The saved matrix has three values per axis and needs its fourth ones filled in. Its
      // translation is relative to the car, so adding the current position lets the toy follow the
      // car as it moves.
      for (int c = 0; c < 4; ++c) {
        for (int rr = 0; rr < 3; ++rr) m[c * 4 + rr] = k.matrix[c * 3 + rr];
        m[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
      }
      m[12] += car.x;
      m[13] += car.y;
      m[14] += car.z;
      w.toys_drawn |= 1ull << i;
      w.top += 1;
      // Uses the camera matrix noted during the walk, not the stack, which is back at its base by
      // now. Depth is set to 2, the level at which the walk replaces cars, and restored
      // afterwards.
      mat4_mul(w.stack[w.top], m, w.toys_camera);
      const int saved_depth = w.depth;
      w.depth = 2;
      draw_toy_car(w, int(i));
      w.depth = saved_depth;
      w.top -= 1;
    }
  }

  w.record_copy.opaque_first = uint32_t(opaque_start);
  w.record_copy.opaque_count = uint32_t(s.opaque.size() - opaque_start);
  w.record_copy.see_first = uint32_t(see_start);
  w.record_copy.see_count = uint32_t(s.see_through.size() - see_start);
  w.record_copy.light_first = w.light_first;
  w.record_copy.light_count = w.light_count;
  const bool has_vertices = w.record_copy.opaque_count + w.record_copy.see_count > 0;
  bool keep = has_vertices;
  // With only_vp set, the number again counts non-empty viewports from 0 across all priorities, so
  // 2 keeps the third one drawn. It's compared before the counter goes up.
  if (env.only_vp >= 0) {
    keep = false;
    if (has_vertices) {
      keep = uint64_t(env.only_vp) == w.nonempty_viewports;
      w.nonempty_viewports += 1;
    }
  } else if (has_vertices) {
    w.nonempty_viewports += 1;
  }
  if (keep) {
    s.viewports.push_back(w.record_copy);
  } else {
    // Takes back what this viewport added, so the next one starts where the last kept one ended.
    s.opaque.resize(opaque_start);
    s.see_through.resize(see_start);
    s.instances.resize(instances_start);
  }
  w.record = nullptr;
}

// The builder outlives the picture: kept toys, the known shadow and last picture's player roots
// carry over, while the scene's lists and counters start afresh. The chain at the start of memory
// B is then walked once per priority, so viewports are stored in order from 0 to 3.
void SceneBuilder::build(Scene& s, const Real3D& image) {
  picture += 1;
  // The copy must come before the clearing, or the walk would have no roots from the last picture
  // to fall back on.
  std::memcpy(player_roots_last, player_roots, sizeof player_roots);
  std::memset(player_roots, 0, sizeof player_roots);
  if (walk_env().print_toys && !s.toys.empty()) std::fprintf(stderr, "toys: picture %u\n", picture);
  s.opaque.clear();
  s.see_through.clear();
  s.viewports.clear();
  s.instances.clear();
  s.point_lights.clear();
  s.models_walked = s.polygons = s.nodes_walked = 0;
  s.pack_drawn = 0;
  s.sky_column = -1;
  SceneWalk* w = new SceneWalk;  // about 5 KB: kept off the caller's stack
  init_walk(*w, s, image, *this);
  for (uint32_t p = 0; p < 4; ++p) walk_viewports(*w, p, 0x800000, 0);
  delete w;
}

// Without a builder, each thread uses one of its own that persists between calls, so state carries
// over from picture to picture without being shared across threads. Callers that alternate between
// unrelated scenes on one thread should pass separate builders, or the scenes will share that
// state.
void build_scene(Scene& scene, const Real3D& image, SceneBuilder* builder) {
  if (!builder) {
    static thread_local SceneBuilder own;
    builder = &own;
  }
  builder->build(scene, image);
}

}  // namespace m3
