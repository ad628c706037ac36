/*
 * A constant table that ties a selection to the module and events that step it up or down.
 */
#include "host/sinks/live/step_keys.h"

#include "framework/catalogue.h"

namespace panelhost {

// Selections have gaps, so a row's index is not its selection. A transponder digit has 8
// positions, so 7 steps up take 3 to 2; ADF hundreds have 9, so 8 steps take 4 to 3.
const StepKey kStepKeys[] = {
    {4, "vemo.com", "COM MHz", jetpanel::EVT_COM_WHOLE_INC, jetpanel::EVT_COM_WHOLE_DEC, 0},
    {5, "vemo.com", "COM kHz", jetpanel::EVT_COM_FRACTION_INC, jetpanel::EVT_COM_FRACTION_DEC, 0},
    {6, "vemo.nav1", "NAV1 MHz", jetpanel::EVT_NAV1_WHOLE_INC, jetpanel::EVT_NAV1_WHOLE_DEC, 0},
    {7, "vemo.nav1", "NAV1 kHz", jetpanel::EVT_NAV1_FRACTION_INC, jetpanel::EVT_NAV1_FRACTION_DEC, 0},
    {10, "vemo.xpdr", "XPDR 1st digit", jetpanel::EVT_XPDR_THOUSANDS_STEP, 0, 7},
    {11, "vemo.xpdr", "XPDR 2nd digit", jetpanel::EVT_XPDR_HUNDREDS_STEP, 0, 7},
    {12, "vemo.xpdr", "XPDR 3rd digit", jetpanel::EVT_XPDR_TENS_STEP, 0, 7},
    {13, "vemo.xpdr", "XPDR 4th digit", jetpanel::EVT_XPDR_UNITS_STEP, 0, 7},
    {19, "vemo.adf", "ADF hundreds", jetpanel::EVT_ADF_HUNDREDS_STEP, 0, 8},
    {20, "vemo.adf", "ADF tens", jetpanel::EVT_ADF_TENS_STEP, 0, 9},
    {21, "vemo.adf", "ADF units", jetpanel::EVT_ADF_UNITS_STEP, 0, 9},
};
// Counted here because the header declares the array without a size.
const int kStepKeyCount = int(sizeof kStepKeys / sizeof kStepKeys[0]);

}  // namespace panelhost
