// The page's worker: the library, compiled to WebAssembly, detects and converts here, so that
// the page stays responsive during a long search. The page ends a search by ending the worker.
//
// Asked {id, bytes, depth}: detects the chain for the first bytes, as the command does for a
// file, converts all of the bytes with it (what `ruskod -o -` writes), and where `ruskod -u`
// writes the text as UTF-8, that too (`utf8`, by the meaning of each byte), and answers
// {id, type: "result", ...}; during a long search it sends {id, type: "progress", tried, total}.
"use strict";

if (typeof createRuskodCore !== "function") importScripts("ruskod-core.js");

// The bytes converted at a time, through a buffer in the instance's memory.
const CONVERT_BLOCK = 1 << 20;

let current = 0; // the id of the request being answered, for its progress
const ready = createRuskodCore({
  onProgress(tried, total) {
    self.postMessage({ id: current, type: "progress", tried, total });
  },
});

// The instance, for whoever looks into the worker (the browser tests do).
ready.then((core) => {
  self.ruskodCore = core;
});

function readInt(core, address) {
  return new Int32Array(core.HEAPU8.buffer, address, 1)[0];
}

function readChain(core, address, layout) {
  const length = readInt(core, address);
  const steps = [];
  for (let k = 0; k < length; ++k) steps.push(readInt(core, address + 4 + 4 * k));
  return { steps, names: core.UTF8ToString(address + layout.names) };
}

function readExplanation(core, address, layout) {
  const field = (k) => readInt(core, address + 4 * k);
  const explanation = {
    searched: field(0) === 1,
    ranked: field(1) === 1,
    sampleLength: field(2),
    untouchedScore: field(3),
    chosenScore: field(4),
    chosen: field(5),
    candidates: [],
  };
  const count = field(6);
  for (let k = 0; k < count; ++k) {
    const at = address + layout.candidates + k * layout.candidate;
    explanation.candidates.push({ ...readChain(core, at, layout), score: readInt(core, at + layout.score) });
  }
  return explanation;
}

// Detects and converts `bytes`; every block taken from the instance's memory is given back.
function detect(core, bytes, depth) {
  const layout = {
    chain: core._ruskod_web_layout(0),
    names: core._ruskod_web_layout(1),
    candidate: core._ruskod_web_layout(2),
    score: core._ruskod_web_layout(3),
    explanation: core._ruskod_web_layout(4),
    candidates: core._ruskod_web_layout(5),
  };
  const detectLength = Math.min(bytes.length, 25000);
  const blocks = [];
  const take = (size) => {
    const address = core._malloc(Math.max(size, 1));
    if (address !== 0) blocks.push(address);
    return address;
  };
  try {
    const chunk = take(detectLength);
    const chain = take(layout.chain);
    const explanation = take(layout.explanation);
    const table = take(128);
    const block = take(Math.min(Math.max(bytes.length, 1), CONVERT_BLOCK));
    const again = take(layout.chain);
    const written = take(4);
    const needed = take(4);
    if (!chunk || !chain || !explanation || !table || !block || !again || !written || !needed) {
      return { result: -2, resultName: "out of memory" };
    }
    core.HEAPU8.set(bytes.subarray(0, detectLength), chunk);
    const result = core._ruskod_web_detect(chunk, detectLength, depth, chain, explanation);
    const answer = { result, resultName: core.UTF8ToString(core._ruskod_result_name(result)) };
    if (result < 0) return answer;
    answer.chain = readChain(core, chain, layout);
    answer.explanation = readExplanation(core, explanation, layout);
    if (core._ruskod_build_table(chain, table) !== 0) return { result: -3, resultName: "internal error" };
    const converted = new Uint8Array(bytes.length);
    for (let at = 0; at < bytes.length; at += CONVERT_BLOCK) {
      const part = bytes.subarray(at, Math.min(at + CONVERT_BLOCK, bytes.length));
      core.HEAPU8.set(part, block);
      if (core._ruskod_convert_buffer(block, part.length, table) !== 0) return { result: -3, resultName: "internal error" };
      converted.set(core.HEAPU8.subarray(block, block + part.length), at);
    }
    answer.converted = converted.buffer;
    // What -u writes: a text with a chain, and one with none that reads as CP866 (which only
    // ruskod_detect_utf8 tells; it searches again only for a text that does not read so).
    const utf8 = result === 1 || (result === 2 && core._ruskod_detect_utf8(chunk, detectLength, depth, again, written) === 2 &&
      readInt(core, written) === 1);
    if (utf8) {
      const out = take(3 * Math.min(Math.max(bytes.length, 1), CONVERT_BLOCK));
      if (!out) return { result: -2, resultName: "out of memory" };
      const parts = [];
      let total = 0;
      for (let at = 0; at < bytes.length; at += CONVERT_BLOCK) {
        const part = bytes.subarray(at, Math.min(at + CONVERT_BLOCK, bytes.length));
        core.HEAPU8.set(part, block);
        if (core._ruskod_convert_utf8(chain, block, part.length, out, 3 * CONVERT_BLOCK, needed) !== 0) {
          return { result: -3, resultName: "internal error" };
        }
        const length = readInt(core, needed) >>> 0;
        parts.push(core.HEAPU8.slice(out, out + length));
        total += length;
      }
      const whole = new Uint8Array(total);
      for (let at = 0, k = 0; k < parts.length; at += parts[k].length, ++k) whole.set(parts[k], at);
      answer.utf8 = whole.buffer;
    }
    return answer;
  } finally {
    for (const address of blocks) core._free(address);
  }
}

let queue = Promise.resolve();
self.onmessage = (event) => {
  const { id, bytes, depth } = event.data;
  queue = queue.then(async () => {
    const core = await ready;
    current = id;
    const started = performance.now();
    const answer = detect(core, new Uint8Array(bytes), depth);
    answer.milliseconds = performance.now() - started;
    self.postMessage({ id, type: "result", version: core.UTF8ToString(core._ruskod_version()), ...answer },
      [answer.converted, answer.utf8].filter(Boolean));
  }).catch((error) => {
    self.postMessage({ id, type: "result", result: -3, resultName: String(error) });
  });
};
