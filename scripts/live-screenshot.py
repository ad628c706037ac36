#!/usr/bin/python3
"""Takes the README's screenshots of the live panel in headless chromium:
  scripts/live-screenshot.py PANEL SCENARIO WIDTH HEIGHT OUT.png [SECONDS [VIEW VWIDTH VHEIGHT VIEW_OUT.png]]
the whole panel at SECONDS of the scenario with the airspeed indicator's
help text showing, and then, from a second browser, the panel file's view
VIEW alone without its corner box (then docs/live-panel.png and
docs/live-view.png are those reduced to 128 colours with ffmpeg's
palettegen/paletteuse)."""
import os, re, subprocess, sys, tempfile, time, shutil
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
panel, scenario = sys.argv[1], sys.argv[2]
p = subprocess.Popen([root + "/build/panelhost", "run", panel, "--scenario", scenario,
                      "--modules", root + "/build/modules", "--skip-missing", "--serve", "0"], stdout=subprocess.PIPE, text=True)
port = re.search(r":(\d+)/", p.stdout.readline()).group(1)
prof = tempfile.mkdtemp()
o = webdriver.ChromeOptions(); o.binary_location = "/usr/bin/chromium"
for f in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
          "--disable-component-update", "--disable-sync", "--user-data-dir=" + prof] + (["--no-sandbox"] if os.geteuid() == 0 else []):
    o.add_argument(f)
d = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=o)
W, H = int(sys.argv[3]), int(sys.argv[4])
d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {"width": W, "height": H, "deviceScaleFactor": 1, "mobile": False})
d.get("http://127.0.0.1:%s/" % port)
while not d.execute_script("return jetpanel.ready"): time.sleep(0.1)
# Until the scenario's moment (a busy machine slips behind the wall clock).
at = float(sys.argv[6]) if len(sys.argv) > 6 else 1.5
while d.execute_script("return jetpanel.time") < at: time.sleep(0.1)
# The pointer on the airspeed indicator, for its help text.
g = d.execute_script("return jetpanel.panel.gauges.find(g => g.module === 'vemo.ias')")
c = d.find_element("id", "panel")
r = d.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]", c)
x, y, w, h = g["box"]; pw = d.execute_script("return jetpanel.panel.width"); ph = d.execute_script("return jetpanel.panel.height")
ActionChains(d).move_to_element_with_offset(c, int((x + w*0.5) * r[0]/pw - r[0]/2), int((y + h*0.85) * r[1]/ph - r[1]/2)).perform()
time.sleep(0.6)
d.save_screenshot(sys.argv[5])
if len(sys.argv) > 10:
    VW, VH = int(sys.argv[8]), int(sys.argv[9])
    prof2 = tempfile.mkdtemp()
    o2 = webdriver.ChromeOptions(); o2.binary_location = "/usr/bin/chromium"
    for f in o.arguments:
        o2.add_argument(f.replace(prof, prof2))
    v = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=o2)
    v.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {"width": VW, "height": VH, "deviceScaleFactor": 1, "mobile": False})
    v.get("http://127.0.0.1:%s/view/%s?corner=0" % (port, sys.argv[7]))
    while not v.execute_script("return jetpanel.ready && jetpanel.view !== null"): time.sleep(0.1)
    time.sleep(1.5)
    v.save_screenshot(sys.argv[10])
    v.quit(); shutil.rmtree(prof2)
d.quit(); p.terminate(); p.wait(); shutil.rmtree(prof)
