// The art sets that jetpanel-art knows: each module's art.cpp registers its
// draw functions by name, and the module's declaration names the set.
//
//   JETPANEL_ART_SET("oilp", drawPressure);
#pragma once

#include <vector>

#include "art/toolkit.h"

namespace art {

using DrawFunction = void (*)(std::vector<Piece>&);

struct ArtSet {
    const char* name;
    DrawFunction draw;
};

// Every registered set, in registration order.
inline std::vector<ArtSet>& artSets() {
    static std::vector<ArtSet> sets;
    return sets;
}

struct ArtSetRegistration {
    ArtSetRegistration(const char* name, DrawFunction draw) { artSets().push_back({name, draw}); }
};

}  // namespace art

#define JETPANEL_ART_CONCAT2(a, b) a##b
#define JETPANEL_ART_CONCAT(a, b) JETPANEL_ART_CONCAT2(a, b)
#define JETPANEL_ART_SET(name, draw) \
    static const ::art::ArtSetRegistration JETPANEL_ART_CONCAT(artSetRegistration, __LINE__)(name, draw)
