// Panel controls for the control heads and push-buttons: a radio's front
// plate, its display window, rotary knobs with printed scales, volume knobs,
// push-buttons and their captions. Same conventions as toolkit.h: bitmap
// pixel units, (x, y) the top-left corner of pixel (x, y); angles in degrees,
// 0 along +x, clockwise on screen.
#pragma once

#include <string>

#include "art/toolkit.h"

namespace art {

using jetpanel::Box;

// The colours every control head shares.
inline constexpr Rgb kPanelWhite{236, 236, 232};  // scales and captions
inline constexpr Rgb kPanelGrey{150, 150, 154};   // secondary captions
inline constexpr Rgb kButtonGrey{128, 129, 133};  // grey push-button caps
inline constexpr Rgb kButtonInk{24, 24, 26};
inline constexpr Font kScaleFont{11.0};
inline constexpr Font kCaptionFont{10.5};  // 8.5 pixels at the panel's size of the radios

// A radio's front plate over the whole bitmap: the square case, a screw in
// each corner.
void frontPlate(cairo_t* cr, Size size);

// A display window: a recessed frame round box, the glass inside filled flat
// with glass (the readout's own background colour, so the host's box melts
// into it).
void displayWindow(cairo_t* cr, Box box, Rgb glass);

// A black knurled rotary knob on a skirt, its white index at indexDegrees.
void rotaryKnob(cairo_t* cr, double cx, double cy, double radius, double indexDegrees);

// A small volume knob with the ramp of its range printed round it (from the
// lower left, clockwise, to the lower right) and its caption below.
void volumeKnob(cairo_t* cr, double cx, double cy, double radius, const std::string& caption);

// A scale mark at degrees round (cx, cy): text whose ink box touches radius
// textRadius with its side towards the centre, and a short tick from radius
// tickInner to tickOuter (no tick when tickOuter <= tickInner).
void scaleMark(cairo_t* cr, double cx, double cy, double degrees, double textRadius, const std::string& text,
               double tickInner, double tickOuter, const Font& font, Rgb colour);

// A square-cornered push-button in its bezel: cap colour, caption in ink
// (empty: none).
void pushButton(cairo_t* cr, double x, double y, double width, double height, Rgb cap, const std::string& caption,
                Rgb ink, const Font& font = kCaptionFont);

// A round push-button in its bezel.
void roundButton(cairo_t* cr, double cx, double cy, double radius, Rgb cap);

// A flat-bladed adjustment screw in a recess.
void adjustScrew(cairo_t* cr, double cx, double cy, double radius);

// A round lamp lens: lit glows in colour, unlit is dark glass.
void lampLens(cairo_t* cr, double cx, double cy, double radius, Rgb colour, bool lit);

}  // namespace art
