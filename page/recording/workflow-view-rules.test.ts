import { afterEach, describe, expect, it } from 'vitest';
import { findScenario } from '../scenarios/scenario-catalog';
import type { RecordingPhase } from './recording-workflow';
import {
  combineFailureMessage,
  mediaColumn,
  scenarioVideoComposerUrl,
  scenarioVideoSrc,
  showsReadyToRecord,
  workflowButtons,
  type WorkflowView,
  wholePercentSteps,
} from './workflow-view-rules';

const view = (phase: RecordingPhase, change: Partial<WorkflowView> = {}): WorkflowView => ({
  phase,
  clientOpen: true,
  hasSavedComposite: false,
  ...change,
});
const overSaved = { hasSavedComposite: true };

describe('workflowButtons and "Ready to record"', () => {
  it.each<[string, WorkflowView, string[], boolean]>([
    ['idle', view('idle'), [], true],
    [
      'saved result, nothing held',
      view('idle', overSaved),
      ['Watch Video', 'Rerecord Video'],
      true,
    ],
    [
      'saved result after a save, answer held',
      view('saved', overSaved),
      ['Watch Video', 'Rerecord Video'],
      false,
    ],
    ['opening the camera', view('startingCamera'), [], true],
    ['opening the camera over a saved video', view('startingCamera', overSaved), [], true],
    ['camera failed over a saved video', view('failed', overSaved), [], true],
    ['camera ready', view('ready'), ['Start recording', 'Cancel'], false],
    [
      'camera ready over a saved video',
      view('ready', overSaved),
      ['Start recording', 'Cancel'],
      false,
    ],
    ['arming', view('arming'), ['Start recording', 'Cancel'], false],
    ['recording', view('recording'), ['Stop recording'], false],
    ['recorded', view('recorded'), ['Combine Videos', 'Rerecord Video'], false],
    ['combining', view('combining'), ['Combining... (disabled)', 'Rerecord Video'], false],
    ['combined', view('combined'), ['Rerecord Video', 'Save Combo'], false],
    [
      'combined over a saved video',
      view('combined', overSaved),
      ['Rerecord Video', 'Save Combo'],
      false,
    ],
    ['saving', view('saving'), ['Rerecord Video', 'Saving... (disabled)'], false],
    [
      'saved without a combined video path',
      view('saved'),
      ['Combine Videos', 'Rerecord Video'],
      false,
    ],
    ['no client open', view('idle', { clientOpen: false, hasSavedComposite: true }), [], false],
  ])('%s', (_, shown, labels, ready) => {
    expect(
      workflowButtons(shown).map((b) => (b.disabled ? `${b.label} (disabled)` : b.label)),
    ).toEqual(labels);
    expect(showsReadyToRecord(shown)).toBe(ready);
  });

  it('gives each button its look', () => {
    const looks = (shown: WorkflowView) =>
      workflowButtons(shown).map((b) => `${b.label}:${b.look}`);
    expect(looks(view('idle', overSaved))).toEqual([
      'Watch Video:large-primary',
      'Rerecord Video:ghost',
    ]);
    expect(looks(view('ready'))).toEqual(['Start recording:primary', 'Cancel:secondary']);
    expect(looks(view('recording'))).toEqual(['Stop recording:secondary']);
    expect(looks(view('recorded'))).toEqual([
      'Combine Videos:large-primary',
      'Rerecord Video:ghost',
    ]);
    expect(looks(view('combined'))).toEqual(['Rerecord Video:ghost', 'Save Combo:primary']);
  });
});

describe('mediaColumn', () => {
  const sources = (combinedSrc: string | null, responseSrc: string | null) => ({
    scenarioVideoSrc: 'scenario.mp4',
    displayedCombinedSrc: combinedSrc,
    displayedResponseSrc: responseSrc,
  });

  it.each<[string, WorkflowView, string | null, string | null, string]>([
    ['idle', view('idle'), null, null, 'scenario + nothing'],
    [
      'idle with a saved answer',
      view('idle'),
      null,
      'saved-answer',
      'scenario + response saved-answer',
    ],
    ['camera ready', view('ready'), null, null, 'scenario + live-preview'],
    ['camera ready, saved answer', view('ready'), null, 'saved-answer', 'scenario + live-preview'],
    ['recording', view('recording'), null, null, 'scenario + live-preview'],
    [
      'camera ready over a saved video',
      view('ready', overSaved),
      'saved.webm',
      null,
      'combined saved.webm',
    ],
    ['recorded', view('recorded'), null, 'blob:answer', 'scenario + response blob:answer'],
    [
      'combined',
      view('combined'),
      'blob:combo',
      'blob:answer',
      'combined blob:combo + blob:answer',
    ],
    [
      'saved result',
      view('saved', overSaved),
      'saved.webm',
      'blob:answer',
      'combined saved.webm + blob:answer',
    ],
  ])('%s', (_, shown, combinedSrc, responseSrc, expected) => {
    const column = mediaColumn(shown, sources(combinedSrc, responseSrc));
    const text =
      column.kind === 'combined'
        ? `combined ${column.combinedSrc}${column.responseSrc ? ` + ${column.responseSrc}` : ''}`
        : `scenario + ${column.beside}${column.beside === 'response' ? ` ${column.responseSrc}` : ''}`;
    expect(text).toBe(expected);
  });
});

describe('scenario video URLs', () => {
  const scenario = findScenario(7);
  afterEach(() => {
    delete window.__OMBREVO_HOST__;
  });

  it('uses the page-relative path in the player and for the composer without the host', () => {
    expect(scenarioVideoSrc(scenario, null)).toBe('/assets/scenarios/level7.mp4');
    expect(scenarioVideoComposerUrl(scenario, null)).toBe('/assets/scenarios/level7.mp4');
  });

  it('maps the installed file through the host for both', () => {
    window.__OMBREVO_HOST__ = {
      invoke: () => Promise.resolve(null),
      convertFileSrc: (path: string) => `ombrevo-file://localhost/${encodeURIComponent(path)}`,
    };
    const assetPaths = { scenariosDir: '/opt/app/scenarios/', thumbnailsDir: '', patientsDir: '' };
    const expected = `ombrevo-file://localhost/${encodeURIComponent('/opt/app/scenarios/level7.mp4')}`;
    expect(scenarioVideoSrc(scenario, assetPaths)).toBe(expected);
    expect(scenarioVideoComposerUrl(scenario, assetPaths)).toBe(expected);
  });
});

describe('combineFailureMessage', () => {
  it.each([
    [
      new Error('Could not load the bundled scenario video.'),
      'Could not load the bundled scenario video.',
    ],
    [new Error(''), 'The local combined video could not be created.'],
    [undefined, 'The local combined video could not be created.'],
    ['plain text', 'plain text'],
  ])('%s', (error, message) => {
    expect(combineFailureMessage(error)).toBe(message);
  });
});

describe('wholePercentSteps', () => {
  it('shows whole percents at most every 200 ms, a step back and the end at once', () => {
    let clock = 0;
    const shown: number[] = [];
    const report = wholePercentSteps(
      (fraction) => shown.push(fraction),
      () => clock,
    );
    // [progress, ms later]
    const steps: Array<[number, number]> = [
      [0.05, 0], // first: at once
      [0.051, 10], // the same whole percent: nothing new
      [0.2, 50], // too soon after the last one shown
      [0.3, 200], // shown
      [0, 10], // the fallback starting over: at once
      [0.5, 250],
      [1, 1], // the end: at once
    ];
    for (const [progress, later] of steps) {
      clock += later;
      report(progress);
    }
    expect(shown).toEqual([0.05, 0.3, 0, 0.5, 1]);
  });
});
