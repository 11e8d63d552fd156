// Tests of the syntax check: it passes sound scripts and names the place of each fault.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { checkBytes } = require('./check.js');

const check = (text, bom = false) =>
  checkBytes(Buffer.concat([Buffer.from(bom ? [0xef, 0xbb, 0xbf] : []), Buffer.from(text)]));

test('a sound script has no problem', async () => {
  const script = [
    'param([Parameter(Mandatory)][string]$OutputDir, [switch]$NoUpload)',
    '$ErrorActionPreference = "Stop"',
    '$info = [ordered]@{ CollectedAt = (Get-Date).ToString("o"); Host = $env:COMPUTERNAME }',
    'try { $info | ConvertTo-Json -Depth 5 | Set-Content -Encoding UTF8 (Join-Path $OutputDir "x-inventory.json") }',
    'catch { Write-Error $_; exit 1 }',
  ].join('\r\n');
  assert.deepStrictEqual(await check(script), []);
});

test('each fault is reported with its line and column', async () => {
  const cases = [
    { text: 'if ($x) {\n  Write-Output "a"\n', line: 2 },  // the brace is missed at the end
    { text: '$a = 1\n$b = 2\n}\n$c = 3\n', line: 3 },
    { text: 'Write-Output 1\n$x = (1 + )\n', line: 2 },
    { text: '$a = 1\nfunction f( { }\n', line: 2 },
    { text: 'Write-Output "unclosed\n', line: 1 },
  ];
  for (const c of cases) {
    const problems = await check(c.text);
    assert.ok(problems.length > 0, `no problem found in ${JSON.stringify(c.text)}`);
    assert.ok(problems.every((p) => p.line >= 1 && p.column >= 1));
    assert.ok(problems.some((p) => p.line === c.line), JSON.stringify(problems));
  }
});

test('non-ASCII text needs the byte-order mark', async () => {
  assert.deepStrictEqual(await check('Write-Output "Đã xong"', true), []);
  const [problem] = await check('$a = 1\nWrite-Output "Đã xong"');
  assert.deepStrictEqual([problem.line, problem.column], [2, 15]);
  assert.deepStrictEqual(await check('Write-Output "done"\n'), []);
});

test('bytes that are not UTF-8 are refused', async () => {
  const problems = await checkBytes(Buffer.from([0x24, 0x61, 0x20, 0x3d, 0x20, 0xff, 0x0a]));
  assert.strictEqual(problems[0].message, 'not valid UTF-8');
});
