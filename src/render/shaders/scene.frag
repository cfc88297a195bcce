#version 450
// Real3D polygons: texels decoded from the 16-bit sheets, filtered here, lit by sun, ambient,
// the spot light and the viewport's point lights, fogged, with a bloom mask beside the colour.
layout(constant_id = 0) const int kFilter = 0;
layout(constant_id = 1) const float kAlphaCut = 0.03125;

layout(location = 0) in vec2 in_uv;
layout(location = 1) in float in_light;
layout(location = 2) flat in vec4 in_colour;
layout(location = 3) flat in uint in_texture;
layout(location = 4) flat in uint in_mode;
layout(location = 5) in float in_eye;
layout(location = 6) in vec3 in_normal;
layout(location = 7) in vec2 in_probe;
layout(location = 8) in vec3 in_view;
layout(location = 9) flat in uint in_light_mask;

layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_mask;

layout(set = 0, binding = 0) uniform usampler2DArray sheets;
layout(set = 0, binding = 2) uniform Lights { vec4 v[512]; } lights;

layout(push_constant) uniform Push {
  vec4 projection;   // x scale, y scale, near, x shift
  vec4 fog_colour;   // rgb, intensity
  vec4 fog_light;    // density, offset, ambient, lighting mode
  vec4 sun;          // direction xyz, intensity
  vec4 misc;         // dim, multisample flag, spot depth a, b
  vec4 spot_area;    // centre x, y (pixels), inverse radius x, y
  vec4 spot_colour;  // rgb, on
  vec4 glow;         // first point light, count, self-glow, lit-glow thresholds
} pc;

const uint kMaxLights = 256u;

// Tile of the current polygon.
ivec2 g_origin;
ivec2 g_size;
int g_layer;
uint g_format;
bool g_key;
bool g_mirror_u;
bool g_mirror_v;

int address(int i, int w, bool mirror) {
  if (mirror) {
    int m = i & (2 * w - 1);
    return m < w ? m : 2 * w - 1 - m;
  }
  return i & (w - 1);
}

vec4 decode(uint t) {
  vec4 c;
  float g;
  switch (g_format) {
    case 0u:
      c = vec4(float((t >> 10) & 31u), float((t >> 5) & 31u), float(t & 31u), 0.0) / 31.0;
      c.a = (t & 0x8000u) != 0u ? 0.0 : 1.0;
      return c;
    case 1u:
      g = float(t & 15u);
      return vec4(vec3(g / 15.0), g_key ? (g == 15.0 ? 0.0 : 1.0) : float((t >> 4) & 15u) / 15.0);
    case 2u:
      g = float((t >> 4) & 15u);
      return vec4(vec3(g / 15.0), g_key ? (g == 15.0 ? 0.0 : 1.0) : float(t & 15u) / 15.0);
    case 3u:
      g = float((t >> 8) & 15u);
      return vec4(vec3(g / 15.0), g_key ? (g == 15.0 ? 0.0 : 1.0) : float((t >> 12) & 15u) / 15.0);
    case 4u:
      g = float((t >> 12) & 15u);
      return vec4(vec3(g / 15.0), g_key ? (g == 15.0 ? 0.0 : 1.0) : float((t >> 8) & 15u) / 15.0);
    case 5u:
      return vec4(vec3(float(t & 255u) / 255.0), 1.0);
    case 6u:
      return vec4(vec3(float((t >> 8) & 255u) / 255.0), 1.0);
    default:
      return vec4(float((t >> 12) & 15u), float((t >> 8) & 15u), float((t >> 4) & 15u), float(t & 15u)) / 15.0;
  }
}

vec4 texel(ivec2 c) {
  ivec2 a = ivec2(address(c.x, g_size.x, g_mirror_u), address(c.y, g_size.y, g_mirror_v));
  return decode(texelFetch(sheets, ivec3(g_origin + a, g_layer), 0).r);
}

// Bilinear from integer fetches; without smooth repeat the tile's last texel is not blended
// with the first one.
vec4 bilinear(vec2 uv, bool smooth_u, bool smooth_v) {
  vec2 s = uv - 0.5;
  vec2 fl = floor(s);
  ivec2 i = ivec2(fl);
  vec2 f = s - fl;
  ivec2 i0 = i, i1 = i + 1;
  if (!smooth_u && (i.x & (g_size.x - 1)) == g_size.x - 1) {
    i0.x = i1.x = f.x >= 0.5 ? i.x + 1 : i.x;
    f.x = 0.0;
  }
  if (!smooth_v && (i.y & (g_size.y - 1)) == g_size.y - 1) {
    i0.y = i1.y = f.y >= 0.5 ? i.y + 1 : i.y;
    f.y = 0.0;
  }
  vec4 top = mix(texel(ivec2(i0.x, i0.y)), texel(ivec2(i1.x, i0.y)), f.x);
  vec4 bottom = mix(texel(ivec2(i0.x, i1.y)), texel(ivec2(i1.x, i1.y)), f.x);
  return mix(top, bottom, f.y);
}

vec4 catmull_rom(float f) {
  float f2 = f * f, f3 = f2 * f;
  return vec4(-0.5 * f3 + f2 - 0.5 * f, 1.5 * f3 - 2.5 * f2 + 1.0, -1.5 * f3 + 2.0 * f2 + 0.5 * f,
              0.5 * f3 - 0.5 * f2);
}

// Catmull-Rom over the 4 x 4 neighbourhood without its corners, kept within the range of the
// four central texels.
vec4 bicubic(vec2 uv, bool smooth_u, bool smooth_v) {
  vec2 s = uv - 0.5;
  vec2 fl = floor(s);
  ivec2 i = ivec2(fl);
  vec2 f = s - fl;
  vec4 wx = catmull_rom(f.x);
  vec4 wy = catmull_rom(f.y);
  ivec2 base = i - (i & (g_size - 1));
  vec4 lo = vec4(1e9), hi = vec4(-1e9);
  vec4 sum = vec4(0.0);
  float wsum = 0.0;
  for (int r = 0; r < 4; ++r) {
    int y = i.y - 1 + r;
    if (!smooth_v) y = clamp(y, base.y, base.y + g_size.y - 1);
    vec4 row = vec4(0.0);
    float rsum = 0.0;
    for (int c = 0; c < 4; ++c) {
      bool corner = (r == 0 || r == 3) && (c == 0 || c == 3);
      if (corner) continue;
      int x = i.x - 1 + c;
      if (!smooth_u) x = clamp(x, base.x, base.x + g_size.x - 1);
      vec4 t = texel(ivec2(x, y));
      if ((r == 1 || r == 2) && (c == 1 || c == 2)) {
        lo = min(lo, t);
        hi = max(hi, t);
      }
      row += wx[c] * t;
      rsum += wx[c];
    }
    if (abs(rsum) > 1e-6) row /= rsum;
    sum += wy[r] * row;
    wsum += wy[r];
  }
  if (abs(wsum) > 1e-6) sum /= wsum;
  return clamp(sum, lo, hi);
}

void main() {
  uint mode = in_mode;
  bool textured = (mode & 1u) != 0u;
  bool translucent = (mode & (1u << 5)) != 0u;
  bool point_lit = (mode & (1u << 28)) != 0u;
  bool unclamped = (mode & (1u << 27)) != 0u;
  vec2 duv_dx = dFdx(in_uv);
  vec2 duv_dy = dFdy(in_uv);
  vec3 normal = normalize(in_normal);

  // 1. Base light and sun specular.
  float light;
  float specular = 0.0;
  if (pc.fog_light.w < 0.5 || (mode & (1u << 24)) == 0u) {
    light = in_light;
  } else {
    float d = max(dot(normal, pc.sun.xyz), 0.0);
    light = max(d * pc.sun.w * in_probe.x + pc.fog_light.z * in_probe.y, 0.0);
    if (!unclamped) light = min(light, 1.0);
    if ((mode & (1u << 15)) != 0u) {
      float amount = float((mode >> 18) & 63u) / 63.0;
      uint k = (mode >> 16) & 3u;
      float s;
      if ((mode & (1u << 25)) != 0u) {
        const float kScale[4] = float[4](1.6, 1.6, 2.4, 3.2);
        s = pow(d, float(8u << k)) * kScale[k];
      } else {
        s = max(reflect(-pc.sun.xyz, normal).z, 0.0);
      }
      specular = amount * pc.sun.w * in_probe.x * s;
    }
  }

  // 2. Spot light.
  vec3 extra = vec3(0.0);
  if (pc.spot_colour.w >= 0.5 && point_lit) {
    vec2 p = (gl_FragCoord.xy - pc.spot_area.xy) * pc.spot_area.zw;
    float f = max(1.0 - dot(p, p), 0.0);
    float a = pc.misc.z, b = pc.misc.w;
    if (f > 0.0 && in_eye >= a && b != 0.0) {
      float t = max(in_eye - a - abs(b), 0.0) / (1.0 + abs(b));
      extra += pc.spot_colour.rgb * f / ((1.0 + t) * (1.0 + t));
    }
  }

  // 3. Point lights: the polygon's mask bits from the viewport's first light.
  if (in_light_mask != 0u && point_lit) {
    uint first = uint(max(pc.glow.x, 0.0));
    uint mask = in_light_mask;
    while (mask != 0u) {
      int b = findLSB(mask);
      mask &= mask - 1u;
      uint i = first + uint(b);
      if (i >= kMaxLights) break;
      vec4 lp = lights.v[2u * i];
      vec3 lc = lights.v[2u * i + 1u].rgb;
      vec3 d = lp.xyz - in_view;
      float dist = length(d);
      if (dist < lp.w) {
        float fall = 1.0 - dist / lp.w;
        float facing = clamp((dot(normal, d) / max(dist, 0.0001) + 0.3) / 1.3, 0.0, 1.0);
        extra += lc * fall * fall * facing;
      }
    }
  }

  // 4. Light colour.
  vec3 lc = vec3(light);
  if (any(notEqual(extra, vec3(0.0)))) {
    lc = vec3(light) + extra;
    if (!unclamped) lc = min(lc, vec3(1.0));
  }

  vec3 rgb;
  float alpha;
  if (!textured) {
    // 5. Untextured.
    rgb = in_colour.rgb * lc;
    alpha = translucent ? in_colour.a : 1.0;
  } else {
    // 6. Textured.
    uint tw = in_texture;
    g_origin = ivec2(int(tw & 63u) * 32, int((tw >> 6) & 31u) * 32);
    g_size = ivec2(32 << int((tw >> 11) & 7u), 32 << int((tw >> 14) & 7u));
    g_format = (tw >> 17) & 7u;
    g_layer = int((tw >> 20) & 3u);
    g_key = (mode & (1u << 3)) != 0u;
    g_mirror_u = (mode & (1u << 1)) != 0u;
    g_mirror_v = (mode & (1u << 2)) != 0u;
    bool smooth_u = (mode & (1u << 13)) != 0u;
    bool smooth_v = (mode & (1u << 14)) != 0u;

    vec4 t = bilinear(in_uv, smooth_u, smooth_v);
    float m = max(length(duv_dx), length(duv_dy));
    if (kFilter == 2) {
      float sharp = clamp(3.0 - 6.0 * m, 0.0, 1.0);
      if (sharp > 0.0) t = mix(t, bicubic(in_uv, smooth_u, smooth_v), sharp);
    }
    if (kFilter >= 1 && m > 1.25) {
      int nx = int(clamp(ceil(length(duv_dx)), 1.0, 8.0));
      int ny = int(clamp(ceil(length(duv_dy)), 1.0, 8.0));
      while (nx * ny > 16) {
        if (nx >= ny) --nx; else --ny;
      }
      vec4 sum = vec4(0.0);
      for (int b = 0; b < ny; ++b) {
        for (int a = 0; a < nx; ++a) {
          vec2 p = in_uv + ((float(a) + 0.5) / float(nx) - 0.5) * duv_dx + ((float(b) + 0.5) / float(ny) - 0.5) * duv_dy;
          vec4 s = texel(ivec2(floor(p)));
          sum += vec4(s.rgb * s.a, s.a);
        }
      }
      if (sum.a > 0.0) t.rgb = sum.rgb / sum.a;
      if (!g_key) t.a = sum.a / float(nx * ny);
    }

    rgb = t.rgb;
    if ((mode & (1u << 26)) != 0u) rgb = 1.0 - rgb;
    if ((mode & (1u << 4)) != 0u) rgb *= in_colour.rgb;
    rgb *= lc;
    float a = 1.0;
    if (g_key) {
      float fw = fwidth(t.a);
      if (pc.misc.y > 0.5 && !translucent) {
        a = clamp((t.a - 0.97) / max(fw, 0.001) + 0.5, 0.0, 1.0);
        if (a <= 0.0) discard;
      } else {
        if (t.a < 0.97) discard;
        a = 1.0;
      }
    }
    alpha = translucent ? ((mode & (1u << 6)) != 0u ? t.a : 1.0) * in_colour.a : a;
  }

  // 7. Specular.
  if (specular > 0.0) {
    rgb += vec3(specular);
    if (translucent) alpha = max(alpha, min(specular, 1.0));
  }

  // 8. See-through cut.
  if (translucent) {
    if (alpha < 0.03125) discard;
    if (kAlphaCut > 0.03125 && alpha < kAlphaCut) discard;
  }

  // 9. Fog.
  float fog = float((mode >> 8) & 31u) / 16.0 * clamp(in_eye * pc.fog_light.x + pc.fog_light.y, 0.0, 1.0);

  // 10. Bloom mask.
  float lum = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
  float g;
  if (!point_lit) {
    float s = pc.glow.z;
    g = smoothstep(s, s + 0.3, lum);
  } else {
    float t = pc.glow.w;
    g = smoothstep(1.0 + t, t + 1.5, max(rgb.r, max(rgb.g, rgb.b)));
  }
  out_mask = vec4(g * (1.0 - fog), 0.0, 0.0, alpha);

  // 11. Colour.
  rgb = mix(rgb, pc.fog_colour.rgb * pc.fog_colour.w, fog);
  lum = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
  rgb = mix(rgb, vec3(lum), pc.misc.x);
  out_colour = vec4(rgb, alpha);
}
