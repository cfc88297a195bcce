/* The project's PowerPC timing workload: one "frame" of the work a racing game's main processor
   does, repeated ROUNDS times. Single-precision transforms and lighting of a vertex list, a
   table-driven CRC over the results, a bucket pass and an insertion sort of draw keys, word
   copies into a display-list buffer and a run of small calls through a function table.
   Freestanding (no C library); the checksum is left in r3 and at `bench_result`. */
typedef unsigned int u32;

#ifndef ROUNDS
#define ROUNDS 200
#endif

#define VERTS 1024
#define KEYS 256
#define LIST_WORDS 2048

volatile u32 bench_result;
static float model[VERTS][4];
static float view[VERTS][4];
static float normal[VERTS][3];
static u32 crc_table[256];
static u32 keys[KEYS];
static u32 display_list[LIST_WORDS];
static u32 staging[LIST_WORDS];

/* The compiler may call these for aggregate initialisers and copies. */
void *memcpy(void *d, const void *s, unsigned long n) {
    unsigned char *dp = d;
    const unsigned char *sp = s;
    while (n--) *dp++ = *sp++;
    return d;
}

void *memset(void *d, int c, unsigned long n) {
    unsigned char *dp = d;
    while (n--) *dp++ = (unsigned char)c;
    return d;
}

static u32 next_random(u32 *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

static void build_crc_table(void) {
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (int bit = 0; bit < 8; bit++) c = (c >> 1) ^ ((c & 1) ? 0xedb88320u : 0);
        crc_table[i] = c;
    }
}

/* Camera matrix times each vertex, then the perspective divide. */
static void project(const float m[16]) {
    for (int i = 0; i < VERTS; i++) {
        const float *p = model[i];
        float *q = view[i];
        for (int row = 0; row < 4; row++)
            q[row] = m[row * 4] * p[0] + m[row * 4 + 1] * p[1] + m[row * 4 + 2] * p[2] + m[row * 4 + 3] * p[3];
        float inv = q[3] > 0.0001f ? 1.0f / q[3] : 1.0f;
        q[0] *= inv;
        q[1] *= inv;
    }
}

/* One directional light: a clamped dot product per vertex, summed as fixed point. */
static u32 light(const float dir[3]) {
    u32 total = 0;
    for (int i = 0; i < VERTS; i++) {
        float d = normal[i][0] * dir[0] + normal[i][1] * dir[1] + normal[i][2] * dir[2];
        if (d < 0.0f) d = 0.0f;
        total += (u32)(int)(d * 255.0f);
    }
    return total;
}

static u32 crc(u32 value, const unsigned char *p, int n) {
    for (int i = 0; i < n; i++) value = crc_table[(value ^ p[i]) & 0xff] ^ (value >> 8);
    return value;
}

static void sort_keys(u32 *a, int n) {
    for (int i = 1; i < n; i++) {
        u32 key = a[i];
        int j = i;
        while (j > 0 && a[j - 1] > key) {
            a[j] = a[j - 1];
            j--;
        }
        a[j] = key;
    }
}

static void copy_list(u32 *to, const u32 *from, int words) {
    for (int i = 0; i < words; i++) to[i] = from[i];
}

/* Small game-logic steps called through a table, as object handlers are. */
static u32 step_add(u32 x, u32 y) { return x + y; }
static u32 step_mix(u32 x, u32 y) { return (x ^ (y << 5)) + (x >> 3); }
static u32 step_rotate(u32 x, u32 y) { return (x << (y & 31)) | (x >> ((32 - (y & 31)) & 31)); }
static u32 step_clamp(u32 x, u32 y) { return x > y ? x - y : y - x; }
static u32 (*const steps[4])(u32, u32) = {step_add, step_mix, step_rotate, step_clamp};

u32 bench_main(void) {
    build_crc_table();
    u32 state = 0x2545f491u;
    for (int i = 0; i < VERTS; i++) {
        for (int k = 0; k < 3; k++) model[i][k] = (float)(int)(next_random(&state) >> 22) * 0.125f - 64.0f;
        model[i][3] = 1.0f;
        float nx = (float)(int)(next_random(&state) >> 24) - 128.0f;
        float ny = (float)(int)(next_random(&state) >> 24) - 128.0f;
        normal[i][0] = nx * (1.0f / 128.0f);
        normal[i][1] = ny * (1.0f / 128.0f);
        normal[i][2] = 0.5f;
    }
    float camera[16] = {0.96f, 0.0f, -0.28f, 4.0f, 0.0f, 1.0f, 0.0f, -2.0f,
                        0.28f, 0.0f, 0.96f, 40.0f, 0.0f, 0.0f, 0.02f, 1.0f};
    float sun[3] = {0.3f, 0.8f, 0.5f};
    u32 sum = 0;
    for (int round = 0; round < ROUNDS; round++) {
        camera[3] += 0.5f;
        camera[11] -= 0.0625f;
        sun[0] = -sun[0];
        project(camera);
        for (int i = 0; i < VERTS; i++) sum += (u32)(int)(view[i][0] * 32.0f) - (u32)(int)(view[i][1] * 4.0f);
        sum += light(sun);
        sum = crc(sum, (const unsigned char *)view, sizeof view);
        for (int i = 0; i < KEYS; i++) keys[i] = (next_random(&state) & 0xffff0000u) | (u32)i;
        sort_keys(keys, KEYS);
        for (int i = 0; i < LIST_WORDS; i++) staging[i] = keys[i & (KEYS - 1)] + (u32)i;
        copy_list(display_list, staging, LIST_WORDS);
        for (int i = 0; i < 64; i++) sum = steps[(sum >> 7) & 3](sum, display_list[(i * 33 + round) & (LIST_WORDS - 1)]);
    }
    bench_result = sum;
    return sum;
}
