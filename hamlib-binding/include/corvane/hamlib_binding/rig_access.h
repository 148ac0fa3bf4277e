/* The fields of Hamlib's rig_caps and rig_state that its C interface has no
 * function for, and the calls whose value types (value_t, shortfreq_t) stay
 * on the C side. Compiled against the installed headers, so a field that moves
 * between Hamlib versions fails the build instead of reading the wrong bytes.
 * Selectors are plain numbers so that callers need no Hamlib header. */
#ifndef CORVANE_HAMLIB_BINDING_RIG_ACCESS_H
#define CORVANE_HAMLIB_BINDING_RIG_ACCESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct s_rig;

/* Capability selectors of shim_has_cap: 0 set_vfo, 1 get_vfo, 2 set_rit,
 * 3 get_rit, 4 set_xit, 5 get_xit, 6 set_ts, 7 get_ts, 8 the VFO toggle
 * operation, 9 get_ptt. 1 when the rig has it, 0 otherwise. */
int shim_has_cap(struct s_rig* rig, int selector);

/* 0 has_get_level, 1 has_set_level, 2 has_get_func, 3 has_set_func; else 0. */
uint64_t shim_state_mask(struct s_rig* rig, int selector);

/* The granularity of one level: -1 for a bit beyond the table, 1 for a float
 * level, 0 for an integer one (its members given as doubles). */
int shim_level_granularity(struct s_rig* rig, uint64_t level, double* min, double* max, double* step);

/* 0 the preamplifier steps, 1 the attenuator steps (each up to its first 0),
 * 2 the AGC levels (as many as the rig's count says); at most `room` values
 * copied; the number copied is returned. */
int shim_state_list(struct s_rig* rig, int selector, int32_t* out, int room);

/* 0 the largest RIT, 1 the largest XIT, 2 the largest IF shift; else 0. */
long shim_state_limit(struct s_rig* rig, int selector);

int shim_state_int(struct s_rig* rig);      /* the rig's VFO bits */
uint64_t shim_state_ptr(struct s_rig* rig); /* the rig's mode bits */

/* The rig's tuning steps up to the first 0, at most min(room, 20). */
int shim_state_int_list(struct s_rig* rig, int64_t* out, int room);

/* Entry n of the model's transmit ranges (list 1 then list 2): 1 and the
 * range, or 0 for an unknown model or an n past the end. */
int shim_tx_range(uint32_t model, int n, double* start, double* end, uint64_t* modes);

/* Hamlib calls; each returns Hamlib's status. */
int shim_get_level(struct s_rig* rig, uint32_t vfo, uint64_t level, double* value);
int shim_get_func(struct s_rig* rig, uint32_t vfo, uint64_t func, int* on);
/* 0 RIT, 1 XIT, 2 tuning step; another selector sets 0 and returns -1. */
int shim_get_offset(struct s_rig* rig, uint32_t vfo, int selector, long* hz);
int shim_set_func(struct s_rig* rig, uint32_t vfo, uint64_t func, int on);
/* A float level is sent as a float, an integer level rounded half away from 0. */
int shim_set_level(struct s_rig* rig, uint32_t vfo, uint64_t level, double value);
int shim_set_offset(struct s_rig* rig, uint32_t vfo, int selector, long hz);
int shim_vfo_toggle(struct s_rig* rig);

/* Hamlib's name of a function (is_func set) or level bit; "" for none. */
const char* shim_setting_name(int is_func, uint64_t bit);
/* Hamlib's name of an AGC level; "" for none. */
const char* shim_agc_level_name(int level);

#ifdef __cplusplus
}
#endif

#endif
