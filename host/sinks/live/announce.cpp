/*
 * Tells the user where to open the panel, as log lines and a QR code drawn in text. announce takes
 * its URLs from panelUrls, logs the first at once, then gathers the remaining lines and writes
 * them together. panelUrls never returns an empty list, and announce depends on that when it reads
 * urls[0].
 */
#include "host/sinks/live/announce.h"

#include <qrencode.h>

#include <memory>

#include "host/core/lines.h"

namespace panelhost::live {

std::vector<std::string> panelUrls(const ServeAddress& address, int port) {
    const std::string suffix = ":" + std::to_string(port) + "/";
    std::vector<std::string> urls;
    if (address.everyAddress())
        for (const std::string& a : reachableAddresses(address.host == "::")) urls.push_back("http://" + a + suffix);
    if (urls.empty()) {
        // (A machine without a network: only loopback reaches it.)
        const std::string host = address.everyAddress()                        ? std::string("127.0.0.1")
                                 : address.host.find(':') != std::string::npos ? "[" + address.host + "]"
                                                                               : address.host;
        urls.push_back("http://" + host + suffix);
    }
    return urls;
}

std::string terminalQrCode(const std::string& text) {
    // Version 0 lets the library pick the smallest symbol that fits, and the final 1 keeps upper
    // and lower case apart.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1),
                                                    QRcode_free);
    if (!code) return {};
    const int n = code->width, quiet = 2;
    auto dark = [&](int x, int y) {
        // The lowest bit of a module's byte is its colour. Positions outside the symbol count as
        // light, which is what draws the quiet zone.
        return x >= 0 && y >= 0 && x < n && y < n && (code->data[size_t(y) * size_t(n) + size_t(x)] & 1);
    };
    // Light is drawn (a full block), dark left blank: a terminal's dark
    // background shows the code dark on light, as cameras expect.
    std::string out;
    // The width is odd, so the last line reaches one row further: at 21 modules y runs from -2 to
    // 22, giving 13 lines of 25 characters.
    for (int y = -quiet; y < n + quiet; y += 2) {
        for (int x = -quiet; x < n + quiet; ++x) {
            const bool top = !dark(x, y), bottom = !dark(x, y + 1);
            out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        out += "\n";
    }
    return out;
}

void announce(std::ostream& log, const ServeAddress& address, int port) {
    const std::vector<std::string> urls = panelUrls(address, port);
    // The first line alone: a script waits for it.
    writeLines(log, "panelhost: serving the live panel at " + urls[0] + " (Ctrl-C stops)\n");
    std::string out;
    for (size_t i = 1; i < urls.size(); ++i) out += "panelhost: also at " + urls[i] + "\n";
    // A first URL on 127. is the fallback from panelUrls, which a tablet could not open.
    if (address.everyAddress() && urls[0].rfind("http://127.", 0) != 0)
        out += "panelhost: on a tablet, open " + urls[0] + " or point its camera here:\n" + terminalQrCode(urls[0]);
    if (!address.loopback())
        out +=
            "panelhost: the panel is reachable from the network: anyone who can reach this address can see and "
            "click it\n";
    if (!out.empty()) writeLines(log, out);
}

}  // namespace panelhost::live
