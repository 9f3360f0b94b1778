// Other web pages against the live panel, in a real browser (Debian's
// Chromium, headless, driven by playwright-core): a page on another site
// tries every way a page can send a request to the panel's port without the
// server's leave (fetch in no-cors mode as text/plain, fetch as JSON, a form
// posted into a frame, a beacon), a page on a name that resolves to the
// loopback address (DNS rebinding) tries to read the state, and a page
// frames the panel's page. None of it may change or show the state.
//
// Chromium maps the test's names onto 127.0.0.1 itself (--host-resolver-rules),
// so no name service is needed.
//
// Environment: GAUGEHOST, MODULE_DIR, BROWSER_MODULES, CHROMIUM (default
// /usr/bin/chromium), as for live_page_test.mjs.
import { createServer } from "node:http";
import { once } from "node:events";
import assert from "node:assert/strict";
import { check, failures, startServer, launchChromium, finish } from "./page_checks.mjs";

let server, attacker, browser;

// The state as the panel's own page reads it.
async function state(url) {
  return (await fetch(url + "api/state")).json();
}

// The attacking site: one page that fires every kind of request it can at
// the panel, then says it is done.
function attackingPage(panelPort) {
  const target = `http://127.0.0.1:${panelPort}`;
  const body = JSON.stringify({ vars: { "136": 12345 } });
  return `<!doctype html><title>another site</title>
<iframe name="sink"></iframe>
<form id="form" method="POST" action="${target}/api/set" enctype="text/plain" target="sink">
  <input type="hidden" name='{"vars": {"136": 12345, "x": "' value='"}}'>
</form>
<script>
const results = [];
async function attempt(name, run) {
  try { await run(); results.push(name + ": sent"); } catch (error) { results.push(name + ": " + error.message); }
}
(async () => {
  await attempt("no-cors text/plain", () => fetch("${target}/api/set", { method: "POST", mode: "no-cors",
    headers: { "Content-Type": "text/plain" }, body: ${JSON.stringify(body)} }));
  await attempt("cors json", () => fetch("${target}/api/set", { method: "POST",
    headers: { "Content-Type": "application/json" }, body: ${JSON.stringify(body)} }));
  await attempt("no-cors click", () => fetch("${target}/api/click", { method: "POST", mode: "no-cors",
    headers: { "Content-Type": "text/plain" }, body: JSON.stringify({ x: 349, y: 565 }) }));
  await attempt("beacon", () => navigator.sendBeacon("${target}/api/set", new Blob([${JSON.stringify(body)}], { type: "text/plain" })));
  document.getElementById("form").submit();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  document.title = "done";
  window.results = results;
})();
</script>`;
}

try {
  let url;
  [server, url] = await startServer();
  const port = new URL(url).port;
  attacker = createServer((request, reply) => {
    if (request.url === "/frame") {
      reply.writeHead(200, { "Content-Type": "text/html" });
      reply.end(`<!doctype html><iframe id="panel" src="http://127.0.0.1:${port}/" width="800" height="600"></iframe>`);
      return;
    }
    reply.writeHead(200, { "Content-Type": "text/html" });
    reply.end(attackingPage(port));
  });
  attacker.listen(0, "127.0.0.1");
  await once(attacker, "listening");
  const attackerPort = attacker.address().port;

  browser = await launchChromium(["--host-resolver-rules=MAP attacker.test 127.0.0.1, MAP rebind.test 127.0.0.1"]);
  const before = await state(url);
  assert.notEqual(before.vars["136"], 12345);

  await check("a page on another site cannot change the state", async () => {
    const page = await browser.newPage();
    await page.goto(`http://attacker.test:${attackerPort}/`);
    await page.waitForFunction(() => document.title === "done", null, { timeout: 15000 });
    console.log("     the other site's attempts: " + (await page.evaluate(() => window.results)).join("; "));
    const after = await state(url);
    assert.equal(after.vars["136"], before.vars["136"], "variable 136 was written from another site");
    assert.equal(after.log_count, before.log_count, "a click from another site was carried out");
    await page.close();
  });

  await check("a page on a name that resolves to the server (DNS rebinding) reads no state", async () => {
    const page = await browser.newPage();
    const reply = await page.goto(`http://rebind.test:${port}/`);
    assert.equal(reply.status(), 403, "the page itself was served");
    const read = await page.evaluate(async () => {
      const answer = await fetch("/api/state");
      return { status: answer.status, text: await answer.text() };
    });
    assert.equal(read.status, 403);
    assert.ok(!read.text.includes("\"gauges\""), "the state was sent: " + read.text.slice(0, 100));
    const posted = await page.evaluate(async () => {
      const answer = await fetch("/api/set", { method: "POST", headers: { "Content-Type": "application/json" },
                                               body: JSON.stringify({ vars: { "136": 12345 } }) });
      return answer.status;
    });
    assert.equal(posted, 403);
    assert.equal((await state(url)).vars["136"], before.vars["136"]);
    await page.close();
  });

  await check("another site cannot frame the panel's page", async () => {
    const page = await browser.newPage();
    await page.goto(`http://attacker.test:${attackerPort}/frame`);
    await page.waitForTimeout(1000);
    const framed = page.frames().find((frame) => frame !== page.mainFrame());
    assert.ok(framed, "no frame at all");
    // The frame shows the browser's refusal, not the panel's page.
    const hasPanel = await framed.evaluate(() => document.getElementById("panel") !== null).catch(() => false);
    assert.equal(hasPanel, false, "the panel's page was shown in another site's frame");
    await page.close();
  });

  await check("the panel's own page still drives it", async () => {
    const page = await browser.newPage();
    await page.goto(url);
    const status = await page.evaluate(async () => {
      const answer = await fetch("/api/set", { method: "POST", headers: { "Content-Type": "application/json" },
                                               body: JSON.stringify({ vars: { "136": 4321 } }) });
      return answer.status;
    });
    assert.equal(status, 200);
    assert.equal((await state(url)).vars["136"], 4321);
    await page.close();
  });
} catch (error) {
  failures.push("setup");
  console.log(`FAIL ${error.message}`);
} finally {
  if (browser) await browser.close();
  if (server) server.kill("SIGTERM");
  if (attacker) attacker.close();
}
finish();
