/*
 * Checks when the launcher draws a shadow inside its own window, and what the shadow pictures
 * hold: the built-in 100 by 100 pictures with a 10 or 5 pixel band, and PaintShadow, which fills
 * such a band along every edge of a picture the window's size.
 */
#include "launcher/shadow_picture.h"

#include <gtest/gtest.h>

namespace qorvalin::launcher {
namespace {

TEST(ChooseShadowMode, OnlyWherePerPixelAlphaShows) {
  const struct {
    const char* platform;
    bool compositing;
    ShadowMode mode;
  } cases[] = {
      {"xcb", false, ShadowMode::None},  // the see-through margin would be black
      {"xcb", true, ShadowMode::InWindow},
      {"wayland", false, ShadowMode::InWindow},
      {"wayland-egl", false, ShadowMode::InWindow},
      {"windows", false, ShadowMode::InWindow},
      {"cocoa", false, ShadowMode::InWindow},
      {"offscreen", true, ShadowMode::None},
      {"minimal", false, ShadowMode::None},
      {"", true, ShadowMode::None},
  };
  // Under xcb a compositor is needed; the other windowing platforms draw the shadow without one,
  // while offscreen, minimal and unknown platforms get none even with one.
  for (const auto& c : cases) EXPECT_EQ(ChooseShadowMode(c.platform, c.compositing), c.mode) << c.platform;
}

TEST(ShadowPicture, BuiltInBandsFromTheOuterEdgeInwards) {
  // Alpha for each row from the outer edge inwards, rising towards the window.
  const int band10[] = {11, 19, 28, 40, 53, 68, 85, 105, 122, 137};
  const int band5[] = {15, 31, 53, 79, 111};
  const QImage& p10 = BuiltInShadowPicture(10);
  const QImage& p5 = BuiltInShadowPicture(5);
  ASSERT_EQ(p10.size(), QSize(100, 100));
  ASSERT_EQ(p5.size(), QSize(100, 100));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(qAlpha(p10.pixel(50, i)), band10[i]) << i;   // top edge
    EXPECT_EQ(qAlpha(p10.pixel(99 - i, 50)), band10[i]) << i;  // right edge
    // The shadow is pure black; only alpha varies.
    EXPECT_EQ(qRed(p10.pixel(50, i)) + qGreen(p10.pixel(50, i)) + qBlue(p10.pixel(50, i)), 0);
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(qAlpha(p5.pixel(i, 50)), band5[i]) << i;
  EXPECT_EQ(qAlpha(p10.pixel(50, 50)), 0);  // transparent centre
  EXPECT_EQ(qAlpha(p10.pixel(0, 0)), 0);    // rounded outer corner
  EXPECT_EQ(qAlpha(p5.pixel(20, 20)), 0);
  // Only band widths 10 and 5 have a built-in picture; 7 gives a null image.
  EXPECT_TRUE(BuiltInShadowPicture(7).isNull());
}

TEST(PaintShadow, NineGridKeepsTheBandAlongEveryEdge) {
  // A black 10 pixel band reproduces the built-in band on all four edges at every sampled x, while
  // the middle stays clear.
  const QImage s = PaintShadow(QSize(810, 539), qRgb(0, 0, 0), 10);
  ASSERT_EQ(s.size(), QSize(810, 539));
  for (int x : {50, 400, 760}) {
    EXPECT_EQ(qAlpha(s.pixel(x, 0)), 11) << x;
    EXPECT_EQ(qAlpha(s.pixel(x, 9)), 137) << x;
    EXPECT_EQ(qAlpha(s.pixel(x, 10)), 0) << x;
    EXPECT_EQ(qAlpha(s.pixel(x, 538)), 11) << x;
  }
  EXPECT_EQ(qAlpha(s.pixel(0, 270)), 11);
  EXPECT_EQ(qAlpha(s.pixel(405, 270)), 0);  // the owner shows through
  EXPECT_EQ(qAlpha(s.pixel(0, 0)), 0);
}

TEST(PaintShadow, RingRuleForOtherColoursAndSizes) {
  // A red shadow with a 6 pixel band: rows 0 to 5 carry the band, row 6 is clear, and only the red
  // channel is set.
  const QImage s = PaintShadow(QSize(200, 100), qRgb(255, 0, 0), 6);
  ASSERT_EQ(s.size(), QSize(200, 100));
  // The outermost ring is the faintest; nothing inside the inner rectangle.
  const int outer = qAlpha(s.pixel(100, 0));
  const int inner = qAlpha(s.pixel(100, 5));
  EXPECT_GT(outer, 0);
  EXPECT_GT(inner, outer);
  EXPECT_EQ(qAlpha(s.pixel(100, 6)), 0);
  EXPECT_GT(qRed(s.pixel(100, 5)), 0);
  EXPECT_EQ(qGreen(s.pixel(100, 5)), 0);
  // A zero size or a zero band width gives a null image.
  EXPECT_TRUE(PaintShadow(QSize(0, 10), 0, 10).isNull());
  EXPECT_TRUE(PaintShadow(QSize(10, 10), 0, 0).isNull());
}

}  // namespace
}  // namespace qorvalin::launcher
