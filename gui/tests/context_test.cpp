/*
 * Checks the shell context the program starts from: its fixed names, window sizes and content
 * policy, the stack of the thread that builds it, and the process exit when the build fails.
 */
#include "corvane/gui/context.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include "corvane/web/ui_assets.hpp"

namespace corvane::gui {
namespace {

TEST(Context, CarriesTheProgramsSettings) {
    auto ctx = build_context();
    ASSERT_TRUE(ctx.ok()) << ctx.error();
    EXPECT_EQ(ctx->product_name, "Corvane");
    EXPECT_EQ(ctx->main_binary, "corvane-gui");
    EXPECT_FALSE(ctx->version.empty());
    EXPECT_EQ(ctx->window.label, "main");
    EXPECT_EQ(ctx->window.page, "index.html");
    EXPECT_EQ(ctx->window.title, "Corvane");
    EXPECT_EQ(ctx->window.width, 1280);
    EXPECT_EQ(ctx->window.height, 820);
    EXPECT_EQ(ctx->window.min_width, 400);
    EXPECT_EQ(ctx->window.min_height, 520);
    EXPECT_TRUE(ctx->csp.starts_with("default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:"));
    EXPECT_TRUE(ctx->csp.ends_with("; connect-src 'self'"));
}

TEST(Context, IsBuiltOnAThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    // The callback runs on the building thread, so pthread_self() names that thread and not the
    // test's own; `stack` is read only once the call has returned.
    auto ctx = build_context_on_big_stack([&]() -> Result<ShellContext> {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return build_context();
    });
    EXPECT_EQ(ctx.window.title, "Corvane");
    EXPECT_GE(stack, kContextStackBytes);
}

TEST(ContextDeathTest, AFailedBuildWritesOneLineAndExitsWith101) {
    // A failed build ends the process instead of returning, so EXPECT_EXIT runs it in a child and
    // matches the pattern against the child's stderr.
    EXPECT_EXIT(build_context_on_big_stack([]() -> Result<ShellContext> { return fail("the assets are damaged"); }),
                ::testing::ExitedWithCode(101),
                "building the generated shell context failed during creation: the assets are damaged");
}

}  // namespace
}  // namespace corvane::gui
