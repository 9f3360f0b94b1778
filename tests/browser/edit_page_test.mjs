// Placing a gauge in the page (serve --edit), in Debian's headless Chromium:
// the edit layer's box of a gauge dragged with the mouse moves the gauge in
// whole panel units, and Save writes the panel.cfg back with exactly that
// gauge's line changed (its comment and the file's CR LF line ends kept),
// the old file kept beside it as panel.cfg.bak.
//
// Environment: as page_checks.mjs, and TEST_TMPDIR.
import { mkdtempSync, readFileSync, writeFileSync, existsSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { check, failures, startServer, launchChromium, finish } from "./page_checks.mjs";

const PANEL = [
  "// one window, two gauges",
  "[Window00]",
  "size_mm=300,150",
  "background_color=30,34,38",
  "gauge00=goaround-button,   20,  20          ; the switch",
  "gauge01=monoread,         120,  40, 120, 60 // the readout",
  "",
].join("\r\n");

const folder = mkdtempSync(join(process.env.TEST_TMPDIR || tmpdir(), "edit-page-"));
const cfg = join(folder, "panel.cfg");
writeFileSync(cfg, PANEL);
let server, browser;

async function state(url) {
  return (await fetch(url + "api/state")).json();
}

try {
  let url;
  [server, url] = await startServer(["--cfg", cfg, "--edit"]);
  browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(url);
  await page.waitForSelector("#edit-controls:not([hidden])", { timeout: 15000 });

  await check("dragging a gauge's box moves the gauge in whole panel units", async () => {
    const before = (await state(url)).gauges[1].units;
    await page.click("#edit-layout");
    const box = await page.locator('#edit-layer div.gauge[data-gauge="1"]').boundingBox();
    assert.ok(box, "no edit box for the readout");
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    // Far enough for several units at any scale the page picks.
    await page.mouse.move(x + 30, y + 20, { steps: 5 });
    await page.mouse.move(x + 60, y + 40, { steps: 5 });
    await page.mouse.up();
    let after;
    for (let i = 0; i < 50; ++i) {
      after = (await state(url)).gauges[1].units;
      if (after.join() !== before.join()) break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(after[0] > before[0] && after[1] > before[1], `moved from ${before} to ${after}`);
    assert.deepEqual(after.slice(2), before.slice(2), "a move keeps the size");
    assert.ok(after.every(Number.isInteger), `whole units: ${after}`);
  });

  await check("Save changes exactly the dragged gauge's line and keeps the old file as .bak", async () => {
    const moved = (await state(url)).gauges[1].units;
    await page.click("#save-layout");
    // The .bak is written first, then the panel.cfg: wait for both.
    for (let i = 0; i < 50 && !(existsSync(cfg + ".bak") && readFileSync(cfg, "utf8") !== PANEL); ++i)
      await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(readFileSync(cfg + ".bak", "utf8"), PANEL, "the .bak is the old file");
    const written = readFileSync(cfg, "utf8");
    const oldLines = PANEL.split("\r\n"), newLines = written.split("\r\n");
    assert.equal(newLines.length, oldLines.length, "every line still ends with CR LF");
    assert.ok(!written.replaceAll("\r\n", "").includes("\n"), "no bare line feed");
    const changed = newLines.map((line, i) => (line === oldLines[i] ? -1 : i)).filter((i) => i >= 0);
    assert.deepEqual(changed, [5], `changed lines: ${changed}`);
    assert.match(newLines[5], new RegExp(`^gauge01=monoread, +${moved[0]}, +${moved[1]}, 120, 60 // the readout$`));
  });
} catch (error) {
  failures.push("setup");
  console.log(`FAIL ${error.message}`);
} finally {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
  rmSync(folder, { recursive: true, force: true });
}
finish();
