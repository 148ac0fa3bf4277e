// Where the stored HF table text would sit. The five blobs are the modem's own
// fixed data and are not part of this build: the store is empty, and table set
// 1 answers that it is missing. To carry them, define kStoredTableText as the
// five texts back to back (a generated source); nothing else changes.
#include <string>

#include "corvane/modem_dsp/table_set.hpp"

namespace corvane::modem_dsp {
namespace {

constexpr std::string_view kStoredTableText{};

// Start and length in characters of each blob, line feeds included.
struct BlobSpan {
    size_t start;
    size_t length;
};
constexpr std::array<BlobSpan, kBlobs> kBlobSpans{{
    {0, 176'942},         // level data, 500 Hz
    {176'942, 754'722},   // level data, 2300 Hz
    {931'664, 921'006},   // level data, 2750 Hz
    {1'852'670, 71'311},  // table data A
    {1'923'981, 7'291},   // table data B
}};
constexpr size_t kStoreLength = 1'931'272;
static_assert(kBlobSpans[4].start + kBlobSpans[4].length == kStoreLength);

}  // namespace

Result<BlobTexts> split_blob_store(std::string_view store) {
    if (store.empty()) return fail("the stored HF tables are not part of this build");
    if (store.size() != kStoreLength)
        return fail("the stored HF table text holds " + std::to_string(store.size()) + " characters, not " +
                    std::to_string(kStoreLength));
    BlobTexts texts;
    for (size_t i = 0; i < kBlobs; ++i) texts[i] = store.substr(kBlobSpans[i].start, kBlobSpans[i].length);
    return texts;
}

Result<BlobTexts> built_in_blobs() { return split_blob_store(kStoredTableText); }

}  // namespace corvane::modem_dsp
