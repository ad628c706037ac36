// Reduction of a resolved canvas to an 8-bit palettised bitmap.
#include "art/toolkit.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace art {

// Sorts pixels into drawn, transparent and masked, lets libimagequant choose colours for the drawn
// ones, then renumbers its palette behind the two reserved entries. A drawn pixel must not come
// out near a reserved colour, which is why that is tested before, during and after the
// renumbering.
Bitmap palettise(const Pixels& pixels, Rgb matte, Alpha rule) {
    const std::size_t count = std::size_t(pixels.width) * pixels.height;
    if (pixels.rgba.size() != count * 4 || pixels.reserved.size() != count)
        throw std::invalid_argument("pixel buffer does not match its size");

    // Classify, composite the opaque pixels over the matte.
    std::vector<Reserve> kind(count);
    std::vector<unsigned char> rgba(count * 4);
    std::vector<unsigned char> importance(count);
    bool anyOpaque = false;
    auto to8 = [](float v) { return (unsigned char)std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = &pixels.rgba[i * 4];
        kind[i] = pixels.reserved[i];
        // An explicit reservation wins; otherwise CutOut turns alpha below one half transparent,
        // and the remaining pixels become fully opaque.
        if (kind[i] == Reserve::None && rule == Alpha::CutOut && p[3] < 0.5f) kind[i] = Reserve::Transparent;
        Rgb c = matte;  // reserved pixels: a colour that is there anyway, with no weight
        if (kind[i] == Reserve::None) {
            // The colours are premultiplied, so only the matte is weighted: 0.3 at alpha 0.6 over
            // a matte of 34 gives 0.3 + 0.133 * 0.4 = 0.353, stored as 90.
            const float back = 1.0f - p[3];
            c = {to8(p[0] + matte.r / 255.0f * back), to8(p[1] + matte.g / 255.0f * back),
                 to8(p[2] + matte.b / 255.0f * back)};
            if (nearReserved(c)) c = {8, 8, 8};
            anyOpaque = true;
        }
        rgba[i * 4 + 0] = c.r;
        rgba[i * 4 + 1] = c.g;
        rgba[i * 4 + 2] = c.b;
        rgba[i * 4 + 3] = 255;
        importance[i] = kind[i] == Reserve::None ? 255 : 0;
    }

    Bitmap out;
    out.width = pixels.width;
    out.height = pixels.height;
    // Their order must agree with kTransparentIndex and kMaskIndex, which are written into the
    // index array.
    out.palette = {kTransparentColour, kMaskColour};
    out.index.assign(count, kTransparentIndex);

    if (anyOpaque) {
        liq_attr* attr = liq_attr_create();
        // Two of the 256 indices are taken, which leaves 254.
        liq_set_max_colors(attr, 254);
        liq_set_speed(attr, 1);
        liq_set_quality(attr, 0, 100);
        liq_image* image = liq_image_create_rgba(attr, rgba.data(), out.width, out.height, 0);
        liq_result* result = nullptr;
        std::vector<unsigned char> remapped(count);
        // Each step runs only if the one before it succeeded; a failure is noted in ok and thrown
        // after the handles are freed.
        bool ok = image && liq_image_set_importance_map(image, importance.data(), count, LIQ_COPY_PIXELS) == LIQ_OK;
        ok = ok && liq_image_quantize(image, attr, &result) == LIQ_OK;
        // Without dithering, equal input colours get equal indices, so flat areas stay flat.
        ok = ok && liq_set_dithering_level(result, 0.0f) == LIQ_OK;
        ok = ok && liq_write_remapped_image(result, image, remapped.data(), count) == LIQ_OK;
        // Keep the colours in use, in the quantiser's order, after the reserved two.
        std::vector<int> slot(256, -1);
        if (ok) {
            const liq_palette* palette = liq_get_palette(result);
            for (std::size_t i = 0; i < count; ++i) {
                if (kind[i] != Reserve::None) continue;
                const unsigned q = remapped[i];
                if (q >= palette->count) {
                    ok = false;
                    break;
                }
                // Indices are given out at first use, row by row: if the first drawn pixel has
                // entry 7, slot[7] becomes 2 and the next new entry gets 3.
                if (slot[q] < 0) {
                    const liq_color& e = palette->entries[q];
                    Rgb c{e.r, e.g, e.b};
                    // The quantiser may blend drawn colours into one near a reserved colour, so
                    // the test is repeated on its output.
                    if (nearReserved(c)) c = {8, 8, 8};
                    slot[q] = int(out.palette.size());
                    out.palette.push_back(c);
                }
                out.index[i] = std::uint8_t(slot[q]);
            }
        }
        if (result) liq_result_destroy(result);
        if (image) liq_image_destroy(image);
        liq_attr_destroy(attr);
        if (!ok) throw std::runtime_error("colour quantisation failed");
    }

    // Until here masked pixels hold the transparent index that the array was filled with.
    for (std::size_t i = 0; i < count; ++i)
        if (kind[i] == Reserve::Mask) out.index[i] = kMaskIndex;

    for (std::size_t k = 2; k < out.palette.size(); ++k)
        if (nearReserved(out.palette[k])) throw std::logic_error("a drawn colour came out as a reserved one");
    if (out.palette.size() > 256) throw std::logic_error("more than 256 colours");
    return out;
}

}  // namespace art
