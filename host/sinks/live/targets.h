// The page's map of where clicks land: the panel's targets (Panel::targets)
// with their help texts and, for knobs, the points that turn them up and
// down, so that the page's cursor, help text, wheel and drag show what a
// click there does without a hit test of its own.
#pragma once

#include "host/core/loaded_gauge.h"
#include "host/json/json.h"
#include "host/panel/panel.h"
#include "host/sinks/panel_keys.h"

namespace panelhost::live {

// [{"box":[x,y,w,h],"window","gauge","area","cursor","help","helpText",
//   "turn":{"up":[x,y],"down":[x,y]|null,"round":N}|null}], in the order a
// click tries them (turn: targetTurns, host/sinks/panel_keys.h).
Json targetsJson(const Panel& panel, const std::vector<RadioKey>& keys);

// The knobs the keyboard turns that are not a radio's fields (knobKeys):
// [{"key","name","module","gauge","window","up":[x,y], "down":[x,y]}], each point where a click turns it; knobs whose
// halves are not on the panel are left out.
Json knobKeysJson(const Panel& panel);

// The radios' keys (radioKeys): [{"selection","name","module","key","up",
// "down","round"}], up and down the points whose clicks step the field.
Json radioKeysJson(const std::vector<RadioKey>& keys);

// The keys every panel has (fixedKeys): [{"key","action","what"}, with
// "digit" for a digit key]; the page reads what a key does from it.
Json keyTableJson();

}  // namespace panelhost::live
