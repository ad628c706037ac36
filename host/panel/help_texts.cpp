#include "host/panel/help_texts.h"

#include "framework/catalogue.h"

namespace panelhost {

namespace {

struct HelpText {
    std::uint32_t id;
    const char* text;
};

// clang-format off
constexpr HelpText kHelpTexts[] = {
    {0xA42A, "Horizontal situation indicator: heading, course and deviation, with the course and heading knobs"},
    {0xA409, "Airspeed indicator, knots"},
    {0xA1E1, "Mach number"},
    {0xA101, "Altimeter, feet"},
    {0xA102, "Barometric setting, millibars: left half down, right half up"},
    {0xA10B, "N1: fan speed, percent"},
    {0xA109, "N2: compressor speed, percent"},
    {0xA10A, "ITT: interstage turbine temperature, degrees C"},
    {0xA10D, "Oil pressure, psi"},
    {0xA10C, "Oil temperature, degrees C"},
    {0xA10E, "Fuel flow, pounds per hour, and fuel used. Press to test"},
    {0xA518, "Voltmeter, volts DC"},
    {0xA41B, "Hydraulic pressure, psi"},
    {0xA416, "Landing gear: three green lamps when down. Click to raise or lower"},
    {0xA128, "NAV1 receiver, MHz: left knob whole MHz, right knob fraction (N, then + or -)"},
    {0xA127, "COM radio, MHz: left knob whole MHz, right knob fraction (C, then + or -)"},
    {0xA12B, "ADF receiver, kHz: one knob per digit (A, then + or -)"},
    {0xA129, "TACAN channel: left knob tens, right knob units; left half down, right half up"},
    {0xA12A, "Transponder code: one knob per digit, VFR sets 1200 (T, then + or -)"},
    {0xA51F, "Navigation source and autopilot push-buttons"},
};
// clang-format on

}  // namespace

const char* helpText(std::uint32_t id) {
    for (const HelpText& h : kHelpTexts)
        if (h.id == id) return h.text;
    return nullptr;
}

const char* eventName(std::uint32_t id) {
    for (const jetpanel::EventInfo& e : jetpanel::eventCatalogue)
        if (e.number == id) return e.name;
    return nullptr;
}

}  // namespace panelhost
