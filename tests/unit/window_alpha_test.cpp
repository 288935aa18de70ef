/*
 * Runs each text through alphaFromText and isNumberPrefix, which answer separately: a text may be
 * allowed while typing although its number is not yet in range.
 */
#include "core/window_alpha.h"

#include <gtest/gtest.h>

namespace {

struct AlphaCase
{
    const char *text;
    int alpha;
    bool typeable; // may stand in the box while the user types
};

TEST(WindowAlpha, TextToAlphaValue)
{
    // Results stay within 230 to 255. "24" gives 230 but remains typeable, since "240" begins with
    // it.
    const AlphaCase cases[] = {
        {"250", 250, true},
        {"230", 230, true},
        {"255", 255, true},
        {"2", 230, true},
        {"24", 230, true},
        {"229", 230, true},
        {"256", 255, true},
        {"0255", 255, true},
        {"99999999999999999999", 255, true},
        {"-99999999999999999999", 230, true},
        {"+240", 240, true},
        {"-240", 230, true},
        {"", 230, true},
        {"-", 230, true},
        {"2x", 230, false},
        {" 240", 230, false},
        {"24.5", 230, false},
        {"+-2", 230, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(alphaFromText(c.text), c.alpha) << '"' << c.text << '"';
        EXPECT_EQ(isNumberPrefix(c.text), c.typeable) << '"' << c.text << '"';
    }
}

} // namespace
