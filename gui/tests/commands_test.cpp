// The commands of the shell itself, called through the dispatcher as the page calls them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "corvane/testing/temp_dir.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

namespace fs = std::filesystem;
using testing::call_json;
using testing::Harness;

// The flag is read straight from the shared application state, so the test sees what the command
// stored and not merely what it answered.
TEST(ShellCommands, CloseToTrayIsSetAndClearedByThePage) {
    Harness h;
    EXPECT_FALSE(h.states.app->close_to_tray.load());
    auto on = call_json(h, "set_close_to_tray", R"({"on":true})");
    EXPECT_TRUE(on.ok);
    EXPECT_EQ(on.text, "null");
    EXPECT_TRUE(h.states.app->close_to_tray.load());
    // Sent while the flag is true: were the string "false" taken for the boolean, the flag would
    // drop and the next check would show it.
    auto bad = call_json(h, "set_close_to_tray", R"({"on":"false"})");
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(h.states.app->close_to_tray.load());  // a refused call changes nothing
    call_json(h, "set_close_to_tray", R"({"on":false})");
    EXPECT_FALSE(h.states.app->close_to_tray.load());
}

// Arguments are checked before the command gives its own answer. usb_allow without `path` gets the
// missing-key sentence, not the one about Android, and a `pct` of 1.5 is rejected for its type
// although the alsa backend would be refused anyway. A surplus key, as in the second set_alerts
// case, does no harm.
TEST(ShellCommands, AnswersOfTheCommandsWithoutAPlatformCounterpart) {
    Harness h;
    struct Case {
        const char* name;
        const char* args;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"set_alerts", R"({"on":true})", true, "null"},
        {"set_alerts", R"({"on":false,"extra":1})", true, "null"},
        {"set_alerts", R"({})", false,
         "invalid args `on` for command `set_alerts`: command set_alerts missing required key on"},
        {"usb_allow", R"({"path":"/dev/bus/usb/001/004"})", false, "USB permissions are asked on Android only"},
        {"usb_allow", R"({})", false,
         "invalid args `path` for command `usb_allow`: command usb_allow missing required key path"},
        {"input_volume", R"({"backend":"pulse","device":"x"})", false, "the pulse backend has no device volume here"},
        {"input_volume", R"({"backend":"pulse"})", false,
         "invalid args `device` for command `input_volume`: command input_volume missing required key device"},
        {"set_input_volume", R"({"backend":"alsa","device":"hw:1","pct":50})", false,
         "the alsa backend has no device volume here"},
        {"set_input_volume", R"({"backend":"alsa","device":"hw:1","pct":1.5})", false,
         "invalid args `pct` for command `set_input_volume`: invalid type: floating point `1.5`, expected u32"},
    };
    for (const auto& c : cases) {
        auto out = call_json(h, c.name, c.args);
        ASSERT_TRUE(out.answered) << c.name;
        EXPECT_EQ(out.ok, c.ok) << c.name << " " << c.args;
        EXPECT_EQ(out.text, c.text) << c.name << " " << c.args;
    }
}

// Gives each test its own temporary folder and a shell whose dialogs are answered from a queue, so
// no window opens and no operator is needed.
class FileCommands : public ::testing::Test {
protected:
    // Checked here and not in a constructor because ASSERT_TRUE returns from its function on
    // failure, which a constructor can't do. A fatal failure in SetUp also keeps the test body
    // from running.
    void SetUp() override { ASSERT_TRUE(tmp.ok()); }
    // Reads in binary so that bytes such as 0 and 255 come back unchanged. A file that can't be
    // opened gives an empty string, the same as an empty file, so a test of existence needs
    // fs::exists.
    std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Queue the answer before the call that opens the dialog. std::nullopt stands for a cancelled
    // dialog; the flag in DialogChoice is true for a local path and false for a URL.
    void answer(std::optional<DialogChoice> c) { h.shell->fake_dialogs.answers.push_back(std::move(c)); }
    corvane::testing::TempDir tmp{"corvane-gui-files"};
    // Initialized from `tmp`, so it must stay declared after it: members are built in order of
    // declaration. `h` comes last and is therefore destroyed first, while the folder's owner still
    // exists.
    const fs::path dir = tmp.path();
    Harness h;
};

TEST_F(FileCommands, SaveFileWritesTheBytesWhereTheOperatorChose) {
    auto target = dir / "transcript.txt";
    // 25 bytes, against the 4 that are saved, so a save that failed to truncate would leave a tail
    // behind. The temporary stream closes at the end of the statement, which puts the text on disk
    // before the call.
    std::ofstream(target) << "older and longer contents";
    answer(DialogChoice{target.string(), true});
    auto out = call_json(h, "save_file", R"({"name":"transcript.txt","bytes":[104,105,0,255]})");
    EXPECT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, nlohmann::json(target.string()).dump());
    // The length is given because the third byte is zero: built from the literal alone, the string
    // would end after "hi".
    EXPECT_EQ(slurp(target), std::string("hi\0\xff", 4));
    ASSERT_EQ(h.shell->fake_dialogs.seen.size(), 1u);
    // `seen_save` runs parallel to `seen` and is true for a save dialog, false for an open one.
    EXPECT_TRUE(h.shell->fake_dialogs.seen_save[0]);
    EXPECT_EQ(h.shell->fake_dialogs.seen[0].suggested_name, "transcript.txt");
    EXPECT_TRUE(h.shell->fake_dialogs.seen[0].filters.empty());
}

// Takes the outcomes of a save in turn: no bytes, a cancelled dialog, a folder that doesn't exist,
// a place that isn't local, and a bad argument. Cancelling is a success with an empty string, so
// the page can tell it from a failed write.
TEST_F(FileCommands, SaveFileEdges) {
    auto empty = dir / "empty.bin";
    answer(DialogChoice{empty.string(), true});
    EXPECT_TRUE(call_json(h, "save_file", R"({"name":"e","bytes":[]})").ok);
    // An empty list must still create the file, which is why existence is checked apart from the
    // size.
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);

    answer(std::nullopt);  // cancelled
    auto cancelled = call_json(h, "save_file", R"({"name":"e","bytes":[1]})");
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.text, "\"\"");

    auto missing = dir / "no-such-folder" / "x.bin";
    answer(DialogChoice{missing.string(), true});
    auto failed = call_json(h, "save_file", R"({"name":"x.bin","bytes":[1]})");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, missing.string() + ": No such file or directory (os error 2)");

    answer(DialogChoice{"sftp://host/x.bin", false});
    auto remote = call_json(h, "save_file", R"({"name":"x.bin","bytes":[1]})");
    EXPECT_FALSE(remote.ok);
    EXPECT_EQ(remote.text, "sftp://host/x.bin: not a local file");

    // A refused argument shows no dialog.
    size_t shown = h.shell->fake_dialogs.seen.size();
    // 256 is one past the largest u8. The valid 1 before it shows that the whole list is checked
    // before the dialog opens, and no answer is queued for this call.
    auto bad = call_json(h, "save_file", R"({"name":"x","bytes":[1,256]})");
    EXPECT_EQ(bad.text, "invalid args `bytes` for command `save_file`: invalid value: integer `256`, expected u8");
    EXPECT_EQ(h.shell->fake_dialogs.seen.size(), shown);
}

// A folder named with a byte that is not UTF-8 (Latin-1 é): the file is
// written there and the answer carries the display form of its path (U+FFFD
// in the byte's place) rather than a failure after the write.
TEST_F(FileCommands, APlaceThatIsNotUtf8IsUsedAndAnsweredInItsDisplayForm) {
    const fs::path odd = dir / "caf\xe9";
    fs::create_directories(odd);
    // The expected text starts from this form because nlohmann's dump() throws by default on a
    // string that isn't UTF-8, as the real path is.
    const std::string shown = dir.string() + "/caf\xEF\xBF\xBD";
    answer(DialogChoice{(odd / "t.bin").string(), true});
    auto saved = call_json(h, "save_file", R"({"name":"t.bin","bytes":[1,2]})");
    EXPECT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved.text, nlohmann::json(shown + "/t.bin").dump());
    // Read back through the raw path, which proves the bytes went into the folder with the odd
    // name and not into one named after the display form.
    EXPECT_EQ(slurp(odd / "t.bin"), "\x01\x02");
    // No rec.wav is ever created: pick_file answers with the chosen path without needing the file
    // to be there.
    answer(DialogChoice{(odd / "rec.wav").string(), true});
    auto picked = call_json(h, "pick_file", R"({"kind":"wav"})");
    EXPECT_TRUE(picked.ok) << picked.text;
    EXPECT_EQ(picked.text, nlohmann::json(shown + "/rec.wav").dump());
}

// The bytes go only where nothing is or a regular file is, links followed;
// anything else is refused with a sentence and stays as it was.
TEST_F(FileCommands, SaveFileWritesOnlyWhereTheTargetIsAbsentOrARegularFile) {
    auto real = dir / "real.txt";
    std::ofstream(real) << "old";
    fs::create_symlink(real, dir / "to-real.txt");
    fs::create_symlink("/dev/null", dir / "to-device.txt");
    // Both the file and its parent folder are absent, so this link also shows whether a save would
    // create folders along the way.
    fs::create_symlink(dir / "nowhere" / "x.txt", dir / "dangling.txt");
    // The two links point at each other. The first can be made before the second exists because
    // creating a link doesn't look at its target.
    fs::create_symlink(dir / "loop2.txt", dir / "loop.txt");
    fs::create_symlink(dir / "loop.txt", dir / "loop2.txt");
    fs::create_directories(dir / "folder.txt");
    // std::filesystem has no call that makes a FIFO, hence the POSIX one.
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string error;  // empty: written
    } cases[] = {
        {"to-real.txt", ""},
        {"to-device.txt", ": not a regular file"},
        {"dangling.txt", ": the link points to no file"},
        {"loop.txt", ": Too many levels of symbolic links (os error 40)"},
        {"folder.txt", ": not a regular file"},
        {"fifo.txt", ": not a regular file"},  // opened as before, the task would wait for a reader for ever
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = dir / c.name;
        // symlink_status looks at the link itself where status would follow it, so a save that
        // replaced a link with a plain file would show as a changed type.
        auto type_before = fs::symlink_status(target).type();
        answer(DialogChoice{target.string(), true});
        auto out = call_json(h, "save_file", R"({"name":"x","bytes":[104,105]})");
        EXPECT_EQ(out.ok, c.error.empty()) << out.text;
        if (!c.error.empty()) {
            // The sentence names the path the operator chose, not what it resolves to: the link to
            // /dev/null is reported as to-device.txt.
            EXPECT_EQ(out.text, target.string() + c.error);
        }
        EXPECT_EQ(fs::symlink_status(target).type(), type_before);
    }
    // The write went through to-real.txt into its target, and "old" shrank to "hi" with no third
    // byte left over.
    EXPECT_EQ(slurp(real), "hi");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

// Unlike save_file, pick_file hands a URL on to the page as it is, and a cancelled dialog again
// answers with an empty string. The dialogs are inspected after all three calls, in the order they
// were shown; the cancelled one is recorded too.
TEST_F(FileCommands, PickFileFiltersByKindAndAnswersPathUrlOrNothing) {
    answer(DialogChoice{"/tmp/rec.wav", true});
    EXPECT_EQ(call_json(h, "pick_file", R"({"kind":"wav"})").text, "\"/tmp/rec.wav\"");
    answer(DialogChoice{"smb://nas/calls.txt", false});
    EXPECT_EQ(call_json(h, "pick_file", R"({"kind":"calls"})").text, "\"smb://nas/calls.txt\"");
    answer(std::nullopt);
    // The capitals are deliberate: the kind is compared case for case, so "WAV" gets the text
    // filters, just as "calls" does.
    auto cancelled = call_json(h, "pick_file", R"({"kind":"WAV"})");
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.text, "\"\"");

    const auto& seen = h.shell->fake_dialogs.seen;
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_EQ(seen[0].filters.size(), 1u);
    EXPECT_EQ(seen[0].filters[0].name, "WAV audio");
    EXPECT_EQ(seen[0].filters[0].extensions, (std::vector<std::string>{"wav", "WAV"}));
    for (int i : {1, 2}) {  // only "wav" exactly selects the WAV filter
        ASSERT_EQ(seen[i].filters.size(), 2u);
        EXPECT_EQ(seen[i].filters[0].name, "Text");
        EXPECT_EQ(seen[i].filters[0].extensions, (std::vector<std::string>{"txt", "lst"}));
        EXPECT_EQ(seen[i].filters[1].name, "All files");
        EXPECT_EQ(seen[i].filters[1].extensions, (std::vector<std::string>{"*"}));
    }
    EXPECT_FALSE(h.shell->fake_dialogs.seen_save[0]);
}

}  // namespace
}  // namespace corvane::gui
