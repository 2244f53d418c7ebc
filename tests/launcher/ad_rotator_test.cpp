/*
 * Tests ScaleBannerPicture and AdRotator. ScaleBannerPicture turns encoded picture bytes into a
 * 790×105 PNG, or into an empty string when the bytes cannot be used. AdRotator holds appended
 * entries; each Rotate moves its cursor, fetches an entry's picture through the given fetch
 * function, and passes the scaled PNG to the show callback. The tests check stretching, refusal of
 * garbage and hostile input with bounded memory, reuse of a picture already fetched, and that two
 * concurrent Rotate calls run one after the other.
 */
#include "launcher/ad_rotator.h"

#include "support/allocation_probe.h"
#include "support/test_pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

namespace qorvalin::launcher {
namespace {

// An empty result means Qt could not write that format, which the test below asserts against.
std::string Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// The left half is red and the right half white, so a stretched picture can be told apart from a
// cropped one.
QImage Picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.fillRect(0, 0, w / 2, h, Qt::red);
  return image;
}

// Returns a null QImage when the bytes are not a readable PNG.
QImage Decode(const std::string& png) {
  return QImage::fromData(QByteArray::fromStdString(png), "PNG");
}

// The cases enlarge (2×1), shrink (1580×210) and change aspect (2000×40, 300×300), and each must
// come out at exactly 790×105.
TEST(ScaleBannerPicture, AnyReadablePictureBecomesExactly790By105) {
  for (auto [image, format] : {std::pair{Picture(1580, 210), "JPG"}, std::pair{Picture(300, 300), "PNG"},
                               std::pair{Picture(2, 1), "BMP"}, std::pair{Picture(2000, 40), "TIFF"}}) {
    const std::string encoded = Encode(image, format);
    ASSERT_FALSE(encoded.empty()) << format;
    const QImage out = Decode(ScaleBannerPicture(encoded));
    ASSERT_FALSE(out.isNull()) << format;
    EXPECT_EQ(out.size(), QSize(790, 105)) << format;
    // Stretched, not cropped: the left half stays red, the right half white.
    EXPECT_GT(qRed(out.pixel(100, 50)), 200);
    EXPECT_LT(qGreen(out.pixel(100, 50)), 60);
    EXPECT_GT(qGreen(out.pixel(700, 50)), 200);
  }
}

TEST(ScaleBannerPicture, GarbageGivesNothing) {
  EXPECT_EQ(ScaleBannerPicture(""), "");
  EXPECT_EQ(ScaleBannerPicture("<html>502 Bad Gateway</html>"), "");
  // A cut picture may decode in part or not at all; either way the result is a
  // banner or nothing.
  std::string truncated = Encode(Picture(800, 100), "PNG");
  truncated.resize(truncated.size() / 3);
  const std::string cut = ScaleBannerPicture(truncated);
  if (!cut.empty()) EXPECT_EQ(Decode(cut).size(), QSize(790, 105));
  // 50u << 20 is 52,428,800 bytes of a single repeated byte value.
  std::string huge(50u << 20, '\x5a');  // 50 MB of nothing
  EXPECT_EQ(ScaleBannerPicture(huge), "");
}

// The helpers build pictures whose headers declare huge chunks or sizes. LargestAllocationDuring
// records the largest single allocation made during the call. The 64 MiB limit is checked only
// where the probe is available.
TEST(ScaleBannerPicture, HostileDeclarationsGiveNothingAndCostNothing) {
  const std::string bomb = testing::PngDeclaringChunk("tEXt", 1'800'000'000);
  for (const std::string& hostile : {bomb, testing::PngDeclaringChunk("iTXt", 1'800'000'000, true),
                                     testing::HugeBlankPng(20000), testing::IconFileHolding(bomb),
                                     testing::AppleIconFileHolding(bomb)}) {
    const std::size_t largest = testing::LargestAllocationDuring([&] { EXPECT_EQ(ScaleBannerPicture(hostile), ""); });
    if (testing::AllocationProbeAvailable()) EXPECT_LT(largest, 64u << 20);
  }
}

// In this trace the first Rotate sets the cursor to 1 and shows "good". The second sets it to 2,
// where "bad" fails to scale and nothing is shown. The third wraps to 1 and shows the stored
// picture without fetching. The fourth fetches "bad" again, giving three fetches in all.
TEST(AdRotator, FetchesOncePerEntryAndCycles) {
  const std::string picture = Encode(Picture(400, 50), "PNG");
  std::atomic<int> fetches{0};
  std::vector<std::string> shown;
  AdRotator ads([&](const std::string& address, std::stop_token) {
    ++fetches;
    return address == "bad" ? std::string("garbage") : picture;
  }, [&](const std::string& png) { shown.push_back(png); });

  // OnShow tests as false while no entry is on show.
  EXPECT_FALSE(ads.OnShow());  // nothing on show before the first step
  ads.Append({.link = "https://127.0.0.1/a", .picture = {}, .picture_address = "good"});
  ads.Append({.link = "", .picture = {}, .picture_address = "bad"});
  ads.Rotate();
  EXPECT_EQ(ads.Cursor(), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(Decode(shown[0]).size(), QSize(790, 105));
  EXPECT_EQ(ads.OnShow()->link, "https://127.0.0.1/a");

  ads.Rotate();  // the bad picture is not shown; the banner keeps the old one
  EXPECT_EQ(ads.Cursor(), 2);
  EXPECT_EQ(shown.size(), 1u);
  ads.Rotate();  // back to the first: reused, not fetched again
  EXPECT_EQ(ads.Cursor(), 1);
  EXPECT_EQ(shown.size(), 2u);
  ads.Rotate();  // the bad one is fetched again on its next turn
  EXPECT_EQ(fetches.load(), 3);
}

TEST(AdRotator, EmptyListShowsNothing) {
  int shows = 0;
  AdRotator ads([](const std::string&, std::stop_token) { return std::string("x"); },
                [&](const std::string&) { ++shows; });
  ads.Rotate();
  EXPECT_EQ(shows, 0);
  EXPECT_FALSE(ads.OnShow());
}

// A default entry has an empty address. It is never fetched or shown, yet the cursor still moves,
// and with a single entry it wraps back to 1.
TEST(AdRotator, EmptyAddressStaysBlankWithoutFetching) {
  int fetches = 0;
  int shows = 0;
  AdRotator ads([&](const std::string&, std::stop_token) { ++fetches; return std::string(); },
                [&](const std::string&) { ++shows; });
  ads.Append({});
  ads.Rotate();
  ads.Rotate();
  EXPECT_EQ(fetches, 0);
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(ads.Cursor(), 1);
}

// The fetch blocks until release is set. The latch makes sure the second Rotate starts only once
// the first is already inside its fetch.
TEST(AdRotator, SecondStepWaitsForASlowFirstOne) {
  const std::string picture = Encode(Picture(790, 105), "PNG");
  std::latch fetch_started(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> fetches{0};
  std::atomic<int> shows{0};
  AdRotator ads([&](const std::string&, std::stop_token) {
    ++fetches;
    fetch_started.count_down();
    released.wait();
    return picture;
  }, [&](const std::string&) { ++shows; });
  ads.Append({.link = {}, .picture = {}, .picture_address = "slow"});

  std::thread first([&] { ads.Rotate(); });
  fetch_started.wait();
  auto second = std::async(std::launch::async, [&] { ads.Rotate(); });
  // The second step is still waiting after 200 ms because the first has not finished.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(shows.load(), 0);
  release.set_value();
  first.join();
  second.get();
  // The second step found the picture already fetched.
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_EQ(shows.load(), 2);
  // Two steps over one entry wrap the cursor back to 1.
  EXPECT_EQ(ads.Cursor(), 1);
}

}  // namespace
}  // namespace qorvalin::launcher
