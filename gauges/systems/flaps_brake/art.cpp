// The artwork of the flaps and brake indicators: a column of square-cased
// indicator windows, one per band, each drawn in one of three looks (its
// word, dark, the white in-transit bar). Every picture is the whole gauge, so
// its window interiors cover the background's bars.
#include <vector>

#include "art/artset.h"
#include "gauges/systems/flaps_brake/geometry.h"

namespace flaps_brake {

namespace {

enum class Look { Word, Dark, Bar };

constexpr art::Rgb kWindowColour = art::hex(kWindowRgb);
constexpr art::Rgb kWhite{242, 242, 238};
constexpr art::Rgb kFrame{14, 14, 15};
constexpr art::Rgb kFrameLight{92, 92, 96};
constexpr art::Font kWordFont{31.0};
constexpr double kCaseCorner = 7.0;
constexpr double kScrewRadius = 4.4;
constexpr double kScrewInset = 10.5;  // from the housing's corner to the screw's centre
constexpr double kFrameWidth = 3.0;   // the window's sunken frame

void drawWindow(cairo_t* cr, int band, Look look, const char* word) {
    const double top = band * kBand;
    art::squareCase(cr, kHousing.x, top + kHousing.y, kHousing.width, kHousing.height, kCaseCorner);
    // Screws at the lower left and the upper right.
    const double left = kHousing.x + kScrewInset, right = kHousing.x + kHousing.width - kScrewInset;
    art::screw(cr, left, top + kHousing.y + kHousing.height - kScrewInset, kScrewRadius, 40 + 25 * band);
    art::screw(cr, right, top + kHousing.y + kScrewInset, kScrewRadius, 115 - 30 * band);

    // The window sits in a sunken frame: dark above and left, lit below and right.
    const Box w = windowOf(band);
    cairo_rectangle(cr, w.x - kFrameWidth, w.y - kFrameWidth, w.width + 2 * kFrameWidth, w.height + 2 * kFrameWidth);
    art::linearFill(cr, w.x, w.y - kFrameWidth, w.x + w.width, w.y + w.height + kFrameWidth,
                    {{0.0, kFrame}, {1.0, kFrameLight}});
    cairo_rectangle(cr, w.x, w.y, w.width, w.height);
    art::setColour(cr, kWindowColour);
    cairo_fill(cr);

    switch (look) {
        case Look::Word:
            art::caption(cr, w.x + w.width / 2.0, w.y + w.height / 2.0, word, kWordFont, kWhite);
            break;
        case Look::Bar: {
            const Box b = barOf(band);
            cairo_rectangle(cr, b.x, b.y, b.width, b.height);
            art::setColour(cr, kWhite);
            cairo_fill(cr);
            break;
        }
        case Look::Dark:
            break;
    }
}

// The whole gauge with window k showing its word and the others dark, or
// (k = barsPicture) every window showing the bar.
art::Bitmap drawPicture(const Indicator& ind, int k) {
    art::Canvas canvas(ind.background.width, ind.background.height);
    for (int band = 0; band < ind.windows; ++band) {
        const Look look = k == barsPicture(ind) ? Look::Bar : band == k ? Look::Word : Look::Dark;
        drawWindow(canvas.cr(), band, look, ind.words[band]);
    }
    return art::palettise(canvas, kFrame, art::Alpha::CutOut);
}

void drawIndicator(const Indicator& ind, std::vector<art::Piece>& out) {
    out.push_back({kBackgroundId, ind.background, drawPicture(ind, barsPicture(ind))});
    for (int k = 0; k <= barsPicture(ind); ++k) out.push_back({pictureId(k), ind.background, drawPicture(ind, k)});
}

}  // namespace

void drawFlaps(std::vector<art::Piece>& out) { drawIndicator(kFlaps, out); }
void drawBrake(std::vector<art::Piece>& out) { drawIndicator(kBrake, out); }

}  // namespace flaps_brake

JETPANEL_ART_SET("flaps", flaps_brake::drawFlaps);
JETPANEL_ART_SET("brake", flaps_brake::drawBrake);
