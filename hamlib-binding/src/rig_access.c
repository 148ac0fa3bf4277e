/* Reads of Hamlib's rig structures for the binding. This Hamlib has no
 * rig_data_pointer: the state is the structure embedded in the RIG, and the
 * AGC levels live in the capabilities, not in the state. Float levels are
 * told apart with the header's own macro, whose list differs between Hamlib
 * versions. */
#include "corvane/hamlib_binding/rig_access.h"

#include <math.h>
#include <stddef.h>

#include <hamlib/rig.h>

#ifdef RIG_PTRX_STATE
/* Each read of the rig's state in this file goes through this macro, so a Hamlib with an accessor
   and one with the embedded structure differ here alone. */
#define RIG_STATE_OF(rig) ((struct rig_state*)rig_data_pointer((rig), RIG_PTRX_STATE))
#else
#define RIG_STATE_OF(rig) (&(rig)->state)
#endif

/* A capability counts as present when the backend has filled in its function pointer; the radio
   itself is not asked. */
int shim_has_cap(RIG* rig, int selector) {
    const struct rig_caps* caps = rig->caps;
    if (caps == NULL) return 0;
    switch (selector) {
        case 0: return caps->set_vfo != NULL;
        case 1: return caps->get_vfo != NULL;
        case 2: return caps->set_rit != NULL;
        case 3: return caps->get_rit != NULL;
        case 4: return caps->set_xit != NULL;
        case 5: return caps->get_xit != NULL;
        case 6: return caps->set_ts != NULL;
        case 7: return caps->get_ts != NULL;
        /* rig_has_vfo_op answers the operation's bit, not 1 */
        case 8: return rig_has_vfo_op(rig, RIG_OP_TOGGLE) != 0;
        case 9: return caps->get_ptt != NULL;
        default: return 0;
    }
}

uint64_t shim_state_mask(RIG* rig, int selector) {
    const struct rig_state* rs = RIG_STATE_OF(rig);
    switch (selector) {
        case 0: return rs->has_get_level;
        case 1: return rs->has_set_level;
        case 2: return rs->has_get_func;
        case 3: return rs->has_set_func;
        default: return 0;
    }
}

int shim_level_granularity(RIG* rig, uint64_t level, double* min, double* max, double* step) {
    /* The table is indexed by bit position, so a level of 1 << 12 reads level_gran[12]. */
    int idx = rig_setting2idx(level);
    if (idx < 0 || idx >= RIG_SETTING_MAX) return -1;
    const gran_t* g = &RIG_STATE_OF(rig)->level_gran[idx];
    /* The entries are unions, and reading the member of the other type would turn raw bits into a
       meaningless number, so the level's kind is tested first. */
    if (RIG_LEVEL_IS_FLOAT(level)) {
        *min = g->min.f;
        *max = g->max.f;
        *step = g->step.f;
        return 1;
    }
    *min = g->min.i;
    *max = g->max.i;
    *step = g->step.i;
    return 0;
}

/* Stops at whichever comes first: a 0, the list's size or the caller's room. The list 10, 20, 0
   gives 2 values with room for 16 and 1 with room for 1. */
static int copy_zero_ended(const int* list, int size, int32_t* out, int room) {
    int n = 0;
    for (int i = 0; i < size && n < room && list[i] != 0; ++i) out[n++] = list[i];
    return n;
}

int shim_state_list(RIG* rig, int selector, int32_t* out, int room) {
    if (room <= 0) return 0;
    const struct rig_state* rs = RIG_STATE_OF(rig);
    switch (selector) {
        case 0: return copy_zero_ended(rs->preamp, HAMLIB_MAXDBLSTSIZ, out, room);
        case 1: return copy_zero_ended(rs->attenuator, HAMLIB_MAXDBLSTSIZ, out, room);
        /* AGC levels are counted, not ended by a 0, because 0 is RIG_AGC_OFF, a real level. The
           count is capped at the array's size to keep the loop inside it; a count of 0 or less
           copies nothing. */
        case 2: {
            const struct rig_caps* caps = rig->caps;
            if (caps == NULL) return 0;
            int count = caps->agc_level_count;
            if (count > HAMLIB_MAX_AGC_LEVELS) count = HAMLIB_MAX_AGC_LEVELS;
            int n = 0;
            for (int i = 0; i < count && n < room; ++i) out[n++] = (int32_t)caps->agc_levels[i];
            return n;
        }
        default: return 0;
    }
}

long shim_state_limit(RIG* rig, int selector) {
    const struct rig_state* rs = RIG_STATE_OF(rig);
    switch (selector) {
        case 0: return rs->max_rit;
        case 1: return rs->max_xit;
        case 2: return rs->max_ifshift;
        default: return 0;
    }
}

int shim_state_int(RIG* rig) { return RIG_STATE_OF(rig)->vfo_list; }

uint64_t shim_state_ptr(RIG* rig) { return RIG_STATE_OF(rig)->mode_list; }

int shim_state_int_list(RIG* rig, int64_t* out, int room) {
    const struct rig_state* rs = RIG_STATE_OF(rig);
    int n = 0;
    /* ts is tested after the bounds, so a full list without a 0 is not read past its last entry. */
    for (int i = 0; i < HAMLIB_TSLSTSIZ && n < room && rs->tuning_steps[i].ts != 0; ++i)
        out[n++] = rs->tuning_steps[i].ts;
    return n;
}

/* Walks one range list up to its end marker; counts entries before `n`. */
static int range_at(const freq_range_t* list, int* n, double* start, double* end, uint64_t* modes) {
    /* n is lowered for each entry passed, and what is left carries over to the next list. With 3
       entries in list 1, n = 4 leaves 1, and list 2 answers with its second entry. */
    for (int i = 0; i < HAMLIB_FRQRANGESIZ && !RIG_IS_FRNG_END(list[i]); ++i) {
        if (*n == 0) {
            *start = list[i].startf;
            *end = list[i].endf;
            *modes = list[i].modes;
            return 1;
        }
        --*n;
    }
    return 0;
}

int shim_tx_range(uint32_t model, int n, double* start, double* end, uint64_t* modes) {
    /* A negative n would never count down to 0 and would walk both lists for nothing. */
    if (n < 0) return 0;
    /* rig_get_caps answers NULL for a model it does not have; the other caps
     * accessors of this Hamlib would dereference it. */
    const struct rig_caps* caps = rig_get_caps((rig_model_t)model);
    if (caps == NULL) return 0;
    if (range_at(caps->tx_range_list1, &n, start, end, modes)) return 1;
    return range_at(caps->tx_range_list2, &n, start, end, modes);
}

int shim_get_level(RIG* rig, uint32_t vfo, uint64_t level, double* value) {
    value_t v;
    v.i = 0;
    int status = rig_get_level(rig, vfo, level, &v);
    /* On failure *value is left as it was, so the caller must look at the status first. */
    if (status == RIG_OK) *value = RIG_LEVEL_IS_FLOAT(level) ? (double)v.f : (double)v.i;
    return status;
}

int shim_get_func(RIG* rig, uint32_t vfo, uint64_t func, int* on) { return rig_get_func(rig, vfo, func, on); }

int shim_get_offset(RIG* rig, uint32_t vfo, int selector, long* hz) {
    /* Starts at 0 because *hz is written from it even when Hamlib reports a failure. */
    shortfreq_t v = 0;
    int status;
    switch (selector) {
        case 0: status = rig_get_rit(rig, vfo, &v); break;
        case 1: status = rig_get_xit(rig, vfo, &v); break;
        case 2: status = rig_get_ts(rig, vfo, &v); break;
        default: *hz = 0; return -1;
    }
    *hz = v;
    return status;
}

int shim_set_func(RIG* rig, uint32_t vfo, uint64_t func, int on) { return rig_set_func(rig, vfo, func, on); }

/* An integer level is rounded because a plain cast would cut 49.9999 to 49 instead of giving 50. */
int shim_set_level(RIG* rig, uint32_t vfo, uint64_t level, double value) {
    value_t v;
    if (RIG_LEVEL_IS_FLOAT(level)) v.f = (float)value;
    else v.i = (int)lround(value);
    return rig_set_level(rig, vfo, level, v);
}

int shim_set_offset(RIG* rig, uint32_t vfo, int selector, long hz) {
    switch (selector) {
        case 0: return rig_set_rit(rig, vfo, hz);
        case 1: return rig_set_xit(rig, vfo, hz);
        case 2: return rig_set_ts(rig, vfo, hz);
        /* Negative like Hamlib's own failures, so check_status would make an error of it. */
        default: return -1;
    }
}

int shim_vfo_toggle(RIG* rig) { return rig_vfo_op(rig, RIG_VFO_CURR, RIG_OP_TOGGLE); }

/* A null name becomes an empty string, so callers can copy the result without a check. */
const char* shim_setting_name(int is_func, uint64_t bit) {
    const char* name = is_func ? rig_strfunc(bit) : rig_strlevel(bit);
    return name != NULL ? name : "";
}

const char* shim_agc_level_name(int level) {
    const char* name = rig_stragclevel((enum agc_level_e)level);
    return name != NULL ? name : "";
}
