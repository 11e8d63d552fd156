// The organisers' dashboard in Debian's Chromium: sign-in, coverage after real client submissions, a machine, exports, escaping, 401s.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync, openSync, closeSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';

const SOURCE = process.env.INVENTORY_SOURCE_DIR;
const BUILD = process.env.INVENTORY_BINARY_DIR;
const SHOTS = process.env.SCREENSHOT_DIR ?? join(BUILD, 'screenshots');
const KEY = 'browser-key-' + process.pid;
const ADMIN = 'bantochuc';
const PASSWORD = 'Mật khẩu thử ' + process.pid;
const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const work = mkdtempSync(join(tmpdir(), 'inventory-browser-'));
const units = JSON.parse(readFileSync(join(BUILD, 'units.json'), 'utf8'));
const unitA = units[0];
const unitB = units.find((u) => u !== unitA && /[ạảãàáâầấậẩẫăằắặẳẵđ]/i.test(u)) ?? units[1];
const hostile = `<script>document.title='hacked'</script><b>Phòng</b>`;
let server, port, base, browser, context;

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

async function startServer() {
  port = await freePort();
  base = `http://127.0.0.1:${port}`;
  const hash = execFileSync('php', ['-r', 'echo password_hash($argv[1], PASSWORD_DEFAULT);', '--', PASSWORD]).toString();
  const log = openSync(join(work, 'server.log'), 'a');
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('INVENTORY_')));
  server = spawn('bash', [join(SOURCE, 'scripts/serve-reference.sh'), String(port)], {
    env: { ...env, INVENTORY_API_KEYS: KEY, INVENTORY_DB_PATH: join(work, 'inventory.sqlite'),
      INVENTORY_UNITS_FILE: join(BUILD, 'units.json'), INVENTORY_ADMIN_USER: ADMIN,
      INVENTORY_ADMIN_PASSWORD_HASH: hash },
    stdio: ['ignore', log, log], detached: true,
  });
  closeSync(log);
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(`${base}/api.php`)).status === 405) return;
    } catch { /* not listening yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the server did not start:\n' + readFileSync(join(work, 'server.log'), 'utf8'));
}

// One run of the built client in unattended mode with the Linux stand-in collector.
async function clientSubmit(unit, department, user, document) {
  const scratch = mkdtempSync(join(work, 'client-'));
  const env = { PATH: `${BUILD}/standin:/usr/bin:/bin`, TAMBRIL_SERVER_URL: base, TAMBRIL_API_KEY: KEY };
  if (document) {
    writeFileSync(join(scratch, 'document.json'), JSON.stringify(document));
    env.STANDIN_DOCUMENT = join(scratch, 'document.json');
  }
  const { stdout } = await promisify(execFile)(join(BUILD, 'inventory-client'),
    ['--cli-submit', '--unit', unit, '--department', department, '--machine-user', user], { cwd: scratch, env });
  return Number(/"id": (\d+)/.exec(stdout)[1]);
}

async function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: false });
}

// The figure shown before exactly this label in the overview's totals.
async function figure(page, label) {
  const totals = await page.$$eval('.totals div', (boxes) => boxes.map((b) => {
    const f = b.querySelector('.figure');
    return [b.textContent.replace(f.textContent, '').trim(), f.textContent.trim()];
  }));
  const found = totals.find(([text]) => text === label);
  assert.ok(found, `no figure "${label}" in ${JSON.stringify(totals)}`);
  return found[1];
}

before(async () => {
  await startServer();
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS });
  context = await browser.newContext({ httpCredentials: { username: ADMIN, password: PASSWORD }, acceptDownloads: true, locale: 'vi-VN' });
});

after(async () => {
  await browser?.close();
  if (server?.pid) {
    try { process.kill(-server.pid, 'SIGTERM'); } catch { /* already gone */ }
    await new Promise((r) => (server.exitCode !== null ? r() : server.once('exit', r)));
  }
  rmSync(work, { recursive: true, force: true });
});

test('every dashboard and export address answers 401 without the organisers\' credentials', async () => {
  const stranger = await browser.newContext();
  const wrong = await browser.newContext({ httpCredentials: { username: ADMIN, password: KEY } });
  try {
    for (const path of ['/dashboard.php', '/dashboard.php?view=conflicts', '/dashboard.php?view=raw&id=1',
      '/export.php?kind=machines', '/export.php?kind=submissions']) {
      for (const ctx of [stranger, wrong]) {
        const answer = await ctx.request.get(base + path, { headers: { 'X-API-Key': KEY } });
        assert.equal(answer.status(), 401, path);
      }
    }
    assert.match(await (await stranger.request.get(`${base}/dashboard.php`)).text(), /Cần đăng nhập/);
    // The browser, asked for credentials it does not have, shows nothing of the page.
    const page = await stranger.newPage();
    await assert.rejects(page.goto(`${base}/dashboard.php`), /ERR_INVALID_AUTH_CREDENTIALS/);
  } finally {
    await stranger.close();
    await wrong.close();
  }
});

test('coverage follows the client\'s submissions; machine page, search, exports and escaping', async () => {
  const page = await context.newPage();
  const problems = [];
  // Chromium asks for /favicon.ico by itself; the server has none.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location().url.endsWith('/favicon.ico')) problems.push(`${m.text()} ${m.location().url}`);
  });
  page.on('pageerror', (e) => problems.push(String(e)));

  await page.goto(`${base}/dashboard.php`);
  assert.equal(await figure(page, 'đơn vị đã gửi'), `0/${new Set(units).size}`);
  assert.equal(await figure(page, 'máy'), '0');
  await shot(page, 'dashboard-empty');

  // This machine's real inventory under unit A, and a second machine under unit B.
  const first = await clientSubmit(unitA, hostile, 'Nguyễn Văn A');
  const other = {
    CollectedAt: '2026-12-15T08:30:00+07:00',
    Identity: { SmbiosUuid: '4C4C4544-0042-3510-8052-B4C04F564433', Manufacturer: 'Dell Inc.', Model: 'OptiPlex 7090',
      SerialNumber: 'B4C04F5', ComputerName: 'KT-PC-02' },
    OperatingSystem: { Caption: 'Microsoft Windows 11 Pro', Version: '10.0.22631' },
    Processors: [{ Name: 'Intel(R) Core(TM) i5-10500', Cores: 6, LogicalProcessors: 12 }],
    Memory: { TotalBytes: 17179869184, Modules: [] },
    Disks: [{ Model: 'Samsung SSD 980', SizeBytes: 512110190592, MediaType: 'SSD' }],
    Software: [{ Name: 'Unikey', Version: '4.3 RC5', Publisher: '<img src=x onerror=alert(1)>' }],
  };
  const second = await clientSubmit(unitB, '=1+1', '@Trần Thị B', other);
  assert.notEqual(second, first);
  // The same inventory sent again (a retry): the first id, nothing new stored.
  assert.equal(await clientSubmit(unitB, '=1+1', '@Trần Thị B', other), second);

  await page.reload();
  assert.equal(await figure(page, 'đơn vị đã gửi'), `2/${new Set(units).size}`);
  assert.equal(await figure(page, 'máy'), '2');
  assert.equal(await figure(page, 'lượt gửi'), '2');
  const rowA = page.locator('tr', { has: page.locator(`a:text-is("${unitA}")`) }).first();
  assert.deepEqual((await rowA.locator('td.num').allTextContents()).map(Number), [1, 1, 1]);
  await shot(page, 'dashboard-after-submissions');

  // Searching without accents, in capitals, words in another order.
  const plain = unitB.normalize('NFD').replace(/\p{Mn}/gu, '').replace(/đ/g, 'd').replace(/Đ/g, 'D');
  await page.fill('#q', plain.toUpperCase().split(' ').reverse().join(' '));
  await page.click('button[type=submit]');
  const found = await page.locator('table.units').first().locator('tbody a').allTextContents();
  assert.ok(found.includes(unitB), found.join(', '));
  assert.ok(!found.includes(unitA) || unitA.includes(unitB));
  await shot(page, 'dashboard-search');

  // Unit A's machines: the hostile department is text, nothing ran.
  await page.goto(`${base}/dashboard.php`);
  await page.click(`a:text-is("${unitA}")`);
  assert.match(await page.textContent('table.machines'), /<script>document\.title='hacked'<\/script><b>Phòng<\/b>/);
  assert.equal(await page.locator('script').count(), 0);
  assert.equal(await page.locator('table.machines b').count(), 0);
  assert.doesNotMatch(await page.title(), /hacked/);
  await shot(page, 'unit-machines');

  // The machine's page: readable sections, history, raw JSON to download.
  await page.locator('table.machines tbody a').first().click();
  for (const heading of ['Định danh', 'Hệ điều hành', 'Bộ xử lý', 'Bộ nhớ', 'Ổ đĩa', 'Màn hình', 'Phần mềm', 'Lịch sử gửi']) {
    assert.equal(await page.locator(`h2:text-is("${heading}")`).count(), 1, heading);
  }
  await shot(page, 'machine');
  const [raw] = await Promise.all([page.waitForEvent('download'), page.click('a.button')]);
  const document = JSON.parse(readFileSync(await raw.path(), 'utf8'));
  assert.ok(document.Computer && document.OperatingSystem, 'the stored inventory');

  // The other machine's page shows its software publisher as text.
  await page.goto(`${base}/dashboard.php?view=unit&unit=${encodeURIComponent(unitB)}`);
  await page.locator('table.machines tbody a').first().click();
  assert.match(await page.textContent('body'), /<img src=x onerror=alert\(1\)>/);
  assert.equal(await page.locator('main img').count(), 0);
  await shot(page, 'machine-with-identity');

  // Both exports, downloaded from the navigation and read back.
  const csv = async (link) => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(`a:text-is("${link}")`)]);
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'byte-order mark');
    return bytes.subarray(3).toString('utf8').trimEnd().split('\r\n');
  };
  const machines = await csv('Xuất CSV máy');
  assert.equal(machines.length, 3, machines.join('\n'));
  assert.ok(machines.some((line) => line.includes(`"'=1+1"`) || line.includes(`'=1+1`)), machines.join('\n'));
  assert.ok(machines.some((line) => line.includes(`'@Trần Thị B`)), machines.join('\n'));
  assert.ok(machines.some((line) => line.includes(unitA)) && machines.some((line) => line.includes(unitB)));
  const submissions = await csv('Xuất CSV lượt gửi');
  assert.equal(submissions.length, 3);
  assert.ok(!submissions.join('\n').includes('"Software"'), 'no inventory text in the export');

  assert.deepEqual(problems, []);
  await page.close();
});
