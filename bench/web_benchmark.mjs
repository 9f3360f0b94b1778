// The cost of a frame of the take-off in the web page against the native
// host, through the same request handler: each frame is one
// POST /api/scenario {"action": "step"} (the scenario's steps, one update
// pass, the changes drawn, the state made), less the cost of a request that
// does no panel work (GET /api/state) measured the same way. In the page
// (Debian's Chromium, headless) the request goes straight to the handler in
// the wasm host; natively to `gaugehost serve` on loopback, over one kept
// connection. Not a test: it prints figures.
//
//   node bench/web_benchmark.mjs WEB_DIR GAUGEHOST BROWSER_MODULES [ROUNDS]
//
// WEB_DIR is dist/web (or build/web/web), GAUGEHOST the native gaugehost,
// BROWSER_MODULES the folder that holds node_modules/playwright-core.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { once } from "node:events";
import { resolve } from "node:path";

const [webDir, gaugehost, browserModules, roundsText] = process.argv.slice(2);
if (!webDir || !gaugehost || !browserModules) {
  console.error("usage: node bench/web_benchmark.mjs WEB_DIR GAUGEHOST BROWSER_MODULES [ROUNDS]");
  process.exit(2);
}
const rounds = Number(roundsText || 3);
const takeOff = resolve(new URL("../scenarios/take-off.scenario", import.meta.url).pathname);
const { chromium } = createRequire(resolve(browserModules) + "/")("playwright-core");

// One round: restart, then every frame stepped; the best round of `rounds`
// in microseconds a frame, and the same for a state request.
async function measure(request) {
  let frame = Infinity, state = Infinity, frames = 0;
  for (let round = 0; round < rounds; ++round) {
    await request("POST", "/api/scenario", '{"action":"restart"}');
    const first = JSON.parse(await request("GET", "/api/state", ""));
    frames = first.scenario.frames - 1;
    let started = performance.now();
    for (let i = 0; i < frames; ++i) await request("POST", "/api/scenario", '{"action":"step"}');
    frame = Math.min(frame, (performance.now() - started) * 1000 / frames);
    started = performance.now();
    for (let i = 0; i < frames; ++i) await request("GET", "/api/state", "");
    state = Math.min(state, (performance.now() - started) * 1000 / frames);
  }
  return { frames, frame, state, net: frame - state };
}

// Natively: gaugehost serve with the take-off.
const server = spawn(gaugehost, ["serve", "--port", "0", "--scenario", takeOff], { stdio: ["ignore", "pipe", "inherit"] });
server.stdout.setEncoding("utf8");
let url = "";
while (!url.includes("\n")) url += (await once(server.stdout, "data"))[0];
url = url.split("\n")[0];
const native = await measure(async (method, path, body) => {
  const reply = await fetch(url.replace(/\/$/, "") + path,
    method === "GET" ? {} : { method, headers: { "Content-Type": "application/json" }, body });
  return reply.text();
});
server.kill();

// In the page: the request handler called as the page's fetch calls it.
const files = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", webDir],
                    { stdio: ["ignore", "pipe", "ignore"] });
files.stdout.setEncoding("utf8");
let said = "";
while (!/port (\d+)/.test(said)) said += (await once(files.stdout, "data"))[0];
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox"] });
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${/port (\d+)/.exec(said)[1]}/index.html`);
await page.waitForFunction(() => Number(document.getElementById("panel").dataset.version || 0) > 0);
const web = await page.evaluate(async ([rounds]) => {
  const call = (method, path, body) => {
    const bytes = new TextEncoder().encode(body);
    const room = Module._malloc(bytes.length + 1);
    Module.HEAPU8.set(bytes, room);
    Module.ccall("web_request", "number", ["string", "string", "number", "number"], [method, path, room, bytes.length]);
    Module._free(room);
    return Module.UTF8ToString(Module._web_reply_body(), Module._web_reply_length());
  };
  let frame = Infinity, state = Infinity, frames = 0;
  for (let round = 0; round < rounds; ++round) {
    call("POST", "/api/scenario", '{"action":"restart"}');
    frames = JSON.parse(call("GET", "/api/state", "")).scenario.frames - 1;
    let started = performance.now();
    for (let i = 0; i < frames; ++i) call("POST", "/api/scenario", '{"action":"step"}');
    frame = Math.min(frame, (performance.now() - started) * 1000 / frames);
    started = performance.now();
    for (let i = 0; i < frames; ++i) call("GET", "/api/state", "");
    state = Math.min(state, (performance.now() - started) * 1000 / frames);
  }
  return { frames, frame, state, net: frame - state };
}, [rounds]);
await browser.close();
files.kill();

const us = (value) => value.toFixed(1).padStart(8) + " us";
console.log(`take-off, ${native.frames} frames a round, best of ${rounds} rounds; a frame is 55556 us at 18 a second`);
console.log(`                     frame request   state request   frame alone`);
console.log(`native (loopback)    ${us(native.frame)}     ${us(native.state)}     ${us(native.net)}`);
console.log(`page (wasm)          ${us(web.frame)}     ${us(web.state)}     ${us(web.net)}`);
console.log(`page / native: ${(web.net / native.net).toFixed(2)} x the frame's own cost`);
