#version 450
// UI draw list: 0 atlas-textured, 1 box with round corners, 2 animated dusk landscape,
// 3 texel-exact picture.
layout(location = 0) in vec2 in_uv;
layout(location = 1) in vec4 in_colour;
layout(location = 2) flat in vec4 in_shape;
layout(location = 3) flat in float in_outline;
layout(location = 4) flat in uint in_mode;

layout(location = 0) out vec4 out_colour;

layout(set = 0, binding = 0) uniform sampler2D picture;

layout(push_constant) uniform Push {
  vec2 size;
  float time;
  float spare;
} pc;

const float kHorizon = 0.46;  // in y = 1 - v

float hash(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}

float value_noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = p - i;
  f = f * f * (3.0 - 2.0 * f);
  float a = hash(i), b = hash(i + vec2(1, 0)), c = hash(i + vec2(0, 1)), d = hash(i + vec2(1, 1));
  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

float fbm(vec2 p, int octaves) {
  float sum = 0.0, amp = 0.5;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * value_noise(p);
    p = p * 2.03 + vec2(17.1, 9.2);
    amp *= 0.5;
  }
  return sum;
}

// Dusk sky at (x, y), v = 1 - y; stars only for the real sky (not its reflection).
vec3 sky(float x, float y, float aspect, float t, bool stars) {
  float v = 1.0 - y;
  float h = clamp((0.54 - v) * 1.8518518, 0.0, 1.0);
  vec3 c = mix(vec3(1.0, 0.55, 0.22), vec3(0.62, 0.24, 0.32), smoothstep(0.0, 0.18, h));
  c = mix(c, vec3(0.16, 0.11, 0.30), smoothstep(0.12, 0.55, h));
  c = mix(c, vec3(0.03, 0.04, 0.12), smoothstep(0.5, 1.0, h));

  vec2 sun = vec2(0.28 * aspect, 0.51);
  float d = length(vec2(x - sun.x, (y - sun.y) * 1.6));
  c += vec3(1.0, 0.55, 0.25) * (0.35 * exp(-4.0 * d) + 0.6 * exp(-30.0 * d));

  // Long, thin clouds drifting slowly to the right.
  vec2 q = vec2(x * 1.4 - t * 0.004, y * 5.5);
  float n = fbm(q * vec2(2.0, 1.0), 3);
  float detail = fbm(q * vec2(4.0, 2.5) + vec2(n, 0.0), 5);
  float band = smoothstep(0.05, 0.25, h) * (1.0 - smoothstep(0.55, 0.85, h));
  float cover = smoothstep(0.45, 0.75, 0.55 * n + 0.45 * detail) * band;
  vec3 cloud = mix(vec3(0.30, 0.12, 0.22), vec3(1.0, 0.5, 0.35), exp(-1.5 * d));
  c = mix(c, cloud, min(cover, 0.7));

  if (stars) {
    vec2 cell = floor(vec2(x, y) * 140.0);
    float r = hash(cell);
    if (r > 0.997) {
      vec2 centre = (cell + 0.25 + 0.5 * vec2(hash(cell + 3.1), hash(cell + 7.7))) / 140.0;
      float px = length((vec2(x, y) - centre) * pc.size.y);
      float twinkle = 0.5 + 0.5 * sin(2.0 * t + 90.0 * r);
      float fade = smoothstep(0.55, 1.0, h) * (1.0 - cover);
      c += vec3(0.9, 0.9, 1.0) * fade * (0.35 + 0.65 * twinkle) * exp(-px * px * 0.6);
    }
  }
  return c;
}

vec3 landscape(vec2 uv) {
  float aspect = pc.size.x / max(pc.size.y, 1.0);
  float x = uv.x * aspect;
  float y = 1.0 - uv.y;
  float v = uv.y;
  float t = pc.time;
  float px = 1.0 / max(pc.size.y, 1.0);  // one pixel in y units

  if (y >= kHorizon) {
    vec3 c = sky(x, y, aspect, t, true);

    // Skyline: towers of a distant city with a softer ridge around them.
    float k = 0.045 + 0.025 * smoothstep(0.2, 0.0, abs(fract(0.35 * x) - 0.5)) + 0.008 * fbm(vec2(9.0 * x, 0.37), 5);
    float block = floor(x * 55.0);
    float tower = step(0.55, hash(vec2(block, 2.0))) * 0.035 * hash(vec2(block, 5.0)) *
                  smoothstep(0.25, 0.0, abs(fract(0.35 * x) - 0.5));
    k += tower;
    float top = kHorizon + k;
    float city = 1.0 - smoothstep(top - 0.75 * px, top + 0.75 * px, y);
    if (city > 0.0) {
      float rise = clamp((y - kHorizon) / max(k, 1e-4), 0.0, 1.0);
      vec3 b = vec3(0.07, 0.06, 0.12) + vec3(0.10, 0.07, 0.10) * (0.5 + 0.5 * sin(900.0 * (0.54 - v))) * (1.0 - rise) * 0.6;
      // Lit windows; each changes slowly, at its own moment.
      vec2 wcell = floor(vec2(x * 260.0, y * 420.0));
      float phase = hash(wcell + 0.5);
      float epoch = floor(t / 3.0 + phase * 8.0);
      float lit = step(0.9985 - 0.06 * (1.0 - rise), hash(wcell + vec2(epoch * 1.7, epoch * 0.3)));
      vec2 in_cell = fract(vec2(x * 260.0, y * 420.0));
      float pane = step(0.2, in_cell.x) * step(in_cell.x, 0.8) * step(0.25, in_cell.y) * step(in_cell.y, 0.75);
      b += vec3(1.0, 0.95, 0.85) * 1.5 * lit * pane * 0.35 * (0.6 + 0.4 * hash(wcell + 11.0));
      c = mix(c, b, city);
    }

    // Masts with a slowly breathing light at their tops.
    float mast = floor(1.6 * x);
    float mast_x = (mast + 0.5) / 1.6;
    float k0 = 0.045 + 0.025 * smoothstep(0.2, 0.0, abs(fract(0.35 * mast_x) - 0.5));
    float mast_top = k0 + 0.56 - 0.06 * hash(vec2(mast, 9.0));
    if (y > k0 + 0.45 && y < mast_top) {
      const float half_width = 0.004 / 1.6;
      float w = 1.0 - smoothstep(half_width - 0.5 * px, half_width + 0.5 * px, abs(x - mast_x));
      c = mix(c, vec3(0.05, 0.05, 0.09), w);
    }
    float dt = length(vec2(x - mast_x, (y - mast_top) * 2.5));
    float pulse = 0.7 + 0.3 * sin(1.3 * t + 6.0 * hash(vec2(mast, 4.0)));
    c += vec3(1.0, 0.95, 0.8) * 1.2 * exp(-90.0 * dt) * pulse;

    // A row of street lamps along the horizon.
    if (y < 0.472) {
      float lx = floor(x * 12.0);
      vec2 lamp = vec2((lx + 0.5) / 12.0, 0.4665);
      float dl = length(vec2(x - lamp.x, (y - lamp.y) * 1.4)) / px;
      vec3 lcol = hash(vec2(lx, 1.0)) > 0.5 ? vec3(1.0, 0.8, 0.35) : vec3(1.0, 0.3, 0.2);
      if (hash(vec2(lx, 8.0)) > 0.7) lcol = vec3(0.4, 0.6, 1.0);
      float glow = exp(-dl * dl * 0.35) + 0.25 * exp(-dl * 0.5);
      c = mix(c, lcol * 0.8, clamp(glow, 0.0, 1.0) * 0.85);
    }
    return c;
  }

  // Ground: a road into the dusk, wet ground beside it mirroring the sky.
  float depth = 0.06 / max(v - 0.54, 1e-4);
  float lateral = (x - 0.5 * aspect) / ((v - 0.54) * 1.2);
  float lw = fwidth(lateral) + 1e-4;
  vec3 haze = sky(x, kHorizon + 0.002, aspect, t, false);

  float ry = kHorizon + 0.6 * (v - 0.54);
  vec3 c = sky(x + 0.003 * sin(depth * 40.0 + t * 0.7), ry, aspect, t, false) * vec3(0.26, 0.27, 0.33);
  c *= 1.0 - 0.5 * smoothstep(0.6, 1.0, v);

  float road = 1.0 - smoothstep(1.0 - lw, 1.0 + lw, abs(lateral));
  float shoulder = (1.0 - smoothstep(1.3 - lw, 1.3 + lw, abs(lateral))) * (1.0 - road);
  vec3 asphalt = vec3(0.05, 0.05, 0.075) + 0.08 * haze * exp(-4.0 / max(depth, 0.01));
  c = mix(c, vec3(0.09, 0.06, 0.07), shoulder);
  c = mix(c, asphalt, road);

  float line_w = 0.03;
  float edge = 1.0 - smoothstep(line_w - lw, line_w + lw, abs(abs(lateral) - 0.93));
  float q = 1.0 / max(v - 0.54, 1e-4) + 9.0 * mod(t, 20.0 / 3.0);  // 10 dash periods: seamless, and precise after hours
  float dash = smoothstep(0.45, 0.5, fract(q / 6.0)) * (1.0 - smoothstep(0.95, 1.0, fract(q / 6.0)));
  float lane = 1.0 - smoothstep(line_w - lw, line_w + lw, abs(abs(lateral) - 0.33));
  vec3 paint = vec3(0.75, 0.72, 0.62);
  c = mix(c, paint, edge * road * 0.9);
  c = mix(c, paint * 0.9, lane * dash * road);

  // Four cars: two going away (red), two coming (white), each cycling over 14 units of distance.
  for (int i = 0; i < 4; ++i) {
    float speed = 2.0 + 0.7 * float(i);
    bool away = i < 2;
    float z = mod(speed * t + 3.5 * float(i), 14.0);
    if (!away) z = 14.0 - z;
    z += 0.8;  // they stay in the middle distance: no light rushes past the viewer
    float lane_x = away ? (i == 0 ? 0.62 : 0.18) : (i == 2 ? -0.62 : -0.18);
    float sv = 0.54 + 0.06 / z;
    float sx = 0.5 * aspect + lane_x * (sv - 0.54) * 1.2;
    vec3 col = away ? vec3(1.0, 0.15, 0.1) : vec3(1.0, 0.95, 0.8);
    float r = max(0.05 * (sv - 0.54) * 1.2, px * 0.8);
    for (int s = -1; s <= 1; s += 2) {
      vec2 lp = vec2(sx + float(s) * 0.12 * (sv - 0.54) * 1.2, 1.0 - sv);
      float dd = length(vec2(x, y) - lp);
      float fade = smoothstep(0.8, 1.8, z) * smoothstep(14.8, 10.0, z);
      c += col * fade * (exp(-(dd * dd) / (r * r)) * 0.9 + 0.15 * exp(-dd / (r * 4.0)));
    }
  }

  // Far distance melts into the horizon haze.
  c = mix(c, haze * 0.8, smoothstep(2.0, 12.0, depth));
  return c;
}

// A soft darkening toward the corners.
float vignette(vec2 uv) {
  vec2 d = uv - 0.5;
  return 1.0 - 0.35 * smoothstep(0.2, 0.75, dot(d, d) * 2.0);
}

void main() {
  if (in_mode == 0u) {
    out_colour = in_colour * texture(picture, in_uv);
  } else if (in_mode == 1u) {
    vec2 half_size = in_shape.xy;
    float r = in_shape.z;
    vec2 q = abs(in_uv) - half_size + r;
    float dist = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    if (in_outline > 0.0) dist = abs(dist + in_outline * 0.5) - in_outline * 0.5;
    float e = max(in_shape.w, 0.6);
    out_colour = vec4(in_colour.rgb, in_colour.a * (1.0 - smoothstep(-e, e, dist)));
  } else if (in_mode == 3u) {
    ivec2 size = textureSize(picture, 0);
    ivec2 p = clamp(ivec2(in_uv * vec2(size)), ivec2(0), size - 1);
    out_colour = in_colour * texelFetch(picture, p, 0);
  } else {
    out_colour = vec4(landscape(in_uv) * vignette(in_uv), 1.0);
  }
}
