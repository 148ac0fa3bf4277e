/*
 * Checks the model records that the binding reads from Hamlib's capability table, one at a time
 * through rig_model and all together through list_models. Known models are compared with fixed
 * values, the full list with the output of the rigctl program. Clones of the dummy then supply
 * names and PTT types that the table lacks. Registered clones stay for the whole process, so tests
 * that read the full list must allow for them.
 */
#include "corvane/hamlib_binding/model.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <cstdio>
#include <set>

namespace corvane::hamlib_binding {
namespace {

// Records as Hamlib 4.5.4's own table holds them.
TEST(RigModel, KnownModelsFromHamlibsTable) {
    struct Case {
        std::uint32_t id;
        const char* mfg;
        const char* name;
        std::int32_t port_type;
        std::int32_t ptt_type;
    } cases[] = {
        {1, "Hamlib", "Dummy", port_type_none, RIG_PTT_NONE},
        {2, "Hamlib", "NET rigctl", port_type_network, RIG_PTT_RIG_MICDATA},
        {6, "Hamlib", "Dummy No VFO", port_type_none, RIG_PTT_RIG},
        {1006, "Yaesu", "FT-757GX", port_type_serial, RIG_PTT_NONE},
        {1023, "Yaesu", "FT-897", port_type_serial, RIG_PTT_RIG},
        {3073, "Icom", "IC-7300", port_type_serial, RIG_PTT_RIG},
    };
    for (const auto& c : cases) {
        auto m = rig_model(c.id);
        ASSERT_TRUE(m.has_value()) << c.id;
        EXPECT_EQ(m->id, static_cast<std::int32_t>(c.id));
        EXPECT_EQ(m->mfg, c.mfg);
        EXPECT_EQ(m->name, c.name);
        EXPECT_EQ(m->port_type, c.port_type) << c.id;
        EXPECT_EQ(m->ptt_type, c.ptt_type) << c.id;
        EXPECT_FALSE(m->version.empty());
        EXPECT_EQ(m->status, "Stable");
    }
    auto dummy = rig_model(1);
    EXPECT_EQ(dummy->version, "20221128.0");
    EXPECT_NE(dummy->targetable_vfo, 0);
}

// Hamlib 4.5.4 crashes in its caps accessors on these unless they are
// refused first.
TEST(RigModel, UnknownModelsGiveNothing) {
    // The last two ids lie at the edge of the signed range: 0x7fffffff is the largest signed
    // 32-bit value, and 0xffffffff would become -1 if narrowed.
    for (std::uint32_t id : {0u, 99999u, 999999u, 0x7fffffffu, 0xffffffffu})
        EXPECT_FALSE(rig_model(id).has_value()) << id;
    // model_ptt_type_name works under the caller's guard, which is passed in, while rig_model
    // above is called with none held.
    auto held = hamlib_lock();
    EXPECT_FALSE(model_ptt_type_name(held, 99999).has_value());
}

TEST(RigModel, PttTypeNamesOfModels) {
    auto held = hamlib_lock();
    EXPECT_EQ(model_ptt_type_name(held, 1), "None");
    EXPECT_EQ(model_ptt_type_name(held, 2), "RIGMICDATA");
    EXPECT_EQ(model_ptt_type_name(held, 6), "RIG");
}

TEST(ListModels, AscendingUniqueAndNamed) {
    auto models = list_models();
    ASSERT_GT(models.size(), 200u);
    std::set<std::int32_t> ids;
    for (size_t i = 0; i < models.size(); ++i) {
        EXPECT_FALSE(models[i].name.empty());
        if (i > 0) {
            // Strictly less, so this one comparison proves both the order and that no id comes
            // twice.
            EXPECT_LT(models[i - 1].id, models[i].id);
        }
        ids.insert(models[i].id);
    }
    for (std::int32_t id : {1, 2, 6, 1023, 3073}) EXPECT_TRUE(ids.count(id)) << id;
    // An entry of the list must equal the record that a single lookup gives for the same id.
    EXPECT_EQ(models.front(), *rig_model(static_cast<std::uint32_t>(models.front().id)));
}

// The same models as Hamlib's own rigctl lists, by number.
TEST(ListModels, TheModelsRigctlLists) {
    // Needs rigctl on the PATH. popen starts a shell, so a missing program shows up in the exit
    // status that pclose returns, not as a null pointer here.
    FILE* out = popen("rigctl -l", "r");
    ASSERT_NE(out, nullptr);
    std::set<std::int32_t> listed;
    char line[512];
    while (fgets(line, sizeof line, out) != nullptr) {
        int id = 0;
        // Only lines that begin with a number count as models; a heading fails the conversion and
        // is skipped.
        if (sscanf(line, " %d ", &id) == 1) listed.insert(id);
    }
    ASSERT_EQ(pclose(out), 0);
    std::set<std::int32_t> ours;
    for (const auto& m : list_models())
        if (m.id < 999000) ours.insert(m.id);  // leave out the clones other tests register
    EXPECT_EQ(ours, listed);
}

// Models registered by the test from the dummy's capabilities, to reach
// cases Hamlib's own table does not hold.
struct rig_caps clone_of_dummy(rig_model_t id, const char* name, ptt_type_t ptt) {
    // Copies the struct alone: its pointers still refer to the dummy's data, and the name pointer
    // is stored as given, so the text must outlive the registration.
    struct rig_caps caps = *rig_get_caps(1);
    caps.rig_model = id;
    caps.model_name = name;
    caps.ptt_type = ptt;
    return caps;
}

TEST(RigModel, RegisteredEdgeModels) {
    // Static, because Hamlib keeps the registered pointers after this test has returned.
    static struct rig_caps odd_ptt, no_name, blank_name;
    {
        auto held = hamlib_lock();
        // 9 is one past the last PTT type that has a name, GPION with 8.
        odd_ptt = clone_of_dummy(999001, "Odd PTT", static_cast<ptt_type_t>(9));
        no_name = clone_of_dummy(999002, nullptr, RIG_PTT_RIG);
        blank_name = clone_of_dummy(999003, " \t", RIG_PTT_RIG);
        ASSERT_EQ(rig_register(&odd_ptt), RIG_OK);
        ASSERT_EQ(rig_register(&no_name), RIG_OK);
        ASSERT_EQ(rig_register(&blank_name), RIG_OK);
    }
    auto odd = rig_model(999001);
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->name, "Odd PTT");
    // The number is passed on unchanged even though no name exists for it.
    EXPECT_EQ(odd->ptt_type, 9);
    {
        auto held = hamlib_lock();
        EXPECT_FALSE(model_ptt_type_name(held, 999001).has_value());
    }
    // A null name and a name of white space alone both make the model count as absent.
    EXPECT_FALSE(rig_model(999002).has_value());
    EXPECT_FALSE(rig_model(999003).has_value());
    for (const auto& m : list_models()) EXPECT_NE(m.id, 999002);
}

}  // namespace
}  // namespace corvane::hamlib_binding
