// The live panel's page in a real browser: Debian's Chromium, headless,
// driven by playwright-core. Starts `gaugehost serve` on a free loopback
// port, opens the page, clicks the go-around switch on the panel picture and
// moves engine 1's N1 slider, and checks what the page then shows. Then a
// second server plays a short scenario: Step, Play, Pause, Loop and
// Restart in the page, with the time readout and the picture following.
// Another serves a two-window panel.cfg: the upper display's knob opens and
// closes the window of ident 300 with the readout, shown with its title.
//
// Environment: GAUGEHOST, MODULE_DIR, SOURCE_DIR, BROWSER_MODULES (the folder that holds
// node_modules/playwright-core), CHROMIUM (default /usr/bin/chromium),
// SCREENSHOT (optional: where to save a picture of the page), SCREENSHOT_DIR
// (optional: where to save the page at 1280 x 800 and 1920 x 1080 with the
// click areas shown).
import { spawn } from "node:child_process";
import { once } from "node:events";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { check, failures, startServer, launchChromium, finish } from "./page_checks.mjs";


// A scenario in which every frame of its first four seconds changes the
// picture: the single readout counts up from 0.00 to 2.00 and the thrust
// levers go forward. It lasts a minute, so that the checks that play and
// pause it never find it ended, however fast the server plays.
const scenarioFolder = mkdtempSync(join(process.env.TEST_TMPDIR || tmpdir(), "live-page-"));
const scenarioFile = join(scenarioFolder, "levers.scenario");
writeFileSync(scenarioFile, `# the live page's test
0  set 64 0
0  ramp 64 from 0 to 40960 until 4
0  ramp 128 from 0 to 16383 until 4
60 end
`);
// A small window: the single readout alone, 336 x 280.
const smallPanel = join(scenarioFolder, "small.cfg");
writeFileSync(smallPanel, "[Window00]\ngauge00=monoread, 0, 0, 336, 280\n");
// The main window with the upper display; window 300, closed, the readout.
const windowsFile = join(scenarioFolder, "panel.cfg");
writeFileSync(windowsFile, `[Window Titles]
Window00=Engines
Window01=Readout

[Window00]
size_mm=320,400
gauge00=upper-eicas, 15, 15

[Window01]
size_mm=180,80
background_color=20,20,60
visible=0
ident=300
gauge00=monoread, 14, 10
`);
// The example panel.cfg, to be edited while it is served.
const examplePanel = join(scenarioFolder, "panel-example.cfg");
const exampleText = readFileSync(process.env.SOURCE_DIR + "/packaging/panel-example.cfg", "utf8");
writeFileSync(examplePanel, exampleText);
copyFileSync(process.env.SOURCE_DIR + "/packaging/panel-example.bmp", join(scenarioFolder, "panel-example.bmp"));
let server, scenarioServer, smallServer, windowsServer, editedServer, browser;

// Reads the RGBA pixels of a panel rectangle from the picture the page shows
// (the first window's, or the image `selector` names).
async function shownPixels(page, [x, y, width, height], selector = "#panel") {
  return page.evaluate(([x, y, width, height, selector]) => {
    const img = document.querySelector(selector);
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(img, 0, 0);
    return Array.from(context.getImageData(x, y, width, height).data);
  }, [x, y, width, height, selector]);
}

async function waitForPictureChange(page, box, before, what, selector = "#panel") {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    const now = await shownPixels(page, box, selector);
    if (now.some((value, i) => value !== before[i])) return now;
    await page.waitForTimeout(100);
  }
  throw new Error(`the page's picture did not change at ${what} (${box})`);
}

// Where panel pixel (x, y) lies on the picture as the page shows it (scaled
// to the room the page has), for a click or a hover on #panel.
async function onPicture(page, x, y) {
  const scale = await page.evaluate(() => {
    const img = document.getElementById("panel");
    return img.clientWidth / img.naturalWidth;
  });
  return { x: (x + 0.5) * scale, y: (y + 0.5) * scale };
}

// The page fits its viewport: no sideways scrolling, the whole picture in
// view.
async function checkFits(page, what) {
  const fit = await page.evaluate(() => {
    const box = document.getElementById("panel").getBoundingClientRect();
    return { scrollWidth: document.documentElement.scrollWidth, innerWidth, innerHeight,
             left: box.left, top: box.top, right: box.right, bottom: box.bottom };
  });
  assert.ok(fit.scrollWidth <= fit.innerWidth, `${what}: the page is ${fit.scrollWidth} px wide in ${fit.innerWidth}`);
  assert.ok(fit.left >= 0 && fit.top >= 0 && fit.right <= fit.innerWidth && fit.bottom <= fit.innerHeight,
            `${what}: the picture (${fit.left}, ${fit.top}) to (${fit.right}, ${fit.bottom}) is not all in view`);
}

async function statusLine(page) {
  return page.locator("#status").textContent();
}

async function state(url) {
  const reply = await fetch(url + "api/state");
  return reply.json();
}

try {
  let url;
  [server, url] = await startServer([]);

  browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1500, height: 820 } });
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("running"));
  await page.waitForFunction(() => Number(document.getElementById("panel").dataset.version || 0) > 0);

  await check("clicking the go-around switch lights its lamp in the picture and logs the event", async () => {
    const gauges = (await state(url)).gauges;
    const button = gauges.find((g) => g.name === "747Toga");
    const before = await shownPixels(page, button.box);
    // The middle of the switch.
    await page.locator("#panel").click({ position: await onPicture(page, button.box[0] + 13, button.box[1] + 13) });
    await page.locator("#log li", { hasText: "event 65861" }).first().waitFor({ timeout: 10000 });
    await waitForPictureChange(page, button.box, before, "the go-around switch");
    const after = await state(url);
    assert.equal(after.vars["124"], 1, "the binding sets the lamp's variable");
  });

  await check("moving engine 1's N1 slider changes the upper display's readout", async () => {
    const before = await state(url);
    const upper = before.gauges.find((g) => g.name === "upper-eicas");
    const upperBefore = await shownPixels(page, upper.box);
    const slider = page.locator("#var-136-slider");
    const track = await slider.boundingBox();
    // Most of the way along the slider: N1 near 100 %.
    await page.mouse.click(track.x + track.width * 0.8, track.y + track.height / 2);
    await page.waitForFunction(() => Number(document.getElementById("var-136-number").value) > 10000);
    // The readout whose text the new N1 changed.
    let changed = null;
    const deadline = Date.now() + 10000;
    while (!changed && Date.now() < deadline) {
      const elements = (await state(url)).gauges.find((g) => g.name === "upper-eicas").elements;
      changed = elements.find((e, i) => e.kind === "string" && e.text !== upper.elements[i].text);
      if (!changed) await page.waitForTimeout(100);
    }
    assert.ok(changed, "no readout of the upper display changed its text");
    // Its pixels in the page's picture change from what they showed before.
    const [ex, ey, ew, eh] = changed.box;
    const box = [upper.box[0] + ex, upper.box[1] + ey, ew, eh];
    const readoutBefore = [];
    for (let row = 0; row < eh; ++row)
      readoutBefore.push(...upperBefore.slice(((ey + row) * upper.box[2] + ex) * 4, ((ey + row) * upper.box[2] + ex + ew) * 4));
    await waitForPictureChange(page, box, readoutBefore, "engine 1's N1 readout");
    // Hovering the readout names it with its new text.
    await page.locator("#panel").hover({ position: await onPicture(page, box[0] + box[2] / 2, box[1] + box[3] / 2) });
    await page.waitForFunction(() => /string: "/.test(document.getElementById("tip").textContent), null, { timeout: 5000 });
  });

  await check("pause stops the passes and step runs one", async () => {
    await page.locator("#pause").click();
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("paused"));
    await page.locator("#step").click();
    await page.locator("#pause").click();
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("running"));
  });

  await check("without a scenario the page shows no scenario controls", async () => {
    assert.equal(await page.locator("#scenario").isVisible(), false);
  });

  await check("number fields show the value as the variable holds it, rounded for the eye", async () => {
    await fetch(url + "api/set", { method: "POST", headers: { "Content-Type": "application/json" },
                                   body: JSON.stringify({ vars: { "144": 14862.222222, "307": 3 } }) });
    await page.waitForFunction(() => document.getElementById("var-144-number").value === "14862.22", null, { timeout: 10000 });
    assert.equal(await page.locator("#var-307-number").inputValue(), "3");
    assert.equal((await state(url)).vars["144"], 14862.222222, "the API keeps the exact value");
  });

  await check("the click-area control outlines every area, and hovering one says what it does", async () => {
    const gauges = (await state(url)).gauges;
    await page.locator("#show-areas").click();
    assert.equal(await page.locator("#show-areas").getAttribute("aria-pressed"), "true");
    const outlined = await page.locator("#areas div").count();
    const areas = gauges.flatMap((g) => g.mouse.filter((a) => a.click));
    assert.ok(areas.length >= 10, `only ${areas.length} click areas in the state`);
    assert.equal(outlined, areas.length, "one outline per click area");
    // The go-around switch's one area covers the switch, where the picture shows it.
    const button = gauges.find((g) => g.name === "747Toga");
    const [area] = button.mouse;
    assert.equal(area.event, 65861);
    assert.match(area.event_name, /toggles go-around lamp \(124\)/);
    const picture = await page.locator("#panel").boundingBox();
    const outline = await page.locator(`#area-${button.index}-${area.index}`).boundingBox();
    const scale = picture.width / (await state(url)).panel.width;
    assert.ok(Math.abs(outline.x - (picture.x + (button.box[0] + area.box[0]) * scale)) <= 1.5 &&
              Math.abs(outline.y - (picture.y + (button.box[1] + area.box[1]) * scale)) <= 1.5,
              `the outline at (${outline.x}, ${outline.y}) is not over the switch`);
    await page.locator("#panel").hover({ position: await onPicture(page, button.box[0] + 13, button.box[1] + 13) });
    await page.waitForFunction(() => /fires key event 65861 \(toggles go-around lamp/.test(document.getElementById("tip").textContent));
    assert.match(await page.locator("#tip").textContent(), /cursor 5 \(hand\), once per click/);
    // An area that runs the gauge's own mouse function says so.
    const upper = gauges.find((g) => g.name === "upper-eicas");
    const knob = upper.mouse.find((a) => a.click && a.function);
    assert.ok(knob, "the upper display has a knob worked by its mouse function");
    await page.locator("#panel").hover({ position: await onPicture(page, upper.box[0] + knob.box[0] + knob.box[2] / 2,
                                                                         upper.box[1] + knob.box[1] + knob.box[3] / 2) });
    await page.waitForFunction(() => /runs the gauge's mouse function/.test(document.getElementById("tip").textContent));
    await page.locator("#show-areas").click();
    assert.equal(await page.locator("#areas").isVisible(), false);
  });

  await check("at 1280 x 800 and 1366 x 768 the page fits, the panel scaled into view", async () => {
    for (const [width, height] of [[1280, 800], [1366, 768]]) {
      await page.setViewportSize({ width, height });
      await page.waitForFunction(([w]) => document.getElementById("panel").getBoundingClientRect().right <= w, [width]);
      await checkFits(page, `${width} x ${height}`);
    }
    if (process.env.SCREENSHOT_DIR) {
      await page.locator("#show-areas").click();
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.waitForTimeout(300);
      await page.screenshot({ path: process.env.SCREENSHOT_DIR + "/page-1280x800.png" });
      await page.setViewportSize({ width: 1920, height: 1080 });
      await page.waitForTimeout(300);
      await page.screenshot({ path: process.env.SCREENSHOT_DIR + "/page-1920x1080.png" });
      await page.locator("#show-areas").click();
    }
    await page.setViewportSize({ width: 1500, height: 820 });
  });

  await check("Record, then Stop: animate of the downloaded scenario ends on the served picture", async () => {
    await page.locator("#record").click();
    await page.waitForFunction(() => /^Stop/.test(document.getElementById("record").textContent));
    const gauges = (await state(url)).gauges;
    const button = gauges.find((g) => g.name === "747Toga");
    await page.locator("#panel").click({ position: await onPicture(page, button.box[0] + 13, button.box[1] + 13) });
    const track = await page.locator("#var-144-slider").boundingBox();
    await page.mouse.click(track.x + track.width * 0.6, track.y + track.height / 2);
    await page.waitForFunction(() => (state.recording || {}).passes > 12, null, { timeout: 10000 });
    // Paused, then one more set: the stop adds the pass that shows it.
    await page.locator("#pause").click();
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("paused"));
    await page.locator("#var-64-number").fill("1234.5");
    await page.locator("#var-64-number").press("Enter");
    await page.waitForFunction(() => state.vars["64"] === 1234.5);
    await page.locator("#record").click();
    await page.locator("#recording").waitFor({ state: "visible", timeout: 10000 });
    const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#recording").click()]);
    const scenarioPath = join(scenarioFolder, "recorded.scenario");
    await download.saveAs(scenarioPath);
    const text = readFileSync(scenarioPath, "utf8");
    assert.match(text, /click \d+,\d+/);
    assert.match(text, /set-bits 64 0x40934a0000000000/);
    const served = Buffer.from(await (await fetch(url + "api/panel.png")).arrayBuffer());
    const webp = join(scenarioFolder, "recorded.webp");
    const animate = spawn(process.env.GAUGEHOST, ["animate", "--scenario", scenarioPath, "-o", webp],
                          { stdio: ["ignore", "inherit", "inherit"] });
    const [code] = await once(animate, "exit");
    assert.equal(code, 0, "animate plays the recording");
    const compared = await page.evaluate(async ([png, webp]) => {
      const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const pixels = (source, width, height) => {
        const canvas = new OffscreenCanvas(width, height);
        const context = canvas.getContext("2d");
        context.drawImage(source, 0, 0);
        return context.getImageData(0, 0, width, height).data;
      };
      const picture = await createImageBitmap(new Blob([bytes(png)], { type: "image/png" }));
      const decoder = new ImageDecoder({ data: bytes(webp), type: "image/webp" });
      await decoder.completed;
      await decoder.tracks.ready;
      const frames = decoder.tracks.selectedTrack.frameCount;
      const last = (await decoder.decode({ frameIndex: frames - 1 })).image;
      const a = pixels(picture, picture.width, picture.height), b = pixels(last, last.displayWidth, last.displayHeight);
      let differing = 0;
      for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) ++differing;
      return { frames, size: [last.displayWidth, last.displayHeight], differing, length: a.length };
    }, [served.toString("base64"), readFileSync(webp).toString("base64")]);
    // The last frame is that of the last pass: frame P - 1 of P passes.
    const passes = Number(/(\d+) update passes/.exec(text)[1]);
    const end = Number(/^(\S+) end$/m.exec(text)[1]);
    assert.ok(passes > 12, `${passes} passes recorded`);
    assert.equal(Math.round(end * 18), passes - 1, "the scenario ends at the frame of the last pass");
    assert.deepEqual(compared.size, [930, 716]);
    assert.equal(compared.differing, 0, `${compared.differing} of ${compared.length} bytes differ from the served picture`);
    await page.locator("#pause").click();
  });

  await check("the variable table folds away and opens again", async () => {
    await page.locator("#variables summary").click();
    assert.equal(await page.locator("#var-136-slider").isVisible(), false);
    await page.locator("#variables summary").click();
    assert.equal(await page.locator("#var-136-slider").isVisible(), true);
  });
  assert.deepEqual(pageErrors, [], "errors in the page's script");

  let scenarioUrl;
  [scenarioServer, scenarioUrl] = await startServer(["--scenario", scenarioFile]);
  const played = await browser.newPage({ viewport: { width: 1500, height: 820 } });
  played.on("pageerror", (error) => pageErrors.push(error.message));
  await played.goto(scenarioUrl);
  await played.waitForFunction(() => Number(document.getElementById("panel").dataset.version || 0) > 0);
  const readout = played.locator("#scenario-time");
  const gaugeBox = async (name) => (await state(scenarioUrl)).gauges.find((g) => g.name === name).box;

  await check("a scenario shows its controls, paused at its start, and only its own", async () => {
    await played.locator("#scenario").waitFor({ state: "visible", timeout: 10000 });
    assert.equal(await played.locator("button:visible", { hasText: /^Step$/ }).count(), 1, "one Step button");
    assert.equal(await played.locator("#pause").isVisible(), false, "no second play control");
    assert.equal(await played.locator("#scenario-file").textContent(), "levers.scenario");
    assert.equal(await readout.textContent(), "t = 0.00 s / 60.00 s");
    assert.equal(await played.locator("#scenario-play").textContent(), "Play");
    assert.match(await statusLine(played), /^paused/);
  });

  await check("Step plays one frame at a time: the readout and the picture follow", async () => {
    const readoutBox = await gaugeBox("monoread");
    for (let frame = 1; frame <= 3; ++frame) {
      const before = await shownPixels(played, readoutBox);
      await played.locator("#scenario-step").click();
      await played.waitForFunction((text) => document.getElementById("scenario-time").textContent === text,
                                   `t = ${(frame / 18).toFixed(2)} s / 60.00 s`, { timeout: 10000 });
      await waitForPictureChange(played, readoutBox, before, `the single readout at frame ${frame}`);
    }
    assert.equal((await state(scenarioUrl)).scenario.frame, 3);
  });

  await check("Play runs the scenario in real time, Pause stops it", async () => {
    const levers = await gaugeBox("400-TRIMPITCH");
    const before = await shownPixels(played, levers);
    await played.locator("#scenario-play").click();
    await played.waitForFunction(() => document.getElementById("status").textContent.startsWith("playing the scenario"));
    assert.equal(await played.locator("#scenario-play").textContent(), "Pause");
    await played.waitForFunction(() => parseFloat(document.getElementById("scenario-time").textContent.slice(4)) > 0.5,
                                 null, { timeout: 15000 });
    await waitForPictureChange(played, levers, before, "the thrust levers");
    await played.locator("#scenario-play").click();
    await played.waitForFunction(() => document.getElementById("scenario-play").textContent === "Play");
    const stopped = await readout.textContent();
    await played.waitForTimeout(300);
    assert.equal(await readout.textContent(), stopped, "paused, the time stands still");
  });

  await check("Loop toggles, Restart goes back to the start", async () => {
    await played.locator("#scenario-loop").click();
    await played.waitForFunction(() => document.getElementById("scenario-loop").getAttribute("aria-pressed") === "true");
    assert.equal((await state(scenarioUrl)).scenario.loop, true);
    await played.locator("#scenario-restart").click();
    await played.waitForFunction(() => document.getElementById("scenario-time").textContent === "t = 0.00 s / 60.00 s");
    assert.equal((await state(scenarioUrl)).vars["128"], 0, "the levers at idle again");
  });

  let smallUrl;
  [smallServer, smallUrl] = await startServer(["--cfg", smallPanel]);
  const small = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  small.on("pageerror", (error) => pageErrors.push(error.message));
  await small.goto(smallUrl);
  await small.waitForFunction(() => Number(document.getElementById("panel").dataset.version || 0) > 0);

  await check("a small window is enlarged by a whole factor, pixel for pixel", async () => {
    const shown = await small.evaluate(() => {
      const img = document.getElementById("panel");
      return { width: img.clientWidth, natural: img.naturalWidth, rendering: getComputedStyle(img).imageRendering };
    });
    assert.equal(shown.natural, 336);
    assert.ok(shown.width >= 2 * 336 && shown.width % 336 === 0, `shown ${shown.width} px wide`);
    assert.equal(shown.rendering, "pixelated");
    await checkFits(small, "the small window at 1280 x 800");
  });

  let windowsUrl;
  [windowsServer, windowsUrl] = await startServer(["--cfg", windowsFile]);
  const windowsPage = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  windowsPage.on("pageerror", (error) => pageErrors.push(error.message));
  await windowsPage.goto(windowsUrl);
  await windowsPage.waitForFunction(() => Number(document.getElementById("panel").dataset.version || 0) > 0);
  const readoutWindow = windowsPage.locator('#windows figure[data-window="1"]');
  // The knob's middle in window 0's pixels, where the page shows them.
  const shownScale = await windowsPage.evaluate(() => {
    const img = document.getElementById("panel");
    return img.clientWidth / img.naturalWidth;
  });
  const knob = { x: (15 + 226 + 27) * shownScale, y: (15 + 19 + 27) * shownScale };

  await check("a closed window is offered in the menu, not shown", async () => {
    assert.equal(await windowsPage.locator("#panel-title").textContent(), "Engines");
    assert.equal(await readoutWindow.count(), 0);
    assert.equal(await windowsPage.locator("#window-menu").isVisible(), true);
    assert.deepEqual(await windowsPage.locator("#window-menu option").allTextContents(), ["Open a window\u2026", "Readout"]);
  });

  await check("the knob opens window 300 with its title and picture; the variables are shared", async () => {
    await windowsPage.locator("#panel").click({ position: knob });
    await readoutWindow.waitFor({ state: "visible", timeout: 10000 });
    assert.equal(await readoutWindow.locator("figcaption span").textContent(), "Readout");
    await windowsPage.locator("#log li.window", { hasText: "window 300 (Readout) opened" }).first().waitFor({ timeout: 10000 });
    const picture = readoutWindow.locator("img");
    await windowsPage.waitForFunction(() => document.querySelector('#windows figure[data-window="1"] img').naturalWidth === 180);
    const readoutBox = [14, 10, 152, 59], readoutImage = '#windows figure[data-window="1"] img';
    const before = await shownPixels(windowsPage, readoutBox, readoutImage);
    await fetch(windowsUrl + "api/set", { method: "POST", headers: { "Content-Type": "application/json" }, body: '{"vars": {"64": 30720}}' });
    await waitForPictureChange(windowsPage, readoutBox, before, "the readout in window 300 (variable 64)", readoutImage);
    assert.equal(await picture.getAttribute("alt"), "Readout");
    assert.equal(await windowsPage.locator("#window-menu").isVisible(), false, "nothing left to open");
  });

  await check("the knob again closes it; the menu opens it; Close closes it", async () => {
    await windowsPage.locator("#panel").click({ position: knob });
    await readoutWindow.waitFor({ state: "detached", timeout: 10000 });
    assert.equal((await state(windowsUrl)).panel_windows[1].open, false);
    await windowsPage.locator("#window-menu").selectOption("1");
    await readoutWindow.waitFor({ state: "visible", timeout: 10000 });
    await readoutWindow.locator("button").click();
    await readoutWindow.waitFor({ state: "detached", timeout: 10000 });
    assert.equal((await state(windowsUrl)).panel_windows[1].open, false);
  });

  let editedUrl;
  [editedServer, editedUrl] = await startServer(["--cfg", examplePanel]);
  const edited = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  edited.on("pageerror", (error) => pageErrors.push(error.message));
  await edited.goto(editedUrl);
  await edited.waitForFunction(() => Number(document.getElementById("panel").dataset.version || 0) > 0);

  await check("a panel.cfg edited on disk moves the gauge on the page; a bad edit shows its line, the page goes on", async () => {
    const moved = [700, 600, 26, 26];
    const before = await shownPixels(edited, moved);
    writeFileSync(examplePanel, exampleText.replace(/goaround-button!747Toga, *336, *552, *26/, "goaround-button!747Toga, 700, 600, 26"));
    await edited.waitForFunction(() => state.gauges.find((g) => g.name === "747Toga").box.join() === "700,600,26,26",
                                 null, { timeout: 10000 });
    await waitForPictureChange(edited, moved, before, "the go-around switch's new place");
    // A background that cannot be read: the line is shown, the panel stays.
    writeFileSync(examplePanel, exampleText.replace("file=panel-example.bmp", "file=no-such.bmp"));
    await edited.locator("#reload-error").waitFor({ state: "visible", timeout: 10000 });
    assert.match(await edited.locator("#reload-error").textContent(), /panel-example\.cfg:14: .*no-such\.bmp/);
    await edited.locator("#panel").click({ position: await onPicture(edited, 713, 613) });
    await edited.locator("#log li", { hasText: "event 65861" }).first().waitFor({ timeout: 10000 });
    writeFileSync(examplePanel, exampleText);
    await edited.locator("#reload-error").waitFor({ state: "hidden", timeout: 10000 });
    assert.equal((await state(editedUrl)).gauges.find((g) => g.name === "747Toga").box.join(), "336,552,26,26");
  });

  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT });
  assert.deepEqual(pageErrors, [], "errors in the page's script");
} catch (error) {
  failures.push("setup");
  console.log(`FAIL ${error.message}`);
} finally {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
  if (scenarioServer) scenarioServer.kill("SIGTERM");
  if (smallServer) smallServer.kill("SIGTERM");
  if (windowsServer) windowsServer.kill("SIGTERM");
  if (editedServer) editedServer.kill("SIGTERM");
  rmSync(scenarioFolder, { recursive: true, force: true });
}
finish();
