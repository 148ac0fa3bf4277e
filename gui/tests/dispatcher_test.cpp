#include "corvane/gui/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using nlohmann::json;
using testing::Harness;
using testing::Outcome;

TEST(Dispatcher, AnUnknownNameIsRejectedByTheShellNamingIt) {
    Harness h;
    for (const char* name : {"engine_restart", "Set_alerts", "set_alerts ", "", "set_alert"}) {
        auto out = h.call(name);
        ASSERT_TRUE(out.answered);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text, std::string("command ") + name + " not found");
    }
}

TEST(Dispatcher, InvokeHandlerSaysWhetherTheNameIsACommand) {
    Harness h;
    Call known{"set_alerts", json::parse(R"({"on":true})"), std::make_shared<Reply>(nullptr)};
    EXPECT_TRUE(h.dispatcher->invoke_handler(std::move(known)));
    Call unknown{"engine_restart", json::object(), std::make_shared<Reply>(nullptr)};
    EXPECT_FALSE(h.dispatcher->invoke_handler(std::move(unknown)));
}

TEST(Dispatcher, ADispatchCommandAnswersBeforeTheDispatcherReturns) {
    CommandTable t;
    std::thread::id ran_on;
    t.add("quick", RunMode::Dispatch, [&](const Args&, const CommandEnv&) -> Answer {
        ran_on = std::this_thread::get_id();
        return answer_text("done");
    });
    Harness h(std::move(t));
    auto f = h.start("quick", json::object());
    ASSERT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(f.get().text, "\"done\"");
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Dispatcher, ATaskReadsItsArgumentsOnAWorkerAfterTheDispatcherReturned) {
    CommandTable t;
    std::atomic<bool> release{false};
    std::mutex mu;  // both tasks write ran_on, each on a worker of its own
    std::thread::id ran_on;
    t.add("slow", RunMode::Task, [&](const Args& a, const CommandEnv&) -> Answer {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard lock(mu);
            ran_on = std::this_thread::get_id();
        }
        auto port = TRY(a.u16("statusPort"));
        return answer_json(json(port));
    });
    Harness h(std::move(t));
    auto bad = h.start("slow", json::parse(R"({"statusPort":70000})"));
    auto good = h.start("slow", json::parse(R"({"statusPort":8320})"));
    EXPECT_EQ(bad.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release = true;
    ASSERT_EQ(bad.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto b = bad.get();
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.text, "invalid args `statusPort` for command `slow`: invalid value: integer `70000`, expected u16");
    EXPECT_EQ(good.get().text, "8320");
    std::lock_guard lock(mu);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(Dispatcher, AQueuedTaskRunsAfterTheDispatcherIsGone) {
    // One worker, held by the first task, so the second waits in the queue
    // while the dispatcher and its table go, as in an orderly shutdown.
    auto pool = std::make_shared<WorkerPool>(WorkerPoolOptions{1, 1, std::chrono::milliseconds(30'000)});
    std::promise<void> release;
    auto released = release.get_future().share();
    // The entry's own state, freed with the table when nothing else holds it.
    auto word = std::make_shared<const std::string>("ran");
    CommandTable t;
    t.add("hold", RunMode::Task, [released](const Args&, const CommandEnv&) -> Answer {
        (void)released.wait_for(std::chrono::seconds(10));
        return answer_null();
    });
    t.add("later", RunMode::Task,
          [word = std::move(word)](const Args&, const CommandEnv&) -> Answer { return answer_text(*word); });
    Harness h;
    auto d = std::make_unique<Dispatcher>(std::move(t), CommandEnv{h.states, h.shell}, pool);
    std::promise<Outcome> answer;
    auto answered = answer.get_future();
    auto reply = [](std::promise<Outcome>* p) {
        return std::make_shared<Reply>([p](bool ok, std::string text) { p->set_value({ok, std::move(text)}); });
    };
    std::promise<Outcome> held;
    ASSERT_TRUE(d->invoke_handler(Call{"hold", json::object(), reply(&held)}));
    ASSERT_TRUE(d->invoke_handler(Call{"later", json::object(), reply(&answer)}));
    d.reset();
    release.set_value();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answered.get().text, "\"ran\"");
    EXPECT_EQ(held.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Dispatcher, WhateverEscapesABodyBecomesTheRejection) {
    CommandTable t;
    t.add("throws", RunMode::Dispatch,
          [](const Args&, const CommandEnv&) -> Answer { throw std::runtime_error("lock poisoned"); });
    t.add("throws_task", RunMode::Task, [](const Args&, const CommandEnv&) -> Answer { throw 7; });
    t.add("bad_utf8", RunMode::Dispatch,
          [](const Args&, const CommandEnv&) -> Answer { return answer_text("\xff\xfe"); });
    Harness h(std::move(t));
    auto a = h.call("throws");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "command throws failed: lock poisoned");
    auto b = h.call("throws_task");
    ASSERT_TRUE(b.answered);
    EXPECT_EQ(b.text, "command throws_task failed");
    auto c = h.call("bad_utf8");  // the JSON writer refuses: the call is rejected with its message
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.text.find("UTF-8"), std::string::npos) << c.text;
}

TEST(Dispatcher, ACallIsAnsweredExactlyOnce) {
    int answers = 0;
    {
        auto reply = std::make_shared<Reply>([&](bool, const std::string&) { ++answers; });
        reply->send(answer_null());
        reply->reject("again");
        reply->send(answer_text("and again"));
    }
    EXPECT_EQ(answers, 1);
    // A reply dropped without an answer still answers, so no page promise hangs.
    bool ok = true;
    std::string text;
    {
        Reply r([&](bool o, std::string t) { ok = o, text = std::move(t); });
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "the command ended without an answer");
}

TEST(Dispatcher, ATaskWaitingInADialogHoldsUpNeitherOtherTasksNorDispatchCommands) {
    Harness h;
    // The dialog stays open far longer than the calls may take on a loaded
    // machine, and is closed once they are answered.
    h.shell->fake_dialogs.delay = std::chrono::seconds(10);
    auto dialog = h.start("pick_file", json::parse(R"({"kind":"wav"})"));
    auto t0 = std::chrono::steady_clock::now();
    auto task = h.call("set_alerts", json::parse(R"({"on":false})"));
    auto sync = h.call("set_close_to_tray", json::parse(R"({"on":true})"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    h.shell->fake_dialogs.release();
    EXPECT_TRUE(task.ok);
    EXPECT_TRUE(sync.ok);
    EXPECT_EQ(dialog.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(DispatcherDeathTest, RegisteringANameTwiceStopsTheProgram) {
    EXPECT_DEATH(
        {
            CommandTable t;
            t.add("x", RunMode::Dispatch, nullptr);
            t.add("x", RunMode::Task, nullptr);
        },
        "command x registered twice");
}

// Every command of the build and how it runs, by area: a command added to the
// table or taken out of it without this list following it fails here, and so
// does one registered without a body or under the other run mode.
TEST(Dispatcher, TheTableHoldsOnlyCommandsWithBodies) {
    CommandTable t;
    register_all_commands(t);
    struct Row {
        const char* name;
        RunMode mode;
    };
    const Row rows[] = {
        // the shell and its dialogs
        {"set_close_to_tray", RunMode::Dispatch},
        {"set_alerts", RunMode::Task},
        {"usb_allow", RunMode::Task},
        {"input_volume", RunMode::Task},
        {"set_input_volume", RunMode::Task},
        {"save_file", RunMode::Task},
        {"pick_file", RunMode::Task},
        // the configuration and the page's hints
        {"load_config", RunMode::Dispatch},
        {"save_config", RunMode::Dispatch},
        {"config_get", RunMode::Dispatch},
        {"config_put", RunMode::Dispatch},
        {"config_parse", RunMode::Dispatch},
        {"config_check", RunMode::Dispatch},
        {"config_export", RunMode::Task},
        {"config_import", RunMode::Task},
        {"ui_hints", RunMode::Dispatch},
        {"save_activity", RunMode::Dispatch},
        // the link to the engine
        {"connect", RunMode::Dispatch},
        {"disconnect", RunMode::Dispatch},
        {"send_host", RunMode::Dispatch},
        {"tune", RunMode::Dispatch},
        {"engine_cmd", RunMode::Dispatch},
        {"rx_audio_start", RunMode::Dispatch},
        {"rx_audio_stop", RunMode::Dispatch},
        // the radio
        {"list_rigs", RunMode::Task},
        {"rig_info", RunMode::Task},
        {"test_rig", RunMode::Task},
        {"rig_apply", RunMode::Task},
        // the engine's files
        {"recordings", RunMode::Task},
        {"recording_rotate", RunMode::Task},
        {"logs", RunMode::Task},
        {"recording_save", RunMode::Task},
        {"log_save", RunMode::Task},
        // the engine and observer processes
        {"engine_find", RunMode::Dispatch},
        {"observer_find", RunMode::Dispatch},
        {"engine_start", RunMode::Task},
        {"engine_stop", RunMode::Task},
        {"engine_state", RunMode::Task},
        {"observer_args", RunMode::Dispatch},
        {"observer_start", RunMode::Task},
        {"observer_stop", RunMode::Task},
        {"observer_state", RunMode::Task},
        // serial ports, HID devices and their tests
        {"list_serial", RunMode::Task},
        {"list_hid", RunMode::Task},
        {"test_rigctld", RunMode::Task},
        {"test_serial", RunMode::Task},
        {"test_cm108", RunMode::Task},
        // sound cards, the preview, the test tone and push-to-talk
        {"preview_start", RunMode::Task},
        {"preview_stop", RunMode::Task},
        {"preview_gain", RunMode::Dispatch},
        {"audio_tone", RunMode::Task},
        {"audio_tone_amp", RunMode::Dispatch},
        {"audio_tone_stop", RunMode::Dispatch},
        {"ptt_test", RunMode::Task},
        {"list_devices", RunMode::Task},
        // the (tr)uSDX over USB
        {"list_trusdx", RunMode::Task},
        {"usb_devices", RunMode::Task},
        {"test_trusdx", RunMode::Task},
    };
    std::vector<std::string> want;
    for (const auto& r : rows) want.emplace_back(r.name);
    std::sort(want.begin(), want.end());
    std::vector<std::string> have = t.names();
    std::sort(have.begin(), have.end());
    // Named one by one: the whole lists would be cut short in the failure.
    std::vector<std::string> unlisted, missing;
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(unlisted));
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(missing));
    EXPECT_EQ(unlisted, std::vector<std::string>{}) << "in the table, not in this list";
    EXPECT_EQ(missing, std::vector<std::string>{}) << "in this list, not in the table";
    for (const auto& r : rows) {
        const Command* c = t.find(r.name);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->mode, r.mode) << r.name;
        EXPECT_TRUE(c->entry) << r.name;
    }
}

}  // namespace
}  // namespace corvane::gui
