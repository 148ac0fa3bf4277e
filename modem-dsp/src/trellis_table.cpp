#include <bit>

#include "corvane/modem_dsp/tables.hpp"

namespace corvane::modem_dsp {
namespace {

// The three rate-1/2 codes, taps most significant first.
struct Code {
    unsigned constraint;  // K
    unsigned first_taps;  // K bits
    unsigned second_taps;
};
constexpr Code kCodes[3] = {{3, 0b111, 0b101}, {4, 0b1101, 0b1011}, {5, 0b10011, 0b11101}};

int16_t parity(unsigned v) { return static_cast<int16_t>(std::popcount(v) & 1); }

TrellisTable build_trellis_table() {
    TrellisTable t{};
    for (size_t c = 0; c < 3; ++c) {
        const Code& code = kCodes[c];
        const unsigned states = 1u << (code.constraint - 1);
        static_assert(1u << (5 - 1) <= 16, "a code with more states than the table holds");
        const unsigned f = code.first_taps >> 1;  // the first K - 1 taps
        const unsigned g = code.second_taps;
        for (unsigned s = 0; s < states; ++s) {
            for (unsigned j = 0; j + 1 < code.constraint; ++j) t.feedback[s][j][c] = parity(f & ((s << j) % states));
            for (unsigned u = 0; u < 2; ++u) {
                const unsigned o = (2 * s + static_cast<unsigned>(parity(f & s))) ^ u;
                t.next_state[s][u][c] = static_cast<int16_t>(o % states);
                t.output[s][u][c] = parity(g & o);
            }
        }
        // A later state overwrites an earlier one that leads to the same place.
        for (unsigned s = 0; s < states; ++s)
            for (unsigned u = 0; u < 2; ++u) t.predecessor[t.next_state[s][u][c]][u][c] = static_cast<int16_t>(s);
    }
    return t;
}

}  // namespace

const TrellisTable& trellis_table() {
    static const TrellisTable table = build_trellis_table();
    return table;
}

}  // namespace corvane::modem_dsp
