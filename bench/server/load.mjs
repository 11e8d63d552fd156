// Load figures of the campaign server: 1,000 submissions of a realistic ~120 KB inventory, 8 at a time, on SQLite and PostgreSQL.
//
//   node bench/server/load.mjs [count] [parallel] [sqlite|postgresql]      (make bench-server: both)
//
// Each run starts the reference server (scripts/serve-reference.sh, 8 PHP workers) on a fresh
// database, sends one submission to create the schema, then the timed ones, each a different
// machine; checks that every one was answered 201 with its own id and stored exactly once;
// then sends 200 of them again and checks that each gets its first id back with 200.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, openSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { loadavg, tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '../..');
const COUNT = Number(process.argv[2] ?? 1000);
const PARALLEL = Number(process.argv[3] ?? 8);
const RESENT = Math.min(200, COUNT);
const ONLY = process.argv[4];
const KEY = 'bench-key';
const units = JSON.parse(readFileSync(join(ROOT, 'resources/units.json'), 'utf8'));

// An inventory as the collector writes it for an office PC with many programs (about 120 KB).
function inventory(i) {
  const serial = `VN${String(100000 + i)}`;
  const software = Array.from({ length: 1000 }, (_, k) => ({
    Name: `${['Microsoft Visual C++ 2015-2022 Redistributable (x64)', 'Phần mềm Kế toán HCSN', 'Unikey', 'Google Chrome', 'Zalo', 'Foxit PDF Reader', 'Vietkey 2007', 'Microsoft Edge WebView2 Runtime'][k % 8]} ${k}`,
    Version: `${k % 17}.${k % 9}.${1000 + k}.${k * 7}`,
    Publisher: ['Microsoft Corporation', 'Công ty Cổ phần MISA', 'Phạm Kim Long', 'Google LLC', 'VNG Corp'][k % 5],
    InstallDate: `2025${String(1 + (k % 12)).padStart(2, '0')}${String(1 + (k % 28)).padStart(2, '0')}`,
  }));
  return {
    CollectedAt: new Date(Date.UTC(2026, 11, 15, 1, 0, i)).toISOString(),
    Collector: { Name: 'collect-device-inventory.ps1', Version: '1.1.0', Host: 'Windows PowerShell 5.1.19041.4894' },
    Identity: {
      SmbiosUuid: `4C4C4544-0042-3510-8052-${String(i).padStart(12, '0')}`, SmbiosUuidRaw: null,
      Manufacturer: 'Dell Inc.', ManufacturerRaw: 'Dell Inc.', Model: 'OptiPlex 7090', ModelRaw: 'OptiPlex 7090',
      SerialNumber: serial, SerialNumberRaw: serial, BiosSerial: serial, BiosSerialRaw: serial,
      EnclosureSerial: serial, EnclosureSerialRaw: serial, AssetTag: null, AssetTagRaw: '',
      ChassisTypes: [3], BoardProduct: '0Y7WYT', BoardSerial: `/${serial}/CNWS200${i}/`, BoardSerialRaw: null,
      ComputerName: `PC-${i}`, Domain: 'WORKGROUP',
    },
    Computer: { Name: `PC-${i}`, Manufacturer: 'Dell Inc.', Model: 'OptiPlex 7090', Domain: 'WORKGROUP', UserName: `PC-${i}\\ketoan` },
    Bios: { Manufacturer: 'Dell Inc.', Version: '1.21.0', ReleaseDate: '2024-03-12', SerialNumber: serial },
    OperatingSystem: { Caption: 'Microsoft Windows 11 Pro', Version: '10.0.22631', BuildNumber: '22631', Architecture: '64-bit',
      InstallDate: '2024-05-02T09:15:00+07:00', LastBootUpTime: '2026-12-15T07:45:10+07:00' },
    Processors: [{ Name: 'Intel(R) Core(TM) i5-10500 CPU @ 3.10GHz', Manufacturer: 'GenuineIntel', Cores: 6, LogicalProcessors: 12, MaxClockSpeedMHz: 3101 }],
    Memory: { TotalBytes: 17179869184, Modules: [1, 2].map((s) => ({ Slot: `DIMM${s}`, Manufacturer: 'SK Hynix', PartNumber: 'HMA81GU6DJR8N-XN', SerialNumber: `2${s}4F0A1${i}`, CapacityBytes: 8589934592, SpeedMHz: 2666 })) },
    Disks: [{ Name: '\\\\.\\PHYSICALDRIVE0', Model: 'Samsung SSD 980 500GB', SerialNumber: `S64DNX0R${i}`, MediaType: 'SSD', BusType: 'NVMe', SizeBytes: 500107862016 }],
    Volumes: ['C:', 'D:'].map((n, k) => ({ Name: n, Label: k ? 'Dữ liệu' : 'Windows', FileSystem: 'NTFS', SizeBytes: 249000000000, FreeBytes: 120000000000 + i })),
    NetworkAdapters: [{ Name: 'Ethernet', Description: 'Intel(R) Ethernet Connection (11) I219-LM', MACAddress: `D8:9E:F3:${(i >> 8) & 255}:${i & 255}:01`, IPAddresses: [`10.20.${(i >> 8) & 255}.${i & 255}`, 'fe80::1c2d:3e4f:5a6b:7c8d'] }],
    Graphics: [{ Name: 'Intel(R) UHD Graphics 630', DriverVersion: '31.0.101.2125', VideoProcessor: 'Intel(R) UHD Graphics Family', AdapterRAMBytes: 1073741824 }],
    Monitors: [{ Manufacturer: 'DEL', Model: 'DELL P2419H', SerialNumber: `CN0${i}` }],
    Software: software,
    Errors: [],
  };
}

function body(i) {
  return JSON.stringify({ unitName: units[i % units.length], department: 'Phòng Tài chính – Kế hoạch',
    machineUser: `Nguyễn Văn ${i}`, clientVersion: '0.3.0', clientCollectedAt: `2026-12-15T08:00:${String(i % 60).padStart(2, '0')}+07:00`,
    inventory: inventory(i) });
}

function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

async function startServer(env) {
  const port = await freePort();
  const server = spawn('bash', [join(ROOT, 'scripts/serve-reference.sh'), String(port)], {
    env: { ...process.env, PHP_CLI_SERVER_WORKERS: '8', INVENTORY_API_KEYS: KEY, ...env },
    stdio: ['ignore', 'ignore', openSync(join(work, 'server.log'), 'a')], detached: true,
  });
  const url = `http://127.0.0.1:${port}/api.php`;
  for (let i = 0; i < 200; i++) {
    try { if ((await fetch(url)).status === 405) return { server, url }; } catch { /* starting */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the server did not start');
}

async function stopServer(server) {
  try { process.kill(-server.pid, 'SIGTERM'); } catch { /* gone */ }
  await new Promise((r) => (server.exitCode !== null ? r() : server.once('exit', r)));
}

async function post(url, text) {
  const started = performance.now();
  const answer = await fetch(url, { method: 'POST', body: text,
    headers: { 'Content-Type': 'application/json; charset=utf-8', 'X-API-Key': KEY } });
  return { status: answer.status, body: await answer.text(), ms: performance.now() - started };
}

// Sends bodies[i] for every i, PARALLEL at a time; the answers in order, and the seconds taken.
async function sendAll(url, bodies) {
  const answers = new Array(bodies.length);
  let next = 0;
  const started = performance.now();
  await Promise.all(Array.from({ length: PARALLEL }, async () => {
    while (next < bodies.length) {
      const i = next++;
      answers[i] = await post(url, bodies[i]);
    }
  }));
  return { answers, seconds: (performance.now() - started) / 1000 };
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

async function run(name, env, dsn) {
  const { server, url } = await startServer(env);
  try {
    const warm = await post(url, body(COUNT));
    if (warm.status !== 201) throw new Error(`warm-up: ${warm.status} ${warm.body}`);
    const bodies = Array.from({ length: COUNT }, (_, i) => body(i));
    const { answers, seconds } = await sendAll(url, bodies);
    const failed = answers.filter((a) => a.status !== 201);
    const ids = new Set(answers.map((a) => JSON.parse(a.body).id));
    const { answers: again, seconds: againSeconds } = await sendAll(url, bodies.slice(0, RESENT));
    const resentWrong = again.filter((a, i) => a.status !== 200 || a.body !== answers[i].body).length;
    const counts = execFileSync('php', ['-r',
      '$db = new PDO($argv[1]); echo implode(" ", $db->query("SELECT COUNT(*), COUNT(DISTINCT body_sha256), COUNT(DISTINCT machine_key) FROM inventory_submissions")->fetch(PDO::FETCH_NUM));',
      '--', dsn]).toString().split(' ').map(Number);
    const ms = answers.map((a) => a.ms);
    console.log(`${name.padEnd(10)} ${COUNT} submissions of ${(bodies[0].length / 1024).toFixed(0)} KB, ${PARALLEL} at a time: ` +
      `${(COUNT / seconds).toFixed(1)} submissions/s (${seconds.toFixed(1)} s), ` +
      `latency median ${percentile(ms, 0.5).toFixed(0)} ms, p95 ${percentile(ms, 0.95).toFixed(0)} ms; ` +
      `errors ${failed.length}, distinct ids ${ids.size}; stored rows ${counts[0]} (${counts[1]} bodies, ${counts[2]} machines, warm-up included); ` +
      `${RESENT} re-sent: ${(RESENT / againSeconds).toFixed(1)}/s, ${resentWrong} not answered 200 with the first id`);
    if (failed.length || ids.size !== COUNT || counts[0] !== COUNT + 1 || counts[1] !== COUNT + 1 || resentWrong) {
      console.error(failed.slice(0, 3));
      process.exitCode = 1;
    }
  } finally {
    await stopServer(server);
  }
}

const work = mkdtempSync(join(tmpdir(), 'inventory-bench-'));
// The figures depend on what else the machine is doing; the load average says how busy it was.
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
console.log(`load average before: ${load()}`);
const cluster = join(ROOT, 'scripts/pg-private-cluster.sh');
let pg;
try {
  if (ONLY !== 'postgresql') {
    const sqlite = join(work, 'inventory.sqlite');
    await run('SQLite', { INVENTORY_DB_PATH: sqlite }, `sqlite:${sqlite}`);
    console.log(`           database file: ${(statSync(sqlite).size / 1048576).toFixed(0)} MB`);
  }
  if (ONLY !== 'sqlite') {
    pg = execFileSync(cluster, ['start', String(process.pid)]).toString().trim();
    execFileSync(cluster, ['createdb', pg, 'bench']);
    const dsn = `pgsql:host=${pg}/socket;dbname=bench;user=inventory`;
    await run('PostgreSQL', { INVENTORY_DB_DSN: dsn }, dsn);
  }
  console.log(`load average after: ${load()}`);
} catch (e) {
  console.error(`${e.message}\nserver log:\n${readFileSync(join(work, 'server.log'), 'utf8').slice(-4000)}`);
  process.exitCode = 1;
} finally {
  if (pg) execFileSync(cluster, ['stop', pg]);
  rmSync(work, { recursive: true, force: true });
}
