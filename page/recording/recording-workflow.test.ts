import { describe, expect, it } from 'vitest';
import {
  holdsUnsavedMedia,
  initialRecordingState,
  recordingTransition,
  workflowView,
  type RecordingEvent,
  type RecordingPhase,
  type RecordingState,
} from './recording-workflow';
import { mediaColumn, statusText } from './workflow-view-rules';

const stream = { id: 'camera' } as unknown as MediaStream;
const lateStream = { id: 'late' } as unknown as MediaStream;
const answer = { blob: new Blob(['answer']), url: 'blob:answer' };
const newAnswer = { blob: new Blob(['again']), url: 'blob:again' };
const combined = { blob: new Blob(['combined']), url: 'blob:combined', poster: null };

const at = (phase: RecordingPhase, held: Partial<RecordingState> = {}): RecordingState => ({
  ...initialRecordingState,
  generation: 3,
  phase,
  ...held,
});

type Case = [
  from: RecordingState,
  event: RecordingEvent,
  next: RecordingPhase,
  effects: string[],
  status?: string,
];

// Each row: the state before, the event, the phase after, the effects asked for (revoked URLs
// and ended streams named), and the status line when the step sets one.
const transitions: Record<string, Case> = {
  'idle, "Ready to record"': [
    at('idle'),
    { type: 'cameraRequested' },
    'startingCamera',
    ['requestCamera'],
  ],
  'saved, "Ready to record" drops the held answer': [
    at('saved', { answer }),
    { type: 'cameraRequested' },
    'startingCamera',
    ['revokeUrl blob:answer', 'requestCamera'],
  ],
  'a second "Ready to record" while asking': [
    at('startingCamera'),
    { type: 'cameraRequested' },
    'startingCamera',
    [],
  ],
  'camera granted': [
    at('startingCamera'),
    { type: 'cameraGranted', generation: 3, stream, clientName: 'Ana' },
    'ready',
    [],
    statusText.cameraReady('Ana'),
  ],
  'camera granted after a reset': [
    at('idle'),
    { type: 'cameraGranted', generation: 2, stream: lateStream, clientName: 'Ana' },
    'idle',
    ['stopTracks late'],
  ],
  'camera refused': [
    at('startingCamera'),
    { type: 'cameraFailed', generation: 3 },
    'failed',
    [],
    statusText.cameraFailed,
  ],
  'camera refused after a reset': [at('idle'), { type: 'cameraFailed', generation: 2 }, 'idle', []],
  '"Start recording"': [
    at('ready', { stream }),
    { type: 'recordRequested', clientName: 'Ana', videoNumber: 7 },
    'arming',
    ['armRecorder'],
    statusText.arming,
  ],
  'a second "Start recording" while arming': [
    at('arming', { stream }),
    { type: 'recordRequested', clientName: 'Ana', videoNumber: 7 },
    'arming',
    [],
  ],
  'recorder started': [
    at('arming', { stream }),
    { type: 'recordingStarted', generation: 3, clientName: 'Ana', startedAt: 1000 },
    'recording',
    [],
    statusText.recording('Ana'),
  ],
  'recorder failed to start': [
    at('arming', { stream }),
    { type: 'recorderFailed', generation: 3 },
    'ready',
    [],
    statusText.cameraFailed,
  ],
  '"Stop recording"': [
    at('recording', { stream }),
    { type: 'stopRequested' },
    'recording',
    ['stopRecorder'],
  ],
  'recorder stopped': [
    at('recording', { stream }),
    { type: 'recordingStopped', answer: newAnswer, videoNumber: 7 },
    'recorded',
    ['endCamera camera'],
    statusText.recorded(7),
  ],
  '"Combine Videos"': [
    at('recorded', { answer }),
    { type: 'combineRequested', scenarioVideoUrl: 'level7.mp4' },
    'combining',
    ['compose'],
    statusText.combining,
  ],
  'composer done': [
    at('combining', { answer }),
    { type: 'combineSucceeded', generation: 3, combined },
    'combined',
    [],
    statusText.combined,
  ],
  'composer done after a reset': [
    at('idle'),
    { type: 'combineSucceeded', generation: 2, combined },
    'idle',
    ['revokeUrl blob:combined'],
  ],
  'composer failed': [
    at('combining', { answer }),
    { type: 'combineFailed', generation: 3, message: 'No scenario video.' },
    'recorded',
    [],
    'No scenario video.',
  ],
  '"Save Combo"': [
    at('combined', { answer, combined }),
    { type: 'saveRequested', clientId: 'p1', videoNumber: 7 },
    'saving',
    ['save'],
    statusText.saving,
  ],
  'save done': [
    at('saving', { answer, combined }),
    { type: 'saveSucceeded', video: combined.blob, videoNumber: 7 },
    'saved',
    ['announceSaved', 'revokeUrl blob:combined', 'celebrate'],
    statusText.saved,
  ],
  'save done, the replaced take still there': [
    at('saving', { answer, combined }),
    { type: 'saveSucceeded', video: combined.blob, videoNumber: 7, earlierTakeKept: true },
    'saved',
    ['announceSaved', 'revokeUrl blob:combined', 'celebrate'],
    statusText.savedEarlierTakeKept,
  ],
  'save done after a reset still reports': [
    at('idle'),
    { type: 'saveSucceeded', video: combined.blob, videoNumber: 7 },
    'idle',
    ['announceSaved', 'celebrate'],
    statusText.saved,
  ],
  'save failed': [
    at('saving', { answer, combined }),
    { type: 'saveFailed', video: combined.blob },
    'combined',
    [],
    statusText.saveFailed,
  ],
  '"Rerecord Video" while combined': [
    at('combined', { answer, combined }),
    { type: 'reset' },
    'idle',
    ['revokeUrl blob:answer', 'revokeUrl blob:combined', 'endCamera none'],
    '',
  ],
  '"Cancel" with the camera on': [
    at('ready', { stream }),
    { type: 'reset' },
    'idle',
    ['endCamera camera'],
    '',
  ],
  'another scenario while the camera is armed': [
    at('ready', { stream, statusMessage: 'x' }),
    { type: 'selectionChanged' },
    'failed',
    ['endCamera camera'],
    '',
  ],
  'a set-aside answer restored': [
    at('idle'),
    { type: 'takeRestored', answer: newAnswer, combined: null, videoNumber: 7 },
    'recorded',
    [],
    statusText.recorded(7),
  ],
  'a set-aside combined video restored over a kept answer': [
    at('saved', { answer }),
    { type: 'takeRestored', answer: newAnswer, combined, videoNumber: 7 },
    'combined',
    ['revokeUrl blob:answer'],
    statusText.combined,
  ],
  'a set-aside take refused while recording': [
    at('recording', { stream }),
    { type: 'takeRestored', answer: newAnswer, combined, videoNumber: 7 },
    'recording',
    ['revokeUrl blob:again', 'revokeUrl blob:combined'],
  ],
  'another scenario while recording': [
    at('recording', { stream, statusMessage: 'x' }),
    { type: 'selectionChanged' },
    'recording',
    [],
    '',
  ],
};

const describeEffect = (effect: ReturnType<typeof recordingTransition>['effects'][number]) => {
  if (effect.type === 'revokeUrl') return `revokeUrl ${effect.url}`;
  if (effect.type === 'endCamera')
    return `endCamera ${effect.stream ? String(effect.stream.id) : 'none'}`;
  if (effect.type === 'stopTracks') return `stopTracks ${String(effect.stream.id)}`;
  return effect.type;
};

describe('recordingTransition', () => {
  it.each(Object.entries(transitions))('%s', (_, [from, event, next, effects, status]) => {
    const result = recordingTransition(from, event);
    expect(result.state.phase).toBe(next);
    expect(result.effects.map(describeEffect)).toEqual(effects);
    if (status !== undefined) expect(result.state.statusMessage).toBe(status);
  });

  it('a reset starts a new generation, so waits begun before it bring nothing back', () => {
    const armed = recordingTransition(at('ready', { stream }), { type: 'reset' }).state;
    expect(armed.generation).toBe(4);
    const late = recordingTransition(armed, {
      type: 'recordingStarted',
      generation: 3,
      clientName: 'Ana',
      startedAt: 1,
    });
    expect(late.state).toBe(armed);
  });

  it('keeps the answer beside the saved video, and the recording start time while recording', () => {
    const saved = recordingTransition(at('saving', { answer, combined }), {
      type: 'saveSucceeded',
      video: combined.blob,
      videoNumber: 7,
    }).state;
    expect(saved.answer).toBe(answer);
    expect(saved.combined).toBeNull();
    expect(saved.celebrationShown).toBe(true);
    const recording = recordingTransition(at('arming', { stream }), {
      type: 'recordingStarted',
      generation: 3,
      clientName: 'Ana',
      startedAt: 1234,
    }).state;
    expect(recording.recordingStartedAt).toBe(1234);
  });

  it.each<[RecordingPhase, boolean]>([
    ['idle', false],
    ['saved', false],
    ['failed', true],
    ['startingCamera', true],
    ['recorded', true],
    ['combined', true],
    ['saving', true],
  ])('in %s, unsaved media held: %s', (phase, held) => {
    expect(holdsUnsavedMedia(at(phase))).toBe(held);
  });
});

// The media column by phase, derived from the reducer's own states: a scenario without a saved
// combined video shows the live preview from the granted camera until the recorder stops; with
// a saved combined video it shows that video in every phase.
describe('media column by phase', () => {
  const sources = (state: RecordingState, saved: string | null) => ({
    scenarioVideoSrc: 'level7.mp4',
    displayedCombinedSrc: state.combined?.url ?? saved,
    displayedResponseSrc: state.answer?.url ?? null,
  });
  const shown = (state: RecordingState, saved: string | null) => {
    const view = workflowView(state, { clientOpen: true, hasSavedComposite: saved !== null });
    const column = mediaColumn(view, sources(state, saved));
    return column.kind === 'combined'
      ? `combined ${column.combinedSrc}`
      : `scenario + ${column.beside}`;
  };
  it.each<[string, RecordingState, string, string]>([
    ['idle', at('idle'), 'scenario + nothing', 'combined saved.webm'],
    ['opening camera', at('startingCamera'), 'scenario + nothing', 'combined saved.webm'],
    ['camera ready', at('ready', { stream }), 'scenario + live-preview', 'combined saved.webm'],
    ['arming', at('arming', { stream }), 'scenario + live-preview', 'combined saved.webm'],
    ['recording', at('recording', { stream }), 'scenario + live-preview', 'combined saved.webm'],
    ['recorded', at('recorded', { answer }), 'scenario + response', 'combined saved.webm'],
    ['combining', at('combining', { answer }), 'scenario + response', 'combined saved.webm'],
    [
      'combined',
      at('combined', { answer, combined }),
      'combined blob:combined',
      'combined blob:combined',
    ],
    [
      'saving',
      at('saving', { answer, combined }),
      'combined blob:combined',
      'combined blob:combined',
    ],
  ])('%s', (_, state, withoutSaved, withSaved) => {
    expect(shown(state, null)).toBe(withoutSaved);
    expect(shown(state, 'saved.webm')).toBe(withSaved);
  });
});
