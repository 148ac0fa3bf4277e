/*
 * Checks the web page's files from the build step to the HTTP answer. The first tests pass a small
 * hand-made table to ui_static_answer(), so path rules and headers are judged apart from the real
 * bundle, and the policy text is checked on its own. Later ones compare the embedded table with
 * the source folder, run the CMake embed script on a scratch folder to see when the build id
 * changes, and go through the server's static route, which needs its provider installed first.
 */
#include "corvane/web/ui_assets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corvane/testing/temp_dir.hpp"
#include "corvane/web/http_message.hpp"
#include "corvane/web/static_ui.hpp"

namespace corvane::web {
namespace {

namespace fs = std::filesystem;

// The span points at the caller's characters without copying them. The string literals used here
// live as long as the program; a temporary string would leave it dangling.
std::span<const unsigned char> bytes_of(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Names have no leading slash, unlike request paths. Each file has its own short content, so a
// body shows which entry was served. The desktop and fonts entries are present on purpose: when
// their paths are left alone, it is the path rule that decides and not a missing file.
const std::vector<UiAsset> kTable = {
    {"assets/index.js", bytes_of("js")},       {"assets/index.css", bytes_of("css")},
    {"desktop/bridge.js", bytes_of("bridge")}, {"favicon.svg", bytes_of("<svg/>")},
    {"fonts/LICENSE.txt", bytes_of("OFL")},    {"index.html", bytes_of("<!doctype html>")},
};

// Returns the first header with exactly this name. The marker text makes a missing header show up
// plainly in a failed comparison.
std::string header(const StaticAnswer& a, std::string_view name) {
    for (const auto& [n, v] : a.headers)
        if (n == name) return v;
    return "(absent)";
}

std::string body(const StaticAnswer& a) { return std::string(a.body.begin(), a.body.end()); }

TEST(UiAssets, PathsMapToTheTableOrAreLeftAlone) {
    struct Case {
        const char* method;
        const char* path;
        const char* body;  // nullptr: not handled
        const char* type = "";
    };
    // "/" and "/index.html" give the same page, and "/favicon.ico" is answered with the SVG icon.
    // HEAD still carries the body at this level. Methods are compared by case, so "get" is not
    // handled.
    const Case cases[] = {
        {"GET", "/", "<!doctype html>", "text/html; charset=utf-8"},
        {"GET", "/index.html", "<!doctype html>", "text/html; charset=utf-8"},
        {"HEAD", "/", "<!doctype html>", "text/html; charset=utf-8"},
        {"GET", "/favicon.ico", "<svg/>", "image/svg+xml"},
        {"GET", "/favicon.svg", "<svg/>", "image/svg+xml"},
        {"GET", "/assets/index.js", "js", "text/javascript; charset=utf-8"},
        {"GET", "/assets/index.css", "css", "text/css; charset=utf-8"},
        {"GET", "/assets/../index.html", nullptr},
        {"GET", "/assets/x..y", nullptr},
        {"GET", "/assets/", nullptr},
        {"GET", "/assets", nullptr},
        {"GET", "/assets/missing.js", nullptr},
        {"GET", "/fonts/LICENSE.txt", nullptr},
        {"GET", "/desktop/bridge.js", nullptr},  // the window's own script, not the page's
        {"GET", "/index.htm", nullptr},
        {"POST", "/", nullptr},
        {"get", "/", nullptr},
    };
    for (const auto& c : cases) {
        auto a = ui_static_answer(c.method, c.path, "CSP", kTable, "0123456789abcdef");
        // An empty result means the path is left to other routes. The loop must go on here,
        // because the checks below read through the optional.
        if (!c.body) {
            EXPECT_FALSE(a.has_value()) << c.method << " " << c.path;
            continue;
        }
        ASSERT_TRUE(a.has_value()) << c.method << " " << c.path;
        EXPECT_EQ(a->status, 200);
        EXPECT_EQ(body(*a), c.body) << c.path;
        EXPECT_EQ(a->content_type, c.type) << c.path;
        // The build id passed in becomes the ETag, with the quotes that HTTP requires around it.
        EXPECT_EQ(header(*a, "ETag"), "\"0123456789abcdef\"") << c.path;
        // With no-cache a browser may keep the file but must ask again before using it, so the
        // ETag decides whether the copy is still current.
        EXPECT_EQ(header(*a, "Cache-Control"), "no-cache") << c.path;
    }
}

TEST(UiAssets, OnlyThePageCarriesThePolicyAndFrameHeadersInOrder) {
    auto page = ui_static_answer("GET", "/", "the policy", kTable, "0123456789abcdef");
    ASSERT_TRUE(page);
    // The whole list is compared, so an extra header or another order fails too.
    std::vector<std::pair<std::string, std::string>> want = {{"Cache-Control", "no-cache"},
                                                             {"ETag", "\"0123456789abcdef\""},
                                                             {"Content-Security-Policy", "the policy"},
                                                             {"X-Frame-Options", "DENY"}};
    EXPECT_EQ(page->headers, want);
    auto script = ui_static_answer("GET", "/assets/index.js", "the policy", kTable, "0123456789abcdef");
    EXPECT_EQ(header(*script, "Content-Security-Policy"), "(absent)");
    EXPECT_EQ(header(*script, "X-Frame-Options"), "(absent)");
}

TEST(UiAssets, ABuildWithoutThePageAnswersTheFallbackPage) {
    // The table has an icon but no index.html, which is what selects the fallback page. That page
    // keeps the policy and frame headers but has no ETag, and a script missing from the table is
    // still not answered.
    std::vector<UiAsset> no_page = {{"favicon.svg", bytes_of("<svg/>")}};
    auto a = ui_static_answer("GET", "/", "P", no_page, "0123456789abcdef");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->content_type, "text/html; charset=utf-8");
    EXPECT_NE(body(*a).find("<title>Corvane Modem</title>"), std::string::npos);
    EXPECT_NE(body(*a).find("<h1>Corvane Modem</h1>"), std::string::npos);
    EXPECT_EQ(header(*a, "ETag"), "(absent)");
    EXPECT_EQ(header(*a, "Content-Security-Policy"), "P");
    EXPECT_EQ(header(*a, "X-Frame-Options"), "DENY");
    EXPECT_FALSE(ui_static_answer("GET", "/assets/index.js", "P", no_page, "x"));
}

TEST(UiAssets, PolicyForAHostTakesOnlyPlainHostCharacters) {
    const std::string base =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
        "font-src 'self'; connect-src 'self'";
    // The WebSocket sources must come before this tail, while connect-src is still the open
    // directive.
    const std::string tail = "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
    EXPECT_EQ(csp_for_host(std::nullopt), base + tail);
    EXPECT_EQ(csp_for_host("127.0.0.1:8320"), base + " ws://127.0.0.1:8320 wss://127.0.0.1:8320" + tail);
    EXPECT_EQ(csp_for_host("example:8320"), base + " ws://example:8320 wss://example:8320" + tail);
    EXPECT_EQ(csp_for_host("[::1]:80"), base + " ws://[::1]:80 wss://[::1]:80" + tail);
    // In a policy a space ends a source and a semicolon ends a directive, so such a host would
    // change the policy's meaning. It is dropped whole, which gives the same text as no host.
    for (const char* bad : {"a b", "a;b", "a/b", "a'b", "h\xc3\xa9"}) EXPECT_EQ(csp_for_host(bad), base + tail) << bad;
}

TEST(UiAssets, TheEmbeddedTableHoldsTheFrontEndFilesByteForByte) {
    EXPECT_EQ(ui_build().size(), 16u);
    // Finding no character outside the set means that the id is made of lower-case hex digits
    // alone.
    EXPECT_EQ(ui_build().find_first_not_of("0123456789abcdef"), std::string_view::npos);
    const fs::path root = CORVANE_WEB_UI_DIR;
    // These lookups also keep the loop below from passing without a single check on an empty
    // table.
    ASSERT_TRUE(ui_asset_lookup("index.html"));
    ASSERT_TRUE(ui_asset_lookup("desktop/bridge.js"));
    ASSERT_TRUE(ui_asset_lookup("assets/js/version.js"));
    for (const auto& asset : ui_assets()) {
        const std::string text(asset.bytes.begin(), asset.bytes.end());
        if (asset.name == "assets/js/version.js") {
            // Made by the build: the page's version is the project's.
            EXPECT_NE(text.find("export const UI_VERSION = '" CORVANE_PROJECT_VERSION "';"), std::string::npos) << text;
            // The source folder must not hold this file, or two versions could drift apart.
            EXPECT_FALSE(fs::exists(root / std::string(asset.name))) << "a second copy of the version in web-ui/";
            continue;
        }
        // Binary mode keeps line ends as they are. A file that cannot be opened reads as empty
        // text, so an asset with content but no source fails the comparison.
        std::ifstream in(root / std::string(asset.name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), text) << asset.name;
        // Test files, scripts and package data belong to development and must stay out of the
        // program.
        EXPECT_FALSE(asset.name.starts_with("tests/")) << asset.name;
        EXPECT_FALSE(asset.name.starts_with("scripts/")) << asset.name;
        EXPECT_EQ(asset.name.find("node_modules"), std::string_view::npos) << asset.name;
        EXPECT_NE(asset.name, "package.json");
    }
    // Lookup is by exact case, whatever the file system would accept.
    EXPECT_FALSE(ui_asset_lookup("Index.html"));
}

// Runs the build step on a scratch folder and answers the id it wrote.
// `generated` is "name=path;...": files made by the build, outside the root.
std::string build_id_of(const fs::path& root, const std::string& files, const fs::path& out,
                        const std::string& generated = "") {
    // The lists are quoted because a bare semicolon would end the shell command. CMake also wants
    // the -D settings before -P, or the script would not see them.
    std::string cmd = "cmake -DROOT=" + root.string() + " \"-DFILES=" + files + "\" \"-DGENERATED=" + generated +
                      "\" -DOUT=" + out.string() + " -P " + CORVANE_EMBED_SCRIPT;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    auto at = text.find("ui_build() { return \"");
    if (at == std::string::npos) return "";
    // 21 is the length of the searched text up to and including the opening quote, so the cut
    // takes the 16 characters of the id. When the text is not found, the result is empty.
    return text.substr(at + 21, 16);
}

TEST(UiAssets, TheBuildIdChangesWithAnyFileOfTheBundle) {
    corvane::testing::TempDir tmp("corvane-embed");
    ASSERT_TRUE(tmp.ok());
    const fs::path& dir = tmp.path();
    fs::create_directories(dir / "assets");
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the script runs. A second write to the same name replaces the file.
    auto write = [&](const char* rel, const char* text) { std::ofstream(dir / rel) << text; };
    write("index.html", "<html></html>");
    write("assets/index.js", "one");
    const std::string files = "index.html;assets/index.js";
    std::string a = build_id_of(dir, files, dir / "a.cpp");
    // Same input, another output file: equal ids show that the output path does not enter the id.
    std::string again = build_id_of(dir, files, dir / "b.cpp");
    write("assets/index.js", "two");
    std::string b = build_id_of(dir, files, dir / "c.cpp");
    std::string c = build_id_of(dir, "index.html", dir / "d.cpp");
    // A file the build made, kept outside the root, is one of the bundle's too.
    write("made-v1.js", "v1");
    write("made-v2.js", "v2");
    // The left side is the name in the bundle, the right side the file its bytes come from.
    const std::string made = "assets/made.js=" + (dir / "made-v1.js").string();
    std::string d = build_id_of(dir, files, dir / "e.cpp", made);
    std::string e = build_id_of(dir, files, dir / "f.cpp", "assets/made.js=" + (dir / "made-v2.js").string());
    std::ifstream table(dir / "e.cpp");
    std::stringstream text;
    text << table.rdbuf();
    // Without this check, two failed runs with empty ids would count as stable.
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a, again);  // stable
    EXPECT_NE(a, b);      // a changed file
    EXPECT_NE(b, c);      // a file less
    EXPECT_NE(b, d);      // a made file more
    EXPECT_NE(d, e);      // a changed made file
    // The generated table must list the made file under its bundle name, not under its name on
    // disk.
    EXPECT_NE(text.str().find("{\"assets/made.js\", corvane_ui_blob_"), std::string::npos);
    EXPECT_NE(text.str().find((dir / "made-v1.js").string()), std::string::npos);
}

TEST(UiAssets, TheWebServerRouteServesTheSameFilesWithTheHostsPolicy) {
    // The provider is shared by the whole process, so it is taken out again at the end to leave
    // later tests unaffected.
    install_static_ui_provider();
    web::HttpRequest req;
    req.method = "GET";
    req.path = "/";
    req.headers = {{"host", "127.0.0.1:8320"}};
    auto r = web::serve_static_ui(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    auto page = ui_asset_lookup("index.html");
    EXPECT_EQ(r->body, std::string(page->begin(), page->end()));
    // Stays false when the header is missing, so one check covers both its presence and its
    // content.
    bool csp = false;
    for (const auto& [n, v] : r->headers)
        if (n == "Content-Security-Policy") csp = v.find("ws://127.0.0.1:8320") != std::string::npos;
    EXPECT_TRUE(csp);
    req.path = "/api/ui_hints";
    req.method = "POST";
    // A request that is not for the page yields nothing, which leaves API paths to their own
    // routes.
    EXPECT_FALSE(web::serve_static_ui(req));
    web::set_static_ui_provider(nullptr);
}

}  // namespace
}  // namespace corvane::web
