// The shared vocabulary between gauges and host: every simulation variable
// (token) and simulator event id that any module uses, with the form in which
// the host keeps each variable's value.
//
// The lists are X-macros so that the enums the modules use and the name
// tables the host uses come from one place.
#pragma once

#include <cstdint>

namespace jetpanel {

// How a variable's value travels in ModuleVar::value.
enum class ValueForm : std::uint32_t {
    Double = 0,   // a 64-bit floating point number
    Integer = 1,  // a 32-bit integer in the first four bytes (states, flags, BCD radio values)
};

// X(name, number, form)
#define JETPANEL_TOKENS(X)                  \
    X(TOK_TICK_COUNT, 1, Double)            \
    X(TOK_ADF_FREQUENCY, 16, Integer)       \
    X(TOK_COM_FREQUENCY, 23, Integer)       \
    X(TOK_NAV1_FREQUENCY, 24, Integer)      \
    X(TOK_TACAN_FREQUENCY, 27, Integer)     \
    X(TOK_NAV_SOURCE, 30, Integer)          \
    X(TOK_NAV_DISTANCE, 35, Double)         \
    X(TOK_TRANSPONDER_CODE, 38, Integer)    \
    X(TOK_NAV1_DEVIATION, 40, Double)       \
    X(TOK_NAV1_GLIDE_SLOPE, 41, Double)     \
    X(TOK_NAV1_TO_FROM, 43, Integer)        \
    X(TOK_NAV1_COURSE, 45, Double)          \
    X(TOK_NAV2_DEVIATION, 50, Double)       \
    X(TOK_NAV2_TO_FROM, 52, Integer)        \
    X(TOK_NAV2_COURSE, 54, Double)          \
    X(TOK_AIRSPEED, 61, Double)             \
    X(TOK_MACH, 64, Double)                 \
    X(TOK_ALTITUDE, 74, Double)             \
    X(TOK_BARO_SETTING, 75, Double)         \
    X(TOK_HEADING, 81, Double)              \
    X(TOK_HEADING_BUG, 107, Double)         \
    X(TOK_N2_SPEED, 135, Double)            \
    X(TOK_N1_SPEED, 136, Double)            \
    X(TOK_FUEL_FLOW, 138, Double)           \
    X(TOK_TURBINE_TEMPERATURE, 144, Double) \
    X(TOK_OIL_TEMPERATURE, 147, Double)     \
    X(TOK_OIL_PRESSURE, 148, Double)        \
    X(TOK_HYDRAULIC_PRESSURE, 150, Double)  \
    X(TOK_FUEL_QUANTITY, 305, Double)       \
    X(TOK_AUTO_TRIM_INPUT, 309, Double)     \
    X(TOK_TRIM_POSITION, 318, Double)       \
    X(TOK_PARKING_BRAKE, 323, Double)       \
    X(TOK_AIRBRAKE_POSITION, 326, Double)   \
    X(TOK_FLAPS_POSITION, 329, Double)      \
    X(TOK_GEAR_NOSE_POSITION, 332, Double)  \
    X(TOK_GEAR_LEFT_POSITION, 333, Double)  \
    X(TOK_GEAR_RIGHT_POSITION, 334, Double)

// X(name, number)
#define JETPANEL_EVENTS(X)              \
    X(EVT_GEAR_BUTTON, 0x10022)         \
    X(EVT_COM_WHOLE_DEC, 0x10064)       \
    X(EVT_COM_WHOLE_INC, 0x10065)       \
    X(EVT_COM_FRACTION_DEC, 0x10066)    \
    X(EVT_COM_FRACTION_INC, 0x10067)    \
    X(EVT_NAV1_WHOLE_DEC, 0x10068)      \
    X(EVT_NAV1_WHOLE_INC, 0x10069)      \
    X(EVT_NAV1_FRACTION_DEC, 0x1006A)   \
    X(EVT_NAV1_FRACTION_INC, 0x1006B)   \
    X(EVT_ADF_HUNDREDS_STEP, 0x10070)   \
    X(EVT_ADF_TENS_STEP, 0x10071)       \
    X(EVT_ADF_UNITS_STEP, 0x10072)      \
    X(EVT_XPDR_THOUSANDS_STEP, 0x10073) \
    X(EVT_XPDR_HUNDREDS_STEP, 0x10074)  \
    X(EVT_XPDR_TENS_STEP, 0x10075)      \
    X(EVT_XPDR_UNITS_STEP, 0x10076)     \
    X(EVT_COURSE1_DEC, 0x1007E)         \
    X(EVT_COURSE1_INC, 0x1007F)         \
    X(EVT_COURSE2_DEC, 0x10080)         \
    X(EVT_COURSE2_INC, 0x10081)         \
    X(EVT_TRIM_SET, 0x100AA)            \
    X(EVT_TACAN_FREQUENCY_SET, 0x100AD) \
    X(EVT_XPDR_SET, 0x100B3)            \
    X(EVT_GO_AROUND_FIRST, 0x100BA)     \
    X(EVT_GO_AROUND_SECOND, 0x100BF)    \
    X(EVT_VOR_TAC_BUTTON, 0x100FB)      \
    X(EVT_AP_SBY_FIRST, 0x100FF)        \
    X(EVT_AP_SBY_SECOND, 0x10100)       \
    X(EVT_HEADING_BUG_INC, 0x10157)     \
    X(EVT_HEADING_BUG_DEC, 0x10158)     \
    X(EVT_BARO_INC, 0x1015B)            \
    X(EVT_BARO_DEC, 0x1015C)            \
    X(EVT_NAV_BUTTON, 0x10174)

#define JETPANEL_ENUM_TOKEN(name, number, form) name = number,
#define JETPANEL_ENUM_EVENT(name, number) name = number,

enum Token : std::uint32_t { TOK_NONE = 0, JETPANEL_TOKENS(JETPANEL_ENUM_TOKEN) };
enum Event : std::uint32_t { JETPANEL_EVENTS(JETPANEL_ENUM_EVENT) };

#undef JETPANEL_ENUM_TOKEN
#undef JETPANEL_ENUM_EVENT

struct TokenInfo {
    const char* name;
    std::uint32_t number;
    ValueForm form;
};

struct EventInfo {
    const char* name;
    std::uint32_t number;
};

#define JETPANEL_TOKEN_INFO(name, number, form) {#name, number, ValueForm::form},
#define JETPANEL_EVENT_INFO(name, number) {#name, number},

inline constexpr TokenInfo tokenCatalogue[] = {JETPANEL_TOKENS(JETPANEL_TOKEN_INFO)};
inline constexpr EventInfo eventCatalogue[] = {JETPANEL_EVENTS(JETPANEL_EVENT_INFO)};

#undef JETPANEL_TOKEN_INFO
#undef JETPANEL_EVENT_INFO

// The form of a token's value; a token outside the catalogue travels as a double.
constexpr ValueForm tokenForm(std::uint32_t token) {
    for (const TokenInfo& t : tokenCatalogue)
        if (t.number == token) return t.form;
    return ValueForm::Double;
}

// The catalogue name of a token or an event (TOK_HEADING, EVT_BARO_INC);
// unknown for a number outside the catalogue.
constexpr const char* tokenName(std::uint32_t token, const char* unknown = nullptr) {
    for (const TokenInfo& t : tokenCatalogue)
        if (t.number == token) return t.name;
    return unknown;
}

constexpr const char* eventName(std::uint32_t event, const char* unknown = nullptr) {
    for (const EventInfo& e : eventCatalogue)
        if (e.number == event) return e.name;
    return unknown;
}

}  // namespace jetpanel
