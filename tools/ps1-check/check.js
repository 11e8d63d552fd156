#!/usr/bin/env node
// Syntax check of PowerShell scripts with the tree-sitter grammar, for a machine without PowerShell.
//
//   node check.js FILE...
//
// Prints one line "FILE:LINE:COLUMN: ..." for every syntax error and ends with status 1 when
// there is any. Windows PowerShell 5.1 reads a script without a byte-order mark in the ANSI
// code page, so a script holding any non-ASCII character must start with the UTF-8 mark.
'use strict';

const v8 = require('node:v8');
// V8's optimising compiler takes a minute over the grammar's parse tables (on exit too);
// the baseline compiler alone parses a script in well under a second.
v8.setFlagsFromString('--liftoff-only');

const fs = require('node:fs');
const path = require('node:path');
const { Parser, Language } = require('web-tree-sitter');

const UTF8_BOM = Buffer.from([0xef, 0xbb, 0xbf]);

let parserPromise = null;

function parser() {
  if (parserPromise === null) {
    parserPromise = (async () => {
      await Parser.init();
      const grammar = require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm');
      const language = await Language.load(grammar);
      const p = new Parser();
      p.setLanguage(language);
      return p;
    })();
  }
  return parserPromise;
}

// Line and column, both from 1, of a tree-sitter position (columns count UTF-16 units).
function at(position) {
  return { line: position.row + 1, column: position.column + 1 };
}

// Every node the parser had to invent (MISSING), and every ERROR node that holds no smaller
// fault: after an early fault tree-sitter may wrap the whole rest of the script in one ERROR
// node, whose start says nothing about where the fault is.
function syntaxErrors(root) {
  const found = [];
  const visit = (node) => {
    if (node.isMissing) {
      found.push({ ...at(node.startPosition), message: `missing ${node.type}` });
      return 1;
    }
    if (!node.isError && !node.hasError) return 0;
    let inner = 0;
    for (const child of node.children) inner += visit(child);
    if (node.isError && inner === 0) {
      const snippet = node.text.split('\n')[0].slice(0, 60);
      found.push({ ...at(node.startPosition), message: `syntax error near "${snippet}"` });
      return 1;
    }
    return inner;
  };
  visit(root);
  return found.sort((a, b) => a.line - b.line || a.column - b.column);
}

// The problems of one script's bytes, as {line, column, message}.
async function checkBytes(bytes) {
  const hasBom = bytes.subarray(0, 3).equals(UTF8_BOM);
  const body = hasBom ? bytes.subarray(3) : bytes;
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(body);
  } catch {
    return [{ line: 1, column: 1, message: 'not valid UTF-8' }];
  }
  const problems = [];
  if (!hasBom && /[^\x00-\x7f]/.test(text)) {
    const index = text.search(/[^\x00-\x7f]/);
    const before = text.slice(0, index).split('\n');
    problems.push({
      line: before.length,
      column: before[before.length - 1].length + 1,
      message: 'non-ASCII text without a UTF-8 byte-order mark (Windows PowerShell 5.1 would misread it)',
    });
  }
  const tree = (await parser()).parse(text);
  problems.push(...syntaxErrors(tree.rootNode));
  tree.delete();
  return problems;
}

async function main(files) {
  if (files.length === 0) {
    console.error('usage: node check.js FILE...');
    return 2;
  }
  let failed = false;
  for (const file of files) {
    let bytes;
    try {
      bytes = fs.readFileSync(file);
    } catch (e) {
      console.error(`${file}: ${e.message}`);
      failed = true;
      continue;
    }
    const problems = await checkBytes(bytes);
    for (const p of problems) console.error(`${file}:${p.line}:${p.column}: ${p.message}`);
    if (problems.length > 0) failed = true;
    else console.log(`${path.relative(process.cwd(), path.resolve(file))}: syntax ok`);
  }
  return failed ? 1 : 0;
}

module.exports = { checkBytes };

if (require.main === module) {
  main(process.argv.slice(2)).then((status) => { process.exitCode = status; });
}
