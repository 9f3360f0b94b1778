// The live panel's page without a server: this script comes before the
// page's own and gives it, inside the page, what the server gave it. Its
// fetch("/api/...") requests go to the server's request handler compiled
// into gaugehost.wasm; its event stream ("/api/events") is fed after every
// request and tick; its picture ("/api/panel.png") is drawn as RGBA pixels
// on a canvas in the place of the page's <img> (the other windows' pictures
// are the handler's PNGs); and the clock is this page's timer, at the
// simulator's 18 passes a second.
//
// The page opens the built-in layout with the take-off scenario, or
// ?panel=example for the example panel.cfg.
"use strict";

(function () {
  const PASSES_PER_SECOND = 18;
  const params = new URLSearchParams(location.search);
  const panelFiles = { example: "/examples/panel-example.cfg" };
  const panelCfg = panelFiles[params.get("panel")] || "";
  const scenarioFile = panelCfg ? "" : "/scenarios/take-off.scenario";

  // ---------------------------------------------------------------- canvas
  // The picture as a canvas with the <img>'s id, class and place; the
  // page's script sizes it and listens on it as on the image.
  const shown = document.getElementById("panel");
  const canvas = document.createElement("canvas");
  canvas.id = shown.id;
  canvas.className = shown.className;
  canvas.setAttribute("role", "img");
  canvas.setAttribute("aria-label", shown.alt);
  shown.replaceWith(canvas);
  // Setting a canvas's size clears it, even to the size it has: the page
  // sets it on every fit, so only a real change goes through, and the
  // picture is drawn again after one.
  const canvasProto = HTMLCanvasElement.prototype;
  for (const side of ["width", "height"]) {
    const own = Object.getOwnPropertyDescriptor(canvasProto, side);
    Object.defineProperty(canvas, side, {
      get() { return own.get.call(this); },
      set(value) {
        if (own.get.call(this) === Number(value)) return;
        own.set.call(this, value);
        drawPicture(true);
      },
    });
  }

  let host = null;  // the wasm exports, once running
  let ready;
  const whenReady = new Promise((resolve, reject) => { ready = { resolve, reject }; });

  function drawPicture(again) {
    if (!host) return;
    const pointer = host._web_picture();
    const width = host._web_picture_width(), height = host._web_picture_height();
    if (!pointer || width === 0 || height === 0) return;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width; canvas.height = height;
      if (!again) return;  // the size's setter drew it
    }
    const pixels = new Uint8ClampedArray(host.HEAPU8.buffer, pointer, width * height * 4);
    canvas.getContext("2d").putImageData(new ImageData(pixels.slice(), width, height), 0, 0);
  }

  // ----------------------------------------------------------- the events
  const streams = new Set();
  function publish() {
    if (!host) return;
    const state = host.UTF8ToString(host._web_changed_state());
    if (!state) return;
    const message = { data: state, lastEventId: String(host._web_changed_version()) };
    for (const stream of streams)
      if (stream.onmessage) stream.onmessage(message);
  }

  const RealEventSource = window.EventSource;
  window.EventSource = function (url, options) {
    if (!String(url).startsWith("/api/")) return new RealEventSource(url, options);
    const stream = { onmessage: null, onerror: null, close() { streams.delete(stream); } };
    streams.add(stream);
    whenReady.then(publish, (error) => { if (stream.onerror) stream.onerror(error); });
    return stream;
  };

  // ------------------------------------------------------------ the picture
  const RealImage = window.Image;
  const imageSource = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src");
  // The other windows' <img>: the handler's PNG as an object URL.
  Object.defineProperty(HTMLImageElement.prototype, "src", {
    get() { return imageSource.get.call(this); },
    set(value) {
      const target = String(value);
      if (!target.startsWith("/api/panel.png?")) { imageSource.set.call(this, value); return; }
      whenReady.then(() => {
        const reply = call("GET", target, "");
        if (reply.status !== 200) { imageSource.set.call(this, ""); return; }
        const old = imageSource.get.call(this);
        imageSource.set.call(this, URL.createObjectURL(new Blob([reply.body], { type: reply.type })));
        if (old.startsWith("blob:")) URL.revokeObjectURL(old);
      });
    },
  });
  window.Image = function (...size) {
    const picture = new RealImage(...size);
    let source = "";
    Object.defineProperty(picture, "src", {
      get() { return source; },
      set(value) {
        source = String(value);
        if (!source.startsWith("/api/panel.png")) { imageSource.set.call(picture, value); return; }
        whenReady.then(() => {
          drawPicture(false);
          if (picture.onload) picture.onload();
        }, () => { if (picture.onerror) picture.onerror(); });
      },
    });
    return picture;
  };

  // ------------------------------------------------------------- requests
  const realFetch = window.fetch.bind(window);
  // One request to the handler: its status, body (bytes) and type.
  function call(method, target, body) {
    const bytes = new TextEncoder().encode(body);
    const room = host._malloc(bytes.length + 1);
    host.HEAPU8.set(bytes, room);
    const status = host.ccall("web_request", "number", ["string", "string", "number", "number"],
      [method, target, room, bytes.length]);
    host._free(room);
    const start = host._web_reply_body();
    return { status, body: host.HEAPU8.slice(start, start + host._web_reply_length()),
             type: host.UTF8ToString(host._web_reply_type()) || "application/json" };
  }

  window.fetch = async function (input, init) {
    const target = typeof input === "string" ? input : input.url;
    if (!target.startsWith("/api/")) return realFetch(input, init);
    await whenReady;
    const method = (init && init.method) || "GET";
    const body = init && init.body != null ? String(init.body) : "";
    const reply = call(method, target, body);
    publish();
    return new Response(reply.body, { status: reply.status, headers: { "Content-Type": reply.type } });
  };

  // ------------------------------------------------------- dropped files
  // A scenario dropped on the page plays on the panel shown; a panel.cfg
  // dropped with its backgrounds and modules (the web build's side modules,
  // NAME.so: a .gau is a Windows program and cannot run here) replaces the
  // panel, the shipped modules standing in for those not dropped. Each drop
  // gets a folder of its own, so that a module dropped again is loaded
  // anew.
  let running = { panel: panelCfg, gauges: "/native", scenario: scenarioFile };
  let drops = 0;
  const shippedModules = () => Module.FS.readdir("/native").filter((name) => name.endsWith(".so"));

  async function takeFiles(files) {
    await whenReady;
    const FS = Module.FS;
    const folder = "/dropped-" + ++drops;
    FS.mkdir(folder);
    const windowsModules = files.filter((file) => /\.(gau|dll)$/i.test(file.name)).map((file) => file.name);
    const kept = files.filter((file) => !/\.(gau|dll)$/i.test(file.name) && !file.name.includes("/"));
    for (const file of kept)
      FS.writeFile(folder + "/" + file.name, new Uint8Array(await file.arrayBuffer()));
    const cfg = kept.find((file) => /\.cfg$/i.test(file.name));
    const scenario = kept.find((file) => /\.scenario$/i.test(file.name));
    const next = { ...running };
    if (cfg) {
      const dropped = new Set(kept.map((file) => file.name.toLowerCase()));
      for (const name of shippedModules())
        if (!dropped.has(name.toLowerCase())) FS.symlink("/native/" + name, folder + "/" + name);
      Object.assign(next, { panel: folder + "/" + cfg.name, gauges: folder, scenario: "" });
    }
    if (scenario) next.scenario = folder + "/" + scenario.name;
    const notes = [];
    if (windowsModules.length)
      notes.push(windowsModules.join(", ") + ": a .gau is a Windows program and cannot run in the page; " +
                 "drop the web build's side module NAME.so instead");
    if (cfg || scenario) {
      const error = host.UTF8ToString(host.ccall("web_start", "number", ["string", "string", "string"],
                                                 [next.panel, next.gauges, next.scenario]));
      if (error) notes.unshift("not loaded: " + error);
      else running = next;
      publish();
    } else if (!windowsModules.length) {
      notes.push("drop a panel.cfg (with its bitmaps and modules) or a .scenario file");
    }
    if (notes.length) setTimeout(() => { document.getElementById("status").textContent = notes.join(" \u00b7 "); }, 100);
  }
  document.addEventListener("dragover", (event) => { event.preventDefault(); });
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    takeFiles([...event.dataTransfer.files]);
  });

  // --------------------------------------------------------- the program
  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized() {
      try {
        // The host finds its modules in native/ beside its own bin/.
        Module.FS.mkdir("/bin");
        Module.FS.symlink("/bin/gaugehost", "/proc/self/exe");
        host = Module;
        const error = host.UTF8ToString(host.ccall("web_start", "number", ["string", "string", "string"], [panelCfg, "/native", scenarioFile]));
        if (error) throw new Error(error);
      } catch (error) {
        console.error("gaugehost: " + error.message);
        document.getElementById("status").textContent = "the panel cannot run: " + error.message;
        ready.reject(error);
        return;
      }
      ready.resolve();
      setInterval(() => { host._web_tick(); publish(); }, 1000 / PASSES_PER_SECOND);
    },
  };
})();
