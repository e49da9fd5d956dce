import { describe, expect, it } from 'vitest';
import { hiddenUnderBars, planStickyBars, type BarBox } from './sticky-bars';

describe('planStickyBars', () => {
  const bar = (height: number, stickyTop = 0, shown = true): BarBox => ({
    height,
    stickyTop,
    shown,
  });

  it.each<[string, BarBox[], number, boolean[], number]>([
    ['a short bar stays and pads the scroll', [bar(90, 24)], 920, [true], 114],
    ['exactly a quarter with its offset stays', [bar(63, 24)], 348, [true], 87],
    ['a bar taller than a quarter is released', [bar(150, 24)], 540, [false], 0],
    ['its offset counts toward the quarter', [bar(80, 24)], 400, [false], 0],
    ['a hidden bar neither sticks nor pads', [bar(60, 0, false), bar(70)], 920, [false, true], 70],
    ['no bars, no padding', [], 700, [], 0],
  ])('%s', (_name, bars, viewHeight, stuck, offset) => {
    expect(planStickyBars(bars, viewHeight)).toEqual({ stuck, offset });
  });
});

describe('hiddenUnderBars', () => {
  // A 700-pixel view under a bar that ends at 76.
  it.each([
    ['below the bar', { top: 100, bottom: 140 }, 76, false],
    ['a button half under the bar', { top: 60, bottom: 92 }, 76, false],
    ['a button mostly under the bar', { top: 50, bottom: 80 }, 76, true],
    ['a player with only its last pixel below the bar', { top: -200, bottom: 77 }, 76, true],
    ['a player showing most of itself', { top: 40, bottom: 340 }, 76, false],
    ['no bar stuck', { top: -20, bottom: 10 }, 0, false],
  ])('%s: hidden %s', (_case, box, offset, hidden) => {
    expect(hiddenUnderBars(box, offset, 700)).toBe(hidden);
  });
});
