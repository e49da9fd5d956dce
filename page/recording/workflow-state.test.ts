import { afterEach, describe, expect, it } from 'vitest';
import { findScenario } from '../scenarios/scenario-catalog';
import {
  combineFailureMessage,
  mediaColumn,
  scenarioVideoComposerUrl,
  scenarioVideoSrc,
  showsReadyToRecord,
  workflowButtons,
  type WorkflowFlags,
  wholePercentSteps,
} from './workflow-state';

const idle: WorkflowFlags = {
  clientOpen: true,
  cameraReady: false,
  hasCameraStream: false,
  isRecording: false,
  hasRecordedAnswer: false,
  hasComposite: false,
  hasUnsavedMedia: false,
  isCombining: false,
  isSaving: false,
  hasSavedComposite: false,
};

const state = (change: Partial<WorkflowFlags>): WorkflowFlags => ({ ...idle, ...change });
const cameraReady = { cameraReady: true, hasCameraStream: true, hasUnsavedMedia: true };
const recorded = { hasRecordedAnswer: true, hasUnsavedMedia: true };
const combined = { ...recorded, hasComposite: true };
const afterSave = { hasRecordedAnswer: true, hasSavedComposite: true };

describe('workflowButtons and "Ready to record"', () => {
  it.each<[string, Partial<WorkflowFlags>, string[], boolean]>([
    ['idle', {}, [], true],
    [
      'saved result, nothing held',
      { hasSavedComposite: true },
      ['Watch Video', 'Rerecord Video'],
      true,
    ],
    ['saved result after a save, answer held', afterSave, ['Watch Video', 'Rerecord Video'], false],
    ['opening the camera', { hasUnsavedMedia: true }, [], true],
    [
      'opening the camera over a saved video',
      { hasUnsavedMedia: true, hasSavedComposite: true },
      [],
      true,
    ],
    ['camera ready', cameraReady, ['Start recording', 'Cancel'], false],
    [
      'camera ready over a saved video',
      { ...cameraReady, hasSavedComposite: true },
      ['Start recording', 'Cancel'],
      false,
    ],
    ['recording', { ...cameraReady, isRecording: true }, ['Stop recording'], false],
    ['recorded', recorded, ['Combine Videos', 'Rerecord Video'], false],
    [
      'combining',
      { ...recorded, isCombining: true },
      ['Combining... (disabled)', 'Rerecord Video'],
      false,
    ],
    ['combined', combined, ['Rerecord Video', 'Save Combo'], false],
    [
      'combined over a saved video',
      { ...combined, hasSavedComposite: true },
      ['Rerecord Video', 'Save Combo'],
      false,
    ],
    ['saving', { ...combined, isSaving: true }, ['Rerecord Video', 'Saving... (disabled)'], false],
    [
      'saved without a combined video path',
      { hasRecordedAnswer: true },
      ['Combine Videos', 'Rerecord Video'],
      false,
    ],
    ['no client open', { clientOpen: false, hasSavedComposite: true }, [], false],
  ])('%s', (_, change, labels, ready) => {
    const flags = state(change);
    expect(
      workflowButtons(flags).map((b) => (b.disabled ? `${b.label} (disabled)` : b.label)),
    ).toEqual(labels);
    expect(showsReadyToRecord(flags)).toBe(ready);
  });

  it('gives each button its look', () => {
    const looks = (change: Partial<WorkflowFlags>) =>
      workflowButtons(state(change)).map((b) => `${b.label}:${b.look}`);
    expect(looks({ hasSavedComposite: true })).toEqual([
      'Watch Video:large-primary',
      'Rerecord Video:ghost',
    ]);
    expect(looks(cameraReady)).toEqual(['Start recording:primary', 'Cancel:secondary']);
    expect(looks({ ...cameraReady, isRecording: true })).toEqual(['Stop recording:secondary']);
    expect(looks(recorded)).toEqual(['Combine Videos:large-primary', 'Rerecord Video:ghost']);
    expect(looks(combined)).toEqual(['Rerecord Video:ghost', 'Save Combo:primary']);
  });
});

describe('mediaColumn', () => {
  const sources = (combinedSrc: string | null, responseSrc: string | null) => ({
    scenarioVideoSrc: 'scenario.mp4',
    displayedCombinedSrc: combinedSrc,
    displayedResponseSrc: responseSrc,
  });

  it.each<[string, Partial<WorkflowFlags>, string | null, string | null, string]>([
    ['idle', {}, null, null, 'scenario + nothing'],
    ['idle with a saved answer', {}, null, 'saved-answer', 'scenario + response saved-answer'],
    ['camera ready', cameraReady, null, null, 'scenario + live-preview'],
    ['camera ready, saved answer', cameraReady, null, 'saved-answer', 'scenario + live-preview'],
    ['recording', { ...cameraReady, isRecording: true }, null, null, 'scenario + live-preview'],
    ['camera ready over a saved video', cameraReady, 'saved.webm', null, 'combined saved.webm'],
    ['recorded', recorded, null, 'blob:answer', 'scenario + response blob:answer'],
    ['combined', combined, 'blob:combo', 'blob:answer', 'combined blob:combo + blob:answer'],
    ['saved result', afterSave, 'saved.webm', 'blob:answer', 'combined saved.webm + blob:answer'],
  ])('%s', (_, change, combinedSrc, responseSrc, shown) => {
    const column = mediaColumn(state(change), sources(combinedSrc, responseSrc));
    const text =
      column.kind === 'combined'
        ? `combined ${column.combinedSrc}${column.responseSrc ? ` + ${column.responseSrc}` : ''}`
        : `scenario + ${column.beside}${column.beside === 'response' ? ` ${column.responseSrc}` : ''}`;
    expect(text).toBe(shown);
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
