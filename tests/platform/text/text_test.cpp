#include <gtest/gtest.h>

#include "platform/engine/text/fixed_text_generator.h"
#include "platform/engine/text/font_text_generator.h"

using namespace engine;

TEST(TextSmoke, Builds) {
  FontTextGenerator g;
  TextGenerationSettings s;
  s.font = Font::Default();
  s.generationExtents = {200, 100};
  ASSERT_TRUE(g.Populate("Hello world", s));
  EXPECT_EQ(g.Vertices().size(), 40u);
}
