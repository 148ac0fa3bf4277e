/*
 * Checks the path from stored table text to mode entries: one long text is cut into five blobs,
 * each is decoded from base64 and deflate, then widened into phase tables or parsed into level
 * tables. This build carries no stored text, so the tests write the generated set as blobs and
 * expect the same tables and entries back. Blobs 0 to 2 hold level data by bandwidth, blob 3 the
 * carrier phases and blob 4 the row phases. Results are kept in a StoredTables object, failures
 * included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "blob_writer.hpp"
#include "corvane/modem_dsp/tables.hpp"

namespace corvane::modem_dsp {
namespace {

// Each stored-data entry point must pass this text on unchanged, without the labels that decoding
// and parsing failures receive.
const std::string kNotInBuild = "the stored HF tables are not part of this build";

TEST(BuiltInBlobs, ThisBuildCarriesNone) {
    EXPECT_EQ(built_in_blobs().error(), kNotInBuild);
    EXPECT_EQ(level_data(0).error(), kNotInBuild);
    EXPECT_EQ(table_data_a().error(), kNotInBuild);
    EXPECT_EQ(table_data_b().error(), kNotInBuild);
    EXPECT_EQ(load_table_set().error(), kNotInBuild);
    EXPECT_EQ(level_tables(1, TableSet::stored).error(), kNotInBuild);
    EXPECT_EQ(mode_entry("2300", TableSet::stored).error(), kNotInBuild);
    EXPECT_EQ(build_level_entry(0, 1, TableSet::stored).error(), kNotInBuild);
    // Asked again, the same answer: a cell that failed stays failed.
    EXPECT_EQ(mode_entry("2300", TableSet::stored).error(), kNotInBuild);
    // Table set 0 does not touch the stored data.
    EXPECT_TRUE(mode_entry("2300", TableSet::generated).ok());
}

TEST(SplitBlobStore, CutsAtTheStoredOffsets) {
    std::string store(1'931'272, 'A');
    // Each start is the previous start plus the previous length: 176942 + 754722 = 931664. The
    // last piece ends at 1923981 + 7291 = 1931272, the full size.
    const size_t starts[kBlobs] = {0, 176'942, 931'664, 1'852'670, 1'923'981};
    // A distinct letter marks the first character of each piece, so a cut even one place off shows
    // the filler 'A' instead.
    for (size_t i = 0; i < kBlobs; ++i) store[starts[i]] = static_cast<char>('a' + i);
    auto texts = split_blob_store(store);
    ASSERT_TRUE(texts.ok()) << texts.error();
    const size_t lengths[kBlobs] = {176'942, 754'722, 921'006, 71'311, 7'291};
    for (size_t i = 0; i < kBlobs; ++i) {
        EXPECT_EQ(texts.value()[i].size(), lengths[i]);
        EXPECT_EQ(texts.value()[i][0], 'a' + static_cast<int>(i));
        // The pieces are views into the store, not copies, so the store has to outlive them.
        EXPECT_EQ(texts.value()[i].data(), store.data() + starts[i]);
    }
    EXPECT_EQ(split_blob_store(store.substr(1)).error(),
              "the stored HF table text holds 1931271 characters, not 1931272");
    // Empty text means that the build has no tables and is reported as such, not as a wrong
    // length.
    EXPECT_EQ(split_blob_store("").error(), kNotInBuild);
}

TEST(StoredTables, DecodesEachBlobOnceFromGeneratedTexts) {
    const auto& blobs = test_blobs::blobs_from_set0();
    const StoredTables st(blobs.views());
    const size_t sizes[] = {187'394, 720'716, 872'206};
    for (size_t bw = 0; bw < kBandwidths; ++bw) {
        auto d = st.level_data(bw);
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_EQ(d.value().size(), sizes[bw]);
        EXPECT_TRUE(std::equal(d.value().begin(), d.value().end(), blobs.decoded[bw].begin()));
        EXPECT_EQ(st.level_data(bw).value().data(), d.value().data());  // kept, not decoded again
    }
    // level_data treats an unknown index as 2750 Hz, whereas level_tables refuses index 3 at the
    // end of this test.
    EXPECT_EQ(st.level_data(7).value().data(), st.level_data(2).value().data());  // any other index: 2750 Hz
    EXPECT_EQ(st.table_data_a().value().size(), kTableDataASize);
    EXPECT_EQ(st.table_data_b().value().size(), kTableDataBSize);

    auto phases = st.load_table_set();
    ASSERT_TRUE(phases.ok()) << phases.error();
    ASSERT_EQ(phases.value().row_table.size(), kTableDataBSize);
    ASSERT_EQ(phases.value().carrier_table.size(), kTableDataASize);
    const auto synthetic = synthetic_phase_table();
    // Both phase tables were written from the start of the same synthetic sequence, so each is
    // compared with its beginning. The three-iterator form of std::equal needs that sequence to be
    // at least as long as the table.
    EXPECT_TRUE(std::equal(phases.value().row_table.begin(), phases.value().row_table.end(), synthetic.begin()));
    EXPECT_TRUE(
        std::equal(phases.value().carrier_table.begin(), phases.value().carrier_table.end(), synthetic.begin()));
    // The same address on a second call shows that the widened table is kept, not rebuilt.
    EXPECT_EQ(st.load_table_set().value().row_table.data(), phases.value().row_table.data());

    for (size_t bw = 0; bw < kBandwidths; ++bw) {
        auto parsed = st.level_tables(bw);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        auto generated = level_tables(bw, TableSet::generated).value();
        ASSERT_EQ(parsed.value().size(), kLevels);
        for (size_t l = 0; l < kLevels; ++l) EXPECT_EQ(parsed.value()[l], generated[l]) << bw << "/" << l + 1;
    }
    EXPECT_FALSE(st.level_tables(3).ok());
}

TEST(StoredTables, WidensBytesIntoTheLowByte) {
    test_blobs::GeneratedBlobs b;
    // Four bytes per blob are enough here because load_table_set does not check lengths. A short
    // table is refused only later, by build_mode_entry.
    for (size_t i = 0; i < kBlobs; ++i)
        b.texts[i] = test_blobs::blob_text(std::vector<uint8_t>{0x80, 0xff, 0x00, 0x7f});
    const StoredTables st(b.views());
    auto p = st.load_table_set().value();
    // Bytes must be zero-extended: 0xff becomes 255, where a signed conversion would give
    // 0xffffffff.
    EXPECT_EQ(std::vector<uint32_t>(p.row_table.begin(), p.row_table.end()),
              (std::vector<uint32_t>{0x80, 0xff, 0x00, 0x7f}));
}

TEST(StoredTables, AFailedBlobStaysFailedAndSparesTheOthers) {
    const auto& good = test_blobs::blobs_from_set0();
    test_blobs::GeneratedBlobs b = good;
    b.texts[1] = b.texts[1].substr(0, b.texts[1].size() / 2);  // deflate stream cut short
    b.texts[3] = "not*base64\n";
    const StoredTables st(b.views());
    auto first = st.level_data(1);
    ASSERT_FALSE(first.ok());
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message comes from the inflate step and is left open.
    EXPECT_EQ(first.error().rfind("2027 table data: \"inflate: ", 0), 0u) << first.error();
    EXPECT_EQ(st.level_data(1).error(), first.error());
    EXPECT_EQ(st.level_tables(1).error(), first.error());
    // The letters before the asterisk are valid base64, so 0x2a is the first byte that can be
    // rejected.
    EXPECT_EQ(st.table_data_a().error(), "2027 table data: \"base64: unexpected byte 0x2a\"");
    // The row blob is intact, but the set needs both tables, so the carrier failure becomes the
    // failure of the whole set.
    EXPECT_EQ(st.load_table_set().error(), st.table_data_a().error());
    EXPECT_TRUE(st.level_data(0).ok());
    EXPECT_TRUE(st.level_tables(2).ok());
}

TEST(StoredTables, ParseFailureIsLabelledAsLevelData) {
    test_blobs::GeneratedBlobs b = test_blobs::blobs_from_set0();
    std::vector<uint8_t> short_by_one = b.decoded[0];
    // Two bytes are dropped, leaving 187392 of 187394. The 17 levels still fit exactly, and what
    // the parser misses is the two bytes that must follow them.
    short_by_one.resize(short_by_one.size() - 2);
    b.texts[0] = test_blobs::blob_text(short_by_one);
    const StoredTables st(b.views());
    EXPECT_EQ(st.level_tables(0).error(),
              "2027 level data: \"level data: 17 levels end at 187392, the file at 187392 (want 2 more)\"");
    EXPECT_TRUE(st.level_data(0).ok());  // the bytes decoded; only their parse failed
}

TEST(StoredTables, ConcurrentFirstUsersShareOneBuild) {
    const StoredTables st(test_blobs::blobs_from_set0().views());
    std::vector<const LevelTables*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = st.level_tables(1).value().data(); });
    for (auto& t : threads) t.join();
    for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

// Treats two NaNs as equal, which plain comparison does not. Element 0 of every carrier sequence
// has a NaN real part, so without this identical entries would differ.
bool same_complex(std::complex<double> a, std::complex<double> b) {
    auto same = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
    return same(a.real(), b.real()) && same(a.imag(), b.imag());
}

template <class A>
void expect_same_complex_rows(const A& a, const A& b, const char* what) {
    // The row counts must agree before b is indexed. A failed ASSERT leaves only this function, so
    // the caller goes on to its next comparison.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a[i].size(); ++j)
            ASSERT_TRUE(same_complex(a[i][j], b[i][j])) << what << " " << i << "," << j;
}

void expect_same_level(const LevelEntry& a, const LevelEntry& b) {
    EXPECT_EQ(a.tones_hz, b.tones_hz);
    EXPECT_EQ(a.coded_perm, b.coded_perm);
    EXPECT_EQ(a.info_perm, b.info_perm);
    EXPECT_EQ(a.hop_bins, b.hop_bins);
    EXPECT_EQ(a.known_mask, b.known_mask);
    EXPECT_EQ(a.known_values, b.known_values);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.carrier_bins, b.carrier_bins);
    // Row cells are compared by count only, not by content.
    EXPECT_EQ(a.row_cells.size(), b.row_cells.size());
    // The tables are compared by value because the two sets keep them at different addresses.
    EXPECT_EQ(*a.tables, *b.tables);
    EXPECT_EQ(a.bandwidth, b.bandwidth);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.bits_per_symbol, b.bits_per_symbol);
    EXPECT_EQ(a.tag, b.tag);
    EXPECT_EQ(a.rate_index, b.rate_index);
    EXPECT_EQ(a.info_bits, b.info_bits);
    EXPECT_EQ(a.coded_bits, b.coded_bits);
    EXPECT_EQ(a.data_symbols, b.data_symbols);
    EXPECT_EQ(a.symbols_per_row, b.symbols_per_row);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.samples_per_symbol, b.samples_per_symbol);
    EXPECT_EQ(a.preamble_symbols, b.preamble_symbols);
    EXPECT_EQ(a.first_bin, b.first_bin);
    EXPECT_EQ(a.bin_span, b.bin_span);
    EXPECT_EQ(a.bin_step, b.bin_step);
    EXPECT_EQ(a.family, b.family);
}

// Table set 0 written as blobs, decoded as table set 1, gives table set 0's
// mode entries back in every field: the stored-data path reads exactly the
// positions the generated set reads.
TEST(StoredTables, ModeEntriesFromGeneratedBlobsEqualTableSetZero) {
    const StoredTables st(test_blobs::blobs_from_set0().views());
    for (size_t bw = 0; bw < kBandwidths; ++bw) {
        SCOPED_TRACE(bw);
        // Calls the builder directly with tables from st, since mode_entry would look for built-in
        // blobs and fail.
        auto stored = build_mode_entry(bw, TableSet::stored, st.load_table_set().value(), st.level_tables(bw).value());
        ASSERT_TRUE(stored.ok()) << stored.error();
        const char* names[] = {"500", "2300", "2750"};
        const ModeEntry& a = *stored.value();
        const ModeEntry& b = *mode_entry_set0(names[bw]).value();
        EXPECT_EQ(a.table_set, TableSet::stored);
        EXPECT_EQ(b.table_set, TableSet::generated);
        EXPECT_EQ(a.bits, b.bits);
        expect_same_complex_rows(a.reference_rows, b.reference_rows, "reference rows");
        expect_same_complex_rows(a.carrier_sequences, b.carrier_sequences, "carrier sequences");
        expect_same_complex_rows(a.carrier_pilots, b.carrier_pilots, "carrier pilots");
        ASSERT_EQ(a.levels.size(), kLevels);
        for (size_t l = 0; l < kLevels; ++l) expect_same_level(*a.levels[l], *b.levels[l]);
        // An address comparison is right here: the trellis does not depend on the table set, so
        // both entries point at the same one.
        EXPECT_EQ(a.trellis, b.trellis);
        EXPECT_EQ(a.bandwidth, b.bandwidth);
        EXPECT_EQ(a.gray_map, b.gray_map);
        EXPECT_EQ(a.first_carrier, b.first_carrier);
    }
}

TEST(StoredTables, LevelTablesOfAnotherShapeAreRefused) {
    // Full-sized phase tables keep their length check from failing, so the shape mismatch is what
    // gets reported. Their zero contents do not matter.
    const std::vector<uint32_t> rows(kTableDataBSize, 0), carriers(kTableDataASize, 0);
    auto r = build_mode_entry(1, TableSet::stored, PhaseTables{rows, carriers},
                              level_tables(0, TableSet::generated).value());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "level 3: the level tables do not have its shape");  // levels 1 and 2 agree in shape
}

TEST(StoredTables, ShortPhaseTablesAreRefused) {
    // One entry short: row 470, column 12 reads position 6122, which needs 6123 entries.
    const std::vector<uint32_t> short_rows(6'122, 0), carriers(kTableDataASize, 0);
    auto levels = [](size_t bw) { return level_tables(bw, TableSet::generated).value(); };
    EXPECT_FALSE(build_mode_entry(0, TableSet::stored, PhaseTables{short_rows, carriers}, levels(0)).ok());
    // Bin 61 reads up to position 409 * 61 + 153 = 25102, one past the end of this table. 2300 Hz
    // stops at bin 56, position 23057, so the same table is long enough for it.
    const std::vector<uint32_t> rows(kTableDataBSize, 0), short_carriers(409 * 61 + 153, 0);
    EXPECT_TRUE(build_mode_entry(1, TableSet::stored, PhaseTables{rows, short_carriers}, levels(1)).ok());
    auto r = build_mode_entry(2, TableSet::stored, PhaseTables{rows, short_carriers}, levels(2));
    ASSERT_FALSE(r.ok());  // 2750 Hz reads up to bin 61
    EXPECT_EQ(r.error(), "carrier bin 61 lies beyond a carrier table of 25102 entries");
}

}  // namespace
}  // namespace corvane::modem_dsp
