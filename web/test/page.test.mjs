// The page in headless Chromium, served on 127.0.0.1 and opened from disk: each outcome and
// chain as the command reports it on the same bytes (with -u, as the page searches through UTF-8
// unless told not to), each download byte for byte what `ruskod -o -` and `ruskod -u -o -` write,
// texts that went through UTF-8 in a wrong page, pasted text, cancelling a deep search, running
// out of memory, and no request beyond the page's own origin.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import {
  SOURCE,
  WEB_BUILD,
  commandAnswer,
  commandAnswerUtf8,
  commandUtf8,
  findChromium,
  iconv,
  servePage,
  startBrowser,
} from "./harness.mjs";

const DATA = path.join(SOURCE, "tests", "data");
const missing = !findChromium()
  ? "no chromium (set RUSKOD_CHROMIUM)"
  : !fs.existsSync(path.join(WEB_BUILD, "ruskod.html"))
    ? `no page built in ${WEB_BUILD}`
    : false;

// `bytes` read in a Windows page by a program that saved them again as UTF-8; an undefined byte
// read as the C1 control of its value, as browsers do.
function readAs(bytes, page) {
  const decoder = new TextDecoder(page);
  return Buffer.from(
    [...bytes]
      .map((b) => (page === "windows-1251" && b === 0x98 ? "\u0098" : decoder.decode(Uint8Array.of(b))))
      .join(""),
  );
}

// The test files, made from the golden texts (which are UTF-8, named by the chain that repairs
// them) with iconv, and the start of a PNG file.
function makeFiles(dir) {
  const golden = (name) => fs.readFileSync(path.join(DATA, name));
  const files = {
    // KOI8-R: one recoding, koi->alt.
    "letter.txt": { bytes: iconv(golden("letter.koi-alt.txt"), "UTF-8", "KOI8-R"), depth: 2, golden: "koi->alt" },
    // Windows-1251 taken for KOI8-R and converted to CP866: alt->koi win->alt, searched at depth 3.
    "manual.txt": {
      bytes: iconv(iconv(golden("manual.alt-koi+win-alt.txt"), "UTF-8", "CP1251"), "KOI8-R", "CP866"),
      depth: 3,
      golden: "alt->koi win->alt",
    },
    "recipes.txt": { bytes: iconv(golden("recipes.cp866.txt"), "UTF-8", "CP866"), depth: 2, golden: "" },
    "complaint.utf8.txt": { bytes: golden("complaint.win-alt.txt"), depth: 2 },
    // UTF-8 read as Windows-1251 and saved again, and Windows-1251 read as Windows-1252 and saved as
    // UTF-8: chains through UTF-8.
    "letter.read-as-win.txt": {
      bytes: readAs(golden("letter.koi-alt.txt"), "windows-1251"),
      depth: 2,
      golden: "utf8->win",
    },
    "complaint.win-as-lat.txt": {
      bytes: readAs(iconv(golden("complaint.win-alt.txt"), "UTF-8", "CP1251"), "windows-1252"),
      depth: 2,
      golden: "utf8->lat win->alt",
    },
    "picture.png": {
      bytes: Buffer.from(
        "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763f8cfc0000003010100c9fe92ef0000000049454e44ae426082",
        "hex",
      ),
      depth: 2,
    },
  };
  for (const [name, file] of Object.entries(files)) {
    file.path = path.join(dir, name);
    fs.writeFileSync(file.path, file.bytes);
    file.command = { ...commandAnswer(file.path, file.depth), ...commandAnswerUtf8(file.path, file.depth) };
  }
  return files;
}

describe("the page", { skip: missing }, () => {
  let dir;
  let files;
  let server;
  let browser;
  let page;
  const requests = [];
  const errors = [];

  // A browser of its own with the page open in it; its requests and errors are kept.
  async function openPage() {
    browser = await startBrowser();
    browser.context.on("request", (request) => requests.push(request.url()));
    page = await browser.context.newPage();
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(`${server.origin}/index.html`);
    saves = 0;
  }

  // Headless Chromium saves ten files from one browser and holds back the eleventh: a test that
  // saves more starts on a browser of its own.
  let saves = 0;
  const SAVES_A_BROWSER = 10;

  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "ruskod-page-"));
    files = makeFiles(dir);
    server = await servePage();
    await openPage();
  });

  after(async () => {
    await browser?.close();
    server?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  // Sets the depth, hands the page `names` and waits for that many more results; the newest first.
  async function restore(names, depth) {
    await page.selectOption("#depth", String(depth));
    const before = await page.locator(".result").count();
    await page.setInputFiles(
      "#files",
      names.map((name) => files[name].path),
    );
    await page
      .locator(".result")
      .nth(before + names.length - 1)
      .waitFor({ timeout: 60000 });
    return page.locator(".result");
  }

  // Makes room in the browser for `count` more files saved, with a new one when it has none.
  async function roomToSave(count) {
    if (saves + count <= SAVES_A_BROWSER) return;
    await browser.close();
    await openPage();
  }

  async function saved(result, kind) {
    ++saves;
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      result.locator(`a[data-kind=${kind}]`).click(),
    ]);
    return fs.readFileSync(await download.path());
  }

  test("the golden files need the chains their names give, as the command finds them", () => {
    for (const file of Object.values(files).filter((f) => f.golden !== undefined)) {
      assert.equal(file.command.chain, file.golden);
    }
  });

  const NAMES = [
    "letter.txt",
    "manual.txt",
    "recipes.txt",
    "complaint.utf8.txt",
    "picture.png",
    "letter.read-as-win.txt",
    "complaint.win-as-lat.txt",
  ];
  for (const name of NAMES) {
    test(`${name}: the command's outcome and chain, and its bytes in the downloads`, async () => {
      const file = files[name];
      await roomToSave(2);
      const result = (await restore([name], file.depth)).first();
      assert.equal(await result.locator("h3").textContent(), name);
      const outcome = result.locator(".outcome");
      assert.equal(await outcome.getAttribute("data-outcome"), file.command.outcome);
      assert.equal(await outcome.getAttribute("data-chain"), file.command.chain);
      // A chain through UTF-8 is saved in UTF-8 alone; any other in CP866 as `ruskod -o -` writes it.
      if (file.command.chain.includes("utf8->")) {
        assert.equal(await result.locator("a[data-kind=cp866]").count(), 0);
      } else {
        assert.deepEqual(await saved(result, "cp866"), file.command.bytes);
      }
      if (file.command.outcome === "binary data") {
        assert.equal(await result.locator("a[data-kind=utf8]").count(), 0);
        return;
      }
      // Saved in UTF-8 as `ruskod -u` writes it, typography and ё kept.
      const utf8 = commandUtf8(file.path, file.depth);
      assert.deepEqual(await saved(result, "utf8"), utf8);
      assert.equal(await result.locator("textarea.restored").inputValue(), utf8.toString("utf8"));
      if (file.command.outcome === "chain found") {
        assert.equal(
          (await result.locator(".chart tr[data-chosen] th").textContent()).replace(" ✓ chosen", ""),
          file.command.chain,
        );
      }
    });
  }

  test("several files at once each get their own answer", async () => {
    const results = await restore(["letter.txt", "recipes.txt"], 2);
    const answers = {};
    for (let k = 0; k < 2; ++k) {
      const result = results.nth(k);
      answers[await result.locator("h3").textContent()] = await result.locator(".outcome").getAttribute("data-chain");
    }
    assert.deepEqual(answers, { "letter.txt": "koi->alt", "recipes.txt": "" });
  });

  test("a pasted KOI8-R text shown as Windows-1251 letters is restored", async () => {
    const sentence = "Вчера вечером мы долго гуляли по набережной и говорили о том, что летом поедем к морю.\n";
    const koi = iconv(Buffer.from(sentence), "UTF-8", "KOI8-R");
    const shown = iconv(koi, "CP1251", "UTF-8").toString("utf8");
    await page.selectOption("#depth", "2");
    for (const shownAs of ["auto", "win"]) {
      const count = await page.locator(".result").count();
      await page.fill("#paste", shown);
      await page.selectOption("#shown-as", shownAs);
      await page.click("#restore");
      await page.locator(".result").nth(count).waitFor();
      const result = page.locator(".result").first();
      assert.equal(await result.locator("textarea.restored").inputValue(), sentence);
      // The chain is the command's (with -u) on the bytes the page read the text as: its own
      // characters in UTF-8, which a search through UTF-8 tries first (utf8->win koi->alt), or those
      // of the code page it was shown in.
      const pageName = await result.getAttribute("data-page");
      const iconvName = { utf8: "UTF-8", alt: "CP866", koi: "KOI8-R", win: "CP1251", iso: "ISO-8859-5" }[pageName];
      const bytesPath = path.join(dir, "pasted.txt");
      fs.writeFileSync(bytesPath, iconv(Buffer.from(shown), "UTF-8", iconvName));
      assert.equal(await result.locator(".outcome").getAttribute("data-chain"), commandAnswerUtf8(bytesPath, 2).chain);
      assert.equal(pageName, shownAs === "win" ? "win" : "utf8");
    }
  });

  test("a pasted text that went through UTF-8 in a wrong page comes back from its own characters", async () => {
    const sentence = "Привет! Мы приедем в субботу утром, а уедем в воскресенье вечером.\n";
    const asWin = readAs(Buffer.from(sentence), "windows-1251").toString("utf8"); // РџСЂРёРІРµС‚!
    const winAsLat = readAs(iconv(Buffer.from(sentence), "UTF-8", "CP1251"), "windows-1252").toString("utf8"); // Ïðèâåò!
    await page.selectOption("#depth", "2");
    await page.selectOption("#shown-as", "auto");
    for (const [shown, chain] of [
      [asWin, "utf8->win"],
      [winAsLat, "utf8->lat win->alt"],
    ]) {
      const count = await page.locator(".result").count();
      await page.fill("#paste", shown);
      await page.click("#restore");
      await page.locator(".result").nth(count).waitFor();
      const result = page.locator(".result").first();
      assert.equal(await result.locator("textarea.restored").inputValue(), sentence);
      assert.equal(await result.getAttribute("data-page"), "utf8");
      assert.equal(await result.locator(".outcome").getAttribute("data-chain"), chain);
      assert.equal((await result.locator(".chart tr[data-chosen] th").textContent()).replace(" ✓ chosen", ""), chain);
    }
  });

  test("without the search through UTF-8, a text that went through it is UTF-8 text", async () => {
    await page.uncheck("#through-utf8");
    try {
      const result = (await restore(["letter.read-as-win.txt"], 2)).first();
      assert.equal(await result.locator(".outcome").getAttribute("data-outcome"), "UTF-8 text");
      assert.equal(await result.locator(".outcome").getAttribute("data-chain"), "");
    } finally {
      await page.check("#through-utf8");
    }
  });

  test("a depth-8 search shows its progress, can be cancelled, and the next file is answered", async () => {
    const count = await page.locator(".result").count();
    await page.selectOption("#depth", "8");
    await page.setInputFiles("#files", files["letter.txt"].path);
    await page.locator("#busy").waitFor({ state: "visible" });
    await page.waitForFunction(() => document.querySelector("#progress").value > 0);
    await page.click("#cancel");
    await page.locator(".result").nth(count).waitFor();
    assert.equal(await page.locator(".result").first().getAttribute("data-result"), "cancelled");
    assert.equal(await page.locator("#busy").isHidden(), true);
    const result = (await restore(["recipes.txt"], 2)).first();
    assert.equal(await result.locator(".outcome").getAttribute("data-outcome"), files["recipes.txt"].command.outcome);
  });

  test("running out of memory is RUSKOD_OUT_OF_MEMORY, and the instance goes on", async () => {
    await restore(["recipes.txt"], 2); // a worker that has its instance ready
    const worker = page.workers().at(-1);
    const text = [...files["letter.txt"].bytes.subarray(0, 25000)];
    const results = await worker.evaluate(async (bytes) => {
      const core = self.ruskodCore;
      const facts = self.ruskodFacts;
      const data = core._malloc(bytes.length);
      const chain = core._malloc(facts.chain.size);
      const explanation = core._malloc(facts.explanation.size);
      core.HEAPU8.set(bytes, data);
      // Takes all the memory the instance may have, down to blocks of 64 bytes.
      const held = [];
      for (let size = 1 << 24; size >= 64; size >>= 1) {
        for (let block; (block = core._malloc(size)) !== 0;) held.push(block);
      }
      const starved = core._ruskod_web_detect(data, bytes.length, 2, chain, explanation);
      const chainLength = new Int32Array(core.HEAPU8.buffer, chain + facts.chain.length, 1)[0];
      for (const block of held) core._free(block);
      const fed = core._ruskod_web_detect(data, bytes.length, 2, chain, explanation);
      return { starved, chainLength, fed };
    }, text);
    assert.deepEqual(results, { starved: -2, chainLength: 0, fed: 1 });
    const result = (await restore(["letter.txt"], 2)).first();
    assert.equal(await result.locator(".outcome").getAttribute("data-chain"), "koi->alt");
  });

  // The worker knows the records and the results from the bridge alone: its facts are the layout
  // and the values that docs/library.md gives version 1 (a 4-byte int).
  test("the bridge's facts are the library's layout and values", async () => {
    await restore(["recipes.txt"], 2); // a worker that has its instance ready
    const facts = await page
      .workers()
      .at(-1)
      .evaluate(() => self.ruskodFacts);
    assert.deepEqual(facts, {
      detectLimit: 25000,
      defaultDepth: 2,
      maxDepth: 10,
      utf8MaxBytes: 3,
      chain: { size: 136, length: 0, steps: 4, names: 44 },
      candidate: { size: 140, chain: 0, score: 136 },
      explanation: {
        size: 1148,
        searched: 0,
        ranked: 4,
        sampleLength: 8,
        untouchedScore: 12,
        chosenScore: 16,
        chosen: 20,
        count: 24,
        candidates: 28,
      },
      table: { size: 128 },
      steps: { size: 184, length: 0, steps: 4, leavesUtf8: 56, written: 60, names: 64 },
      stepsCandidate: { size: 188, steps: 0, score: 184 },
      utf8Explanation: {
        size: 1528,
        searched: 0,
        sampleLength: 4,
        untouchedScore: 8,
        chosenScore: 12,
        chosen: 16,
        count: 20,
        candidates: 24,
      },
      utf8Writer: { size: 2048, slack: 16 },
      results: {
        OK: 0,
        CHAIN_FOUND: 1,
        NO_RECODING_NEEDED: 2,
        NO_RUSSIAN_TEXT: 3,
        BINARY_DATA: 4,
        UTF8_TEXT: 5,
        INVALID_ARGUMENT: -1,
        OUT_OF_MEMORY: -2,
        INTERNAL_ERROR: -3,
        OUTPUT_TOO_SMALL: -4,
        DOES_NOT_FIT: -5,
      },
    });
  });

  test("the page threw nothing", () => {
    assert.deepEqual(errors, []);
  });

  test("no request leaves the page's own origin", () => {
    assert.ok(requests.length > 0);
    const foreign = requests.filter(
      (url) => !url.startsWith(`${server.origin}/`) && !url.startsWith("blob:") && !url.startsWith("data:"),
    );
    assert.deepEqual(foreign, []);
    assert.ok(requests.includes(`${server.origin}/ruskod-core.wasm`));
  });

  test("the page in one file works opened from disk, and asks for nothing else", async () => {
    const local = await browser.context.newPage();
    const seen = [];
    local.on("request", (request) => seen.push(request.url()));
    const url = pathToFileURL(path.join(WEB_BUILD, "ruskod.html")).href;
    await local.goto(url);
    await local.selectOption("#depth", "3");
    await local.setInputFiles("#files", files["manual.txt"].path);
    await local.locator(".result").first().waitFor();
    assert.equal(
      await local.locator(".result .outcome").first().getAttribute("data-chain"),
      files["manual.txt"].command.chain,
    );
    assert.deepEqual(
      seen.filter((u) => u !== url && !u.startsWith("blob:") && !u.startsWith("data:")),
      [],
    );
    if (process.env.RUSKOD_SCREENSHOT) await screenshot(local);
    await local.close();
  });

  // The picture for docs/, with RUSKOD_SCREENSHOT set: the KOI8-R letter restored, with its chart.
  async function screenshot(local) {
    await local.setViewportSize({ width: 760, height: 1000 });
    await local.evaluate(() => document.querySelectorAll(".result").forEach((result) => result.remove()));
    await local.selectOption("#depth", "2");
    await local.setInputFiles("#files", files["letter.txt"].path);
    await local.locator(".result").first().waitFor();
    await local.screenshot({ path: process.env.RUSKOD_SCREENSHOT, fullPage: true });
  }
});
