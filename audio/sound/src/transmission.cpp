/*
 * Plays one sound through an Output and, when a keyer is given, keys the transmitter around it.
 * transmit picks a start far enough ahead for the key lead, sleeps until key time, keys, then
 * feeds the source chunk by chunk just ahead of the play position. It waits for the sound and the
 * tail to play before releasing, unless the device stalls. keyed_ carries the key state from the
 * key call through the waits to the release.
 */
#include "corvane/audio/sound/transmission.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "corvane/base/wall_clock.hpp"
#include "corvane/log/log.hpp"

namespace corvane::audio {
namespace {
constexpr const char* kLog = "corvane_audio::output";
}

// output must not be null, as its margin is read here. A null keyer is allowed and leaves ptt_
// empty, which turns keying off.
Transmission::Transmission(std::shared_ptr<Output> output, std::shared_ptr<TxKeyer> keyer, TransmitTiming timing)
    : output_(std::move(output)),
      ptt_(keyer ? std::make_unique<KeyerSlot>(std::move(keyer)) : nullptr),
      timing_(timing),
      start_lead_(output_->margin() + timing.lead_extra) {}

void Transmission::release() { Output::release_ptt(ptt_.get()); }

std::pair<std::int64_t, std::int64_t> Transmission::transmit(SampleSource& source, std::int64_t total, bool use_ptt) {
    Output& out = *output_;
    const TransmitTiming& tm = timing_;
    KeyerSlot* ptt = ptt_.get();
    bool with_ptt = ptt != nullptr && use_ptt;
    double tail = 0;
    std::int64_t s;

    if (with_ptt) {
        double lead;
        {
            MutexLock lock(ptt->mu);
            lead = ptt->keyer().lead() + ptt->keyer().latency();
            tail = ptt->keyer().tail();
        }
        s = out.start_position(start_lead_);
        if (lead > 0) {
            // Push the start back until the first sample plays at least lead + 5 ms from now.
            std::int64_t again = out.start_position(start_lead_);
            // With a lead of 0.2 s, a margin of 0.005 s and the first sample due in 0.05 s,
            // short_by is 0.155 s, or 7440 samples at a rate of 48000. A start already late enough
            // gives 0.
            double short_by = std::max(0.0, wall_seconds() + lead + tm.key_margin - out.sample_time(again));
            s = std::max(s, again + static_cast<std::int64_t>(short_by * Output::kRate));
        }
        {
            MutexLock lock(ptt->mu);
            ptt->keyer().note_key_at(out.sample_time(s) - lead);
        }
        sleep_until_wall(out.sample_time(s) - lead);
        if (out.is_live()) {
            // Set before the key call, so that a key that fails is still followed by a release.
            keyed_.store(true);
            MutexLock lock(ptt->mu);
            Status st = ptt->keyer().key(true);
            // The sound still plays and the release still comes at the end.
            if (!st.ok()) {
                key_failed_.store(true);
                CV_WARN(kLog, "ptt: key failed: {}", st.error());
            }
        }
    } else {
        s = out.start_position(start_lead_);
    }

    std::vector<float> first_chunk = source.next(0, std::min(total, tm.chunk));
    auto b = static_cast<std::int64_t>(first_chunk.size());
    std::int64_t first = s;
    std::int64_t c = s + b;
    std::int64_t id = out.queue_chunk(std::move(first_chunk), s);
    // The chunk may be placed elsewhere than asked; without an answer the requested range stands.
    if (auto where = out.wait_placed(id, tm.placed_wait)) {
        first = where->first;
        c = where->second;
    }

    bool first_handed = false;
    bool stalled = false;
    if (b > 0 && b < total) {
        // The play-out wait's no-movement deadline: a driver that takes
        // nothing while the device still counts as live (a stopped sound
        // server) must not hold the transmitter keyed.
        std::int64_t seen = out.handed_position();
        double moved_at = wall_seconds();
        while (out.is_live()) {
            // Kept once true, so that the separate wait for the first sample can be skipped after
            // the loop.
            if (!first_handed && out.sample_time(first) <= wall_seconds()) first_handed = out.sample_handed(first);
            // Feeds once no more than ahead samples are left: with ahead 24000 and c at 60000, it
            // polls until the position reaches 36000.
            if (out.position_now() + tm.ahead < c) {
                std::int64_t h = out.handed_position();
                double now = wall_seconds();
                if (h != seen) {
                    seen = h;
                    moved_at = now;
                } else if (now - moved_at >= out.limits().stall_secs) {
                    stalled = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::duration<double>(tm.poll));
                continue;
            }
            std::vector<float> more = source.next(b, std::min(total - b, tm.chunk));
            if (more.empty()) break;
            auto n = static_cast<std::int64_t>(more.size());
            out.queue_chunk(std::move(more), c);
            b += n;
            c += n;
            if (b >= total) break;
        }
    }
    out.note_queued_end(c);
    if (stalled) {
        CV_WARN(kLog, "output: the device has taken nothing for {} s: the transmission ends", out.limits().stall_secs);
        // exchange gives the release to whoever clears the flag first, so it is not repeated here.
        if (keyed_.exchange(false)) {
            CV_WARN(kLog, "ptt: released: the output device stalled");
            Output::release_ptt(ptt);
        }
        return {first, c};
    }

    // Noted before the waits, so the keyer learns the release time early: an end at 12.0 s with a
    // tail of 0.1 s gives 12.1.
    if (keyed_.load()) {
        MutexLock lock(ptt->mu);
        ptt->keyer().note_release_at(out.sample_time(c) + tail);
    }
    KeyerSlot* slot = with_ptt ? ptt : nullptr;
    if (!first_handed) out.wait_played(first, 0, slot, keyed_);
    out.wait_played(c, tm.end_extra, slot, keyed_);
    out.wait_played(c, tail, slot, keyed_);
    if (keyed_.exchange(false)) Output::release_ptt(ptt);
    return {first, c};
}

}  // namespace corvane::audio
