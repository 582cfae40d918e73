// The time of one detection by the library as WebAssembly in headless Chromium, in the page's
// worker: ruskod_detect_chain and ruskod_detect_explained on a file's first 25000 bytes at each
// depth asked, the median of repeated calls, as bench/library_timing.cpp takes them natively.
//
// Usage: node test/timing.mjs FILE [depth...] (depths 2 and 4 by default)
import fs from "node:fs";

import { servePage, startBrowser } from "./harness.mjs";

const [file, ...depthArguments] = process.argv.slice(2);
if (!file) {
  console.error("usage: node test/timing.mjs FILE [depth...]");
  process.exit(2);
}
const depths = depthArguments.length > 0 ? depthArguments.map(Number) : [2, 4];
const bytes = [...fs.readFileSync(file).subarray(0, 25000)];

const server = await servePage();
const browser = await startBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${server.origin}/index.html`);
  const version = await page.evaluate(() => navigator.userAgent.match(/Chrome\/[\d.]+/)?.[0]);
  // A file through the page starts the worker and its instance.
  await page.setInputFiles("#files", { name: "warm.txt", mimeType: "text/plain", buffer: Buffer.from("\xe0") });
  await page.locator(".result").first().waitFor();
  const worker = page.workers().at(-1);
  for (const depth of depths) {
    const figures = await worker.evaluate(
      ([text, depth]) => {
        const core = self.ruskodCore;
        const facts = self.ruskodFacts;
        const data = core._malloc(text.length);
        const chain = core._malloc(facts.chain.size);
        const explanation = core._malloc(facts.explanation.size);
        core.HEAPU8.set(text, data);
        // A worker's clock is coarse (0.1 ms), so each time is of as many calls as take 20 ms.
        const median = (call) => {
          let calls = 1;
          const batch = () => {
            const start = performance.now();
            for (let k = 0; k < calls; ++k) call();
            return performance.now() - start;
          };
          while (batch() < 20) calls *= 2;
          const times = [];
          let spent = 0;
          while (times.length < 5 || spent < 500) {
            const time = batch();
            times.push(time / calls);
            spent += time;
          }
          return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
        };
        const plain = median(() => core._ruskod_detect_chain(data, text.length, depth, chain));
        const explained = median(() => core._ruskod_web_detect(data, text.length, depth, chain, explanation));
        const names = core.UTF8ToString(chain + facts.chain.names);
        [data, chain, explanation].forEach((block) => core._free(block));
        return { plain, explained, names };
      },
      [bytes, depth],
    );
    console.log(
      `browser depth ${depth}: ruskod_detect_chain ${figures.plain.toFixed(3)} ms, ` +
        `ruskod_detect_explained ${figures.explained.toFixed(3)} ms (${figures.names}; ${version})`,
    );
  }
} finally {
  await browser.close();
  server.stop();
}
