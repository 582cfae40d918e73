// The page: files and pasted text handed to the worker, which runs the library; results shown
// with their restored text, their downloads and the scores behind the chain chosen.
"use strict";

(() => {
  const SHOWN_LIMIT = 100000; // characters of a restored text shown in the page
  const BUSY_DELAY = 300; // milliseconds a search runs before its progress is shown

  // The four code pages by the library's names, with the names the browser's decoder knows.
  const PAGES = [
    { name: "alt", label: "CP866", decoder: "ibm866" },
    { name: "koi", label: "KOI8-R", decoder: "koi8-r" },
    { name: "win", label: "Windows-1251", decoder: "windows-1251" },
    { name: "iso", label: "ISO-8859-5", decoder: "iso-8859-5" },
  ];
  // Each page's character for each byte, and the byte for each character, from the decoder.
  for (const page of PAGES) {
    const all = new Uint8Array(256).map((_, k) => k);
    page.chars = Array.from(new TextDecoder(page.decoder).decode(all));
    page.bytes = new Map();
    page.chars.forEach((char, byte) => {
      if (!page.bytes.has(char)) page.bytes.set(char, byte);
    });
  }
  const CP866 = new TextDecoder("ibm866");
  // A pasted text's own characters, as the UTF-8 bytes a file of them holds: tried first.
  const UTF8_PAGE = { name: "utf8", label: "UTF-8" };

  const $ = (id) => document.getElementById(id);
  const element = (tag, properties = {}, ...children) => {
    const node = Object.assign(document.createElement(tag), properties);
    for (const child of children) if (child !== null && child !== undefined) node.append(child);
    return node;
  };

  // Depths 1 to 10, each with the number of chains it tries: 12 x 11^(k-1) of each length k.
  let chains = 0;
  for (let depth = 1; depth <= 10; ++depth) {
    chains += 12 * 11 ** (depth - 1);
    const option = element(
      "option",
      { value: String(depth) },
      `${depth}: ${chains.toLocaleString("en")} chain${chains === 1 ? "" : "s"}`,
    );
    if (depth === 2) option.selected = true;
    $("depth").append(option);
  }

  // ---- The worker, and the requests it answers one after another.
  let worker = null;
  let nextId = 1;
  const pending = new Map(); // id -> {resolve, reject, onProgress}
  let busyTimer = 0;

  function workerSource() {
    const inline = document.getElementById("ruskod-worker");
    if (!inline) return "worker.js";
    return URL.createObjectURL(new Blob([inline.textContent], { type: "text/javascript" }));
  }

  function startWorker() {
    worker = new Worker(workerSource());
    worker.onmessage = (event) => {
      const message = event.data;
      const request = pending.get(message.id);
      if (!request) return;
      if (message.type === "progress") {
        request.onProgress(message.tried, message.total);
        return;
      }
      pending.delete(message.id);
      if (message.version) $("version").textContent = message.version;
      request.resolve(message);
      updateBusy();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      failAll(new Error(`the worker failed: ${event.message || "no message"}`));
    };
  }

  function failAll(error) {
    const requests = [...pending.values()];
    pending.clear();
    if (worker) worker.terminate();
    worker = null;
    for (const request of requests) request.reject(error);
    updateBusy();
  }

  // Asks the worker to detect and convert `bytes` at `depth`; `onProgress(tried, total)` is told
  // how a long search goes.
  function detect(bytes, depth, label, onProgress = () => {}) {
    if (!worker) startWorker();
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, label, onProgress });
      const copy = bytes.slice().buffer;
      worker.postMessage({ id, bytes: copy, depth, throughUtf8: $("through-utf8").checked }, [copy]);
      updateBusy();
    });
  }

  class Cancelled extends Error {}

  function updateBusy() {
    clearTimeout(busyTimer);
    if (pending.size === 0) {
      $("busy").hidden = true;
      return;
    }
    if ($("busy").hidden)
      busyTimer = setTimeout(() => {
        if (pending.size > 0) $("busy").hidden = false;
      }, BUSY_DELAY);
    const first = pending.values().next().value;
    $("busy-text").textContent =
      `Searching ${first.label}` + (pending.size > 1 ? ` (${pending.size - 1} more waiting)` : "") + "…";
  }

  function showProgress(label, tried, total) {
    const progress = $("progress");
    progress.max = total;
    progress.value = tried;
    $("busy-text").textContent =
      `Searching ${label}: ${Math.floor((100 * tried) / total)}% of ${total.toLocaleString("en")} chains…`;
  }

  $("cancel").addEventListener("click", () => {
    failAll(new Cancelled("cancelled"));
    $("progress").removeAttribute("value");
  });

  // ---- Results.
  function outcomeText(answer) {
    if (answer.kind !== "CHAIN_FOUND") return answer.resultName;
    const found = `chain found: ${answer.chain.names}`;
    if (!answer.notFitting) return found;
    return `${found}, but the bytes from offset ${answer.notFitting.offset.toLocaleString("en")} on do not fit it`;
  }

  function outcomeOf(answer) {
    return answer.kind === "CHAIN_FOUND" ? "chain found" : answer.resultName;
  }

  function download(bytes, name, text) {
    const link = element("a", { className: "button", download: name, textContent: text });
    link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    return link;
  }

  function baseName(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) : name;
  }

  // A chain's names, each kept on one line, one space apart, so that a long chain wraps between steps.
  function stepsOf(names) {
    return names
      .split(" ")
      .flatMap((name, k) => [k > 0 ? " " : null, element("span", { className: "step" }, name)])
      .filter((n) => n !== null);
  }

  // The bar chart of the scores: the untouched text and the best chains, the one chosen marked.
  function chart(answer) {
    const explanation = answer.explanation;
    if (!explanation || !explanation.searched) return null;
    const rows = [
      { label: "the text as it is", score: explanation.untouchedScore, chosen: answer.kind === "NO_RECODING_NEEDED" },
    ];
    explanation.candidates.forEach((candidate, k) => {
      rows.push({ label: candidate.names, score: candidate.score, chosen: k === explanation.chosen });
    });
    if (answer.kind === "CHAIN_FOUND" && explanation.chosen < 0) {
      rows.push({ label: answer.chain.names, score: explanation.chosenScore, chosen: true });
    }
    const scores = rows.map((row) => row.score);
    const high = Math.max(...scores);
    const low = Math.min(...scores);
    const floor = low - Math.max((high - low) * 0.15, 20);
    const table = element("table", { className: "chart" });
    table.append(
      element(
        "caption",
        {},
        explanation.throughUtf8
          ? `The best chain of each kind (as many recodings and steps through UTF-8), the best ${explanation.candidates.length}, and the untouched text`
          : explanation.ranked
            ? `The best ${explanation.candidates.length} chains of all tried, and the untouched text`
            : "Deep searches score only the chains that can win: the chain chosen and the untouched text",
        element(
          "span",
          { className: "note" },
          ` (scores of a sample of ${explanation.sampleLength} characters, a chain's less 20 × (its steps + 1); higher reads more like Russian)`,
        ),
      ),
    );
    const body = element("tbody");
    for (const row of rows) {
      const share = high === floor ? 100 : (100 * (row.score - floor)) / (high - floor);
      const bar = element("span", { className: "bar" });
      bar.style.width = `${Math.max(share, 1).toFixed(1)}%`;
      const track = element("span", { className: "track" }, bar);
      track.setAttribute("aria-hidden", "true");
      const tr = element(
        "tr",
        { className: row.chosen ? "chosen" : "" },
        element(
          "th",
          { scope: "row" },
          ...stepsOf(row.label),
          row.chosen ? element("span", { className: "mark" }, " ✓ chosen") : null,
        ),
        element("td", {}, track),
        element("td", { className: "score" }, String(row.score)),
      );
      if (row.chosen) tr.dataset.chosen = "true";
      body.append(tr);
    }
    table.append(body);
    return element("details", { className: "why", open: true }, element("summary", {}, "Why this chain"), table);
  }

  // The text restored: the UTF-8 that `ruskod -u` writes where it writes the text (by the meaning
  // of each byte, so that typography and ё survive), else from `converted` (CP866 bytes; a UTF-8
  // file's own bytes), as shown.
  function restoredText(answer, converted) {
    if (answer.kind === "BINARY_DATA") return null;
    if (answer.utf8) converted = new Uint8Array(answer.utf8);
    // A chain through UTF-8 that a later part does not fit: nothing it writes is whole.
    if (!converted) return null;
    const decoder = answer.utf8 || answer.kind === "UTF8_TEXT" ? new TextDecoder("utf-8") : CP866;
    const text = decoder.decode(converted.subarray(0, SHOWN_LIMIT * 4));
    return text.length > SHOWN_LIMIT
      ? { text: text.slice(0, SHOWN_LIMIT), cut: true }
      : { text, cut: converted.length > SHOWN_LIMIT * 4 };
  }

  function restoredBlock(id, restored) {
    if (!restored) return null;
    const area = element("textarea", {
      id,
      className: "restored",
      readOnly: true,
      rows: 8,
      spellcheck: false,
      value: restored.text,
    });
    const copy = element("button", { type: "button", textContent: "Copy" });
    copy.addEventListener("click", async () => {
      area.select();
      try {
        await navigator.clipboard.writeText(area.value);
        copy.textContent = "Copied";
      } catch {
        document.execCommand("copy");
      }
    });
    return element(
      "div",
      { className: "restored-block" },
      element("label", { htmlFor: id }, restored.cut ? `Restored text (the start)` : "Restored text"),
      area,
      copy,
    );
  }

  let resultCount = 0;
  function addResult(title, answer, extra) {
    $("no-results").hidden = true;
    const item = element("li", { className: "result", tabIndex: -1 });
    item.dataset.result = String(answer.result);
    item.append(element("h3", {}, title));
    const outcome = element("p", { className: "outcome" }, outcomeText(answer));
    outcome.dataset.outcome = outcomeOf(answer);
    outcome.dataset.chain = answer.chain ? answer.chain.names : "";
    item.append(outcome);
    for (const node of extra) if (node) item.append(node);
    $("results").prepend(item);
    return item;
  }

  function addFailure(title, error) {
    $("no-results").hidden = true;
    const item = element("li", { className: "result failed", tabIndex: -1 });
    item.dataset.result = error instanceof Cancelled ? "cancelled" : "failed";
    item.append(
      element("h3", {}, title),
      element(
        "p",
        { className: "outcome" },
        error instanceof Cancelled ? "search cancelled" : `failed: ${error.message}`,
      ),
    );
    $("results").prepend(item);
  }

  // ---- Files.
  async function restoreFile(file) {
    const depth = Number($("depth").value);
    const bytes = new Uint8Array(await file.arrayBuffer());
    let answer;
    try {
      answer = await detect(bytes, depth, file.name, (tried, total) => showProgress(file.name, tried, total));
    } catch (error) {
      addFailure(file.name, error);
      return;
    }
    if (answer.failed) {
      addFailure(file.name, new Error(answer.resultName));
      return;
    }
    // CP866 for a chain of recodings alone; a chain through UTF-8 is written in UTF-8 only.
    const converted = answer.converted ? new Uint8Array(answer.converted) : null;
    const id = `restored-${++resultCount}`;
    const restored = restoredText(answer, converted);
    const downloads = element("p", { className: "downloads" });
    const unchanged =
      answer.kind !== "CHAIN_FOUND" && answer.kind !== "NO_RECODING_NEEDED" && answer.kind !== "NO_RUSSIAN_TEXT";
    if (converted) {
      const cp866 = download(
        converted,
        `${baseName(file.name)}.cp866.txt`,
        unchanged ? "Save it unchanged" : "Save in CP866",
      );
      cp866.dataset.kind = "cp866";
      cp866.download = unchanged ? file.name : cp866.download;
      downloads.append(cp866);
    }
    // In UTF-8 as `ruskod -u` writes it, and a UTF-8 file as it is; nothing for a file -u leaves
    // as it is, whose bytes no code page here reads.
    if (answer.utf8 || answer.kind === "UTF8_TEXT") {
      const utf8 = answer.utf8 ? new Uint8Array(answer.utf8) : converted;
      const link = download(utf8, `${baseName(file.name)}.utf8.txt`, "Save in UTF-8");
      link.dataset.kind = "utf8";
      downloads.append(" ", link);
    }
    const note = element(
      "p",
      { className: "note" },
      `${bytes.length.toLocaleString("en")} bytes, depth ${depth}, ${answer.milliseconds.toFixed(1)} ms`,
    );
    addResult(file.name, answer, [note, restoredBlock(id, restored), downloads, chart(answer)]);
  }

  async function restoreFiles(files) {
    await Promise.all([...files].map((file) => restoreFile(file)));
  }

  $("files").addEventListener("change", (event) => {
    restoreFiles(event.target.files);
    event.target.value = "";
  });
  const drop = $("drop");
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    restoreFiles(event.dataTransfer.files);
  });

  // ---- Pasted text: the characters turned back into the bytes of the page they were shown in.
  function encode(text, page) {
    const chars = Array.from(text);
    const bytes = new Uint8Array(chars.length);
    const missing = new Set();
    chars.forEach((char, k) => {
      const byte = page.bytes.get(char);
      if (byte === undefined) missing.add(char);
      else bytes[k] = byte;
    });
    return { bytes, missing: [...missing] };
  }

  // Of the pages tried, the one whose answer reads best: a text that detection settles as
  // needing no recoding without a search, then the highest score of the chain chosen.
  function rank(answer) {
    if (answer.kind === "NO_RECODING_NEEDED" && !answer.explanation.searched) return Infinity;
    if (answer.explanation && answer.explanation.searched) return answer.explanation.chosenScore;
    return -Infinity;
  }

  async function restorePasted() {
    const text = $("paste").value;
    if (text === "") {
      $("paste").focus();
      return;
    }
    const depth = Number($("depth").value);
    const shownAs = $("shown-as").value;
    const tried = [];
    // The text's own characters first, as UTF-8 bytes: what went through UTF-8 in a wrong page
    // (РџСЂРёРІРµС‚, Ïðèâåò) comes back from them through UTF-8.
    if ((shownAs === "auto" && $("through-utf8").checked) || shownAs === "utf8") {
      tried.push({ page: UTF8_PAGE, bytes: new TextEncoder().encode(text), missing: [] });
    }
    for (const page of PAGES.filter((p) => shownAs === "auto" || p.name === shownAs)) {
      const { bytes, missing } = encode(text, page);
      tried.push({ page, bytes, missing });
    }
    const runs = tried
      .filter((t) => t.missing.length === 0)
      .map(async (t) => {
        try {
          t.answer = await detect(t.bytes, depth, `the text as ${t.page.label}`, (done, total) =>
            showProgress(`the text as ${t.page.label}`, done, total),
          );
        } catch (error) {
          t.error = error;
        }
      });
    await Promise.all(runs);
    const title = `Pasted text (${Array.from(text).length.toLocaleString("en")} characters)`;
    const cancelled = tried.find((t) => t.error);
    if (cancelled) {
      addFailure(title, cancelled.error);
      return;
    }
    const answered = tried.filter((t) => t.answer && !t.answer.failed);
    if (answered.length === 0) {
      const item = addResult(title, { kind: "UNENCODABLE", resultName: "no code page holds every character" }, [
        element(
          "p",
          {},
          "Characters that none of the pages tried has: " +
            [...new Set(tried.flatMap((t) => t.missing))].slice(0, 20).join(" "),
        ),
      ]);
      item.dataset.result = "unencodable";
      return;
    }
    // The text's own characters as UTF-8 first: a chain found through UTF-8 from them is taken;
    // else the page whose answer reads best.
    let best = answered.find((t) => t.page === UTF8_PAGE && t.answer.kind === "CHAIN_FOUND");
    if (!best) {
      best = answered[0];
      for (const t of answered) if (rank(t.answer) > rank(best.answer)) best = t;
    }
    const table = element(
      "table",
      { className: "pages" },
      element("caption", {}, "The text read back as the bytes of each code page"),
      element(
        "thead",
        {},
        element(
          "tr",
          {},
          ...["Shown as", "Holds every character", "Outcome", "Score"].map((h) => element("th", { scope: "col" }, h)),
        ),
      ),
    );
    const body = element("tbody");
    for (const t of tried) {
      const row = element(
        "tr",
        { className: t === best ? "chosen" : "" },
        element(
          "th",
          { scope: "row" },
          t.page.label,
          t === best ? element("span", { className: "mark" }, " ✓ best") : null,
        ),
        element("td", {}, t.missing.length === 0 ? "yes" : `no (${t.missing.slice(0, 5).join(" ")})`),
        element("td", {}, t.answer ? outcomeText(t.answer) : "—"),
        element(
          "td",
          { className: "score" },
          t.answer && t.answer.explanation && t.answer.explanation.searched
            ? String(t.answer.explanation.chosenScore)
            : "—",
        ),
      );
      row.dataset.page = t.page.name;
      body.append(row);
    }
    table.append(body);
    const converted = best.answer.converted ? new Uint8Array(best.answer.converted) : null;
    const restored = restoredText(best.answer, converted);
    const id = `restored-${++resultCount}`;
    const item = addResult(title, best.answer, [
      element("p", { className: "shown-as" }, `read as ${best.page.label}`),
      restoredBlock(id, restored),
      tried.length > 1 ? table : null,
      chart(best.answer),
    ]);
    item.dataset.page = best.page.name;
  }

  $("restore").addEventListener("click", () => restorePasted());
})();
