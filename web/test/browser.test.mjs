// The web build in a real headless browser: Debian's chromium driven by playwright-core in a phone
// emulation. Steers with touches sent as raw CDP touch events, replays a desktop trace to the end
// of a run and compares its summary line with the desktop's, then checks the best score across a
// reload. Needs build-web/ (scripts/build-web); run through scripts/test-web.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const WEB = path.join(ROOT, 'build-web');
const DESKTOP = process.env.CROWD_DESKTOP_BINARY || path.join(ROOT, 'build', 'crowdroll');
const CHROMIUM = process.env.CROWD_CHROMIUM || '/usr/bin/chromium';

let server, base, browser;

before(async () => {
  assert.ok(fs.existsSync(path.join(WEB, 'index.html')), 'build-web/index.html is missing: run scripts/build-web');
  server = await serve(WEB, 0);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({ executablePath: CHROMIUM });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

async function phone(viewport, deviceScaleFactor) {
  const context = await browser.newContext({ viewport, deviceScaleFactor, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => log.push('pageerror: ' + e.message));
  const cdp = await context.newCDPSession(page);
  return { context, page, log, cdp };
}

const state = (page) => page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._CrowdStateJson())));

async function firstFrame(page) {
  await page.waitForFunction(() => window.Module && Module.crowdFirstFrame > 0, null, { timeout: 30000 });
  return page.evaluate(() => Module.crowdFirstFrame);
}

async function touch(cdp, type, x, y) {
  await cdp.send('Input.dispatchTouchEvent', {
    type,
    touchPoints: type === 'touchEnd' ? [] : [{ x, y, id: 1, radiusX: 4, radiusY: 4, force: 1 }],
  });
}

// A held finger moved sideways in small steps, one about every browser frame.
async function drag(page, cdp, x0, x1, y, steps) {
  await touch(cdp, 'touchStart', x0, y);
  for (let i = 1; i <= steps; i++) {
    await touch(cdp, 'touchMove', x0 + ((x1 - x0) * i) / steps, y);
    await page.waitForTimeout(16);
  }
  await touch(cdp, 'touchEnd', x1, y);
}

test('a tap starts the run and a touch drag steers the crowd sideways', async () => {
  const { context, page, log, cdp } = await phone({ width: 390, height: 844 }, 3);
  await page.goto(base + '?seed=3');
  const ms = await firstFrame(page);
  console.log(`navigation to first frame: ${ms.toFixed(0)} ms`);
  const size = await page.evaluate(() => [Module.canvas.width, Module.canvas.height]);
  assert.deepEqual(size, [390 * 3, 844 * 3], 'the canvas fills the screen at the device-pixel ratio');
  await page.waitForTimeout(300);
  assert.equal((await state(page)).state, 'HOME');
  await page.screenshot({ path: path.join(WEB, 'screenshot-start.png') });

  await touch(cdp, 'touchStart', 195, 600);
  await page.waitForTimeout(50);
  await touch(cdp, 'touchEnd', 195, 600);
  await page.waitForTimeout(200);
  const started = await state(page);
  assert.notEqual(started.state, 'HOME', 'the tap left HOME: ' + log.join('\n'));
  assert.ok(await page.evaluate(() => Module.crowdAudio === true), 'sound opened on the first tap');
  await page.screenshot({ path: path.join(WEB, 'screenshot-mid.png') });

  const x0 = started.crowdX;
  await drag(page, cdp, 195, 330, 600, 40);
  const right = (await state(page)).crowdX;
  assert.ok(right > x0 + 0.5, `a drag to the right moves the crowd right (${x0} -> ${right})`);
  await drag(page, cdp, 330, 60, 600, 60);
  const left = (await state(page)).crowdX;
  assert.ok(left < right - 0.5, `a drag to the left moves it left (${right} -> ${left})`);

  const events = await page.evaluate(() => JSON.parse(localStorage.getItem('crowdroll.events') || '[]'));
  assert.ok(events.some((e) => e.event === 'run_started'), 'the run-started event reached local storage');
  assert.ok(log.some((l) => l.startsWith('analytics ') && l.includes('run_started')), 'and the console');
  await context.close();
});

test('a replayed desktop trace gives the desktop result, and the best score outlives a reload', async (t) => {
  if (!fs.existsSync(DESKTOP)) {
    t.skip(`no desktop build at ${DESKTOP} to record the trace with`);
    return;
  }
  const seed = 11;
  const traces = path.join(WEB, 'test-traces');
  fs.mkdirSync(traces, { recursive: true });
  const trace = path.join(traces, `seed${seed}.trace`);
  const dataDir = fs.mkdtempSync(path.join(traces, 'data-'));
  const out = execFileSync(DESKTOP, ['--headless', '--autoplay', '--seed', String(seed), '--record', trace, '--data-dir', dataDir], {
    env: { ...process.env, ALSOFT_DRIVERS: 'null' },
  }).toString();
  const desktop = JSON.parse(out.trim().split('\n').pop());
  assert.equal(desktop.state, 'GAMEOVER');
  assert.ok(desktop.best_score > 0, 'the chosen seed must beat an empty best score');

  // 540x960 pixels: the desktop's headless screen, so the pilot's drags mean the same.
  const { context, page, log } = await phone({ width: 540, height: 960 }, 1);
  await page.goto(base + `?seed=${seed}&fixed=1&steps=8&replay=test-traces/seed${seed}.trace`);
  await firstFrame(page);
  await page.waitForFunction(() => JSON.parse(Module.UTF8ToString(Module._CrowdStateJson())).state === 'GAMEOVER', null, {
    timeout: 120000,
  });
  const summaryLine = () => log.find((l) => l.startsWith('{"seed":'));
  for (let i = 0; i < 200 && !summaryLine(); i++) await page.waitForTimeout(50);
  assert.ok(summaryLine(), 'the page printed the run summary: ' + log.join('\n'));
  assert.deepEqual(JSON.parse(summaryLine()), desktop, 'the web run ends exactly as the desktop run');
  await page.screenshot({ path: path.join(WEB, 'screenshot-end.png') });
  assert.ok(await page.evaluate(() => (Module.crowdVibrations || 0) >= 1), 'the game-over vibration reached the page');
  const events = await page.evaluate(() => JSON.parse(localStorage.getItem('crowdroll.events') || '[]'));
  assert.ok(events.some((e) => e.event === 'run_finished' && e.score === desktop.best_score), 'run_finished kept');

  // The preference write was copied to IndexedDB; a fresh page reads it back.
  await page.waitForFunction(() => Module.crowdSave && Module.crowdSave.done >= 1 && !Module.crowdSave.busy, null, {
    timeout: 10000,
  });
  await page.goto(base + `?seed=${seed}`);
  await firstFrame(page);
  await page.waitForTimeout(200);
  const reloaded = await state(page);
  assert.equal(reloaded.state, 'HOME');
  assert.equal(reloaded.best, desktop.best_score, 'the best score survived the reload');
  await context.close();
});
