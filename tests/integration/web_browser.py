#!/usr/bin/python3
"""Drives the controller's web pages in a real headless Chromium (Debian's chromium
and chromium-driver, through python3-selenium) for tests/integration/web.sh.

Usage: web_browser.py STEP URL OUTDIR
  roles       the user logs in and reads, is refused a change; the administrator
              stores jar 1.3's HIHI limit (14.00 V, enabled) and is refused a bad netmask
  alarm       the alarms page lists jar 1.3's HIHI alarm; screenshots of the overview
              and string 1 go to OUTDIR
  packs       the user opens the packs page: the Narada pack at MBI 1 device 3 and the
              Delta pack at device 5 with their voltage and state of charge, the Delta
              pack's cell 2 at 3.25 V; a screenshot goes to OUTDIR
  limit       the string page shows jar 1.3's HIHI limit as stored (after a restart)
  ipv4        the administrator asks for a good IPv4 change
Each step prints one line per check ("ok   - ..." or "FAIL - ...") and ends with
status 1 when one failed.
"""
import json
import os
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

failures = 0


def check(what, condition):
    global failures
    print(("ok   - " if condition else "FAIL - ") + what, flush=True)
    if not condition:
        failures += 1


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,1000", "--no-first-run", "--disable-extensions",
                "--user-data-dir=" + tempfile.mkdtemp(prefix="web-chromium-")):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait_for(driver, condition, seconds=15):
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.2).until(condition)
    except TimeoutException:
        return None


def text_is(element_id, predicate):
    def condition(driver):
        try:
            text = driver.find_element(By.ID, element_id).text
        except Exception:
            return False
        return text if predicate(text) else False
    return condition


def login(driver, url, password):
    driver.get(url)
    field = wait_for(driver, EC.visibility_of_element_located((By.ID, "password")))
    if field is None:
        return False
    field.clear()
    field.send_keys(password)
    driver.find_element(By.ID, "login-button").click()
    return wait_for(driver, EC.visibility_of_element_located((By.ID, "view-overview"))) is not None


def logout(driver):
    driver.find_element(By.ID, "logout").click()
    wait_for(driver, EC.visibility_of_element_located((By.ID, "password")))


def post_from_page(driver, path, body):
    """A change as the page sends it (its session cookie and CSRF token): the status."""
    return driver.execute_async_script("""
        const [path, body, done] = arguments;
        fetch('/api/session').then(r => r.json()).then(s =>
          fetch(path, {method: 'POST', headers: {'X-CSRF-Token': s.csrf,
            'Content-Type': 'application/x-www-form-urlencoded'}, body})
        ).then(r => done(r.status)).catch(e => done(String(e)));""", path, body)


def settings_message(driver, predicate, seconds=10):
    return wait_for(driver, text_is("settings-message", predicate), seconds)


def fill(driver, element_id, value):
    field = driver.find_element(By.ID, element_id)
    field.clear()
    field.send_keys(value)


def console_errors(driver):
    return [e["message"] for e in driver.get_log("browser") if e.get("level") == "SEVERE"
            and "favicon" not in e["message"] and "401" not in e["message"] and "403" not in e["message"]
            and "400" not in e["message"]]


def step_roles(driver, url, outdir):
    check("the user logs in with the user password", login(driver, url, "kiwi"))
    check("the overview shows a tile per string",
          wait_for(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#string-tiles .tile")) >= 1) is not None)
    check("the factory-password banner is shown",
          driver.find_element(By.ID, "factory-banner").is_displayed())
    check("the user has no settings link", not driver.find_element(By.ID, "nav-settings").is_displayed())
    check("a change from the user's session is refused (403)",
          post_from_page(driver, "/api/settings/limits", "string=1&jar=3&property=voltage&hihi=14") == 403)
    driver.get(url + "#settings")
    check("the settings data is refused to the user",
          wait_for(driver, text_is("message", lambda t: "administrator" in t)) is not None)
    logout(driver)
    check("a wrong password is refused with its message",
          not login(driver, url, "wrong") and
          wait_for(driver, text_is("login-error", lambda t: "wrong password" in t)) is not None)
    time.sleep(1.2)  # the wait after one wrong password
    check("the administrator logs in", login(driver, url, "otter"))
    check("and has the settings link", driver.find_element(By.ID, "nav-settings").is_displayed())
    driver.find_element(By.ID, "nav-settings").click()
    wait_for(driver, EC.visibility_of_element_located((By.ID, "limits-form")))
    fill(driver, "lim-string", "1")
    fill(driver, "lim-jar", "3")
    driver.find_element(By.CSS_SELECTOR, "#lim-property option[value=voltage]").click()
    driver.find_element(By.ID, "lim-load").click()
    check("the present limits of jar 1.3 are shown",
          wait_for(driver, lambda d: d.find_element(By.ID, "lim-hihi").get_attribute("value") != "") is not None)
    fill(driver, "lim-hihi", "400")
    driver.find_element(By.ID, "lim-submit").click()
    check("an out-of-range limit is refused with its range",
          settings_message(driver, lambda t: "from -320.00 to 320.00 V" in t) is not None)
    fill(driver, "lim-hihi", "14.00")
    if not driver.find_element(By.ID, "lim-hihiOn").is_selected():
        driver.find_element(By.ID, "lim-hihiOn").click()
    driver.find_element(By.ID, "lim-submit").click()
    check("jar 1.3's HIHI limit and enable are stored",
          settings_message(driver, lambda t: "limits of 1 object stored" in t) is not None)
    fill(driver, "ipv4-address", "10.0.0.5")
    fill(driver, "ipv4-gateway", "10.0.0.1")
    fill(driver, "ipv4-netmask", "255.0.255.0")
    driver.find_element(By.ID, "ipv4-submit").click()
    message = settings_message(driver, lambda t: "netmask" in t)
    check("a bad netmask is refused with its message (%s)" % message, message is not None)
    check("the page ran without script errors", not console_errors(driver))


def step_alarm(driver, url, outdir):
    check("the administrator logs in", login(driver, url, "otter"))
    driver.get(url + "#alarms")
    row = wait_for(driver, lambda d: [r for r in d.find_elements(By.CSS_SELECTOR, "#alarm-table tbody tr")
                                      if "string 1 jar 3 voltage" in r.text and "HIHI" in r.text], 20)
    check("the alarms page lists jar 1.3's HIHI alarm", bool(row))
    check("the header counts a major alarm",
          wait_for(driver, text_is("alarm-major", lambda t: t.startswith("1 "))) is not None)
    driver.get(url + "#overview")
    wait_for(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#string-tiles .tile")) >= 1)
    # The small plant's float-current unit of string 1 measures 0.5 A.
    tile = wait_for(driver, text_is("tile-1", lambda t: "float current\n0.50 A" in t))
    check("string 1's tile shows its float current, 0.50 A", tile is not None)
    time.sleep(0.5)
    driver.save_screenshot(os.path.join(outdir, "web-overview.png"))
    driver.get(url + "#string/1")
    check("the string page draws a bar per jar with the HIHI line",
          wait_for(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#chart-voltage rect")) >= 4 and
                   d.find_elements(By.CSS_SELECTOR, "#chart-voltage line.limit")) is not None)
    check("the alarmed jar's bar is marked",
          wait_for(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#chart-voltage rect.alarm")) is not None)
    time.sleep(0.5)
    driver.save_screenshot(os.path.join(outdir, "web-string.png"))
    check("the page ran without script errors", not console_errors(driver))


def step_packs(driver, url, outdir):
    check("the user logs in", login(driver, url, "kiwi"))
    link = wait_for(driver, EC.visibility_of_element_located((By.ID, "nav-packs")))
    check("the packs link is shown on a site with a Modbus interface unit", link is not None)
    if link is None:
        return
    link.click()
    narada = wait_for(driver, text_is("pack-1-3", lambda t: "52.8 V" in t and "80 %" in t), 30)
    check("the Narada pack at device 3: 52.8 V, 80 %% charged (%r)" % narada, bool(narada))
    delta = wait_for(driver, text_is("pack-1-5", lambda t: "51.2 V" in t and "64 %" in t), 30)
    check("the Delta pack at device 5: 51.2 V, 64 %% charged (%r)" % delta, bool(delta))
    cell = wait_for(driver, lambda d: [r.text for r in d.find_elements(By.CSS_SELECTOR, "#pack-1-5 .cell-table tbody tr")
                                       if r.text.startswith("2 ") and "3.250 V" in r.text], 30)
    check("the Delta pack's cell 2 reads 3.250 V (%r)" % cell, bool(cell))
    # The Delta pack in the picture: it comes second, below the Narada pack's 16 cells.
    driver.execute_script("document.getElementById('pack-1-5').scrollIntoView()")
    time.sleep(0.5)
    driver.save_screenshot(os.path.join(outdir, "web-packs.png"))
    check("the page ran without script errors", not console_errors(driver))


def step_limit(driver, url, outdir):
    check("the administrator logs in after the restart", login(driver, url, "otter"))
    driver.get(url + "#string/1")
    found = wait_for(driver, lambda d: [r for r in d.find_elements(By.CSS_SELECTOR, "#jar-table tbody tr")
                                        if r.text.startswith("3 ")], 20)
    limits = driver.execute_async_script("""
        const done = arguments[0];
        fetch('/api/string?n=1').then(r => r.json()).then(s => done(JSON.stringify(s.jars[2].limits.voltage)));""")
    voltage = json.loads(limits)
    check("jar 1.3's HIHI limit came back from the data file (%s)" % limits,
          bool(found) and voltage["hihi"] == 14.0 and voltage["hihiOn"])


def step_ipv4(driver, url, outdir):
    check("the administrator logs in", login(driver, url, "otter"))
    driver.find_element(By.ID, "nav-settings").click()
    wait_for(driver, EC.visibility_of_element_located((By.ID, "ipv4-form")))
    time.sleep(0.5)  # the form's present values arrive
    fill(driver, "ipv4-address", "10.0.0.5")
    fill(driver, "ipv4-gateway", "10.0.0.1")
    fill(driver, "ipv4-netmask", "255.255.255.0")
    if driver.find_element(By.ID, "ipv4-dhcp").is_selected():
        driver.find_element(By.ID, "ipv4-dhcp").click()
    driver.find_element(By.ID, "ipv4-submit").click()
    check("a good IPv4 change is requested",
          settings_message(driver, lambda t: "IPv4 change requested" in t) is not None)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("roles", "alarm", "packs", "limit", "ipv4"):
        print(__doc__, file=sys.stderr)
        return 2
    step, url, outdir = sys.argv[1:]
    os.makedirs(outdir, exist_ok=True)
    driver = browser()
    try:
        globals()["step_" + step](driver, url, outdir)
    finally:
        driver.quit()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
