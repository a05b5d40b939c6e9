/* The sound benchmark's peer: the same 64 sound files looping with the same
 * volume and pan, and the same MIDI music, mixed by SDL_mixer at 44,100 Hz
 * stereo through SDL's disk driver without its delay, as fast as the mixer
 * goes.
 *
 * SDL_mixer has no sound effects of its own; what it offers is a callback a
 * channel runs on its sound before mixing. With --effects each channel runs
 * its sound's effects that way, written here from the usual designs (delay
 * lines, modulated delays, a comb-and-allpass reverb, a peaking filter, an
 * envelope-following compressor) with the parameters the runner gives each
 * effect by default. They are inserts, one chain a channel: the runner's
 * effects are sends that sounds with the same parameters share.
 *
 * usage: kx_sound_bench_sdl_mixer LIST MUSIC SECONDS [--effects]
 * LIST has a sound a line: file, linear gain, left and right gains, and its
 * effects separated by commas. */
#include <SDL.h>
#include <SDL_mixer.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RATE 44100
#define MAX_SOUNDS 64

static volatile Sint64 mixed_frames = 0;

/* SDL says at length that the disk driver is not a sound card. */
static void quiet_log(void* udata, int category, SDL_LogPriority priority, const char* message) {
    (void)udata;
    (void)category;
    (void)priority;
    (void)message;
}

static void count_frames(void* udata, Uint8* stream, int len) {
    (void)udata;
    (void)stream;
    mixed_frames += len / 4; /* 16-bit stereo */
}

/* ---- building blocks ---------------------------------------------------- */

typedef struct {
    float* line;
    int size, pos;
} Delay;

static void delay_init(Delay* d, int size) {
    d->line = calloc((size_t)size, sizeof(float));
    d->size = size;
    d->pos = 0;
}
/* The sample written `back` samples ago (1 <= back <= size). */
static inline float delay_tap(const Delay* d, int back) {
    int i = d->pos - back;
    return d->line[i < 0 ? i + d->size : i];
}
/* The same, `back` fractional, by linear interpolation. */
static inline float delay_tapf(const Delay* d, float back) {
    const int whole = (int)back;
    const float frac = back - (float)whole;
    return delay_tap(d, whole) * (1.f - frac) + delay_tap(d, whole + 1) * frac;
}
static inline void delay_put(Delay* d, float v) {
    d->line[d->pos] = v;
    if (++d->pos == d->size) d->pos = 0;
}
/* The oldest sample, replaced by what `next` makes of it. */
#define DELAY_CYCLE(d, y, next)                    \
    do {                                           \
        float* cell_ = &(d)->line[(d)->pos];       \
        y = *cell_;                                \
        *cell_ = (next);                           \
        if (++(d)->pos == (d)->size) (d)->pos = 0; \
    } while (0)

#define SINE_SIZE 1024
static float sine_table[SINE_SIZE + 1];

/* A sine LFO by table; phase in cycles. */
static inline float lfo_sine(float phase) {
    const float x = phase * SINE_SIZE;
    const int i = (int)x;
    return sine_table[i] + (sine_table[i + 1] - sine_table[i]) * (x - (float)i);
}

static inline float clamp1(float v) {
    return v > 1.f ? 1.f : v < -1.f ? -1.f : v;
}

/* Every effect works on the channel's 16-bit stereo stream in place. */
#define FOR_FRAMES(stream, len)      \
    Sint16* s16 = (Sint16*)(stream); \
    const int frames = (len) / 4;    \
    for (int f = 0; f < frames; ++f)
#define IN(c) (s16[2 * f + (c)] * (1.f / 32768.f))
#define OUT(c, v) (s16[2 * f + (c)] = (Sint16)(clamp1(v) * 32767.f))

/* ---- the effects ---------------------------------------------------------- */

typedef struct {
    Delay d[2];
    float wet, feedback;
} Echo;

static void echo_run(int chan, void* stream, int len, void* u) {
    (void)chan;
    Echo* e = u;
    FOR_FRAMES(stream, len) {
        for (int c = 0; c < 2; ++c) {
            const float x = IN(c);
            float y;
            DELAY_CYCLE(&e->d[c], y, x + e->feedback * y);
            OUT(c, x * (1.f - e->wet) + y * e->wet);
        }
    }
}

/* Chorus and flanger: a delay swept by a sine, fed back. */
typedef struct {
    Delay d[2];
    float wet, feedback, base, depth, step, phase, offset;
} Sweep;

static void sweep_run(int chan, void* stream, int len, void* u) {
    (void)chan;
    Sweep* w = u;
    FOR_FRAMES(stream, len) {
        for (int c = 0; c < 2; ++c) {
            float ph = w->phase + (c ? w->offset : 0.f);
            if (ph >= 1.f) ph -= 1.f;
            const float back = w->base * (1.f + w->depth * lfo_sine(ph)) + 1.f;
            const float x = IN(c), y = delay_tapf(&w->d[c], back);
            delay_put(&w->d[c], x + w->feedback * y);
            OUT(c, x * (1.f - w->wet) + y * w->wet);
        }
        w->phase += w->step;
        if (w->phase >= 1.f) w->phase -= 1.f;
    }
}

/* Gargle: the sound times a triangle. */
typedef struct {
    float phase, step;
} Gargle;

static void gargle_run(int chan, void* stream, int len, void* u) {
    (void)chan;
    Gargle* g = u;
    FOR_FRAMES(stream, len) {
        const float tri = g->phase < 0.5f ? 2.f * g->phase : 2.f - 2.f * g->phase;
        OUT(0, IN(0) * tri);
        OUT(1, IN(1) * tri);
        g->phase += g->step;
        if (g->phase >= 1.f) g->phase -= 1.f;
    }
}

/* Reverb: eight damped combs in parallel, then four allpasses, a side. */
static const int comb_sizes[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
static const int allpass_sizes[4] = {556, 441, 341, 225};
typedef struct {
    Delay comb[2][8], allpass[2][4];
    float low[2][8];
    float feedback, damp, wet;
} Reverb;

static void reverb_run(int chan, void* stream, int len, void* u) {
    (void)chan;
    Reverb* r = u;
    FOR_FRAMES(stream, len) {
        for (int c = 0; c < 2; ++c) {
            const float x = IN(c), in = x * 0.015f;
            float sum = 0.f;
            float* low = r->low[c];
            for (int k = 0; k < 8; ++k) {
                float y;
                DELAY_CYCLE(&r->comb[c][k], y,
                            in + (low[k] = y * (1.f - r->damp) + low[k] * r->damp) * r->feedback);
                sum += y;
            }
            for (int k = 0; k < 4; ++k) {
                float y;
                DELAY_CYCLE(&r->allpass[c][k], y, sum + y * 0.5f);
                sum = y - sum;
            }
            OUT(c, x + sum * r->wet);
        }
    }
}

/* Equalizer: one peaking filter a side. */
typedef struct {
    float b0, b1, b2, a1, a2;
    float x1[2], x2[2], y1[2], y2[2];
} Peak;

static void peak_run(int chan, void* stream, int len, void* u) {
    (void)chan;
    Peak* p = u;
    FOR_FRAMES(stream, len) {
        for (int c = 0; c < 2; ++c) {
            const float x = IN(c);
            const float y = p->b0 * x + p->b1 * p->x1[c] + p->b2 * p->x2[c] - p->a1 * p->y1[c] -
                            p->a2 * p->y2[c];
            p->x2[c] = p->x1[c];
            p->x1[c] = x;
            p->y2[c] = p->y1[c];
            p->y1[c] = y;
            OUT(c, y);
        }
    }
}

/* Compressor: the louder side's envelope sets one gain for both, worked out
 * every 32 frames and glided in between. */
typedef struct {
    float env, gain, attack, release, threshold, exponent;
} Compressor;

static void compressor_run(int chan, void* stream, int len, void* u) {
    (void)chan;
    Compressor* k = u;
    Sint16* s16 = (Sint16*)stream;
    const int frames = len / 4;
    for (int at = 0; at < frames; at += 32) {
        const int n = frames - at < 32 ? frames - at : 32;
        for (int f = at; f < at + n; ++f) {
            const float a = fmaxf(fabsf(s16[2 * f] / 32768.f), fabsf(s16[2 * f + 1] / 32768.f));
            k->env += (a > k->env ? k->attack : k->release) * (a - k->env);
        }
        const float target = k->env > k->threshold ? powf(k->env / k->threshold, k->exponent) : 1.f;
        const float step = (target - k->gain) / (float)n;
        for (int f = at; f < at + n; ++f) {
            k->gain += step;
            s16[2 * f] = (Sint16)(clamp1(s16[2 * f] / 32768.f * k->gain) * 32767.f);
            s16[2 * f + 1] = (Sint16)(clamp1(s16[2 * f + 1] / 32768.f * k->gain) * 32767.f);
        }
    }
}

/* ---- setting them up with the runner's defaults ---------------------------- */

static int add_effect(int chan, const char* name) {
    if (strcmp(name, "echo") == 0) { /* wet 50 %, feedback 50 %, 500 ms */
        Echo* e = calloc(1, sizeof *e);
        delay_init(&e->d[0], RATE / 2);
        delay_init(&e->d[1], RATE / 2);
        e->wet = 0.5f;
        e->feedback = 0.5f;
        return Mix_RegisterEffect(chan, echo_run, NULL, e);
    }
    if (strcmp(name, "chorus") == 0 || strcmp(name, "flanger") == 0) {
        const int chorus = name[0] == 'c';
        Sweep* w = calloc(1, sizeof *w);
        /* chorus: 16 ms, depth 10 %, feedback 25 %, 1.1 Hz, sides 90 degrees apart;
         * flanger: 2 ms, depth 100 %, feedback -50 %, 0.25 Hz, sides together */
        w->base = (chorus ? 0.016f : 0.002f) * RATE;
        w->depth = chorus ? 0.1f : 1.f;
        w->feedback = chorus ? 0.25f : -0.5f;
        w->step = (chorus ? 1.1f : 0.25f) / RATE;
        w->offset = chorus ? 0.25f : 0.f;
        w->wet = 0.5f;
        const int size = (int)(w->base * (1.f + w->depth)) + 4;
        delay_init(&w->d[0], size);
        delay_init(&w->d[1], size);
        return Mix_RegisterEffect(chan, sweep_run, NULL, w);
    }
    if (strcmp(name, "gargle") == 0) { /* 20 Hz triangle */
        Gargle* g = calloc(1, sizeof *g);
        g->step = 20.f / RATE;
        return Mix_RegisterEffect(chan, gargle_run, NULL, g);
    }
    if (strcmp(name, "reverb") == 0) { /* a second's decay, highs damped */
        Reverb* r = calloc(1, sizeof *r);
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < 8; ++k) delay_init(&r->comb[c][k], comb_sizes[k] + 23 * c);
            for (int k = 0; k < 4; ++k) delay_init(&r->allpass[c][k], allpass_sizes[k] + 23 * c);
        }
        r->feedback = 0.84f;
        r->damp = 0.5f;
        r->wet = 1.f;
        return Mix_RegisterEffect(chan, reverb_run, NULL, r);
    }
    if (strcmp(name, "equalizer") == 0) { /* 8 kHz, an octave wide, 0 dB */
        Peak* p = calloc(1, sizeof *p);
        const double w0 = 2 * M_PI * 8000 / RATE, A = 1.0;
        const double alpha = sin(w0) * sinh(log(2.0) / 2 * 1.0 * w0 / sin(w0));
        const double a0 = 1 + alpha / A;
        p->b0 = (float)((1 + alpha * A) / a0);
        p->b1 = (float)(-2 * cos(w0) / a0);
        p->b2 = (float)((1 - alpha * A) / a0);
        p->a1 = (float)(-2 * cos(w0) / a0);
        p->a2 = (float)((1 - alpha / A) / a0);
        return Mix_RegisterEffect(chan, peak_run, NULL, p);
    }
    if (strcmp(name, "compressor") == 0) { /* -20 dB, 3:1, 10 ms attack, 200 ms release */
        Compressor* k = calloc(1, sizeof *k);
        k->gain = 1.f;
        k->attack = 1.f - expf(-1.f / (0.010f * RATE));
        k->release = 1.f - expf(-1.f / (0.200f * RATE));
        k->threshold = 0.1f;
        k->exponent = 1.f / 3.f - 1.f;
        return Mix_RegisterEffect(chan, compressor_run, NULL, k);
    }
    fprintf(stderr, "unknown effect %s\n", name);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s LIST MUSIC SECONDS [--effects]\n", argv[0]);
        return 2;
    }
    const double seconds = atof(argv[3]);
    const int effects = argc > 4 && strcmp(argv[4], "--effects") == 0;
    for (int i = 0; i <= SINE_SIZE; ++i) sine_table[i] = (float)sin(2 * M_PI * i / SINE_SIZE);
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);
    SDL_LogSetOutputFunction(quiet_log, NULL);
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    Mix_Init(MIX_INIT_MID);
    if (Mix_OpenAudio(RATE, AUDIO_S16SYS, 2, 1024) != 0) {
        fprintf(stderr, "SDL_mixer: %s\n", Mix_GetError());
        return 1;
    }
    Mix_AllocateChannels(MAX_SOUNDS);
    FILE* list = fopen(argv[1], "r");
    if (!list) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    char file[512], fx[256];
    float gain[MAX_SOUNDS], left[MAX_SOUNDS], right[MAX_SOUNDS];
    char chain[MAX_SOUNDS][256];
    Mix_Chunk* chunks[MAX_SOUNDS];
    int n = 0;
    while (n < MAX_SOUNDS &&
           fscanf(list, "%511s %f %f %f %255s", file, &gain[n], &left[n], &right[n], fx) == 5) {
        chunks[n] = Mix_LoadWAV(file);
        if (!chunks[n]) {
            fprintf(stderr, "cannot load %s: %s\n", file, Mix_GetError());
            return 1;
        }
        strcpy(chain[n], fx);
        ++n;
    }
    fclose(list);
    Mix_Music* music = Mix_LoadMUS(argv[2]);
    if (!music) fprintf(stderr, "no music: %s\n", Mix_GetError());
    Mix_SetPostMix(count_frames, NULL);
    SDL_LockAudio();
    for (int i = 0; i < n; ++i) {
        if (effects)
            for (char* name = strtok(chain[i], ","); name; name = strtok(NULL, ","))
                if (!add_effect(i, name)) return 1;
        Mix_SetPanning(i, (Uint8)lroundf(255 * left[i]), (Uint8)lroundf(255 * right[i]));
        Mix_Volume(i, (int)lroundf(MIX_MAX_VOLUME * gain[i]));
        Mix_PlayChannel(i, chunks[i], -1);
    }
    if (music) Mix_PlayMusic(music, 0);
    SDL_UnlockAudio();
    const Sint64 want = (Sint64)(seconds * RATE);
    while (mixed_frames < want) SDL_Delay(1);
    Mix_CloseAudio();
    SDL_Quit();
    return 0;
}
