// The page's worker: the library, compiled to WebAssembly, detects and converts here, so that
// the page stays responsive during a long search. The page ends a search by ending the worker.
//
// Asked {id, bytes, depth, throughUtf8}: detects the chain for the first bytes, as the command does
// for a file (with `throughUtf8` as `ruskod -u` does, its chains passing through UTF-8 too),
// converts all of the bytes with it (what `ruskod -o -` writes, for a chain of recodings alone),
// and where `ruskod -u` writes the text as UTF-8, that too (`utf8`), and answers
// {id, type: "result", result, kind, resultName, failed, chain, explanation, converted, utf8,
// notFitting, ...}, where `kind` names the result as the library does without RUSKOD_
// ("CHAIN_FOUND", ...), `failed` says whether it is an error, and `notFitting` gives the offset from
// which a later part of the bytes does not fit a chain through UTF-8 (then there is no `utf8`);
// during a long search it sends {id, type: "progress", tried, total}.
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

// The instance and the facts of the library it holds (ruskod_web_facts in bridge.cpp: the
// records' sizes and offsets, the limits, the results by name), the one way this worker knows
// them; for whoever looks into the worker too (the browser tests do).
const facts = ready.then((core) => {
  self.ruskodCore = core;
  self.ruskodFacts = JSON.parse(core.UTF8ToString(core._ruskod_web_facts()));
  return self.ruskodFacts;
});

function readInt(core, address) {
  return new Int32Array(core.HEAPU8.buffer, address, 1)[0];
}

function readChain(core, facts, address) {
  const length = readInt(core, address + facts.chain.length);
  const steps = [];
  for (let k = 0; k < length; ++k) steps.push(readInt(core, address + facts.chain.steps + 4 * k));
  return { steps, names: core.UTF8ToString(address + facts.chain.names) };
}

function readExplanation(core, facts, address) {
  const field = (name) => readInt(core, address + facts.explanation[name]);
  const explanation = {
    searched: field("searched") === 1,
    ranked: field("ranked") === 1,
    sampleLength: field("sampleLength"),
    untouchedScore: field("untouchedScore"),
    chosenScore: field("chosenScore"),
    chosen: field("chosen"),
    candidates: [],
  };
  for (let k = 0; k < field("count"); ++k) {
    const at = address + facts.explanation.candidates + k * facts.candidate.size;
    explanation.candidates.push({
      ...readChain(core, facts, at + facts.candidate.chain),
      score: readInt(core, at + facts.candidate.score),
    });
  }
  return explanation;
}

// The answer for `result`: its value, its name in the library's results ("CHAIN_FOUND", ...),
// its phrase, and whether it is an error.
function answerOf(core, facts, result) {
  const kind = Object.keys(facts.results).find((name) => facts.results[name] === result) ?? "UNKNOWN";
  const resultName = core.UTF8ToString(core._ruskod_result_name(result));
  return { result, kind, resultName, failed: result < 0 };
}

// Detects and converts `bytes`; every block taken from the instance's memory is given back.
function detect(core, facts, bytes, depth) {
  const detectLength = Math.min(bytes.length, facts.detectLimit);
  const blocks = [];
  const take = (size) => {
    const address = core._malloc(Math.max(size, 1));
    if (address !== 0) blocks.push(address);
    return address;
  };
  try {
    const chunk = take(detectLength);
    const chain = take(facts.chain.size);
    const explanation = take(facts.explanation.size);
    const table = take(facts.table.size);
    const block = take(Math.min(Math.max(bytes.length, 1), CONVERT_BLOCK));
    const again = take(facts.chain.size);
    const written = take(4);
    const needed = take(4);
    if (!chunk || !chain || !explanation || !table || !block || !again || !written || !needed) {
      return answerOf(core, facts, facts.results.OUT_OF_MEMORY);
    }
    core.HEAPU8.set(bytes.subarray(0, detectLength), chunk);
    const answer = answerOf(core, facts, core._ruskod_web_detect(chunk, detectLength, depth, chain, explanation));
    if (answer.failed) return answer;
    answer.chain = readChain(core, facts, chain);
    answer.explanation = readExplanation(core, facts, explanation);
    const built = core._ruskod_build_table(chain, table);
    if (built !== facts.results.OK) return answerOf(core, facts, built);
    const converted = new Uint8Array(bytes.length);
    for (let at = 0; at < bytes.length; at += CONVERT_BLOCK) {
      const part = bytes.subarray(at, Math.min(at + CONVERT_BLOCK, bytes.length));
      core.HEAPU8.set(part, block);
      const done = core._ruskod_convert_buffer(block, part.length, table);
      if (done !== facts.results.OK) return answerOf(core, facts, done);
      converted.set(core.HEAPU8.subarray(block, block + part.length), at);
    }
    answer.converted = converted.buffer;
    // What -u writes: a text with a chain, and one with none that reads as CP866 (which only
    // ruskod_detect_utf8 tells; it searches again only for a text that does not read so).
    const utf8 =
      answer.result === facts.results.CHAIN_FOUND ||
      (answer.result === facts.results.NO_RECODING_NEEDED &&
        core._ruskod_detect_utf8(chunk, detectLength, depth, again, written) === facts.results.NO_RECODING_NEEDED &&
        readInt(core, written) === 1);
    if (utf8) {
      const room = facts.utf8MaxBytes * CONVERT_BLOCK;
      const out = take(facts.utf8MaxBytes * Math.min(Math.max(bytes.length, 1), CONVERT_BLOCK));
      if (!out) return answerOf(core, facts, facts.results.OUT_OF_MEMORY);
      const parts = [];
      let total = 0;
      for (let at = 0; at < bytes.length; at += CONVERT_BLOCK) {
        const part = bytes.subarray(at, Math.min(at + CONVERT_BLOCK, bytes.length));
        core.HEAPU8.set(part, block);
        const done = core._ruskod_convert_utf8(chain, block, part.length, out, room, needed);
        if (done !== facts.results.OK) return answerOf(core, facts, done);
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

function readSteps(core, facts, address) {
  const length = readInt(core, address + facts.steps.length);
  const steps = [];
  for (let k = 0; k < length; ++k) steps.push(readInt(core, address + facts.steps.steps + 4 * k));
  return {
    steps,
    names: core.UTF8ToString(address + facts.steps.names),
    leavesUtf8: readInt(core, address + facts.steps.leavesUtf8) === 1,
    written: readInt(core, address + facts.steps.written) === 1,
  };
}

function readUtf8Explanation(core, facts, address) {
  const field = (name) => readInt(core, address + facts.utf8Explanation[name]);
  const explanation = {
    searched: field("searched") === 1,
    throughUtf8: true,
    sampleLength: field("sampleLength"),
    untouchedScore: field("untouchedScore"),
    chosenScore: field("chosenScore"),
    chosen: field("chosen"),
    candidates: [],
  };
  for (let k = 0; k < field("count"); ++k) {
    const at = address + facts.utf8Explanation.candidates + k * facts.stepsCandidate.size;
    explanation.candidates.push({
      ...readSteps(core, facts, at + facts.stepsCandidate.steps),
      score: readInt(core, at + facts.stepsCandidate.score),
    });
  }
  return explanation;
}

// Detects `bytes` through UTF-8 and writes them as `ruskod -u` does; every block taken from the
// instance's memory is given back.
function detectThroughUtf8(core, facts, bytes, depth) {
  const detectLength = Math.min(bytes.length, facts.detectLimit);
  const blockLength = Math.min(Math.max(bytes.length, 1), CONVERT_BLOCK);
  const room = facts.utf8MaxBytes * (blockLength + facts.utf8Writer.slack);
  const blocks = [];
  const take = (size) => {
    const address = core._malloc(Math.max(size, 1));
    if (address !== 0) blocks.push(address);
    return address;
  };
  try {
    const chunk = take(detectLength);
    const steps = take(facts.steps.size);
    const explanation = take(facts.utf8Explanation.size);
    const table = take(facts.table.size);
    const block = take(blockLength);
    const writer = take(facts.utf8Writer.size);
    const out = take(room);
    const numbers = take(16); // the written length, and the offset that does not fit
    if (!chunk || !steps || !explanation || !table || !block || !writer || !out || !numbers) {
      return answerOf(core, facts, facts.results.OUT_OF_MEMORY);
    }
    core.HEAPU8.set(bytes.subarray(0, detectLength), chunk);
    const answer = answerOf(
      core,
      facts,
      core._ruskod_web_detect_through_utf8(chunk, detectLength, depth, steps, explanation),
    );
    if (answer.failed) return answer;
    answer.chain = readSteps(core, facts, steps);
    answer.explanation = readUtf8Explanation(core, facts, explanation);
    // What `ruskod -o -` writes, for a chain of recodings alone (a chain through UTF-8 is written in
    // UTF-8 only): the bytes converted, or as they are for no chain.
    const stepIds = answer.chain.steps;
    if (stepIds.every((id) => id < 12)) {
      const ids = take(4 * Math.max(stepIds.length, 1));
      if (!ids) return answerOf(core, facts, facts.results.OUT_OF_MEMORY);
      new Int32Array(core.HEAPU8.buffer, ids, stepIds.length).set(stepIds);
      const built = core._ruskod_compose_table(ids, stepIds.length, table);
      if (built !== facts.results.OK) return answerOf(core, facts, built);
      const converted = new Uint8Array(bytes.length);
      for (let at = 0; at < bytes.length; at += CONVERT_BLOCK) {
        const part = bytes.subarray(at, Math.min(at + CONVERT_BLOCK, bytes.length));
        core.HEAPU8.set(part, block);
        const done = core._ruskod_convert_buffer(block, part.length, table);
        if (done !== facts.results.OK) return answerOf(core, facts, done);
        converted.set(core.HEAPU8.subarray(block, block + part.length), at);
      }
      answer.converted = converted.buffer;
    }
    if (!answer.chain.written) return answer;
    // What `ruskod -u` writes, block by block, a sequence cut at a block's end carried into the next.
    const started = core._ruskod_utf8_writer_start(writer, steps);
    if (started !== facts.results.OK) return answerOf(core, facts, started);
    const parts = [];
    let total = 0;
    for (let at = 0; at === 0 || at < bytes.length; at += CONVERT_BLOCK) {
      const part = bytes.subarray(at, Math.min(at + CONVERT_BLOCK, bytes.length));
      core.HEAPU8.set(part, block);
      const last = at + CONVERT_BLOCK >= bytes.length ? 1 : 0;
      const done = core._ruskod_utf8_writer_write(writer, block, part.length, last, out, room, numbers, numbers + 8);
      if (done === facts.results.DOES_NOT_FIT) {
        const offset = new BigUint64Array(core.HEAPU8.buffer, numbers + 8, 1)[0];
        answer.notFitting = { offset: Number(offset) };
        return answer;
      }
      if (done !== facts.results.OK) return answerOf(core, facts, done);
      const length = readInt(core, numbers) >>> 0;
      parts.push(core.HEAPU8.slice(out, out + length));
      total += length;
    }
    const whole = new Uint8Array(total);
    for (let at = 0, k = 0; k < parts.length; at += parts[k].length, ++k) whole.set(parts[k], at);
    answer.utf8 = whole.buffer;
    return answer;
  } finally {
    for (const address of blocks) core._free(address);
  }
}

let queue = Promise.resolve();
self.onmessage = (event) => {
  const { id, bytes, depth, throughUtf8 } = event.data;
  queue = queue
    .then(async () => {
      const core = await ready;
      current = id;
      const started = performance.now();
      const search = throughUtf8 ? detectThroughUtf8 : detect;
      const answer = search(core, await facts, new Uint8Array(bytes), depth);
      answer.milliseconds = performance.now() - started;
      self.postMessage(
        { id, type: "result", version: core.UTF8ToString(core._ruskod_version()), ...answer },
        [answer.converted, answer.utf8].filter(Boolean),
      );
    })
    .catch((error) => {
      // A failure of the worker itself, the instance's loading among them: no result of the library.
      self.postMessage({ id, type: "result", kind: "FAILED", resultName: String(error), failed: true });
    });
};
