// What the browser tests share: named checks that go on after a failure and
// are counted at the end, Chromium from playwright-core, and `gaugehost
// serve` started on a free port.
//
// Environment: GAUGEHOST, MODULE_DIR, BROWSER_MODULES, CHROMIUM (default
// /usr/bin/chromium).
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { once } from "node:events";
import assert from "node:assert/strict";

export const failures = [];

// Runs one named check; a failure is reported and counted, and the next
// check still runs.
export async function check(name, body) {
  const started = Date.now();
  try {
    await body();
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failures.push(name);
    console.log(`FAIL ${name}: ${error.message}`);
  }
}

// Starts `gaugehost serve` with `more` arguments; returns the process and
// its URL.
export async function startServer(more = []) {
  const child = spawn(process.env.GAUGEHOST, ["serve", "--port", "0", "--gauges", process.env.MODULE_DIR, ...more],
                      { stdio: ["ignore", "pipe", "inherit"] });
  let url = "";
  child.stdout.setEncoding("utf8");
  while (!url.includes("\n")) {
    const [chunk] = await Promise.race([once(child.stdout, "data"), once(child, "exit").then(() => { throw new Error("gaugehost serve exited before printing its URL"); })]);
    url += chunk;
  }
  url = url.split("\n")[0];
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  return [child, url];
}

// Debian's headless Chromium, with `args` beside the sandbox switch.
export async function launchChromium(args = []) {
  const require = createRequire(process.env.BROWSER_MODULES + "/");
  const { chromium } = require("playwright-core");
  const executablePath = process.env.CHROMIUM || "/usr/bin/chromium";
  try {
    return await chromium.launch({ executablePath, timeout: 60000, args: ["--no-sandbox", ...args] });
  } catch (error) {
    throw new Error(`Chromium (${executablePath}) could not start, so the browser tests cannot run: ${error.message.split("\n")[0]}`);
  }
}

// Ends the test: 0 when every check passed.
export function finish() {
  if (failures.length > 0) {
    console.log(`${failures.length} failed: ${failures.join(", ")}`);
    process.exit(1);
  }
  console.log("all checks passed");
  process.exit(0);
}
