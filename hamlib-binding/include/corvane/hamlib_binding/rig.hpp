// The program's handle on one Hamlib rig. Creating and freeing a rig touch
// Hamlib's global state and take the Hamlib lock; every other operation runs
// on the one thread that owns the rig (its rig thread) without the lock.
//
//   auto rig = TRY(HamlibRig::create(6));
//   TRY(rig.open());
//   double hz = TRY(rig.get_freq(kVfoCurrent));
//
// Every negative Hamlib status becomes an error naming the operation, in the
// display form of HamlibError: "get frequency: Communication timed out (-5)";
// the rig stays usable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/base/result.hpp"
#include "corvane/hamlib_binding/error.hpp"
#include "corvane/hamlib_binding/global.hpp"

struct s_rig;

namespace corvane::hamlib_binding {

// Hamlib's current VFO (RIG_VFO_CURR), which the rig wrapper passes everywhere.
inline constexpr std::uint32_t kVfoCurrent = 0x20000000;

enum class OffsetKind { Rit = 0, Xit = 1, Step = 2 };
std::string_view offset_kind_text(OffsetKind kind);  // "Rit", "Xit", "Step"

struct ModeReading {
    std::string mode;  // through mode_name
    std::int64_t width_hz = 0;
};

struct SplitReading {
    bool on = false;
    std::uint32_t tx_vfo = 0;
};

struct LevelGranularity {
    double min = 0, max = 0, step = 0;
    bool is_float = false;
};

class HamlibRig {
public:
    // Under the Hamlib lock: the rig of a model, with "ptt_type" set to the
    // model's own PTT type (when it has a name) and "poll_interval" to 0, so
    // that Hamlib runs no poll thread of its own. An unknown model fails with
    // "Hamlib has no rig model {}".
    static Result<HamlibRig> create(std::uint32_t model);

    HamlibRig(HamlibRig&& other) noexcept;
    HamlibRig& operator=(HamlibRig&& other) noexcept;
    HamlibRig(const HamlibRig&) = delete;
    HamlibRig& operator=(const HamlibRig&) = delete;
    // Closes the rig when still open, then frees it under the Hamlib lock. The
    // owner must not hold the lock here.
    ~HamlibRig();

    std::int32_t model() const { return model_; }
    bool opened() const { return opened_; }
    double offset() const { return offset_; }
    // The frequency between what the program asks and what the radio is
    // tuned to: added to every frequency sent, taken off every one read.
    void set_offset(double hz) { offset_ = hz; }

    Status open();
    // Only when open; the handle counts as closed even when Hamlib fails.
    Status close();

    // Configuration tokens. Names and values holding a NUL never reach Hamlib.
    Result<long> token_lookup(std::string_view name);
    Status set_conf(std::string_view name, std::string_view value);
    Result<std::string> get_conf(std::string_view name);
    bool has_conf(std::string_view name);
    Result<std::int32_t> get_ptt_type();
    Status set_cache_timeout(std::int32_t ms);

    // Radio operations; frequencies carry the offset.
    Result<double> get_freq(std::uint32_t vfo);
    Status set_freq(std::uint32_t vfo, double hz);
    Result<ModeReading> get_mode(std::uint32_t vfo);
    Status set_mode(std::uint32_t vfo, std::string_view mode, std::int64_t width_hz);
    Result<std::int32_t> get_ptt(std::uint32_t vfo);
    Status set_ptt(std::uint32_t vfo, std::int32_t ptt);
    Result<std::uint32_t> get_vfo();
    Result<SplitReading> get_split_vfo(std::uint32_t vfo);
    Status set_split_vfo(std::uint32_t vfo, bool on, std::uint32_t tx_vfo);
    Result<double> get_split_freq(std::uint32_t vfo);
    Status set_split_freq(std::uint32_t vfo, double hz);
    Result<double> get_level(std::uint32_t vfo, std::uint64_t level);
    Result<bool> get_func(std::uint32_t vfo, std::uint64_t func);
    Result<std::int32_t> get_offset(std::uint32_t vfo, OffsetKind kind);

    // What the rig can do and holds, read from its capabilities and state.
    // Selectors as in rig_access.h.
    bool has_cap(int selector);
    std::uint64_t state_mask(int selector);
    std::optional<LevelGranularity> level_granularity(std::uint64_t level);
    std::vector<std::int32_t> state_list(int selector);  // at most 8
    std::vector<std::int64_t> state_int_list();          // tuning steps, ascending, no repeats
    std::int64_t state_limit(OffsetKind kind);           // Step gives 0
    std::int64_t ifshift_limit();
    std::uint32_t vfo_list();
    std::uint64_t mode_list();

    // For the rig thread's own calls that the binding does not wrap.
    s_rig* raw() { return rig_; }

private:
    HamlibRig(s_rig* rig, std::int32_t model) : rig_(rig), model_(model) {}
    s_rig* rig_ = nullptr;
    std::int32_t model_ = 0;
    double offset_ = 0;
    bool opened_ = false;
};

// Sets a token the operator asked for. "ptt_type" changes Hamlib's shared
// capabilities of the model in this Hamlib, so it is set under the lock and a
// scratch rig of the model puts the model's own type back for later rigs.
Status set_conf_token(HamlibRig& rig, std::string_view name, std::string_view value);

// Under the Hamlib lock, a rig that never became a HamlibRig.
void discard_rig(s_rig* rig);

// A mode name as Hamlib parses it (case-sensitive); 0 for an unknown name or
// one holding a NUL.
std::uint64_t parse_mode(std::string_view name);
// Hamlib's name of a mode bit, with its data modes under the names the
// program uses: "USB-D" PKTUSB, "LSB-D" PKTLSB, "FM-D" PKTFM, "AM-D" PKTAM.
std::string mode_name(std::uint64_t mode);

// Hamlib's names of a level or function bit and of an AGC level ("" for none).
std::string level_name(std::uint64_t level);
std::string func_name(std::uint64_t func);
std::string agc_level_name(std::int32_t level);

struct TxRange {
    double start_hz = 0;
    double end_hz = 0;
    std::uint64_t modes = 0;
    bool operator==(const TxRange&) const = default;
};
// The model's transmit ranges (both of Hamlib's lists, in order), under the
// Hamlib lock; empty for a model Hamlib does not have.
std::vector<TxRange> model_tx_ranges(std::uint32_t model);

}  // namespace corvane::hamlib_binding
