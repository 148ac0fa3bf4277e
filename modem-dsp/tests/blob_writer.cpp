/*
 * Builds blob texts in the stored format from tables held in memory: level tables become 16-bit
 * words and phase entries single bytes, which are packed as raw deflate and written as base64
 * lines. blobs_from_set0 runs this path for the generated tables and keeps both the bytes before
 * packing and the texts, so a test can compare what a reader returns with what went in.
 */
#include "blob_writer.hpp"

#include <zlib.h>

#include <stdexcept>

namespace corvane::modem_dsp::test_blobs {
namespace {

// High byte first, and only the low 16 bits of w are written: 0x0106 becomes 01 06, and a value
// above 65535 would lose its upper part.
void put(std::vector<uint8_t>& out, uint32_t w) {
    out.push_back(static_cast<uint8_t>(w >> 8));
    out.push_back(static_cast<uint8_t>(w));
}

// The data carries no markers, so the order of these loops is the format. The permutations and row
// positions are written as long as the tables hold them, the other fields by the counts in g.
void put_level(std::vector<uint8_t>& out, const LevelGeometry& g, const LevelTables& t, bool info_first) {
    const auto& first = info_first ? t.info_perm : t.coded_perm;
    const auto& second = info_first ? t.coded_perm : t.info_perm;
    for (uint32_t v : first) put(out, v);
    for (uint32_t v : second) put(out, v);
    // The first symbol of a row has no stored entry, hence one less than the row length.
    // symbols_per_row must be at least 1, or the unsigned value wraps.
    const size_t r = g.rows, h1 = g.symbols_per_row - 1, k = g.known_per_row;
    if (g.family == Family::fsk) {
        for (size_t p = 0; p < h1; ++p)
            for (size_t row = 0; row < r; ++row) put(out, t.hop_bins[row][p]);
        for (size_t row = 0; row < r; ++row)
            for (size_t i = 0; i < k; ++i) put(out, static_cast<uint16_t>(t.known_positions[row][i]));
        for (size_t row = 0; row < r; ++row)
            for (size_t p = 0; p < h1; ++p) {
                put(out, t.known_mask[row][p]);
                put(out, t.known_values[row][p]);
            }
        return;
    }
    for (const auto& row : t.row_positions)
        for (int16_t pos : row) put(out, static_cast<uint16_t>(pos));
    // row_mask is indexed by absolute row, unlike row_positions, and its entries 0 and 1 are not
    // stored.
    for (uint64_t j = g.first_row; j <= g.last_row; ++j)
        for (size_t p = 0; p < h1; ++p) put(out, t.row_mask[j][p + 2]);
}

}  // namespace

std::vector<uint8_t> write_level_data(std::span<const LevelGeometry, kLevels> geometries,
                                      std::span<const LevelTables> tables, uint16_t trailing_word, bool info_first) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < kLevels; ++i) put_level(out, geometries[i], tables[i], info_first);
    put(out, trailing_word);
    return out;
}

std::vector<uint8_t> deflate_raw(std::span<const uint8_t> bytes) {
    z_stream s{};
    // Negative window bits ask for raw deflate, without the zlib header and checksum.
    if (deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives room for the whole stream, so one call with Z_FINISH has to reach
    // Z_STREAM_END.
    std::vector<uint8_t> out(deflateBound(&s, bytes.size()));
    s.next_in = const_cast<Bytef*>(bytes.data());
    s.avail_in = static_cast<uInt>(bytes.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string base64_lines(std::span<const uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string flat;
    // Missing bytes of the last group count as zero bits. A single 0x41 gives v = 0x410000, whose
    // top two groups of six are both 16, hence QQ==.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = uint32_t{bytes[i]} << 16;
        if (n > 1) v |= uint32_t{bytes[i + 1]} << 8;
        if (n > 2) v |= bytes[i + 2];
        flat += kAlphabet[(v >> 18) & 63];
        flat += kAlphabet[(v >> 12) & 63];
        flat += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        flat += n > 2 ? kAlphabet[v & 63] : '=';
    }
    std::string out;
    for (size_t i = 0; i < flat.size(); i += 76) {
        out += flat.substr(i, 76);
        out += '\n';
    }
    return out;
}

std::string blob_text(std::span<const uint8_t> bytes) { return base64_lines(deflate_raw(bytes)); }

BlobTexts GeneratedBlobs::views() const {
    BlobTexts v;
    for (size_t i = 0; i < kBlobs; ++i) v[i] = texts[i];
    return v;
}

const GeneratedBlobs& blobs_from_set0() {
    static const GeneratedBlobs blobs = [] {
        // The trailing words of the stored level data; they are not read.
        constexpr uint16_t kTrailing[kBandwidths] = {0xF279, 0x00A9, 0x6DAA};
        GeneratedBlobs b;
        for (size_t bw = 0; bw < kBandwidths; ++bw) {
            auto geometries = level_geometries(bw).value();
            auto tables = level_tables(bw, TableSet::generated).value();
            b.decoded[bw] = write_level_data(geometries, tables, kTrailing[bw]);
        }
        const auto phases = synthetic_phase_table();
        // Both tables start at the first phase entry, so the shorter one is a prefix of the
        // longer. The entries are at most 128, so each fits in a byte.
        b.decoded[3].assign(phases.begin(), phases.begin() + kTableDataASize);
        b.decoded[4].assign(phases.begin(), phases.begin() + kTableDataBSize);
        for (size_t i = 0; i < kBlobs; ++i) b.texts[i] = blob_text(b.decoded[i]);
        return b;
    }();
    return blobs;
}

}  // namespace corvane::modem_dsp::test_blobs
