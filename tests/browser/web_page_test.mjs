// The live panel as a static page (the web build's folder) in Debian's
// headless Chromium, served by python3's http.server, a plain file server
// that is not ours: the page runs the host and the gauges itself. It draws
// the panel on its canvas; a variable is set, the go-around switch clicked
// and the take-off played, all recorded by the page; the recording, replayed
// by the native `gaugehost panel` as steps, gives the same picture, within
// 1 in a channel (the web build's maths library, musl's, rounds the last
// bit of some results differently from glibc's: egt-dial's needle edge).
//
// Environment: WEB_DIR (the page's folder: index.html and its files),
// GAUGEHOST, MODULE_DIR, BROWSER_MODULES (the folder that holds
// node_modules/playwright-core), CHROMIUM (default /usr/bin/chromium),
// TEST_TMPDIR. Exits 77 (skipped) when the page was not built, as on a
// machine without emscripten.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import assert from "node:assert/strict";
import { check, failures, launchChromium } from "./page_checks.mjs";

const webDir = process.env.WEB_DIR;
if (!existsSync(join(webDir, "index.html"))) {
  console.log(`skipped: the web page was not built (no ${join(webDir, "index.html")})`);
  process.exit(77);
}
const folder = mkdtempSync(join(process.env.TEST_TMPDIR || tmpdir(), "web-page-"));
let fileServer, browser;

// python3 -m http.server on a free loopback port; returns the process and
// the page's URL.
async function startFileServer() {
  const child = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", webDir],
                      { stdio: ["ignore", "pipe", "inherit"] });
  let said = "";
  child.stdout.setEncoding("utf8");
  while (!/port (\d+)/.test(said)) {
    const [chunk] = await Promise.race([once(child.stdout, "data"),
      once(child, "exit").then(() => { throw new Error("python3 -m http.server exited before it served"); })]);
    said += chunk;
  }
  return [child, `http://127.0.0.1:${/port (\d+)/.exec(said)[1]}/`];
}

// The page's state, asked of the page as its own script asks.
async function pageState(page) {
  return page.evaluate(async () => (await fetch("/api/state")).json());
}

// Where panel pixel (x, y) lies on the canvas as the page shows it.
async function onPicture(page, x, y) {
  const scale = await page.evaluate(() => {
    const canvas = document.getElementById("panel");
    return canvas.clientWidth / canvas.width;
  });
  return { x: (x + 0.5) * scale, y: (y + 0.5) * scale };
}

// A recorded scenario as `gaugehost panel` steps: a step at time P / 18
// runs after P passes, and the scenario ends at the frame of its last pass.
function panelSteps(scenario) {
  const steps = [];
  let passes = 0;
  const runUntil = (count) => {
    if (count > passes) steps.push("--update", String(count - passes));
    passes = Math.max(passes, count);
  };
  for (const line of scenario.split("\n")) {
    const words = line.replace(/#.*/, "").trim().split(/\s+/);
    if (words.length < 2) continue;
    const frame = Math.round(Number(words[0]) * 18);
    if (words[1] === "end") { runUntil(frame + 1); continue; }
    runUntil(frame);
    if (words[1] === "set") steps.push("--set", `${words[2]}=${words[3]}`);
    else if (words[1] === "set-bits") steps.push("--set-bits", `${words[2]}=${words[3]}`);
    else if (words[1] === "click") steps.push("--click", words[2]);
    else throw new Error(`a recorded step the test cannot replay: ${line}`);
  }
  return steps;
}

async function run(program, args) {
  const child = spawn(program, args, { stdio: ["ignore", "inherit", "inherit"] });
  const [code] = await once(child, "exit");
  assert.equal(code, 0, `${program} ${args.join(" ")} exited with ${code}`);
}

// Compares the canvas with a PNG: the largest difference in a channel, how
// many bytes differ and the box around the pixels that do.
async function compareCanvas(page, png) {
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const picture = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const reference = new OffscreenCanvas(picture.width, picture.height).getContext("2d");
    reference.drawImage(picture, 0, 0);
    const canvas = document.getElementById("panel");
    const a = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const b = reference.getImageData(0, 0, picture.width, picture.height).data;
    let largest = 0, differing = 0;
    const box = [Infinity, Infinity, -1, -1];
    for (let i = 0; i < a.length; ++i) {
      const difference = Math.abs(a[i] - b[i]);
      if (difference === 0) continue;
      ++differing;
      largest = Math.max(largest, difference);
      const pixel = i >> 2, x = pixel % canvas.width, y = Math.floor(pixel / canvas.width);
      box[0] = Math.min(box[0], x); box[1] = Math.min(box[1], y);
      box[2] = Math.max(box[2], x); box[3] = Math.max(box[3], y);
    }
    return { size: [canvas.width, canvas.height], referenceSize: [picture.width, picture.height],
             largest, differing, box };
  }, png.toString("base64"));
}

try {
  let url;
  [fileServer, url] = await startFileServer();
  browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1500, height: 820 }, acceptDownloads: true });
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(url + "index.html");
  await page.waitForFunction(() => Number(document.getElementById("panel").dataset.version || 0) > 0, null,
                             { timeout: 30000 });

  await check("the page draws the panel on its canvas, paused at the take-off's start", async () => {
    const state = await pageState(page);
    assert.deepEqual([state.panel.width, state.panel.height], [930, 716]);
    assert.equal(state.gauges.length, 8, "eight gauges run in the page");
    assert.equal(state.scenario.playing, false);
    const colours = await page.evaluate(() => {
      const canvas = document.getElementById("panel");
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      const seen = new Set();
      for (let i = 0; i < data.length; i += 4 * 97) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      return seen.size;
    });
    assert.ok(colours > 20, `the canvas shows ${colours} colours: no panel drawn`);
  });

  let recording = "";
  await check("a variable set, the go-around switch clicked and the take-off played are what the native host draws", async () => {
    await page.locator("#record").click();
    await page.waitForFunction(() => state && state.recording);
    await page.locator("#var-64-number").fill("1234.5");
    await page.locator("#var-64-number").press("Enter");
    await page.waitForFunction(() => state.vars["64"] === 1234.5);
    const button = (await pageState(page)).gauges.find((g) => g.name === "747Toga");
    await page.locator("#panel").click({ position: await onPicture(page, button.box[0] + 13, button.box[1] + 13) });
    await page.waitForFunction(() => state.vars["124"] === 1, null, { timeout: 10000 });
    await page.locator("#scenario-play").click();
    await page.waitForFunction(() => state.scenario.frame >= 40, null, { timeout: 20000 });
    await page.locator("#scenario-play").click();
    await page.waitForFunction(() => !state.scenario.playing);
    await page.locator("#record").click();
    await page.locator("#recording").waitFor({ state: "visible", timeout: 10000 });
    const [download] = await Promise.all([page.waitForEvent("download"), page.locator("#recording").click()]);
    const file = join(folder, "recorded.scenario");
    await download.saveAs(file);
    recording = readFileSync(file, "utf8");
    assert.match(recording, /click \d+,\d+/);
    assert.match(recording, /set-bits 64 0x40934a0000000000/);

    const reference = join(folder, "native.png");
    await run(process.env.GAUGEHOST, ["panel", "--gauges", process.env.MODULE_DIR, ...panelSteps(recording),
                                      "-o", reference]);
    // The stop ran one more pass: its picture reaches the canvas at the
    // page's next load of it.
    await page.waitForTimeout(500);
    const compared = await compareCanvas(page, readFileSync(reference));
    assert.deepEqual(compared.size, compared.referenceSize);
    console.log(`     canvas against gaugehost panel: ${compared.differing} bytes differ, by at most ` +
                `${compared.largest}` + (compared.differing ? `, within (${compared.box.join(", ")})` : ""));
    if (compared.differing > 0) {
      // For a look at both: the page's canvas beside the native picture.
      const shown = await page.evaluate(() => document.getElementById("panel").toDataURL("image/png"));
      writeFileSync(join(folder, "canvas.png"), Buffer.from(shown.split(",")[1], "base64"));
      console.log(`     the canvas is in ${join(folder, "canvas.png")}, the native picture in ${reference}`);
    }
    assert.ok(compared.largest <= 1, `a channel differs by ${compared.largest} (more than the maths library's 1)`);
  });

  // Drops files on the page as a user's drag from the file manager does.
  const drop = (files) => page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const [name, text] of files) transfer.items.add(new File([text], name));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files);

  await check("a scenario file dropped on the page plays on its panel", async () => {
    await drop([["count.scenario", "0 set 64 0\n0 ramp 64 from 0 to 40960 until 2\n3 end\n"]]);
    await page.waitForFunction(() => state.scenario && state.scenario.file.endsWith("count.scenario"));
    assert.equal((await pageState(page)).gauges.length, 8, "the same panel");
    await page.locator("#scenario-play").click();
    await page.waitForFunction(() => state.scenario.frame >= 18 && state.vars["64"] > 0, null, { timeout: 10000 });
  });

  await check("a panel.cfg dropped with a .gau runs that panel and says the .gau cannot run", async () => {
    await drop([["small.cfg", "[Window00]\ngauge00=monoread, 0, 0, 336, 280\ngauge01=mine, 0, 0\n"],
                ["mine.gau", "MZ"]]);
    await page.waitForFunction(() => state.panel.width === 336 && !state.scenario, null, { timeout: 10000 });
    await page.waitForFunction(() => /mine\.gau: a \.gau is a Windows program/.test(
      document.getElementById("status").textContent), null, { timeout: 5000 });
    const shown = await pageState(page);
    assert.equal(shown.panel.height, 280);
    await page.waitForFunction(() => document.getElementById("panel").width === 336);
  });

  await check("gaugehost-panel.html opens from disk and runs the panel by itself", async () => {
    const single = await browser.newPage({ viewport: { width: 1500, height: 820 } });
    single.on("pageerror", (error) => pageErrors.push("gaugehost-panel.html: " + error.message));
    await single.goto("file://" + resolve(webDir, "gaugehost-panel.html"));
    await single.waitForFunction(() => Number(document.getElementById("panel").dataset.version || 0) > 0, null,
                                 { timeout: 30000 });
    const before = await single.evaluate(() => state.vars["64"]);
    await single.locator("#var-64-number").fill("4321");
    await single.locator("#var-64-number").press("Enter");
    await single.waitForFunction(() => state.vars["64"] === 4321);
    assert.notEqual(before, 4321);
    assert.equal((await pageState(single)).gauges.length, 8);
    await single.close();
  });

  assert.deepEqual(pageErrors, [], "errors in the page's script");
} catch (error) {
  failures.push(error.message);
  console.log(`FAIL ${error.message}`);
} finally {
  if (browser) await browser.close();
  if (fileServer) fileServer.kill();
}
console.log(failures.length === 0 ? "web page: all checks passed" : `web page: ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
