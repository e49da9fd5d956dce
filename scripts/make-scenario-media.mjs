#!/usr/bin/env node
// Makes the demo scenario media that are missing: level<N>.mp4 (1280x720, about 3 s, H.264 + AAC,
// the number, title and prompt over a colour chosen by setting, the prompt spoken by espeak-ng)
// in <out>/scenarios and level<N>.png (640x400) in <out>/scenario-thumbs, from the catalog's
// data file. Files that exist are left alone, so a repeated run does nothing.
//
// Usage: node scripts/make-scenario-media.mjs [--out DIR] [--only 1,2,3]
//   --out   folder that receives scenarios/ and scenario-thumbs/ (default public/assets)
//   --only  make only these scenario numbers
// Needs ffmpeg, espeak-ng and fonts-dejavu-core. Exits non-zero when a tool fails.

import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, unlinkSync } from 'node:fs';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const definitionsFile = path.join(root, 'page/scenarios/scenario-definitions.json');
const fontRegular = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const fontBold = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';

const video = { width: 1280, height: 720, scale: 1, seconds: 3, fps: 30 };
const thumbnail = { width: 640, height: 400, scale: 0.6 };
const jobsAtOnce = 2;
const speechRate = 160;
const speechLeadSeconds = 0.2;
const longestSpeechSeconds = video.seconds - speechLeadSeconds - 0.15;

const settingColours = {
  Restaurant: '0xb45309',
  'Community Events': '0x7c3aed',
  Classroom: '0x1d4ed8',
  Playground: '0x15803d',
  'Community - Library': '0x4338ca',
  Medical: '0x0f766e',
  'Community - General': '0x334155',
  'Sports & Activities': '0xb91c1c',
  'Community - Transit': '0xa16207',
  'Store & Errands': '0xbe185d',
};
const fallbackColour = '0x475569';

const installHints = {
  ffmpeg: 'apt-get install ffmpeg',
  'espeak-ng': 'apt-get install espeak-ng',
};

class MediaError extends Error {}

// What an interrupted run has to clean up: tools still running, temporary outputs, work folders.
const running = new Set();
const unfinished = new Set();
const workDirs = new Set();

function shownPath(dir) {
  const relative = path.relative(root, dir);
  return relative && !relative.startsWith('..') ? relative : dir;
}

function parseCommandLine() {
  let values;
  try {
    ({ values } = parseArgs({ options: { out: { type: 'string' }, only: { type: 'string' } } }));
  } catch (error) {
    throw new MediaError(
      `${error.message}\nusage: make-scenario-media.mjs [--out DIR] [--only 1,2,3]`,
    );
  }
  const outDir = values.out ? path.resolve(values.out) : path.join(root, 'public/assets');
  let only = null;
  if (values.only !== undefined) {
    only = new Set(values.only.split(',').map((text) => Number(text.trim())));
    if ([...only].some((id) => !Number.isInteger(id))) {
      throw new MediaError(
        `--only takes scenario numbers separated by commas, not "${values.only}"`,
      );
    }
  }
  return { outDir, only };
}

/** Greedy word wrap to lines of at most `maxChars` characters (a longer word stays whole). */
function wrap(text, maxChars) {
  const lines = [];
  let line = '';
  for (const word of text.split(/\s+/).filter(Boolean)) {
    if (line && line.length + 1 + word.length > maxChars) {
      lines.push(line);
      line = word;
    } else {
      line = line ? `${line} ${word}` : word;
    }
  }
  if (line) lines.push(line);
  return lines;
}

/** Wraps into as few lines as `wrap` would, but of even length, so no word is left alone. */
function wrapEvenly(text, maxChars) {
  const count = wrap(text, maxChars).length;
  for (let width = Math.ceil(text.length / count); ; width += 1) {
    const lines = wrap(text, width);
    if (lines.length <= count) return lines;
  }
}

// The combined video later covers the scenario's lower right with the answer's inset (30% of
// the width, 24 px from the edges at 1280 px, up to the middle of the picture or higher). Every
// line of text therefore sits in a column left of that area, with the inset's margin again as a
// gap, and never reaches into the right 30% plus margins at any height.
const insetShare = 0.3;
const insetMargin = 24 / 1280;

/** Left and right edges of the column that holds the text of a picture `width` wide. */
function textColumn(width) {
  const right = Math.floor(width * (1 - insetShare - 2 * insetMargin));
  const left = Math.ceil(width * 0.05);
  return { left, right };
}

// Text lines of one picture, each with its font, size, baseline and the centre of the column it
// is centred in, the whole stack centred vertically. Wrapping widths are generous estimates of
// DejaVu Sans's average advance per character, so that a line stays inside the column.
function layout(row, { width, height, scale }) {
  const column = textColumn(width);
  const usable = column.right - column.left;
  const centre = Math.round((column.left + column.right) / 2);
  const blocks = [
    { lines: [`Video ${row.id}`], font: fontBold, size: 34, colour: 'white@0.8', after: 30 },
    {
      lines: wrapEvenly(row.title, usable / (64 * scale * 0.7)),
      font: fontBold,
      size: 64,
      after: 40,
    },
    {
      lines: wrapEvenly(`\u201c${row.prompt}\u201d`, usable / (46 * scale * 0.6)),
      font: fontRegular,
      size: 46,
      after: 46,
    },
    { lines: [`${row.speakerType} \u00b7 ${row.setting}`], font: fontRegular, size: 28, after: 0 },
  ];
  const lineHeight = (size) => Math.round(size * scale * 1.3);
  const total = blocks.reduce(
    (sum, block) => sum + block.lines.length * lineHeight(block.size) + block.after * scale,
    0,
  );
  let top = (height - total) / 2;
  const placed = [];
  for (const block of blocks) {
    for (const text of block.lines) {
      const size = Math.round(block.size * scale);
      placed.push({
        text,
        font: block.font,
        size,
        colour: block.colour ?? 'white',
        baseline: Math.round(top + size),
        centre,
      });
      top += lineHeight(block.size);
    }
    top += block.after * scale;
  }
  return placed;
}

// Each line reads its text from its own file: titles and prompts carry apostrophes, commas and
// colons that would otherwise need filter-graph escaping. The files are named relative to the
// tool's working folder so no path needs escaping either.
async function pictureFilter(row, picture, workDir, prefix) {
  const colour = settingColours[row.setting] ?? fallbackColour;
  const filters = [
    `color=c=${colour}:s=${picture.width}x${picture.height}` +
      (picture.fps ? `:r=${picture.fps}:d=${picture.seconds}` : ''),
  ];
  const lines = layout(row, picture);
  for (const [index, line] of lines.entries()) {
    const textFile = `${prefix}-${index}.txt`;
    await fs.writeFile(path.join(workDir, textFile), line.text);
    const shadow = Math.max(1, Math.round(2 * picture.scale));
    filters.push(
      `drawtext=fontfile=${line.font}:textfile=${textFile}:expansion=none` +
        `:fontsize=${line.size}:fontcolor=${line.colour}` +
        `:x=${line.centre}-text_w/2:y=${line.baseline}-ascent` +
        `:shadowcolor=black@0.35:shadowx=${shadow}:shadowy=${shadow}`,
    );
  }
  filters.push('format=yuv420p');
  return filters.join(',');
}

/** Runs a tool to completion; rejects with its exit status and the end of its error output. */
function runTool(tool, args, cwd, what) {
  return new Promise((resolve, reject) => {
    const child = spawn(tool, args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
    running.add(child);
    let errorOutput = '';
    child.stderr.on('data', (chunk) => {
      errorOutput = (errorOutput + chunk).slice(-4000);
    });
    child.on('error', (error) => {
      const hint = error.code === 'ENOENT' ? `; install it with: ${installHints[tool]}` : '';
      reject(new MediaError(`could not run ${tool} for ${what}: ${error.message}${hint}`));
    });
    child.on('close', (code, signal) => {
      running.delete(child);
      if (code === 0) return resolve();
      const status = signal ? `signal ${signal}` : `status ${code}`;
      reject(new MediaError(`${tool} failed with ${status} for ${what}:\n${errorOutput.trim()}`));
    });
  });
}

function wavSeconds(bytes) {
  const byteRate = bytes.readUInt32LE(28);
  return byteRate > 0 ? (bytes.length - 44) / byteRate : 0;
}

// Speaks the prompt at the normal rate, or faster when that would not fit the video.
async function speak(row, workDir, what) {
  await fs.writeFile(path.join(workDir, 'prompt.txt'), row.prompt);
  const say = (rate) =>
    runTool(
      'espeak-ng',
      ['-v', 'en-us', '-s', String(rate), '-w', 'speech.wav', '-f', 'prompt.txt'],
      workDir,
      what,
    );
  await say(speechRate);
  const seconds = wavSeconds(await fs.readFile(path.join(workDir, 'speech.wav')));
  if (seconds > longestSpeechSeconds) {
    await say(Math.min(320, Math.ceil((speechRate * seconds) / longestSpeechSeconds)));
  }
}

function temporaryName(file) {
  return path.join(path.dirname(file), `.${path.basename(file)}.${process.pid}.tmp`);
}

// Written under a hidden temporary name and renamed when complete, so an interrupted run never
// leaves a partial file under the final name.
async function writeAtomically(file, make) {
  const temporary = temporaryName(file);
  unfinished.add(temporary);
  try {
    await make(temporary);
    await fs.rename(temporary, file);
  } finally {
    unfinished.delete(temporary);
    await fs.rm(temporary, { force: true });
  }
}

async function makeVideo(row, file, workDir) {
  const what = path.basename(file);
  await speak(row, workDir, what);
  const filter = await pictureFilter(row, video, workDir, 'video');
  await writeAtomically(file, (temporary) =>
    runTool(
      'ffmpeg',
      [
        ...['-hide_banner', '-loglevel', 'error', '-nostdin', '-y'],
        ...['-f', 'lavfi', '-i', filter],
        ...['-i', 'speech.wav'],
        ...['-af', `adelay=${speechLeadSeconds * 1000},apad`],
        ...['-t', String(video.seconds)],
        ...['-c:v', 'libx264', '-preset', 'veryfast', '-crf', '20', '-pix_fmt', 'yuv420p'],
        ...['-g', String(video.fps)],
        ...['-c:a', 'aac', '-b:a', '96k', '-ar', '48000', '-ac', '2'],
        ...['-movflags', '+faststart', '-f', 'mp4', temporary],
      ],
      workDir,
      what,
    ),
  );
}

async function makeThumbnail(row, file, workDir) {
  const filter = await pictureFilter(row, thumbnail, workDir, 'thumb');
  await writeAtomically(file, (temporary) =>
    runTool(
      'ffmpeg',
      [
        ...['-hide_banner', '-loglevel', 'error', '-nostdin', '-y'],
        ...['-f', 'lavfi', '-i', filter.replace(/,format=yuv420p$/, ',format=rgb24')],
        ...['-frames:v', '1', '-c:v', 'png', '-f', 'image2', '-update', '1', temporary],
      ],
      workDir,
      path.basename(file),
    ),
  );
}

// Temporary files of a run that was killed outright stay behind; remove those whose process
// is gone.
function removeAbandonedTemporaries(dir) {
  for (const name of readdirSync(dir)) {
    const match = /^\.level\d+\.(?:mp4|png)\.(\d+)\.tmp$/.exec(name);
    if (!match || Number(match[1]) === process.pid) continue;
    try {
      process.kill(Number(match[1]), 0);
    } catch {
      unlinkSync(path.join(dir, name));
    }
  }
}

function removeUnfinishedAndExit(signal) {
  for (const child of running) child.kill('SIGTERM');
  for (const dir of workDirs) rmSync(dir, { recursive: true, force: true });
  for (const file of unfinished) {
    try {
      unlinkSync(file);
    } catch {
      // already gone
    }
  }
  process.exit(signal === 'SIGINT' ? 130 : 143);
}

async function main() {
  const started = Date.now();
  const { outDir, only } = parseCommandLine();
  for (const font of [fontRegular, fontBold]) {
    if (!existsSync(font))
      throw new MediaError(
        `font ${font} is missing; install it with: apt-get install fonts-dejavu-core`,
      );
  }
  const rows = JSON.parse(readFileSync(definitionsFile, 'utf8')).filter(
    (row) => !only || only.has(row.id),
  );
  const videoDir = path.join(outDir, 'scenarios');
  const thumbnailDir = path.join(outDir, 'scenario-thumbs');
  await fs.mkdir(videoDir, { recursive: true });
  await fs.mkdir(thumbnailDir, { recursive: true });
  removeAbandonedTemporaries(videoDir);
  removeAbandonedTemporaries(thumbnailDir);

  const tasks = [];
  for (const row of rows) {
    const videoFile = path.join(videoDir, `level${row.id}.mp4`);
    const thumbnailFile = path.join(thumbnailDir, `level${row.id}.png`);
    if (!existsSync(videoFile)) tasks.push({ kind: 'video', row, file: videoFile });
    if (!existsSync(thumbnailFile)) tasks.push({ kind: 'thumbnail', row, file: thumbnailFile });
  }
  const present = rows.length * 2 - tasks.length;
  if (tasks.length === 0) {
    console.log(`Scenario media: all ${present} files already present in ${shownPath(outDir)}`);
    return;
  }

  process.on('SIGINT', removeUnfinishedAndExit);
  process.on('SIGTERM', removeUnfinishedAndExit);

  let next = 0;
  let done = 0;
  let failure = null;
  const made = { video: 0, thumbnail: 0 };
  console.log(`Scenario media: making ${tasks.length} files (${present} already present)`);
  const worker = async () => {
    while (!failure && next < tasks.length) {
      const task = tasks[next++];
      const workDir = await fs.mkdtemp(path.join(os.tmpdir(), 'ombrevo-scenario-'));
      workDirs.add(workDir);
      try {
        if (task.kind === 'video') await makeVideo(task.row, task.file, workDir);
        else await makeThumbnail(task.row, task.file, workDir);
        made[task.kind] += 1;
        done += 1;
        if (done % 10 === 0 || done === tasks.length) {
          console.log(`  ${done}/${tasks.length} files made`);
        }
      } catch (error) {
        failure ??= error;
      } finally {
        await fs.rm(workDir, { recursive: true, force: true });
        workDirs.delete(workDir);
      }
    }
  };
  await Promise.all(Array.from({ length: jobsAtOnce }, worker));
  if (failure) throw failure;

  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(
    `Scenario media: made ${made.video} videos and ${made.thumbnail} thumbnails in ${seconds} s ` +
      `into ${shownPath(outDir)} (${present} already present)`,
  );
}

main().catch((error) => {
  const message = error instanceof MediaError ? error.message : error.stack;
  console.error(`make-scenario-media: ${message}`);
  process.exitCode = 1;
});
