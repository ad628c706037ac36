// Every vector kernel of the card sampler this processor runs gives the
// scalar kernel's pixels, to the bit: cards turned and scaled every way,
// through masks with holes and soft edges, over rows of every length (each
// vector's tail), and the compositor's OVER on runs of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/render/card_sampler.h"

namespace panelhost::cards {
namespace {

// Checks the vector kernels against the scalar one in two ways and then checks the list of kernels
// itself. The first test names the kernel in each composite call and compares whole frames drawn
// over copies of one background. The second calls over, which takes no kernel, so this guard makes
// one active for a scope. On leaving, the guard puts back bestKernel(), not whichever kernel was
// active before, so nested guards would not restore the outer choice. Both comparisons rely on
// kernels() for the list, whose order the last test pins down.
class KernelGuard {
public:
    explicit KernelGuard(Kernel k) { setActiveKernel(k); }
    ~KernelGuard() { setActiveKernel(bestKernel()); }
};

// A texture of flat areas (where the kernels take their shortcuts),
// transparent holes, translucent texels and noise, premultiplied.
std::vector<std::uint32_t> cardTexels(std::mt19937& random, int width, int height) {
    std::vector<std::uint32_t> texels(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t& t = texels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // Blocks of 9 x 7 texels, with the kinds running in diagonal bands: at (20, 8) this is
            // (2 + 1) % 4 = 3, a block of random alpha.
            const int area = (x / 9 + y / 7) % 4;
            if (area == 0) {
                t = 0xFF204060u;
            } else if (area == 1) {
                t = 0;
            } else {
                const std::uint32_t a = area == 2 ? 255 : random() % 256;
                // A channel is at most its alpha, which keeps the texel premultiplied; alpha 0
                // gives random() % 1, so 0.
                const auto channel = [&] { return std::uint32_t(random() % (a + 1)); };
                t = a << 24 | channel() << 16 | channel() << 8 | channel();
            }
        }
    return texels;
}

TEST(CardSampler, EveryKernelGivesTheScalarKernelsPixels) {
    std::mt19937 random(20240611);
    constexpr int kTexture = 61, kFrame = 83;
    const std::vector<std::uint32_t> texels = cardTexels(random, kTexture, kTexture);
    const Texture texture(reinterpret_cast<const unsigned char*>(texels.data()), kTexture, kTexture, kTexture * 4);
    // A round mask with a soft edge, holes and single open pixels, so that
    // rows start, stop and break at every column.
    std::vector<unsigned char> mask(std::size_t(kFrame) * kFrame);
    for (int y = 0; y < kFrame; ++y)
        for (int x = 0; x < kFrame; ++x) {
            const double r = std::hypot(x - kFrame / 2.0, y - kFrame / 2.0);
            unsigned char& m = mask[std::size_t(y) * kFrame + std::size_t(x)];
            // The edge falls from 255 to 0 over ten pixels of radius: r = 35 gives 255 * 5 / 10 =
            // 127.5, stored as 127.
            m = r < 30 ? 255 : r < 40 ? (unsigned char)(255 * (40 - r) / 10) : 0;
            if ((x * 7 + y * 3) % 23 == 0) m = 0;
            // Runs after the holes are cut, so it wins where both patterns meet, as at (0, 0).
            if ((x * 5 + y) % 37 == 0) m = (unsigned char)(random() % 256);
        }
    // Taken from the finished mask: changing the mask after this would leave the spans describing
    // other pixels.
    const std::vector<std::int32_t> spans = maskSpans(mask.data(), kFrame, kFrame, kFrame);
    const struct {
        double angle, scale, dx, dy;
    } turns[] = {{0, 1, 0, 0},        {0.65, 1 / 1.62, 3.3, -2.1}, {-2.4, 1.3, -7.5, 5.25}, {3.14159, 0.5, 20, 20},
                 {1.5708, 2.7, 0, 0}, {0.01, 1.0001, 0.5, 0.5},    {-0.3, 0.21, -40, 11}};
    for (const auto& turn : turns) {
        // Dividing by the scale makes this the inverse map: a card at scale 0.5 steps two texels
        // per device pixel. The offsets below send the frame's centre (41.5, 41.5) to (30.5 + dx,
        // 30.5 + dy); for the first turn x0 is 30.5 - 41.5 = -11, so the frame's left edge samples
        // outside the texture.
        const double c = std::cos(turn.angle) / turn.scale, s = std::sin(turn.angle) / turn.scale;
        // Device to texture: about the frame's centre onto the texture's.
        const Affine toTexture{c,
                               -s,
                               s,
                               c,
                               kTexture / 2.0 + turn.dx - c * kFrame / 2.0 - s * kFrame / 2.0,
                               kTexture / 2.0 + turn.dy + s * kFrame / 2.0 - c * kFrame / 2.0};
        const FixedTransform fixed = pixmanTransform(toTexture, kFrame / 2.0, kFrame / 2.0);
        std::vector<std::uint32_t> background(std::size_t(kFrame) * kFrame);
        for (std::uint32_t& p : background) {
            const std::uint32_t a = random() % 256;
            p = a << 24 | (random() % (a + 1)) << 16 | (random() % (a + 1)) << 8 | (random() % (a + 1));
        }
        const auto draw = [&](Kernel k, const std::int32_t* maskSpans, PixelBox box) {
            // Each draw starts from a fresh copy, since composite blends into the frame it is
            // given.
            std::vector<std::uint32_t> frame = background;
            composite(k, texture, fixed, {mask.data(), kFrame, 0, 0, kFrame, kFrame, maskSpans},
                      {reinterpret_cast<unsigned char*>(frame.data()), kFrame * 4, 0, 0}, box);
            return frame;
        };
        // The whole frame, a column one pixel wide, a strip 18 wide and a single pixel.
        const PixelBox boxes[] = {{0, 0, kFrame, kFrame}, {5, 9, 6, 70}, {13, 2, 31, 80}, {40, 40, 41, 41}};
        // Each box is drawn with the mask's spans and with none (null), and each way has its own
        // scalar reference.
        for (const PixelBox& box : boxes)
            for (const std::int32_t* s : {spans.data(), static_cast<const std::int32_t*>(nullptr)}) {
                const std::vector<std::uint32_t> reference = draw(Kernel::Scalar, s, box);
                // Without this, kernels that all drew nothing would agree and pass. Small boxes
                // are exempt, as they may fall on holes.
                if (box.x1 - box.x0 == kFrame) {
                    EXPECT_TRUE(reference != background) << "the card left the frame as it was";
                }
                for (Kernel k : kernels()) {
                    const std::vector<std::uint32_t> frame = draw(k, s, box);
                    // Compares the full frame, not just the box, so a write outside the box shows
                    // up too. Only the first differing pixel is reported, then the next kernel is
                    // tried.
                    for (std::size_t i = 0; i < frame.size(); ++i)
                        if (frame[i] != reference[i]) {
                            ADD_FAILURE() << kernelName(k) << ", angle " << turn.angle << ", scale " << turn.scale
                                          << ": pixel (" << i % kFrame << ", " << i / kFrame << ") is " << std::hex
                                          << frame[i] << ", the scalar kernel's " << reference[i];
                            break;
                        }
                }
            }
    }
}

TEST(CardSampler, EveryKernelComposesRunsAsTheScalarKernel) {
    std::mt19937 random(7);
    // Runs of every length up to a few vectors: opaque, transparent,
    // translucent and mixed, over a translucent background.
    for (int n = 0; n <= 70; ++n)
        for (int kind = 0; kind < 4; ++kind) {
            // One pixel more than the run: over gets n, so comparing the whole vectors also
            // catches a kernel that writes one past the end.
            std::vector<std::uint32_t> src(std::size_t(n) + 1), dst(std::size_t(n) + 1);
            for (int i = 0; i <= n; ++i) {
                const int which = kind == 3 ? int(random() % 3) : kind;
                const std::uint32_t a = which == 0 ? 255 : which == 1 ? 0 : random() % 256;
                src[std::size_t(i)] = a == 0 ? 0 : a << 24 | (random() % (a + 1)) << 16 | (random() % (a + 1)) << 8;
                // Any 32-bit value, so a channel may exceed its alpha; the kernels must agree
                // there as well.
                dst[std::size_t(i)] = std::uint32_t(random());
            }
            std::vector<std::uint32_t> reference = dst;
            {
                KernelGuard scalar(Kernel::Scalar);
                over(reference.data(), src.data(), n);
            }
            for (Kernel k : kernels()) {
                std::vector<std::uint32_t> out = dst;
                KernelGuard guard(k);
                over(out.data(), src.data(), n);
                EXPECT_EQ(out, reference) << kernelName(k) << ", " << n << " pixels, kind " << kind;
            }
        }
}

TEST(CardSampler, TheBestKernelIsThisProcessorsWidest) {
    const std::vector<Kernel> all = kernels();
    // Stops the test here, because front() and back() on an empty vector are undefined.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), Kernel::Scalar);
    EXPECT_EQ(bestKernel(), all.back());
#if defined(__x86_64__)
    // One direction only: a processor without AVX2 is not checked for lacking the kernel.
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_TRUE(supported(Kernel::Avx2));
    }
    EXPECT_FALSE(supported(Kernel::Neon));
#elif defined(__aarch64__)
    EXPECT_TRUE(supported(Kernel::Neon));
#endif
}

}  // namespace
}  // namespace panelhost::cards
