// What the browser tests and the timing share: the page served on 127.0.0.1 by Python's static
// server, headless Chromium driven by playwright-core, and the command line run on the same bytes.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

export const SOURCE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// The page as built by emcmake, and the command as built by the README's command.
export const WEB_BUILD = path.resolve(process.env.RUSKOD_WEB_BUILD ?? path.join(SOURCE, "build-web"), "web");
export const RUSKOD = path.resolve(process.env.RUSKOD_BINARY ?? path.join(SOURCE, "build", "ruskod"));

// The browser: RUSKOD_CHROMIUM, else the first chromium on PATH; null when there is none.
export function findChromium() {
  if (process.env.RUSKOD_CHROMIUM) return process.env.RUSKOD_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

// Serves the built page on 127.0.0.1 at a port the system picks; resolves to its origin.
export async function servePage() {
  const server = spawn("python3", ["-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", WEB_BUILD, "0"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const origin = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error(`the server did not start: ${seen}`)), 10000);
    server.stdout.on("data", (data) => {
      seen += data;
      const match = /port (\d+)/.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(`http://127.0.0.1:${match[1]}`);
      }
    });
    server.on("exit", (code) => reject(new Error(`the server ended with ${code}: ${seen}`)));
  });
  server.stderr.resume();
  return { origin, stop: () => server.kill() };
}

// Headless Chromium with a new empty profile and nothing that reaches out on its own. The sandbox
// stays on but for root, which Chromium refuses to sandbox.
export async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "ruskod-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    acceptDownloads: true,
    viewport: { width: 900, height: 900 },
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The command on `file` at `depth`: the bytes `ruskod -o -` writes, and its report line read as
// the page names the outcomes: {outcome, chain}.
export function commandAnswer(file, depth) {
  const run = spawnSync(RUSKOD, ["-n", String(depth), "-o", "-", file], { maxBuffer: 1 << 28 });
  if (run.status !== 0) throw new Error(`ruskod -n ${depth} -o - ${file}: status ${run.status}: ${run.stderr}`);
  const line = run.stderr.toString("utf8").split("\n")[1] ?? "";
  const report = line.slice(file.length + 2);
  const outcomes = {
    "no recoding seems to be necessary": "no recoding needed",
    "no Russian text found": "no Russian text",
    "UTF-8 text, left unchanged": "UTF-8 text",
    "binary data, left unchanged": "binary data",
  };
  const found = /^the decoding sequence seems to be: (.*) $/.exec(report);
  if (found) return { bytes: run.stdout, outcome: "chain found", chain: found[1] };
  if (!(report in outcomes)) throw new Error(`an unknown report line: ${line}`);
  return { bytes: run.stdout, outcome: outcomes[report], chain: "" };
}

// The command on `file` at `depth` with -u, which searches through UTF-8: {outcome, chain} as
// commandAnswer reads them, " (written as UTF-8)" taken off its report line.
export function commandAnswerUtf8(file, depth) {
  const run = spawnSync(RUSKOD, ["-n", String(depth), "-u", "-o", "/dev/null", file], { maxBuffer: 1 << 28 });
  if (run.status !== 0) throw new Error(`ruskod -n ${depth} -u ${file}: status ${run.status}: ${run.stderr}`);
  const line = run.stderr.toString("utf8").split("\n")[1] ?? "";
  const report = line.slice(file.length + 2).replace(/ ?\(written as UTF-8\)$/, "");
  const found = /^the decoding sequence seems to be: (.*)$/.exec(report);
  if (found) return { outcome: "chain found", chain: found[1].trimEnd() };
  const outcomes = {
    "no recoding seems to be necessary": "no recoding needed",
    "no Russian text found": "no Russian text",
    "UTF-8 text, left unchanged": "UTF-8 text",
    "binary data, left unchanged": "binary data",
  };
  if (!(report in outcomes)) throw new Error(`an unknown report line: ${line}`);
  return { outcome: outcomes[report], chain: "" };
}

// The bytes `ruskod -u -o -` writes for `file` at `depth`.
export function commandUtf8(file, depth) {
  const run = spawnSync(RUSKOD, ["-n", String(depth), "-u", "-o", "-", file], { maxBuffer: 1 << 28 });
  if (run.status !== 0) throw new Error(`ruskod -n ${depth} -u -o - ${file}: status ${run.status}: ${run.stderr}`);
  return run.stdout;
}

// Converts `bytes` with iconv from one code page to another, as iconv names them.
export function iconv(bytes, from, to) {
  return execFileSync("iconv", ["-f", from, "-t", to], { input: bytes, maxBuffer: 1 << 28 });
}
