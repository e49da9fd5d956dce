// What the page parses before its first screen: the module scripts and module preloads that
// dist/index.html names, every chunk they import statically (not the ones loaded on first
// use with import()), and the document's inline script; and each later chunk beside it.
// Usage: node bench/page/bench-page-weight.mjs [dist-dir=dist]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, posix, resolve } from 'node:path';

const dist = resolve(process.argv[2] ?? 'dist');
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const GOAL = 300_000;

const named = [
  ...html.matchAll(/<script[^>]*type="module"[^>]*src="([^"]+)"/g),
  ...html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g),
].map((match) => match[1].replace(/^\//, ''));
const inline = [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)]
  .map((match) => Buffer.byteLength(match[1]))
  .reduce((sum, bytes) => sum + bytes, 0);

// Static imports in the minified output: import"./x.js", import{…}from"./x.js" (any quote).
const STATIC_IMPORT = /(?:\bimport\s*|\bfrom\s*)(["'`])(\.{1,2}\/[^"'`]+\.js)\1/g;
const loaded = new Map();
function visit(path) {
  if (loaded.has(path)) return;
  const text = readFileSync(join(dist, path), 'utf8');
  loaded.set(path, Buffer.byteLength(text));
  // import("./x.js") has a bracket before its quote: a chunk loaded on first use.
  for (const match of text.matchAll(STATIC_IMPORT))
    visit(posix.join(posix.dirname(path), match[2]));
}
named.forEach(visit);

const total = [...loaded.values()].reduce((sum, bytes) => sum + bytes, 0) + inline;
for (const [path, bytes] of loaded) console.log(`before the first screen: ${path} ${bytes} bytes`);
console.log(`before the first screen: inline script ${inline} bytes`);
console.log(
  `scripts before the first screen: ${total.toLocaleString('en')} bytes (goal at most ${GOAL.toLocaleString('en')})`,
);
const assets = join(dist, 'assets');
for (const file of readdirSync(assets).sort()) {
  const path = posix.join('assets', file);
  if (file.endsWith('.js') && !loaded.has(path)) {
    console.log(`loaded later: ${path} ${statSync(join(assets, file)).size} bytes`);
  }
}
