import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  answerStartPosition,
  pickRecorderMimeType,
  posterTimeFor,
  scenarioParkingPosition,
  seekTargetFor,
} from './media-timing';

afterEach(() => vi.unstubAllGlobals());

describe('posterTimeFor', () => {
  it.each<[number, number]>([
    [20, 1.6],
    [60, 4.8],
    [4, 0.5],
    [0.3, 0.2],
    [0.05, 0],
    [0, 0.5],
    [-2, 0.5],
    [Number.NaN, 0.5],
    [Number.POSITIVE_INFINITY, 0.5],
  ])('%s s -> %s s', (duration, expected) => {
    expect(posterTimeFor(duration)).toBeCloseTo(expected, 10);
  });
});

describe('positions', () => {
  it.each<[string, number, number, number]>([
    ['inside a known duration', 1, 10, 1],
    ['kept 0.05 s before the end', 10, 4, 3.95],
    ['never below 0 for a tiny clip', 1, 0.02, 0],
    ['negative time', -1, 10, 0],
    ['unknown duration keeps the time', 7, Number.NaN, 7],
    ['infinite duration keeps the time', 7, Number.POSITIVE_INFINITY, 7],
  ])('seek target %s', (_name, time, duration, expected) => {
    expect(seekTargetFor(time, duration)).toBeCloseTo(expected, 10);
  });

  it.each<[number, number]>([
    [Number.POSITIVE_INFINITY, 0],
    [Number.NaN, 0],
    [5, 0],
    [0.05, 0],
  ])('answer of %s s starts at %s s', (duration, expected) => {
    expect(answerStartPosition(duration)).toBe(expected);
  });

  it.each<[number, number | null]>([
    [2, 1.95],
    [0.03, 0],
    [Number.NaN, null],
  ])('scenario of %s s parks at %s', (duration, expected) => {
    if (expected === null) expect(scenarioParkingPosition(duration)).toBeNull();
    else expect(scenarioParkingPosition(duration)).toBeCloseTo(expected, 10);
  });
});

describe('pickRecorderMimeType', () => {
  it.each<[string, string[], string | null]>([
    [
      'prefers vp8 with opus',
      ['video/webm;codecs=vp9,opus', 'video/webm;codecs=vp8,opus'],
      'video/webm;codecs=vp8,opus',
    ],
    ['plain webm before vp9', ['video/webm;codecs=vp9,opus', 'video/webm'], 'video/webm'],
    ['vp9 last', ['video/webm;codecs=vp9,opus'], 'video/webm;codecs=vp9,opus'],
    ['nothing accepted', ['video/mp4'], null],
  ])('%s', (_name, supported, expected) => {
    vi.stubGlobal('MediaRecorder', { isTypeSupported: (type: string) => supported.includes(type) });
    expect(pickRecorderMimeType()).toBe(expected);
  });

  it('gives none without MediaRecorder', () => {
    vi.stubGlobal('MediaRecorder', undefined);
    expect(pickRecorderMimeType()).toBeNull();
  });
});
