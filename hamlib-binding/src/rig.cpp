/*
 * Owns one Hamlib RIG handle and turns its C calls into methods that answer a Status or a Result.
 * create makes and configures the handle under the Hamlib lock; open and close run the connection,
 * and the destructor closes what is still open before it frees the handle. Settings go through a
 * name-to-token lookup and frequencies through the rig's offset. The methods that read or set the
 * radio take no lock themselves, while creating, freeing and model-wide work do, and that lock is
 * not re-entrant.
 */
#include "corvane/hamlib_binding/rig.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include <hamlib/rig.h>

#include "corvane/base/text.hpp"
#include "corvane/hamlib_binding/cstr.hpp"
#include "corvane/hamlib_binding/model.hpp"
#include "corvane/hamlib_binding/ptt_type.hpp"
#include "corvane/hamlib_binding/rig_access.h"

namespace corvane::hamlib_binding {
namespace {

Error message(std::string text) { return HamlibError::message(std::move(text)).to_error(); }

bool holds_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The NUL is shown escaped: an error text is one printable line.
std::string shown(std::string_view s) { return holds_nul(s) ? text::quoted(s) : std::string(s); }

Result<token_t> lookup(RIG* rig, std::string_view name) {
    // c_str() hands Hamlib text that ends at the first NUL, so "ptt_type" followed by a NUL and
    // more would silently match ptt_type; such a name is refused first.
    if (holds_nul(name)) return message(fmt::format("bad setting name {}", shown(name)));
    token_t token = rig_token_lookup(rig, std::string(name).c_str());
    if (token == 0) return message(fmt::format("Hamlib has no setting {} for this rig", name));
    return token;
}

// The one way a token is set, also inside create, where the lock is held and
// no HamlibRig exists yet.
Status set_conf_on(RIG* rig, std::string_view name, std::string_view value) {
    token_t token = TRY(lookup(rig, name));
    // Refused for the same reason as in the name: Hamlib would take the value cut short while the
    // caller saw success.
    if (holds_nul(value)) return message(fmt::format("bad value {}", shown(value)));
    return check_status(rig_set_conf(rig, token, std::string(value).c_str()), fmt::format("set {}={}", name, value));
}

}  // namespace

std::string_view offset_kind_text(OffsetKind kind) {
    switch (kind) {
        case OffsetKind::Rit: return "Rit";
        case OffsetKind::Xit: return "Xit";
        case OffsetKind::Step: return "Step";
    }
    return "Step";
}

Result<HamlibRig> HamlibRig::create(std::uint32_t model) {
    auto held = hamlib_lock();
    // rig_init of model 0 ends the whole process in this Hamlib ("Hash
    // collision!!! Fatal error!!"); rig_get_caps answers every number safely.
    RIG* rig =
        rig_get_caps(static_cast<rig_model_t>(model)) != nullptr ? rig_init(static_cast<rig_model_t>(model)) : nullptr;
    if (rig == nullptr) return message(fmt::format("Hamlib has no rig model {}", model));
    Status configured;
    // The model's own PTT type is written first, because another rig of the same model may have
    // changed the record a new rig starts from. poll_interval is set only if that worked, so the
    // first failure is the one reported.
    if (auto ptt = model_ptt_type_name(held, model)) configured = set_conf_on(rig, "ptt_type", *ptt);
    if (configured.ok()) configured = set_conf_on(rig, "poll_interval", "0");
    if (!configured.ok()) {
        rig_cleanup(rig);  // the lock is already held
        return std::move(configured).take_error();
    }
    return HamlibRig(rig, static_cast<std::int32_t>(model));
}

// Leaves the source with a null handle, so its destructor returns before it reaches the lock.
// create depends on this: it moves the new rig into its result while still holding the lock.
HamlibRig::HamlibRig(HamlibRig&& other) noexcept
    : rig_(std::exchange(other.rig_, nullptr)),
      model_(other.model_),
      offset_(other.offset_),
      opened_(std::exchange(other.opened_, false)) {}

HamlibRig& HamlibRig::operator=(HamlibRig&& other) noexcept {
    HamlibRig taken(std::move(other));  // frees what this held on leaving
    std::swap(rig_, taken.rig_);
    std::swap(model_, taken.model_);
    std::swap(offset_, taken.offset_);
    std::swap(opened_, taken.opened_);
    return *this;
}

// Must not run on a live rig while this thread holds the Hamlib lock, since discard_rig takes it.
// The close comes first because rig_cleanup frees the handle.
HamlibRig::~HamlibRig() {
    if (rig_ == nullptr) return;
    // Its status is of no use to anyone once the rig goes.
    if (opened_) rig_close(rig_);
    discard_rig(rig_);
}

void discard_rig(s_rig* rig) {
    if (rig == nullptr) return;
    auto held = hamlib_lock();
    rig_cleanup(rig);
}

Status HamlibRig::open() {
    TRY(check_status(rig_open(rig_), "open"));
    // Set only after Hamlib accepts, so a failed open leaves nothing for close or the destructor
    // to close.
    opened_ = true;
    return {};
}

Status HamlibRig::close() {
    if (!opened_) return {};
    // Cleared before the call, so a close that fails is not tried again by a second close or by
    // the destructor.
    opened_ = false;
    return check_status(rig_close(rig_), "close");
}

Result<long> HamlibRig::token_lookup(std::string_view name) { return TRY(lookup(rig_, name)); }

Status HamlibRig::set_conf(std::string_view name, std::string_view value) { return set_conf_on(rig_, name, value); }

Result<std::string> HamlibRig::get_conf(std::string_view name) {
    token_t token = TRY(lookup(rig_, name));
    // One byte more than Hamlib is told of, so the text always ends.
    std::array<char, 257> buffer{};
    TRY(check_status(rig_get_conf2(rig_, token, buffer.data(), 256), fmt::format("get {}", name)));
    return cstr_to_string(buffer.data());
}

bool HamlibRig::has_conf(std::string_view name) { return lookup(rig_, name).ok(); }

Result<std::int32_t> HamlibRig::get_ptt_type() {
    std::string name = TRY(get_conf("ptt_type"));
    auto value = ptt_type_from_name(name);
    if (!value) return message(fmt::format("unknown ptt_type {}", name));
    return *value;
}

Status HamlibRig::set_cache_timeout(std::int32_t ms) {
    return check_status(rig_set_cache_timeout_ms(rig_, HAMLIB_CACHE_ALL, ms), "set cache timeout");
}

// offset_ lies between the caller's frequency and the rig's: with an offset of 100, set_freq for
// 14074000 sends 14074100, and a reading of 14074100 comes back as 14074000. The split calls
// follow the same rule, so a change of sign has to be made in all four.
Result<double> HamlibRig::get_freq(std::uint32_t vfo) {
    freq_t hz = 0;
    TRY(check_status(rig_get_freq(rig_, vfo, &hz), "get frequency"));
    return hz - offset_;
}

Status HamlibRig::set_freq(std::uint32_t vfo, double hz) {
    return check_status(rig_set_freq(rig_, vfo, hz + offset_), "set frequency");
}

Result<ModeReading> HamlibRig::get_mode(std::uint32_t vfo) {
    rmode_t mode = RIG_MODE_NONE;
    pbwidth_t width = 0;
    TRY(check_status(rig_get_mode(rig_, vfo, &mode, &width), "get mode"));
    return ModeReading{mode_name(mode), static_cast<std::int64_t>(width)};
}

Status HamlibRig::set_mode(std::uint32_t vfo, std::string_view mode, std::int64_t width_hz) {
    rmode_t bit = parse_mode(mode);
    // parse_mode answers 0 for a name with a NUL as well as for an unknown one, so the name may
    // need escaping here.
    if (bit == 0) return message(fmt::format("Hamlib has no mode {}", shown(mode)));
    return check_status(rig_set_mode(rig_, vfo, bit, static_cast<pbwidth_t>(width_hz)),
                        fmt::format("set mode {}", mode));
}

Result<std::int32_t> HamlibRig::get_ptt(std::uint32_t vfo) {
    ptt_t ptt = RIG_PTT_OFF;
    TRY(check_status(rig_get_ptt(rig_, vfo, &ptt), "get PTT"));
    return static_cast<std::int32_t>(ptt);
}

Status HamlibRig::set_ptt(std::uint32_t vfo, std::int32_t ptt) {
    return check_status(rig_set_ptt(rig_, vfo, static_cast<ptt_t>(ptt)), "set PTT");
}

Result<std::uint32_t> HamlibRig::get_vfo() {
    vfo_t vfo = 0;
    TRY(check_status(rig_get_vfo(rig_, &vfo), "get VFO"));
    return static_cast<std::uint32_t>(vfo);
}

Result<SplitReading> HamlibRig::get_split_vfo(std::uint32_t vfo) {
    split_t split = RIG_SPLIT_OFF;
    vfo_t tx = 0;
    TRY(check_status(rig_get_split_vfo(rig_, vfo, &split, &tx), "get split"));
    return SplitReading{split == RIG_SPLIT_ON, static_cast<std::uint32_t>(tx)};
}

Status HamlibRig::set_split_vfo(std::uint32_t vfo, bool on, std::uint32_t tx_vfo) {
    return check_status(rig_set_split_vfo(rig_, vfo, on ? RIG_SPLIT_ON : RIG_SPLIT_OFF, tx_vfo), "set split");
}

Result<double> HamlibRig::get_split_freq(std::uint32_t vfo) {
    freq_t hz = 0;
    TRY(check_status(rig_get_split_freq(rig_, vfo, &hz), "get split frequency"));
    return hz - offset_;
}

Status HamlibRig::set_split_freq(std::uint32_t vfo, double hz) {
    return check_status(rig_set_split_freq(rig_, vfo, hz + offset_), "set split frequency");
}

Result<double> HamlibRig::get_level(std::uint32_t vfo, std::uint64_t level) {
    double value = 0;
    TRY(check_status(shim_get_level(rig_, vfo, level, &value), fmt::format("get level {}", level_name(level))));
    return value;
}

Result<bool> HamlibRig::get_func(std::uint32_t vfo, std::uint64_t func) {
    int on = 0;
    TRY(check_status(shim_get_func(rig_, vfo, func, &on), fmt::format("get function {}", func_name(func))));
    return on != 0;
}

Result<std::int32_t> HamlibRig::get_offset(std::uint32_t vfo, OffsetKind kind) {
    long hz = 0;
    // The enum's number is passed on as the shim's selector, so OffsetKind has to keep Rit at 0,
    // Xit at 1 and Step at 2.
    TRY(check_status(shim_get_offset(rig_, vfo, static_cast<int>(kind), &hz),
                     fmt::format("get {}", offset_kind_text(kind))));
    return static_cast<std::int32_t>(hz);
}

bool HamlibRig::has_cap(int selector) { return shim_has_cap(rig_, selector) != 0; }

std::uint64_t HamlibRig::state_mask(int selector) { return shim_state_mask(rig_, selector); }

std::optional<LevelGranularity> HamlibRig::level_granularity(std::uint64_t level) {
    LevelGranularity g;
    int kind = shim_level_granularity(rig_, level, &g.min, &g.max, &g.step);
    if (kind < 0) return std::nullopt;
    g.is_float = kind == 1;
    return g;
}

std::vector<std::int32_t> HamlibRig::state_list(int selector) {
    std::array<std::int32_t, 16> values{};
    int n = shim_state_list(rig_, selector, values.data(), static_cast<int>(values.size()));
    // The shim is offered room for 16 values, but at most the first 8 are handed on. The lower
    // bound keeps a negative count from forming a backward range.
    return {values.begin(), values.begin() + std::clamp(n, 0, 8)};
}

std::vector<std::int64_t> HamlibRig::state_int_list() {
    std::array<std::int64_t, 32> values{};
    int n = shim_state_int_list(rig_, values.data(), static_cast<int>(values.size()));
    std::vector<std::int64_t> steps(values.begin(), values.begin() + std::max(n, 0));
    // Two entries may carry the same step, so repeats are dropped after sorting: 100, 10, 100
    // becomes 10, 100.
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return steps;
}

std::int64_t HamlibRig::state_limit(OffsetKind kind) {
    // The shim has no limit for the tuning step, and Step's number as a selector would fetch the
    // IF shift limit instead.
    if (kind == OffsetKind::Step) return 0;
    return shim_state_limit(rig_, static_cast<int>(kind));
}

std::int64_t HamlibRig::ifshift_limit() { return shim_state_limit(rig_, 2); }

std::uint32_t HamlibRig::vfo_list() { return static_cast<std::uint32_t>(shim_state_int(rig_)); }

std::uint64_t HamlibRig::mode_list() { return shim_state_ptr(rig_); }

Status set_conf_token(HamlibRig& rig, std::string_view name, std::string_view value) {
    if (name != "ptt_type") return rig.set_conf(name, value);
    // Setting ptt_type on one rig can also change the record that later rigs of the model start
    // from, so a scratch rig writes the model's own type back. The lock spans both steps so that
    // create cannot run between them. The scratch rig is freed by rig_cleanup, as discard_rig
    // would wait for this same lock.
    auto held = hamlib_lock();
    Status result = rig.set_conf(name, value);
    auto model = static_cast<std::uint32_t>(rig.model());
    if (auto own = model_ptt_type_name(held, model)) {
        if (RIG* scratch = rig_init(static_cast<rig_model_t>(model))) {
            // Only the model's shared record matters here; a refusal leaves
            // nothing worse than before.
            if (token_t token = rig_token_lookup(scratch, "ptt_type"); token != 0)
                rig_set_conf(scratch, token, own->c_str());
            rig_cleanup(scratch);
        }
    }
    return result;
}

std::uint64_t parse_mode(std::string_view name) {
    if (holds_nul(name)) return 0;
    return rig_parse_mode(std::string(name).c_str());
}

// Data modes get one spelling: a Hamlib that says USB-D and one that says PKTUSB both yield
// PKTUSB. Names outside these four pass unchanged.
std::string mode_name(std::uint64_t mode) {
    std::string name = cstr_to_string(rig_strrmode(mode));
    if (name == "USB-D") return "PKTUSB";
    if (name == "LSB-D") return "PKTLSB";
    if (name == "FM-D") return "PKTFM";
    if (name == "AM-D") return "PKTAM";
    return name;
}

// The first argument picks Hamlib's table, 0 for levels and 1 for functions; the same bit means
// something different in each.
std::string level_name(std::uint64_t level) { return cstr_to_string(shim_setting_name(0, level)); }
std::string func_name(std::uint64_t func) { return cstr_to_string(shim_setting_name(1, func)); }
std::string agc_level_name(std::int32_t level) { return cstr_to_string(shim_agc_level_name(level)); }

std::vector<TxRange> model_tx_ranges(std::uint32_t model) {
    // Hamlib's lists hold 30 entries each; 256 is far beyond both.
    constexpr int kMostEntries = 256;
    auto held = hamlib_lock();
    std::vector<TxRange> ranges;
    // n runs through both of the model's lists without a gap. An unknown model already answers 0
    // at n = 0 and gives an empty vector.
    for (int n = 0; n < kMostEntries; ++n) {
        TxRange r;
        if (shim_tx_range(model, n, &r.start_hz, &r.end_hz, &r.modes) == 0) break;
        ranges.push_back(r);
    }
    return ranges;
}

}  // namespace corvane::hamlib_binding
