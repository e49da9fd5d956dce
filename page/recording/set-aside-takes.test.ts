import { describe, expect, it } from 'vitest';
import { initialRecordingState, type RecordingState } from './recording-workflow';
import { setAsideText, takeToSetAside, type SetAsideTake } from './set-aside-takes';

const answer = { blob: new Blob(['answer']), url: 'blob:answer' };
const poster = new Blob(['png']);
const combined = { blob: new Blob(['combined']), url: 'blob:combined', poster };
const stream = {} as MediaStream;
const at = (held: Partial<RecordingState>): RecordingState => ({
  ...initialRecordingState,
  ...held,
});

describe('takeToSetAside', () => {
  // What a reset would discard is set aside; what it keeps, or what a save owns, is not.
  const answerTake = { clientId: 'c1', scenarioId: 7, answer: answer.blob, combined: null };
  it.each<[string, RecordingState, SetAsideTake | null]>([
    ['an answer', at({ phase: 'recorded', answer }), { ...answerTake, poster: null }],
    [
      'an answer being combined',
      at({ phase: 'combining', answer }),
      { ...answerTake, poster: null },
    ],
    [
      'a combined video',
      at({ phase: 'combined', answer, combined }),
      { ...answerTake, combined: combined.blob, poster },
    ],
    ['a combined video being saved', at({ phase: 'saving', answer, combined }), null],
    ['the answer kept after a save', at({ phase: 'saved', answer }), null],
    ['a camera alone', at({ phase: 'ready', stream }), null],
    ['a recording under way', at({ phase: 'recording', stream }), null],
    ['nothing', at({ phase: 'idle' }), null],
  ])('%s', (_, state, expected) => {
    const take = takeToSetAside(state, 'c1', 7);
    // Blobs compare by identity: which blob was kept matters.
    if (!expected || !take) return expect(take).toBe(expected);
    for (const key of Object.keys(expected) as Array<keyof SetAsideTake>) {
      expect(take[key], key).toBe(expected[key]);
    }
  });

  it('sets nothing aside without a client', () => {
    expect(takeToSetAside(at({ phase: 'recorded', answer }), null, 7)).toBeNull();
  });

  it('names what was set aside and where', () => {
    const take = takeToSetAside(at({ phase: 'recorded', answer }), 'c1', 7)!;
    expect(setAsideText(take)).toBe(
      'An unsaved recording from Video 7 was set aside when you left it.',
    );
    expect(setAsideText({ ...take, combined: combined.blob })).toBe(
      'An unsaved combined video from Video 7 was set aside when you left it.',
    );
  });
});
